// The classes Context, Selection and Cursor.
#include "python/binding.h"

#include "lib/gl/tovelglinfo.h"
#include "lib/scene/tovelbindings.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelcursor.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelshape.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyle.h"
#include "python/families.h"
#include "python/records.h"

namespace pytovel {
namespace {

using Shapes = std::vector<tovel::Ref<TovelShape>>;
using Hit = std::tuple<tovel::Ref<TovelShape>, guint, double, double>;

// Turns one of the library's foreach functions into a method that returns a list, in the order of
// the walk. If the walk calls back for no shape, the vector stays empty and Python gets an empty
// list, not None.
template <auto Foreach>
Shapes shape_list(TovelContext* context) {
    Shapes shapes;
    // The callback must be a plain C function pointer, so the lambda captures nothing and reaches
    // the vector through the gpointer. That pointer is to a local, which is good only until
    // Foreach returns.
    const auto append = [](TovelShape* shape, gpointer list) {
        static_cast<Shapes*>(list)->emplace_back(shape);
    };
    Foreach(context, append, &shapes);
    return shapes;
}

// Fixes the order that Python sees: shape, item, zmin, zmax. The shape goes into a Ref, and a null
// one becomes None when the tuple is converted.
Hit as_tuple(const TovelPickHit& hit) {
    return {tovel::Ref(hit.shape), hit.item, hit.zmin, hit.zmax};
}

// Gathers the hits in the order in which the library reports them. They are copied out inside the
// callback, so nothing here relies on a TovelPickHit lasting beyond its own call.
std::vector<Hit> pick(TovelContext* context, const GdkRectangle* rect) {
    std::vector<Hit> hits;
    const auto append = [](const TovelPickHit* hit, gpointer list) {
        static_cast<std::vector<Hit>*>(list)->push_back(as_tuple(*hit));
    };
    tovel_context_pick(context, rect, append, &hits);
    return hits;
}

Hit pick_top(TovelContext* context, const GdkRectangle* rect) {
    // Zeroed because the fields are read whatever the call did: if it writes nothing, Python gets
    // (None, 0, 0.0, 0.0) and not stray memory. A script can therefore test the shape for None.
    TovelPickHit hit{};
    tovel_context_pick_top(context, rect, &hit);
    return as_tuple(hit);
}

// An empty optional becomes None, which keeps a failed read apart from a real depth of 0 or 1. The
// starting value of depth is not returned when the call reports failure.
std::optional<double> read_depth(TovelContext* context, int u, int v) {
    double depth = 1;
    if (!tovel_context_read_depth(context, u, v, &depth)) return std::nullopt;
    return depth;
}

Array<float> read_depth_rect(TovelContext* context, const GdkRectangle* rect) {
    // Rows come first, so a rectangle 4 wide and 3 high gives an array of shape (3, 4). The
    // library writes straight into its memory, so the shape has to leave room for height times
    // width floats, here 12.
    Array<float> depths = new_array<float>({rect->height, rect->width});
    tovel_context_read_depth_rect(context, rect, depths.data);
    return depths;
}

// The point is taken by value, so the projection overwrites this function's own copy, which is
// then returned.
template <auto Project>
TovelVector project_point(TovelContext* context, TovelVector point) {
    // The same memory is both source and destination, so a function used as Project must read all
    // three numbers before it writes over them.
    Project(context, point.data(), point.data());
    return point;
}

template <auto Project>
Member array_projection(const char* name, const char* keyword) {
    // Only the pointer to the keyword is captured, so the text must live as long as the method
    // does. The callers pass string literals, which do.
    const auto body = [keyword](TovelContext* context, PyObject* object) {
        // Two dimensions are asked for here, so that shape[1] can be read in the next test. That
        // test is needed because Project is given no row length and takes three doubles a point.
        const Array<double> points = contiguous_array<double>(object, 2, 2);
        if (points.shape[1] != 3) raise(PyExc_ValueError, "'%s' must be an N-by-3 array", keyword);
        // A second array of the same shape takes the results, so that the points, which may lie in
        // the caller's own array, are left as they were.
        Array<double> projected = new_array<double>(points.shape);
        // The count is of points, not of doubles: an array of shape (5, 3) passes 5.
        Project(context, checked_count(points.shape[0]), points.data, projected.data);
        return projected;
    };
    return method(name, body, keyword).unnamed_in_errors();
}

TovelVector get_bbox_centre(TovelContext* context) {
    // Starts at the origin, which is what Python gets if the library leaves the centre unwritten.
    TovelVector centre{};
    tovel_context_get_bbox_centre(context, centre.data());
    return centre;
}

// Gives a tuple of four: origin, modelview, projection and viewport, as they were last used.
auto get_last_used(TovelContext* context) {
    TovelLastUsed used{};
    tovel_context_get_last_used(context, &used);
    // The four viewport numbers are repacked as a GdkRectangle, so that Python gets a rectangle
    // object. The minimum size of 1 is a rule for arguments and is not applied here: a viewport
    // left at zero comes out as a rectangle of zeros.
    const auto [x, y, width, height] = used.viewport;
    return std::tuple(used.origin, used.modelview, used.projection,
                      GdkRectangle{x, y, width, height});
}

// The handle reaches Python as an integer, and a null one as 0, not None.
Object get_win32_hglrc(TovelContext* context) {
    return Object::take(PyLong_FromVoidPtr(tovel_context_get_win32_hglrc(context)));
}

// Takes the wrapper itself and not a TovelDrawParams, because the record is filled in place inside
// the caller's object and that object is needed again afterwards. A wrapper whose __init__ has not
// run is refused by unwrap, anything of another type by the test for null.
void init_draw_params(TovelContext* context, PyObject* wrapper) {
    auto* params = unwrap<TovelDrawParams>(wrapper);
    if (!params) raise(PyExc_TypeError, "params should be a TovelDrawParams");
    tovel_context_init_draw_params(context, params);
    // Must follow the filling, since the objects to keep alive are those that the record names
    // now, not those it named before.
    hold_named_objects(wrapper);
}

// Yes-or-no getters are listed with predicate, since gboolean is a plain int and would otherwise
// reach Python as a number. Of the setters, set_default_cursor is the one declared to take None.
std::vector<Member> settings_methods() {
    return {
        method("copy_to", tovel_context_copy_to, "dest"),
        method("get_bindings", tovel_context_get_bindings),
        method("get_camera", tovel_context_get_camera),
        method("get_default_cursor", tovel_context_get_default_cursor),
        method("get_drawable", tovel_context_get_drawable),
        method("get_font", tovel_context_get_font),
        method("get_glinfo", tovel_context_get_glinfo),
        predicate("get_handle_cursors", tovel_context_get_handle_cursors),
        predicate("get_handle_mouse_overs", tovel_context_get_handle_mouse_overs),
        predicate("get_redraw_on_expose", tovel_context_get_redraw_on_expose),
        method("get_selection", tovel_context_get_selection),
        method("get_size", tovel_context_get_size),
        method("get_slicer", tovel_context_get_slicer),
        method("get_stereo_mode", tovel_context_get_stereo_mode),
        method("get_style", tovel_context_get_style),
        predicate("get_use_swap_buffers", tovel_context_get_use_swap_buffers),
        method("get_win32_hglrc", get_win32_hglrc),
        method("set_bindings", tovel_context_set_bindings, "bindings"),
        method("set_camera", tovel_context_set_camera, "camera"),
        method("set_default_cursor", tovel_context_set_default_cursor, or_none("cursor")),
        method("set_handle_cursors", tovel_context_set_handle_cursors, "handle_cursors"),
        method("set_handle_mouse_overs", tovel_context_set_handle_mouse_overs,
               "handle_mouse_overs"),
        method("set_redraw_on_expose", tovel_context_set_redraw_on_expose, "redraw_on_expose"),
        method("set_slicer", tovel_context_set_slicer, "slicer"),
        method("set_stereo_mode", tovel_context_set_stereo_mode, "mode"),
        method("set_style", tovel_context_set_style, "style"),
        method("set_use_swap_buffers", tovel_context_set_use_swap_buffers, "use_swap_buffers"),
    };
}

// The four shape lists are instances of shape_list, one for each foreach function, so a change
// there alters them all. With no arguments reset_camera has centre, radius and orient on and
// full_bbox off.
std::vector<Member> scene_methods() {
    return {
        method("add_shape", tovel_context_add_shape, "shape"),
        method("remove_shape", tovel_context_remove_shape, "shape"),
        method("remove_all_shapes", tovel_context_remove_all_shapes),
        method("get_shapes", shape_list<tovel_context_foreach_shape>),
        method("get_shapes_unsorted", shape_list<tovel_context_foreach_shape_unsorted>),
        method("get_visible_shapes", shape_list<tovel_context_foreach_visible_shape>),
        method("get_visible_shapes_unsorted",
               shape_list<tovel_context_foreach_visible_shape_unsorted>),
        method("get_bbox", tovel_context_get_bbox),
        method("get_bbox_centre", get_bbox_centre),
        method("get_bbox_radius", tovel_context_get_bbox_radius),
        method("get_full_bbox", tovel_context_get_full_bbox),
        method("reset_camera", tovel_context_reset_camera, optional("centre", TRUE),
               optional("radius", TRUE), optional("orient", TRUE), optional("full_bbox", FALSE)),
    };
}

// init_draw_params is bound to the function above and not straight to the library's, which would
// fill the record without holding the objects that it names.
std::vector<Member> drawing_methods() {
    return {
        method("benchmark", tovel_context_benchmark, "seconds_to_run"),
        factory("capture_pixbuf", tovel_context_capture_pixbuf, "capture_alpha"),
        method("changed", tovel_context_changed),
        method("changed_front", tovel_context_changed_front),
        method("draw", tovel_context_draw, "params"),
        method("draw_front", tovel_context_draw_front, "params"),
        method("freeze", tovel_context_freeze),
        method("thaw", tovel_context_thaw, optional("no_draw", FALSE)),
        predicate("get_is_frozen", tovel_context_get_is_frozen),
        predicate("get_is_moving", tovel_context_get_is_moving),
        predicate("gl_begin", tovel_context_gl_begin),
        method("gl_end", tovel_context_gl_end),
        method("init_draw_params", init_draw_params, "params"),
    };
}

// Library functions that answer through out-parameters or a callback are bound through the helpers
// above, which turn their answers into return values. The instances of project_point and
// array_projection differ only in the library function, the names and the keyword, so keep each
// pair matched.
std::vector<Member> picking_methods() {
    return {
        method("get_last_used", get_last_used),
        method("object_to_screen", project_point<tovel_context_object_to_screen>, "object")
            .unnamed_in_errors(),
        method("screen_to_object", project_point<tovel_context_screen_to_object>, "screen")
            .unnamed_in_errors(),
        array_projection<tovel_context_object_to_screen_array>("object_to_screen_array", "object"),
        array_projection<tovel_context_screen_to_object_array>("screen_to_object_array", "screen"),
        method("read_depth", read_depth, "u", "v").unnamed_in_errors(),
        method("read_depth_rect", read_depth_rect, "rect").unnamed_in_errors(),
        method("pick", pick, "rect").unnamed_in_errors(),
        method("pick_top", pick_top, "rect").unnamed_in_errors(),
        method("find_handle", tovel_context_find_handle, "u", "v").unnamed_in_errors(),
    };
}

// Python may pass these arguments by keyword, so renaming one here breaks scripts. Where they
// occur, time comes first, modifiers second and the window position u, v last.
std::vector<Member> input_methods() {
    return {
        method("event_button_press", tovel_context_event_button_press, "time", "modifiers",
               "button", "u", "v"),
        method("event_button_release", tovel_context_event_button_release, "time", "modifiers",
               "button", "u", "v"),
        method("event_destroy", tovel_context_event_destroy),
        method("event_enter", tovel_context_event_enter, "time", "u", "v"),
        method("event_expose", tovel_context_event_expose),
        predicate("event_key_press", tovel_context_event_key_press, "time", "modifiers", "keyval"),
        method("event_leave", tovel_context_event_leave, "time", "u", "v"),
        method("event_mouse_move", tovel_context_event_mouse_move, "time", "modifiers", "u", "v"),
        method("event_scroll", tovel_context_event_scroll, "time", "modifiers", "direction", "u",
               "v"),
        method("get_mouse_over_handle", tovel_context_get_mouse_over_handle),
        predicate("is_mouse_over_handle", tovel_context_is_mouse_over_handle, "shape", "number"),
        predicate("mouse_drag_attach_to_handle", tovel_context_mouse_drag_attach_to_handle, "shape",
                  "handle", "command"),
    };
}

// Most of these act on a (shape, part) pair, so the two arguments go together. Neither Selection
// nor Context lists a constructor, unlike Cursor below.
void add_selection_class(PyObject* module) {
    add_class<TovelSelection>(
        module, "Selection",
        {
            method("changed", tovel_selection_changed),
            predicate("is_selected", tovel_selection_is_selected, "shape", "part"),
            method("select", tovel_selection_select, "shape", "part"),
            method("select_one", tovel_selection_select_one, "shape", "part"),
            method("select_one_toggle", tovel_selection_select_one_toggle, "shape", "part"),
            method("select_toggle", tovel_selection_select_toggle, "shape", "part"),
            method("size", tovel_selection_size),
            method("unselect", tovel_selection_unselect, "shape", "part"),
            method("unselect_all", tovel_selection_unselect_all),
        });
}

/// The property's own conversion takes any int, and GObject would then make an arrow. The enum's
/// two markers, for an image and for the end of the list, name no pointer.
void init_cursor(Construction<TovelCursor> cursor, TovelCursorName name) {
    // The upper bound is itself refused: TOVEL_CURSOR_LAST fails and the value just below it
    // passes.
    if (name < TOVEL_CURSOR_ARROW || name >= TOVEL_CURSOR_LAST) {
        raise(PyExc_TypeError, "%d is not a TovelCursorName", name);
    }
    // The name is handed over as a dictionary of properties, {"name": name}. The temporary Object
    // owns that dictionary until create has returned.
    cursor.create(Object::take(Py_BuildValue("{si}", "name", name)).get());
}

}  // namespace

// The five lists end up in one class; the split is for reading, so a method may move between them
// without any change for Python.
void add_context(PyObject* module) {
    add_class<TovelContext>(module, "Context",
                            joined({settings_methods(), scene_methods(), drawing_methods(),
                                    picking_methods(), input_methods()}));
    add_selection_class(module);
    add_class<TovelCursor>(module, "Cursor", {constructor(init_cursor, "name")});
    add_functions(module, {function("cursor_new_from_pixbuf", tovel_cursor_new_from_pixbuf,
                                    "pixbuf", "hotspot_x", "hotspot_y")
                               .returns_new()});
}

}  // namespace pytovel
