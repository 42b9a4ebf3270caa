/// TovelVShape: the base of the shapes that draw from per-vertex client arrays. It draws nothing.
///
/// Set the number of vertices first, then fill the arrays; tovelarrays.h gives their shapes and the
/// errors. A shape without vertices has no box.
///
/// Property: "n-vertices".
/// Signals:
///   "data-changed" (array name, also the detail)   after an array was filled
///   "n-vertices-changed"
#pragma once

#include "lib/base/tovelnumpy.h"
#include "lib/geometry/packing.h"
#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelVShape, tovel_vshape, VSHAPE)

/// Subclasses read the fields directly. Each array has `n_vertices` items, or is null.
struct TovelVShape {
    TovelShape parent;
    struct Private;
    Private* priv;

    guint n_vertices;
    tovel::Vector3f* locations;  ///< relative to the shape's origin
    tovel::PackedNormal* normals;
    tovel::PackedNormal* estimated_normals;  ///< stand in for missing `normals`
    float* texcoords;
    tovel::PackedColour* colours;
    bool has_alpha;  ///< whether some colour was translucent when they last changed
};

struct TovelVShapeClass {
    TovelShapeClass parent_class;

    /// By default takes changed "locations" as fresh coordinates, moving the origin to their centre
    /// and setting the box; keeps `has_alpha`; and emits "changed".
    void (*data_changed)(TovelVShape* vshape, const char* array_name);
    void (*n_vertices_changed)(TovelVShape* vshape);
};

/// Resizes the arrays that are present, and makes the locations. Always signals and notifies,
/// except when memory runs out: then it changes nothing and returns FALSE.
gboolean tovel_vshape_set_n_vertices(TovelVShape* vshape, guint n_vertices);
guint tovel_vshape_get_n_vertices(TovelVShape* vshape);

gboolean tovel_vshape_has_locations(TovelVShape* vshape);
gboolean tovel_vshape_has_normals(TovelVShape* vshape);
gboolean tovel_vshape_has_estimated_normals(TovelVShape* vshape);
gboolean tovel_vshape_has_texcoords(TovelVShape* vshape);
gboolean tovel_vshape_has_colours(TovelVShape* vshape);

// These emit nothing.
void tovel_vshape_remove_normals(TovelVShape* vshape);
void tovel_vshape_remove_estimated_normals(TovelVShape* vshape);
void tovel_vshape_remove_texcoords(TovelVShape* vshape);
void tovel_vshape_remove_colours(TovelVShape* vshape);

// Each emits "data-changed" if it fills its array. Null removes any array but the locations.
gboolean tovel_vshape_set_locations(TovelVShape* vshape, const TovelNumpyArray* locations,
                                    GError** error);
gboolean tovel_vshape_set_normals(TovelVShape* vshape, const TovelNumpyArray* normals,
                                  GError** error);
gboolean tovel_vshape_set_estimated_normals(TovelVShape* vshape,
                                            const TovelNumpyArray* estimated_normals,
                                            GError** error);
gboolean tovel_vshape_set_texcoords(TovelVShape* vshape, const TovelNumpyArray* texcoords,
                                    gboolean normalise, GError** error);
gboolean tovel_vshape_set_colours(TovelVShape* vshape, const TovelNumpyArray* colours,
                                  GError** error);

// The same from three floats per vertex.
gboolean tovel_vshape_set_locations_from_floats(TovelVShape* vshape, const float* data);
gboolean tovel_vshape_set_normals_from_floats(TovelVShape* vshape, const float* data);
gboolean tovel_vshape_set_estimated_normals_from_floats(TovelVShape* vshape, const float* data);

// Each emits the signal of its name. Subclasses announce their own arrays in the same way.
void tovel_vshape_data_changed(TovelVShape* vshape, const char* array_name);
void tovel_vshape_n_vertices_changed(TovelVShape* vshape);

/// Saves the client array state, enables just the arrays asked for, and locks them. If one is
/// missing, logs a critical, changes nothing and returns FALSE. Every call that succeeds needs a
/// tovel_vshape_end(), before which the arrays must not change.
gboolean tovel_vshape_begin(TovelVShape* vshape, gboolean load_vertices, gboolean load_normals,
                            gboolean load_texcoords, gboolean load_colours,
                            const TovelDrawParams* params);
void tovel_vshape_end(TovelVShape* vshape, const TovelDrawParams* params);
