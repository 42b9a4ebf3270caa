/*
 * Keeps the settings of the axes and hands them to draw_axes(), which does the drawing. Each
 * setter checks its arguments, stores into the private settings and announces the change through
 * the shape helpers, so the next draw picks up the new values. The per-axis entry points for
 * labels and scales share helpers that take an axis index, 0 to 2 for x to z. Access to the manual
 * box and orientation passes through one gate, which closes while the size is automatic. Drawing
 * has two routes with the same settings: the class's draw slot uses the stored fore and rear
 * flags, and tovel_axes_draw_parts() uses the caller's.
 */
#include "lib/shapes/tovelaxes.h"

#include "lib/shapes/axesdrawing.h"
#include "lib/shapes/shapeproperty.h"

using tovel::update_shape;

// The base part is what draw_axes() takes as settings. The parts to draw stay outside it, so that
// tovel_axes_draw_parts() can combine the same settings with other parts.
struct TovelAxes::Private : tovel::AxesSettings {
    tovel::AxesParts parts = {.fore = true, .rear = true};
};

// The style items are installed while the type is being registered, so they exist before the first
// instance does.
G_DEFINE_TYPE_WITH_CODE(TovelAxes, tovel_axes, tovel_shape_get_type(),
                        tovel::install_axes_style_items())

namespace {

// The same late place that TovelAxesSide gives to its front side.
constexpr double DRAW_ORDER = 500;
// Indexed by axis, as are the labels and the scale in the private data. The strings must stay
// equal to the property names installed in tovel_axes_class_init(), since changes are announced by
// name.
constexpr std::array LABEL_NAMES = {"label_x", "label_y", "label_z"};
constexpr std::array SCALE_NAMES = {"scale_x", "scale_y", "scale_z"};

// The text is duplicated before the old label is given up, so passing the axis its own current
// label works. g_strdup() turns null into null, which is how a label is removed.
void set_label(TovelAxes* axes, int axis, const char* text) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    tovel::replace_in_shape(axes, LABEL_NAMES[axis], axes->priv->labels[axis],
                            tovel::Owned<char>(g_strdup(text)));
}

// The pointer refers to the stored text, so it must not be freed, and it goes stale once this
// label is set again or the axes are finalized.
const char* get_label(TovelAxes* axes, int axis) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), nullptr);
    return axes->priv->labels[axis].get();
}

void set_scale(TovelAxes* axes, int axis, double scale) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    // Also turns away NaN, for which the comparison is false. The property's declared range
    // includes 0, so this check is what keeps 0 out.
    TOVEL_RETURN_IF_FAIL(scale > 0);
    update_shape(axes, SCALE_NAMES[axis], axes->priv->scale[axis], scale);
}

double get_scale(TovelAxes* axes, int axis) {
    // The fallback is the neutral factor, with which coordinates are shown unchanged.
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), 1);
    return axes->priv->scale[axis];
}

/// Whether the manual `property` may be used now; warns if not.
bool is_accessible(TovelAxes* axes, const char* property) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), false);
    // Reading counts as use too, so getting "manual_bbox" or "manual_orient" as a property while
    // "is_auto" is set also logs this.
    if (axes->priv->is_auto) g_warning("%s property is inaccessible if is_auto is true", property);
    return !axes->priv->is_auto;
}

// Serves both as the getter of the property and as the source for tovel_axes_get_manual_bbox(). It
// points at the live field, or is null while the box is automatic.
const TovelBoundingBox* accessible_bbox(TovelAxes* axes) {
    return is_accessible(axes, "manual_bbox") ? &axes->priv->manual_bbox : nullptr;
}

const TovelMatrix* accessible_orient(TovelAxes* axes) {
    return is_accessible(axes, "manual_orient") ? &axes->priv->manual_orient : nullptr;
}

// Turns the null of the accessible_ helpers into FALSE for the public getters. In that case `out`
// keeps whatever the caller had in it.
template <typename Record>
bool copy_if_present(const Record* record, Record* out) {
    if (record != nullptr) tovel::set_optional(out, *record);
    return record != nullptr;
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const TovelAxes::Private& self = *TOVEL_AXES(shape)->priv;
    draw_axes(shape, self, self.parts, *params);
}

}  // namespace

static void tovel_axes_init(TovelAxes* axes) {
    axes->priv = new TovelAxes::Private;
    // The automatic box is computed from the visible shapes, so axes drawn around that box must
    // not contribute one of their own.
    tovel_shape_set_has_bbox(&axes->parent, FALSE);
    tovel_shape_set_draw_order(&axes->parent, DRAW_ORDER);
}

