// The class Camera.
#include "python/binding.h"

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"
#include "python/families.h"

namespace pytovel {

// Every row binds a library function directly, so the table decides how each one looks from
// Python. Keywords are matched to C parameters by position, and the names are not compared:
// swapping "azimuth" and "elevation" would still compile but mislabel the values. Parameters left
// without a keyword become outputs, so a keyword must not be dropped from a row. Functions
// returning a gboolean need predicate(); with method() Python would receive an int.
void add_camera(PyObject* module) {
    // Camera() accepts no arguments, as its constructor row names no properties. In the row for
    // `reset`, the required "bbox" must stay ahead of the optional keywords, because everything
    // after the first optional one is optional to the parser. So `camera.reset(box)` passes TRUE
    // for the other three, and `camera.reset(box, radius=False)` changes just that one.
    add_class<TovelCamera>(
        module, "Camera",
        {
            constructor(),
            method("changed", tovel_camera_changed),
            method("changed_by_key", tovel_camera_changed_by_key),
            method("draw", tovel_camera_draw, "params"),
            method("get_angle", tovel_camera_get_angle),
            method("get_centre", tovel_camera_get_centre),
            method("get_default_orient_azel", tovel_camera_get_default_orient_azel),
            method("get_default_orient_matrix", tovel_camera_get_default_orient_matrix),
            method("get_interocular_distance", tovel_camera_get_interocular_distance),
            predicate("get_is_moving", tovel_camera_get_is_moving),
            predicate("get_is_perspective", tovel_camera_get_is_perspective),
            method("get_orient_azel", tovel_camera_get_orient_azel),
            method("get_orient_matrix", tovel_camera_get_orient_matrix),
            method("get_radius", tovel_camera_get_radius),
            method("get_rotate", tovel_camera_get_rotate),
            method("get_up", tovel_camera_get_up),
            method("get_view_vector", tovel_camera_get_view_vector),
            predicate("key", tovel_camera_key, "command"),
            predicate("mouse_drag_end", tovel_camera_mouse_drag_end, "command"),
            predicate("mouse_drag_move", tovel_camera_mouse_drag_move, "command"),
            predicate("mouse_drag_start", tovel_camera_mouse_drag_start, "command"),
            method("reset", tovel_camera_reset, "bbox", optional("centre", TRUE),
                   optional("radius", TRUE), optional("orient", TRUE)),
            method("reset_orient", tovel_camera_reset_orient),
            method("set_angle", tovel_camera_set_angle, "angle"),
            method("set_centre", tovel_camera_set_centre, "centre"),
            method("set_default_orient_azel", tovel_camera_set_default_orient_azel, "azimuth",
                   "elevation"),
            method("set_default_orient_matrix", tovel_camera_set_default_orient_matrix, "matrix"),
            method("set_interocular_distance", tovel_camera_set_interocular_distance, "distance"),
            method("set_is_perspective", tovel_camera_set_is_perspective, "is_perspective"),
            method("set_orient_azel", tovel_camera_set_orient_azel, "azimuth", "elevation"),
            method("set_orient_matrix", tovel_camera_set_orient_matrix, "matrix"),
            method("set_radius", tovel_camera_set_radius, "radius"),
            method("set_rotate", tovel_camera_set_rotate, "rotate"),
            method("set_up", tovel_camera_set_up, "up"),
            method("view_box", tovel_camera_view_box, "box"),
            method("view_context", tovel_camera_view_context, "context"),
        });
}

}  // namespace pytovel
