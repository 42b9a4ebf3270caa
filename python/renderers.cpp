// The classes ArrowRenderer, CurveRenderer, EditRenderer and HandleRenderer.
#include "python/binding.h"

#include "lib/renderers/tovelarrowrenderer.h"
#include "lib/renderers/tovelcurverenderer.h"
#include "lib/renderers/toveleditrenderer.h"
#include "lib/renderers/tovelhandlerenderer.h"
#include "lib/scene/tovelstyle.h"
#include "python/families.h"

namespace pytovel {
namespace {

/// The parser lets `params` be left out only because it comes after optional arguments.
void draw_arrow(TovelArrowRenderer* arrow, const TovelVector* tail, const TovelMatrix* orientation,
                double scale, const TovelDrawParams* params) {
    // Python's `draw` and `draw_scale` both pass through this check, so the library call below
    // never receives null draw parameters. It has to come first, since raise() leaves the function
    // and nothing is drawn.
    if (!params) raise(PyExc_TypeError, "params should be a TovelDrawParams");
    tovel_arrow_renderer_draw_scale(arrow, tail, orientation, scale, params);
}

// Has no `scale` of its own, so that Python's `draw` takes `params` as its third argument where
// `draw_scale` takes it as the fourth. It forwards to draw_arrow() instead of calling the library,
// which keeps the check on `params` in one place.
void draw_unscaled_arrow(TovelArrowRenderer* arrow, const TovelVector* tail,
                         const TovelMatrix* orientation, const TovelDrawParams* params) {
    draw_arrow(arrow, tail, orientation, 1, params);
}

// Each entry pairs a function with keywords for the parameters that follow the renderer, in the
// order of the C++ signature. For `draw_scale` that is tail, orientation, scale, params, just as
// in draw_arrow(). Reordering either side alone would bind arguments to the wrong parameters.
void add_arrow_renderer(PyObject* module) {
    // The three keywords are shared by `draw` and `draw_scale`, so the two cannot drift apart in
    // their defaults: a value-initialised tail and the identity orientation.
    const auto tail = optional("tail_position", TovelVector{});
    const auto orientation = optional("orientation", TovelMatrix::identity());
    // The null default is how draw_arrow() learns that the argument was left out. Any other
    // default would get past its check.
    const auto params = optional("params", nullptr);
    add_class<TovelArrowRenderer>(
        module, "ArrowRenderer",
        {
            constructor(),
            method("draw", draw_unscaled_arrow, tail, orientation, params),
            method("draw_scale", draw_arrow, tail, orientation, optional("scale", 1.0), params),
            method("get_curvature", tovel_arrow_renderer_get_curvature),
            method("get_head_extra_radius", tovel_arrow_renderer_get_head_extra_radius),
            method("get_head_length", tovel_arrow_renderer_get_head_length),
            method("get_shaft_length", tovel_arrow_renderer_get_shaft_length),
            method("get_shaft_radius", tovel_arrow_renderer_get_shaft_radius),
            predicate("get_show_tail_cap", tovel_arrow_renderer_get_show_tail_cap),
            method("get_tail_radius", tovel_arrow_renderer_get_tail_radius),
            method("set_curvature", tovel_arrow_renderer_set_curvature, "curvature"),
            method("set_head_extra_radius", tovel_arrow_renderer_set_head_extra_radius,
                   "head_extra_radius"),
            method("set_head_length", tovel_arrow_renderer_set_head_length, "head_length"),
            method("set_shaft_length", tovel_arrow_renderer_set_shaft_length, "shaft_length"),
            method("set_shaft_radius", tovel_arrow_renderer_set_shaft_radius, "shaft_radius"),
            method("set_show_tail_cap", tovel_arrow_renderer_set_show_tail_cap, "show_tail_cap"),
            method("set_tail_radius", tovel_arrow_renderer_set_tail_radius, "tail_radius"),
        });
}

// `draw_line` and `draw_segment` share both keywords, while `draw_point` shares the colour and has
// a size of its own.
void add_curve_renderer(PyObject* module) {
    // The type is spelled out so that the default is held as a TovelRgba, the type that the
    // template argument names.
    const Keyword<true, true, TovelRgba> colour = {"colour", TOVEL_CURRENT_COLOUR};
    // The -1.0 goes to the library like any width that a caller gives, so its meaning is settled
    // there and not in this binding. The same holds for `point_size`.
    const auto line_width = optional("line_width", -1.0);
    add_class<TovelCurveRenderer>(
        module, "CurveRenderer",
        {
            constructor(),
            method("draw_line", tovel_curve_renderer_draw_line, "point0", "point1", colour,
                   line_width),
            method("draw_point", tovel_curve_renderer_draw_point, "point", colour,
                   optional("point_size", -1.0)),
            method("draw_segment", tovel_curve_renderer_draw_segment, "point0", "point1", "point2",
                   "point3", colour, line_width),
            method("get_tolerance", tovel_curve_renderer_get_tolerance),
            method("set_tolerance", tovel_curve_renderer_set_tolerance, "tolerance"),
        });
}

// Python passes two integers where the library takes one struct. The braces fill it in order,
// factor first and then pattern. The getter is bound directly, so reading gives the struct and
// only writing is split in two.
void set_line_stipple(TovelEditRenderer* renderer, gint16 factor, guint16 pattern) {
    tovel_edit_renderer_set_line_stipple(renderer, {factor, pattern});
}

// This table has no constructor() entry, unlike those of the other three renderers. `begin` is
// given the style and the draw parameters, and `end` takes neither.
void add_edit_renderer(PyObject* module) {
    // Shared by `grip` and `line`, so `grip(u, v)` means `grip(u, v, 0.0)` and a line without a
    // depth lies at the same depth as such a grip.
    const auto depth = optional("depth", 0.0);
    add_class<TovelEditRenderer>(
        module, "EditRenderer",
        {
            method("begin", tovel_edit_renderer_begin, "style", "params"),
            method("end", tovel_edit_renderer_end),
            method("get_grip_colour", tovel_edit_renderer_get_grip_colour),
            method("get_grip_size", tovel_edit_renderer_get_grip_size),
            method("get_line_colour", tovel_edit_renderer_get_line_colour),
            predicate("get_line_has_background", tovel_edit_renderer_get_line_has_background),
            method("get_line_stipple", tovel_edit_renderer_get_line_stipple),
            method("grip", tovel_edit_renderer_grip, "u", "v", depth),
            method("line", tovel_edit_renderer_line, "u0", "v0", "u1", "v1", depth),
            method("set_grip_colour", tovel_edit_renderer_set_grip_colour, "grip_colour"),
            method("set_grip_size", tovel_edit_renderer_set_grip_size, "grip_size"),
            method("set_line_colour", tovel_edit_renderer_set_line_colour, "line_colour"),
            method("set_line_has_background", tovel_edit_renderer_set_line_has_background,
                   "line_has_background"),
            method("set_line_stipple", set_line_stipple, "factor", "pattern"),
        });
}

// The library's function needs only the renderer, but Python's `end` takes `params` as `begin`
// does. The argument is accepted and dropped. Its type stays in the signature because that is what
// the binding converts the argument to.
void end_markers(TovelHandleRenderer* renderer, const TovelDrawParams*) {
    tovel_handle_renderer_end(renderer);
}

// Joins two library functions into Python's `vertex`. The colour comes as a pointer so that a
// missing one can be told from every real colour: null selects the plain vertex call, and the
// pointer is followed only on the other branch.
void draw_marker(TovelHandleRenderer* renderer, const TovelVector* point, const TovelRgba* colour) {
    colour ? tovel_handle_renderer_vertex_colour(renderer, point, *colour)
           : tovel_handle_renderer_vertex(renderer, point);
}

// Errors from `vertex` carry the name `TovelHandleRenderer.vertex_colour` even when no colour was
// given, because the name belongs to the table entry and not to the branch that draw_marker()
// takes.
void add_handle_renderer(PyObject* module) {
    add_class<TovelHandleRenderer>(
        module, "HandleRenderer",
        {
            constructor(),
            method("begin", tovel_handle_renderer_begin, "params"),
            method("end", end_markers, "params"),
            method("get_colour", tovel_handle_renderer_get_colour),
            method("get_shape", tovel_handle_renderer_get_shape),
            method("get_size", tovel_handle_renderer_get_size),
            method("set_colour", tovel_handle_renderer_set_colour, "colour"),
            method("set_shape", tovel_handle_renderer_set_shape, "shape"),
            method("set_size", tovel_handle_renderer_set_size, "size"),
            method("vertex", draw_marker, "vertex", optional("colour"))
                .named_in_errors("TovelHandleRenderer.vertex_colour"),
        });
}

}  // namespace

// The helpers above are local to this source, so this is the one way to reach them. A new renderer
// class needs a helper of its own and a call here.
void add_renderers(PyObject* module) {
    add_arrow_renderer(module);
    add_curve_renderer(module);
    add_edit_renderer(module);
    add_handle_renderer(module);
}

}  // namespace pytovel
