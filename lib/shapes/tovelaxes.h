/// TovelAxes: a box around the scene, with three coloured axis lines from its minimum corner and,
/// if asked, labels, numbered ticks and a grid. The slicer never cuts it, and it has no bounding
/// box of its own.
///
/// Properties: "label_x", "label_y", "label_z", "show_grid", "show_ticks", "is_auto",
/// "manual_bbox", "manual_orient", "draw_fore", "draw_rear", "scale_x", "scale_y", "scale_z".
/// A setter notifies and emits "changed" if the value differs; those of the labels always do.
///
/// Style items: the colours "Axes.x_axis_colour", "Axes.x_label_colour" (and their y and z twins),
/// "Axes.box_colour" and "Axes.grid_colour"; the widths "Axes.axis_width", "Axes.box_width" and
/// "Axes.grid_width".
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelAxes, tovel_axes, AXES)

struct TovelAxes {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelAxesClass {
    TovelShapeClass parent_class;
};

/// The setters copy the text; null means no label. The getters return the axes' own copy.
void tovel_axes_set_label_x(TovelAxes* axes, const char* text);
void tovel_axes_set_label_y(TovelAxes* axes, const char* text);
void tovel_axes_set_label_z(TovelAxes* axes, const char* text);
void tovel_axes_set_labels(TovelAxes* axes, const char* x, const char* y, const char* z);
const char* tovel_axes_get_label_x(TovelAxes* axes);
const char* tovel_axes_get_label_y(TovelAxes* axes);
const char* tovel_axes_get_label_z(TovelAxes* axes);

/// Ticks lie at round coordinates, more than 50 pixels apart. The grid rings the box at each.
void tovel_axes_set_show_ticks(TovelAxes* axes, gboolean show_ticks);
gboolean tovel_axes_get_show_ticks(TovelAxes* axes);
void tovel_axes_set_show_grid(TovelAxes* axes, gboolean show_grid);
gboolean tovel_axes_get_show_grid(TovelAxes* axes);

/// Whether the box is that of the context's visible shapes (the default), or the manual one.
void tovel_axes_set_is_auto(TovelAxes* axes, gboolean is_auto);
gboolean tovel_axes_get_is_auto(TovelAxes* axes);

// While "is_auto" is set, the next four log a warning and do nothing, and the getters return FALSE.

void tovel_axes_set_manual_bbox(TovelAxes* axes, const TovelBoundingBox* bbox);
gboolean tovel_axes_get_manual_bbox(TovelAxes* axes, TovelBoundingBox* bbox);

/// The rotation from the scene into the manual box's frame, about the origin of the draw params.
void tovel_axes_set_manual_orient(TovelAxes* axes, const TovelMatrix* orient);
gboolean tovel_axes_get_manual_orient(TovelAxes* axes, TovelMatrix* orient);

/// Whether the fore edges, those between two faces that are turned to the camera, are drawn, and
/// whether the others are. See also tovelaxesside.h.
void tovel_axes_set_draw_fore(TovelAxes* axes, gboolean draw_fore);
gboolean tovel_axes_get_draw_fore(TovelAxes* axes);
void tovel_axes_set_draw_rear(TovelAxes* axes, gboolean draw_rear);
gboolean tovel_axes_get_draw_rear(TovelAxes* axes);

/// The factors, above 0, that turn coordinates into the numbers shown at the ticks.
void tovel_axes_set_scale_x(TovelAxes* axes, double scale);
void tovel_axes_set_scale_y(TovelAxes* axes, double scale);
void tovel_axes_set_scale_z(TovelAxes* axes, double scale);
void tovel_axes_set_scale(TovelAxes* axes, double x, double y, double z);
double tovel_axes_get_scale_x(TovelAxes* axes);
double tovel_axes_get_scale_y(TovelAxes* axes);
double tovel_axes_get_scale_z(TovelAxes* axes);
/// Any output may be null.
void tovel_axes_get_scale(TovelAxes* axes, double* x, double* y, double* z);

/// Draws the fore edges, the others, or both, whatever the axes' own two flags say. An axis's
/// label, ticks and grid go with its line. The caller saves the GL attributes.
void tovel_axes_draw_parts(TovelAxes* axes, gboolean draw_fore, gboolean draw_rear,
                           const TovelDrawParams* params);