static void tovel_axes_class_init(TovelAxesClass* klass) {
    klass->parent_class.draw = draw;
    klass->parent_class.push_transform = FALSE;

    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelAxes>;
    // The two manual properties read through the accessible_ helpers, which return a pointer,
    // because the public getters fill an output instead. The defaults of "draw_fore" and
    // "draw_rear" repeat the initial values in Private, and the two places must be changed
    // together.
    tovel::install_properties<TovelAxes>(
        klass,
        {
            property<tovel_axes_get_label_x, tovel_axes_set_label_x>(
                "label_x", "X axis label", "Label on X axis, or NULL for no label"),
            property<tovel_axes_get_label_y, tovel_axes_set_label_y>(
                "label_y", "Y axis label", "Label on Y axis, or NULL for no label"),
            property<tovel_axes_get_label_z, tovel_axes_set_label_z>(
                "label_z", "Z axis label", "Label on Z axis, or NULL for no label"),
            property<tovel_axes_get_show_grid, tovel_axes_set_show_grid>(
                "show_grid", "Show grid lines", "Show evenly spaced grid lines on the axes", false),
            property<tovel_axes_get_show_ticks, tovel_axes_set_show_ticks>(
                "show_ticks", "Show tick marks", "Show 'tick' numbers along the axis lines", false),
            property<tovel_axes_get_is_auto, tovel_axes_set_is_auto>(
                "is_auto", "Auto-calculate size",
                "TRUE automatically calculate the axes size from the scene, FALSE to use the "
                "manually specified size",
                true),
            property<accessible_bbox, tovel_axes_set_manual_bbox>(
                "manual_bbox", "Manual bounding box",
                "The manually specified size of the axes, valid only if is_auto is FALSE"),
            property<accessible_orient, tovel_axes_set_manual_orient>(
                "manual_orient", "Manual orientation",
                "The manually specified orientation matrix applied to the axes, valid only if "
                "is_auto is FALSE"),
            property<tovel_axes_get_draw_fore, tovel_axes_set_draw_fore>(
                "draw_fore", "Draw Fore",
                "Whether to draw the parts that are in front of other objects in the scene", true),
            property<tovel_axes_get_draw_rear, tovel_axes_set_draw_rear>(
                "draw_rear", "Draw Rear",
                "Whether to draw the parts that are behind other objects in the scene", true),
            property<tovel_axes_get_scale_x, tovel_axes_set_scale_x>(
                "scale_x", "X Axis Scale", "Scale applied to displayed units in the x axis", 0,
                G_MAXDOUBLE, 1),
            property<tovel_axes_get_scale_y, tovel_axes_set_scale_y>(
                "scale_y", "Y Axis Scale", "Scale applied to displayed units in the y axis", 0,
                G_MAXDOUBLE, 1),
            property<tovel_axes_get_scale_z, tovel_axes_set_scale_z>(
                "scale_z", "Z Axis Scale", "Scale applied to displayed units in the z axis", 0,
                G_MAXDOUBLE, 1),
        });
}

void tovel_axes_set_label_x(TovelAxes* axes, const char* text) { set_label(axes, 0, text); }
void tovel_axes_set_label_y(TovelAxes* axes, const char* text) { set_label(axes, 1, text); }
void tovel_axes_set_label_z(TovelAxes* axes, const char* text) { set_label(axes, 2, text); }

// Each label is announced by itself, so one call emits "changed" three times.
void tovel_axes_set_labels(TovelAxes* axes, const char* x, const char* y, const char* z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    // The arguments may be the axes' own labels, in any order.
    const tovel::Owned<char> y_copy(g_strdup(y));
    const tovel::Owned<char> z_copy(g_strdup(z));
    // x needs no copy here, because it is used first and set_label() duplicates it before the old
    // text goes. To swap two labels, a caller can pass label y as x and label x as y: this call
    // releases the old x text, but y_copy still holds it.
    set_label(axes, 0, x);
    set_label(axes, 1, y_copy.get());
    set_label(axes, 2, z_copy.get());
}

const char* tovel_axes_get_label_x(TovelAxes* axes) { return get_label(axes, 0); }
const char* tovel_axes_get_label_y(TovelAxes* axes) { return get_label(axes, 1); }
const char* tovel_axes_get_label_z(TovelAxes* axes) { return get_label(axes, 2); }

void tovel_axes_set_show_ticks(TovelAxes* axes, gboolean show_ticks) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    // Comparing with FALSE folds every nonzero gboolean into true, so that 1 and 2 count as the
    // same value and the second does not announce a change. The other flags are handled alike.
    update_shape(axes, "show_ticks", axes->priv->show_ticks, show_ticks != FALSE);
}

gboolean tovel_axes_get_show_ticks(TovelAxes* axes) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), FALSE);
    return axes->priv->show_ticks;
}

void tovel_axes_set_show_grid(TovelAxes* axes, gboolean show_grid) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    update_shape(axes, "show_grid", axes->priv->show_grid, show_grid != FALSE);
}

