/// TovelTris: triangles over the vertex arrays of TovelVShape, with optional per-face texture
/// coordinates and colours.
///
/// Translucent faces are always drawn from back to front. With a slicer, the style may show the
/// outline and the cap of the cut. A face that names a vertex which the shape does not have is
/// kept, but takes no part in anything.
///
/// Properties: "n-faces", "colour-mode". Signal: "n-faces-changed". Its arrays are announced by
/// "data-changed" as "faces", "face_texcoords" and "face_colours", also when they are removed.
#pragma once

#include "lib/shapes/tovelvshape.h"

TOVEL_DECLARE_TYPE(TovelTris, tovel_tris, TRIS)

/// Each array has `n_faces` items, or is null.
struct TovelTris {
    TovelVShape parent;
    struct Private;
    Private* priv;

    guint n_faces;
    tovel::Corners<3>* faces;
    tovel::PackedNormal* face_normals;  ///< made when flat shading needs them
    float* face_texcoords;
    tovel::PackedColour* face_colours;
    bool face_has_alpha;
    TovelColourMode colour_mode;
};

struct TovelTrisClass {
    TovelVShapeClass parent_class;

    void (*n_faces_changed)(TovelTris* tris);
};

TovelTris* tovel_tris_new(guint n_vertices, guint n_faces);

/// The default handler of "n-faces-changed", for a subclass to chain up to: forgets the slices and
/// depth orders kept for each context, which the next draw makes afresh.
void tovel_tris_real_n_faces_changed(TovelTris* tris);

/// Keeps the leading faces; new ones are (0, 0, 0). FALSE, with nothing changed, if memory runs
/// out.
gboolean tovel_tris_set_n_faces(TovelTris* tris, guint n_faces);
guint tovel_tris_get_n_faces(TovelTris* tris);

/// A mode whose array is missing draws flat. The texture modes tint the colourmap with the style's
/// face colour.
void tovel_tris_set_colour_mode(TovelTris* tris, TovelColourMode colour_mode);
TovelColourMode tovel_tris_get_colour_mode(TovelTris* tris);

/// See the fillers of tovelarrays.h. Null removes any array but the faces.
gboolean tovel_tris_set_faces(TovelTris* tris, const TovelNumpyArray* faces, GError** error);
gboolean tovel_tris_set_face_texcoords(TovelTris* tris, const TovelNumpyArray* texcoords,
                                       gboolean normalise, GError** error);
gboolean tovel_tris_set_face_colours(TovelTris* tris, const TovelNumpyArray* colours,
                                     GError** error);
