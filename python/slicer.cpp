// The classes Slicer and SlicerShape.
#include "python/binding.h"

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelslicershape.h"
#include "python/families.h"

namespace pytovel {

// The entries bind straight to the library with no adapter between, so the keywords must follow
// the order of the C parameters. `create_shape` uses factory(), as `Style.copy` does, because it
// returns a newly made object. `set_camera_lock` is the one entry whose argument may be None. A
// point can be tested as one `point` or as separate `x`, `y` and `z`, and both forms take the
// slice mode first.
void add_slicer(PyObject* module) {
    add_class<TovelSlicer>(
        module, "Slicer",
        {
            constructor(),
            method("changed", tovel_slicer_changed),
            method("changed_by_key", tovel_slicer_changed_by_key),
            factory("create_shape", tovel_slicer_create_shape),
            method("draw", tovel_slicer_draw, "enabled", "slice_mode", "params"),
            method("draw_setup", tovel_slicer_draw_setup, "params"),
            method("get_camera_lock", tovel_slicer_get_camera_lock),
            method("get_centre", tovel_slicer_get_centre),
            predicate("get_is_moving", tovel_slicer_get_is_moving),
            method("get_mouse_step_size", tovel_slicer_get_mouse_step_size),
            method("get_normal_vector", tovel_slicer_get_normal_vector),
            method("get_orient", tovel_slicer_get_orient),
            method("get_step_size", tovel_slicer_get_step_size),
            method("get_thickness", tovel_slicer_get_thickness),
            predicate("is_outside_box", tovel_slicer_is_outside_box, "bbox"),
            predicate("is_point_visible", tovel_slicer_is_point_visible, "slice_mode", "point"),
            predicate("is_point_visiblel", tovel_slicer_is_point_visiblel, "slice_mode", "x", "y",
                      "z"),
            predicate("key", tovel_slicer_key, "command"),
            predicate("mouse_click", tovel_slicer_mouse_click, "command"),
            predicate("mouse_drag_end", tovel_slicer_mouse_drag_end, "command"),
            predicate("mouse_drag_move", tovel_slicer_mouse_drag_move, "command"),
            predicate("mouse_drag_start", tovel_slicer_mouse_drag_start, "command"),
            method("set_camera_lock", tovel_slicer_set_camera_lock, or_none("camera")),
            method("set_centre", tovel_slicer_set_centre, "centre"),
            method("set_mouse_step_size", tovel_slicer_set_mouse_step_size, "mouse_step_size"),
            method("set_orient", tovel_slicer_set_orient, "orient"),
            method("set_step_size", tovel_slicer_set_step_size, "step_size"),
            method("set_thickness", tovel_slicer_set_thickness, "thickness"),
        });
    // The constructor takes no arguments, so a shape made from Python is given its slicer
    // afterwards, through `set_slicer`. That setter names its argument without or_none(), in
    // contrast to the camera lock above. The class is added next to Slicer because its getter and
    // setter exchange objects of that class.
    add_class<TovelSlicerShape>(module, "SlicerShape",
                                {
                                    constructor(),
                                    method("get_slicer", tovel_slicer_shape_get_slicer),
                                    method("set_slicer", tovel_slicer_shape_set_slicer, "slicer"),
                                });
}

}  // namespace pytovel
