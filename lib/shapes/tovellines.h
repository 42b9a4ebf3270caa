/// TovelLines: segments between the vertices of TovelVShape, with optional per-segment texture
/// coordinates and colours, drawn as lines or as lit cylinders. They are never blended.
///
/// A segment that names a vertex which the shape does not have is kept, but not drawn.
///
/// Properties: "n-segments", "draw-as-cylinders", "cylinder-radius", "colour-mode", "mip". Its
/// arrays are announced by "data-changed" as "segments", "segment_texcoords" and "segment_colours",
/// also when they are removed.
#pragma once

#include "lib/shapes/tovelvshape.h"

TOVEL_DECLARE_TYPE(TovelLines, tovel_lines, LINES)

/// Each array has `n_segments` items, or is null.
struct TovelLines {
    TovelVShape parent;
    struct Private;
    Private* priv;

    guint n_segments;
    tovel::Corners<2>* segments;
    float* segment_texcoords;
    tovel::PackedColour* segment_colours;
    bool draw_as_cylinders;
    double cylinder_radius;
    TovelColourMode colour_mode;
    bool mip;
};

struct TovelLinesClass {
    TovelVShapeClass parent_class;
};

TovelLines* tovel_lines_new(guint n_vertices, guint n_segments);

/// Keeps the leading segments; new ones are (0, 0). FALSE, with nothing changed, if memory runs
/// out.
gboolean tovel_lines_set_n_segments(TovelLines* lines, guint n_segments);
guint tovel_lines_get_n_segments(TovelLines* lines);

/// Cylinders have 8 sides at normal quality and 16 above it; below it, lines are drawn.
void tovel_lines_set_draw_as_cylinders(TovelLines* lines, gboolean cylinders);
gboolean tovel_lines_get_draw_as_cylinders(TovelLines* lines);

/// In object units, and above 0. Until one is set it is 0, and cylinders are invisible.
void tovel_lines_set_cylinder_radius(TovelLines* lines, double radius);
double tovel_lines_get_cylinder_radius(TovelLines* lines);

/// A mode whose array is missing draws flat.
void tovel_lines_set_colour_mode(TovelLines* lines, TovelColourMode colour_mode);
TovelColourMode tovel_lines_get_colour_mode(TovelLines* lines);

/// Maximum intensity projection: if the segments have texture coordinates, they are drawn in rising
/// order of them and write no depth, so that the largest shows.
void tovel_lines_set_mip(TovelLines* lines, gboolean mip);
gboolean tovel_lines_get_mip(TovelLines* lines);

/// See the fillers of tovelarrays.h. Null removes any array but the segments.
gboolean tovel_lines_set_segments(TovelLines* lines, const TovelNumpyArray* segments,
                                  GError** error);
gboolean tovel_lines_set_segment_texcoords(TovelLines* lines, const TovelNumpyArray* texcoords,
                                           gboolean normalise, GError** error);
gboolean tovel_lines_set_segment_colours(TovelLines* lines, const TovelNumpyArray* colours,
                                         GError** error);