gboolean tovel_axes_get_show_grid(TovelAxes* axes) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), FALSE);
    return axes->priv->show_grid;
}

// Only the flag is written. The manual box and orientation keep their values while it is set, and
// can be reached again once it is cleared. It must therefore be cleared before either of them is
// set.
void tovel_axes_set_is_auto(TovelAxes* axes, gboolean is_auto) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    update_shape(axes, "is_auto", axes->priv->is_auto, is_auto != FALSE);
}

gboolean tovel_axes_get_is_auto(TovelAxes* axes) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), FALSE);
    return axes->priv->is_auto;
}

void tovel_axes_set_draw_fore(TovelAxes* axes, gboolean draw_fore) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    // Stored in the parts rather than in the settings, so it affects the axes' own draw slot but
    // not tovel_axes_draw_parts().
    update_shape(axes, "draw_fore", axes->priv->parts.fore, draw_fore != FALSE);
}

gboolean tovel_axes_get_draw_fore(TovelAxes* axes) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), TRUE);
    return axes->priv->parts.fore;
}

void tovel_axes_set_draw_rear(TovelAxes* axes, gboolean draw_rear) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    update_shape(axes, "draw_rear", axes->priv->parts.rear, draw_rear != FALSE);
}

gboolean tovel_axes_get_draw_rear(TovelAxes* axes) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXES(axes), FALSE);
    return axes->priv->parts.rear;
}

void tovel_axes_set_manual_bbox(TovelAxes* axes, const TovelBoundingBox* bbox) {
    // This also checks the instance, so no separate type check is needed. It comes first, so a
    // null box passed while "is_auto" is set gives the warning and not the failed check below.
    if (!is_accessible(axes, "manual_bbox")) return;
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    update_shape(axes, "manual_bbox", axes->priv->manual_bbox, *bbox);
}

gboolean tovel_axes_get_manual_bbox(TovelAxes* axes, TovelBoundingBox* bbox) {
    return copy_if_present(accessible_bbox(axes), bbox);
}

void tovel_axes_set_manual_orient(TovelAxes* axes, const TovelMatrix* orient) {
    if (!is_accessible(axes, "manual_orient")) return;
    // Null is refused, and does not stand for the identity.
    TOVEL_RETURN_IF_FAIL(orient != nullptr);
    update_shape(axes, "manual_orient", axes->priv->manual_orient, *orient);
}

gboolean tovel_axes_get_manual_orient(TovelAxes* axes, TovelMatrix* orient) {
    return copy_if_present(accessible_orient(axes), orient);
}

void tovel_axes_set_scale_x(TovelAxes* axes, double scale) { set_scale(axes, 0, scale); }
void tovel_axes_set_scale_y(TovelAxes* axes, double scale) { set_scale(axes, 1, scale); }
void tovel_axes_set_scale_z(TovelAxes* axes, double scale) { set_scale(axes, 2, scale); }

// Sets the three factors with a single "changed", where three calls of the single setters could
// emit three.
void tovel_axes_set_scale(TovelAxes* axes, double x, double y, double z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    // All three are checked before any is stored, so a bad z cannot leave a new x and y behind.
    TOVEL_RETURN_IF_FAIL(x > 0 && y > 0 && z > 0);
    const TovelVector scale = {x, y, z};
    if (scale == axes->priv->scale) return;
    for (int axis = 0; axis < 3; ++axis) {
        // Only factors that differ are announced: going from (1, 1, 1) to (1, 1, 2) notifies
        // "scale_z" alone. They are stored in turn, so a handler for "scale_x" can still read the
        // old y and z.
        tovel::update_property(axes, SCALE_NAMES[axis], axes->priv->scale[axis], scale[axis]);
    }
    tovel_shape_changed(&axes->parent);
}

double tovel_axes_get_scale_x(TovelAxes* axes) { return get_scale(axes, 0); }
double tovel_axes_get_scale_y(TovelAxes* axes) { return get_scale(axes, 1); }
double tovel_axes_get_scale_z(TovelAxes* axes) { return get_scale(axes, 2); }

void tovel_axes_get_scale(TovelAxes* axes, double* x, double* y, double* z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    tovel::set_optional(x, axes->priv->scale.x);
    tovel::set_optional(y, axes->priv->scale.y);
    tovel::set_optional(z, axes->priv->scale.z);
}

void tovel_axes_draw_parts(TovelAxes* axes, gboolean draw_fore, gboolean draw_rear,
                           const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXES(axes));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    // The flags go into a temporary, so the stored ones do not change and nothing is announced.
    // The shape passed on is the axes, even when a TovelAxesSide is what is being drawn.
    draw_axes(&axes->parent, *axes->priv, {draw_fore != FALSE, draw_rear != FALSE}, *params);
}
