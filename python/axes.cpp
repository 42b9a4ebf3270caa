// The classes Axes and AxesSide.
#include "python/binding.h"

#include "lib/shapes/tovelaxesside.h"
#include "python/families.h"

namespace pytovel {
namespace {

// Turns the two output parameters into one result, which Python sees as the pair (front, back).
// Each pointer is adopted at once, so its reference has an owner whatever happens to the tuple.
auto create_sides(TovelAxes* axes) {
    TovelAxesSide* front = nullptr;
    TovelAxesSide* back = nullptr;
    tovel_axes_create_sides(axes, &front, &back);
    return std::tuple(tovel::adopt(front), tovel::adopt(back));
}

/// None while the axes are automatic.
template <typename Record, gboolean (*Get)(TovelAxes*, Record*)>
std::optional<Record> get_manual(TovelAxes* axes) {
    // Left unset until Get fills it, and read only if Get returns true. As Get is a template
    // argument, each getter becomes a plain function of its own that method() can take.
    Record record;
    return Get(axes, &record) ? std::optional(record) : std::nullopt;
}

/// The same method, taking and ignoring any positional arguments.
Member ignoring_arguments(Member row) {
    // The old call is captured by value because row.call is being replaced; a lambda that looked
    // it up later would find itself. The wrapped method gets an empty tuple and no keywords, so
    // its own argument check has nothing to reject. The tuple is a temporary that lives until the
    // call has returned.
    row.call = [call = row.call](const Member& member, PyObject* self, PyObject*, PyObject*) {
        return call(member, self, Object::take(PyTuple_New(0)).get(), nullptr);
    };
    return std::move(row).positional_only();
}

/// Both setters have the keyword of the first.
Member side_setter(const std::string& name, void (*set)(TovelAxes*, gboolean)) {
    // Python therefore spells it axes.set_draw_rear(draw_fore=True), and renaming the keyword
    // would break callers that use it. The method's own name goes into the warning, which begins
    // "axes.set_draw_rear(...) is deprecated".
    return method(name, set, "draw_fore")
        .deprecated("axes." + name +
                    "(...) is deprecated, use the shapes returned by axes.create_sides()");
}

}  // namespace

// Each row ties a Python name to a function whose first parameter is the axes; the strings after
// it name the remaining parameters in order. The label setters use or_none(), so their argument
// must be given but may be None, which passes null. In set_labels() any may be left out:
// set_labels(y="b") passes null for x and z. Omitted scales are 1, so set_scale(x=2) passes 2, 1
// and 1.
void add_axes(PyObject* module) {
    add_class<TovelAxes>(
        module, "Axes",
        {
            constructor(),
            method("create_sides", create_sides),
            predicate("get_draw_fore", tovel_axes_get_draw_fore),
            predicate("get_draw_rear", tovel_axes_get_draw_rear),
            predicate("get_is_auto", tovel_axes_get_is_auto),
            method("get_label_x", tovel_axes_get_label_x),
            method("get_label_y", tovel_axes_get_label_y),
            method("get_label_z", tovel_axes_get_label_z),
            method("get_manual_bbox", get_manual<TovelBoundingBox, tovel_axes_get_manual_bbox>),
            method("get_manual_orient", get_manual<TovelMatrix, tovel_axes_get_manual_orient>),
            ignoring_arguments(method("get_scale", tovel_axes_get_scale)),
            method("get_scale_x", tovel_axes_get_scale_x),
            method("get_scale_y", tovel_axes_get_scale_y),
            method("get_scale_z", tovel_axes_get_scale_z),
            predicate("get_show_grid", tovel_axes_get_show_grid),
            predicate("get_show_ticks", tovel_axes_get_show_ticks),
            side_setter("set_draw_fore", tovel_axes_set_draw_fore),
            side_setter("set_draw_rear", tovel_axes_set_draw_rear),
            method("set_is_auto", tovel_axes_set_is_auto, "is_auto"),
            method("set_label_x", tovel_axes_set_label_x, or_none("label_x")),
            method("set_label_y", tovel_axes_set_label_y, or_none("label_y")),
            method("set_label_z", tovel_axes_set_label_z, or_none("label_z")),
            method("set_labels", tovel_axes_set_labels, optional("x"), optional("y"),
                   optional("z")),
            method("set_manual_bbox", tovel_axes_set_manual_bbox, "bbox"),
            method("set_manual_orient", tovel_axes_set_manual_orient, "orient"),
            method("set_scale", tovel_axes_set_scale, optional("x", 1.0), optional("y", 1.0),
                   optional("z", 1.0)),
            method("set_scale_x", tovel_axes_set_scale_x, "scale"),
            method("set_scale_y", tovel_axes_set_scale_y, "scale"),
            method("set_scale_z", tovel_axes_set_scale_z, "scale"),
            method("set_show_grid", tovel_axes_set_show_grid, "show_grid"),
            method("set_show_ticks", tovel_axes_set_show_ticks, "show_ticks"),
        });
    // The only row is the constructor, so this table gives AxesSide no methods of its own.
    add_class<TovelAxesSide>(module, "AxesSide", {property_constructor("axes", "front")});
}

}  // namespace pytovel
