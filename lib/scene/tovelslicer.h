/// TovelSlicer: a plane that cuts the scene. Each shape's style says, with a TovelSliceMode, which
/// side of it goes. The front is the side that the normal points to.
///
/// Properties: "centre", "orient", "thickness", "step_size", "mouse_step_size", "is_moving"
/// (read-only), "camera_lock". Signal: "changed".
///
/// Setters notify their property and emit "changed" if the value differs; that of the orientation
/// always does.
#pragma once

#include "lib/base/toveltypes.h"

struct TovelSlicerShape;

TOVEL_DECLARE_TYPE(TovelSlicer, tovel_slicer, SLICER)

struct TovelSlicer {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelSlicerClass {
    GObjectClass parent_class;
};

/// The plane z = 0, facing along +z.
TovelSlicer* tovel_slicer_new();

/// A point of the plane.
void tovel_slicer_set_centre(TovelSlicer* slicer, const TovelVector* centre);
void tovel_slicer_get_centre(TovelSlicer* slicer, TovelVector* centre);
/// Any output may be null.
void tovel_slicer_get_centrel(TovelSlicer* slicer, double* x, double* y, double* z);

/// The rotation from the world into the plane's frame, whose z axis is the normal.
void tovel_slicer_set_orient(TovelSlicer* slicer, const TovelMatrix* orient);
void tovel_slicer_get_orient(TovelSlicer* slicer, TovelMatrix* orient);
void tovel_slicer_get_normal_vector(TovelSlicer* slicer, TovelVector* normal);

/// The thickness of the slab, centred on the plane, that TOVEL_SLICE_THICK keeps.
void tovel_slicer_set_thickness(TovelSlicer* slicer, double thickness);
double tovel_slicer_get_thickness(TovelSlicer* slicer);

/// How far a key moves the plane; a drag over the window's height moves it 25 times as far.
void tovel_slicer_set_step_size(TovelSlicer* slicer, double step_size);
double tovel_slicer_get_step_size(TovelSlicer* slicer);

/// If above 0, a drag moves the plane by multiples of this.
void tovel_slicer_set_mouse_step_size(TovelSlicer* slicer, double mouse_step_size);
double tovel_slicer_get_mouse_step_size(TovelSlicer* slicer);

gboolean tovel_slicer_get_is_moving(TovelSlicer* slicer);

/// Makes the plane turn with `camera`, which is referenced, from its present attitude on. Null
/// leaves it where it is.
void tovel_slicer_set_camera_lock(TovelSlicer* slicer, TovelCamera* camera);
TovelCamera* tovel_slicer_get_camera_lock(TovelSlicer* slicer);

/// Emits "changed".
void tovel_slicer_changed(TovelSlicer* slicer);

/// Emits "changed", and keeps the slicer moving until 550 ms after the last such call.
void tovel_slicer_changed_by_key(TovelSlicer* slicer);

/// The handlers of the slicer's commands (see docs/viewer-input.md). Each returns FALSE, having
/// done nothing, for any other command.
gboolean tovel_slicer_key(TovelSlicer* slicer, const TovelKeyCommand* command);
gboolean tovel_slicer_mouse_click(TovelSlicer* slicer, const TovelMouseCommand* command);
gboolean tovel_slicer_mouse_drag_start(TovelSlicer* slicer, const TovelMouseCommand* command);
gboolean tovel_slicer_mouse_drag_move(TovelSlicer* slicer, const TovelMouseCommand* command);
gboolean tovel_slicer_mouse_drag_end(TovelSlicer* slicer, const TovelMouseCommand* command);

/// Loads GL clip planes 0 to 3 under the camera's modelview matrix, and disables all clip planes.
/// `slicer` may be null.
void tovel_slicer_draw_setup(TovelSlicer* slicer, const TovelDrawParams* params);

/// Enables only the clip planes that `mode` needs; none if `slicer` is null or not `enabled`.
/// TOVEL_SLICE_REMOVE_ALL is left to the shapes.
void tovel_slicer_draw(TovelSlicer* slicer, gboolean enabled, TovelSliceMode mode,
                       const TovelDrawParams* params);

/// Whether a point lies strictly inside what `mode` keeps.
gboolean tovel_slicer_is_point_visible(TovelSlicer* slicer, TovelSliceMode mode,
                                       const TovelVector* point);
gboolean tovel_slicer_is_point_visiblel(TovelSlicer* slicer, TovelSliceMode mode, double x,
                                        double y, double z);

/// Writes point `index`, or returns FALSE if there are no more.
using TovelSlicerGetPointFunc = gboolean (*)(TovelVector* point, int index, gpointer data);
using TovelSlicerVisitFunc = void (*)(const TovelVector* point, int index, gpointer data);

/// Fetches points 0, 1, 2 ... and visits those that `mode` keeps. Returns whether there were any.
gboolean tovel_slicer_foreach_visible_point(TovelSlicer* slicer, TovelSliceMode mode,
                                            TovelSlicerGetPointFunc get_point,
                                            TovelSlicerVisitFunc visit, gpointer data);

/// Whether the plane misses the box: none or all of the corners are strictly in front of it.
gboolean tovel_slicer_is_outside_box(TovelSlicer* slicer, const TovelBoundingBox* bbox);
gboolean tovel_slicer_is_outside_boxl(TovelSlicer* slicer, double xmin, double ymin, double zmin,
                                      double xmax, double ymax, double zmax);

/// A new shape that shows this slicer; see tovelslicershape.h.
TovelSlicerShape* tovel_slicer_create_shape(TovelSlicer* slicer);
