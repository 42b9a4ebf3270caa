/*
 * Draws one half of another shape's edges by forwarding to tovel_axes_draw_parts(), with no axes
 * settings of its own. The side follows its axes, and each change there updates the side's
 * visibility and is passed on as a change of the side. The front flag picks both the half and the
 * draw order.
 */
#include "lib/shapes/tovelaxesside.h"

#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"

struct TovelAxesSide::Private {
    tovel::Followed<TovelAxes> axes;
    bool is_front = false;
};

G_DEFINE_TYPE(TovelAxesSide, tovel_axes_side, tovel_shape_get_type())

namespace {

constexpr double FRONT_DRAW_ORDER = 500;
constexpr double BACK_DRAW_ORDER = -500;

TovelAxes* get_axes(TovelAxesSide* side) { return side->priv->axes; }

// The axes' visibility overwrites the side's, so hiding a side directly lasts only until the axes
// next change.
void on_axes_changed(TovelAxesSide* side) {
    tovel_shape_set_is_visible(&side->parent, get_axes(side)->parent.is_visible);
    tovel_shape_changed(&side->parent);
}

void set_axes(TovelAxesSide* side, TovelAxes* axes) {
    side->priv->axes.follow(axes, on_axes_changed, side);
}

gboolean get_front(TovelAxesSide* side) { return side->priv->is_front; }

void set_front(TovelAxesSide* side, gboolean front) {
    side->priv->is_front = front;
    // The order must change with the flag, or the fore edges would be drawn early and the others
    // late.
    tovel_shape_set_draw_order(&side->parent, front ? FRONT_DRAW_ORDER : BACK_DRAW_ORDER);
    tovel_shape_changed(&side->parent);
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const TovelAxesSide::Private& self = *TOVEL_AXES_SIDE(shape)->priv;
    // Exactly one flag is true, so a front and a back side of the same axes together cover every
    // edge once.
    if (self.axes) tovel_axes_draw_parts(self.axes, self.is_front, !self.is_front, params);
}

}  // namespace

static void tovel_axes_side_init(TovelAxesSide* side) { side->priv = new TovelAxesSide::Private; }

static void tovel_axes_side_class_init(TovelAxesSideClass* klass) {
    klass->parent_class.draw = draw;
    klass->parent_class.push_transform = FALSE;

    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelAxesSide>;
    tovel::install_properties<TovelAxesSide>(
        klass, {
                   property<get_axes, set_axes>("axes", "Axes",
                                                "Axes shape that this shape draws one side of"),
                   property<get_front, set_front>(
                       "front", "Front side",
                       "Whether this shape draws the front or back side of its axes", false),
               });
}

TovelAxesSide* tovel_axes_side_new(TovelAxes* axes, gboolean front) {
    TOVEL_RETURN_VAL_IF_FAIL(axes == nullptr || TOVEL_IS_AXES(axes), nullptr);
    return tovel::new_object<TovelAxesSide>("axes", axes, "front", front ? TRUE : FALSE);
}

// Existing pointers in the outputs are overwritten without being released. If `axes` fails the
// check, the outputs stay untouched.
void tovel_axes_create_sides(TovelAxes* axes, TovelAxesSide** front, TovelAxesSide** back) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    if (front != nullptr) *front = tovel_axes_side_new(axes, TRUE);
    if (back != nullptr) *back = tovel_axes_side_new(axes, FALSE);
}
