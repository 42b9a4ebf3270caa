/*
 * Stores where a pixel-drawn shape is anchored and turns that into a place in the picture when the
 * shape is drawn. One flag picks the mode: setting a scene point turns it on, setting a screen
 * place turns it off, and pixels_anchor branches on it. Both modes share the pixel offsets, so
 * either of these setters overwrites them, while the values that belong to the other mode stay
 * stored. Writing u_relative, v_relative or w as a property leaves the mode as it is.
 */
#include "lib/shapes/tovelpixels.h"

#include "lib/renderers/drawing.h"
#include "lib/shapes/shapeproperty.h"

using tovel::set_optional;

G_DEFINE_ABSTRACT_TYPE(TovelPixels, tovel_pixels, tovel_shape_get_type())

namespace {

/// The setter of a field that only the screen position uses.
template <double TovelPixels::*Field>
void store_screen_field(TovelPixels* pixels, double value) {
    // The value is kept even while the shape is anchored to the scene, ready for a switch of mode.
    // The signal is held back then, because the anchor in use has not moved.
    pixels->*Field = value;
    if (!pixels->use_object_position) tovel_shape_changed(&pixels->parent);
}

// The range 0 to 1 belongs to the property alone. tovel_pixels_set_screen_position writes the
// fields without it, so a value such as 1.5 can be stored that way.
template <double TovelPixels::*Field>
tovel::Property screen_property(const char* name, const char* nick, const char* blurb) {
    return tovel::property<Field, store_screen_field<Field>>(name, nick, blurb, 0, 1, 0);
}

// Callers store their new position first, so a handler run by the first name already reads all of
// it. GObject treats - and _ in property names as the same, which is why the hyphens used by the
// callers match the underscores used at installation.
void notify(TovelPixels* pixels, std::initializer_list<const char*> properties) {
    for (const char* property : properties) g_object_notify(G_OBJECT(pixels), property);
}

}  // namespace

// GObject hands over zero-filled memory, so the zero defaults of the properties hold without any
// code. A field with another default would have to be set here.
static void tovel_pixels_init(TovelPixels*) {}

static void tovel_pixels_class_init(TovelPixelsClass* klass) {
    // A class structure starts as a copy of its parent's, so subclasses inherit this unless they
    // set it again.
    klass->parent_class.push_transform = FALSE;

    using tovel::field_property;
    tovel::install_properties<TovelPixels>(
        klass,
        {
            field_property<&TovelPixels::object_position>("object_position",
                                                          "Object-space position",
                                                          "Position of the pixels in object spare"),
            field_property<&TovelPixels::use_object_position>(
                "use_object_position", "Use object-space position",
                "True to position the pixels in object space, false for screen space", false),
            screen_property<&TovelPixels::u_relative>(
                "u_relative", "U relative",
                "Horizontal screen position relative to the view width"),
            screen_property<&TovelPixels::v_relative>(
                "v_relative", "V relative", "Vertical screen position relative to the view height"),
            field_property<&TovelPixels::u_pixels>(
                "u_pixels", "U pixels",
                "Horizontal screen position in pixels (added to u_relative)", G_MININT, G_MAXINT,
                0),
            field_property<&TovelPixels::v_pixels>(
                "v_pixels", "V pixels", "Vertical screen position in pixels (added to v_relative)",
                G_MININT, G_MAXINT, 0),
            field_property<&TovelPixels::xalign>(
                "xalign", "X Align", "Horizontal alignment of the pixels about the location", 0, 1,
                0),
            field_property<&TovelPixels::yalign>(
                "yalign", "Y Align", "Vertical alignment of the pixels about the location", 0, 1,
                0),
            screen_property<&TovelPixels::w>("w", "W", "Screen depth position (between 0 and 1)"),
        });
}

// The point is copied, so it need not outlive the call. The relative screen position and w keep
// their values but have no effect until the mode is switched back.
void tovel_pixels_set_object_position(TovelPixels* pixels, const TovelVector* point, int u_pixels,
                                      int v_pixels) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    TOVEL_RETURN_IF_FAIL(point != nullptr);
    pixels->use_object_position = true;
    pixels->object_position = *point;
    pixels->u_pixels = u_pixels;
    pixels->v_pixels = v_pixels;
    notify(pixels, {"use-object-position", "object-position", "u-pixels", "v-pixels"});
    tovel_shape_changed(&pixels->parent);
}

// Reads the stored point in either mode; it is the anchor in use only while use_object_position is
// true.
void tovel_pixels_get_object_position(TovelPixels* pixels, TovelVector* point, int* u_pixels,
                                      int* v_pixels) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    set_optional(point, pixels->object_position);
    set_optional(u_pixels, pixels->u_pixels);
    set_optional(v_pixels, pixels->v_pixels);
}

void tovel_pixels_set_screen_position(TovelPixels* pixels, double u_relative, double v_relative,
                                      int u_pixels, int v_pixels, double w) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    pixels->use_object_position = false;
    pixels->u_relative = u_relative;
    pixels->v_relative = v_relative;
    pixels->u_pixels = u_pixels;
    pixels->v_pixels = v_pixels;
    pixels->w = w;
    tovel_shape_changed(&pixels->parent);
    notify(pixels, {"use-object-position", "u-relative", "v-relative", "u-pixels", "v-pixels"});
    tovel_shape_changed(&pixels->parent);
}

void tovel_pixels_get_screen_position(TovelPixels* pixels, double* u_relative, double* v_relative,
                                      int* u_pixels, int* v_pixels, double* w) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    set_optional(u_relative, pixels->u_relative);
    set_optional(v_relative, pixels->v_relative);
    set_optional(u_pixels, pixels->u_pixels);
    set_optional(v_pixels, pixels->v_pixels);
    set_optional(w, pixels->w);
}

gboolean tovel_pixels_get_use_object_position(TovelPixels* pixels) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_PIXELS(pixels), FALSE);
    return pixels->use_object_position;
}

// Both values are checked before either is stored, so a bad yalign leaves xalign as it was. NaN
// fails the comparisons and is refused too.
void tovel_pixels_set_alignment(TovelPixels* pixels, double xalign, double yalign) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    TOVEL_RETURN_IF_FAIL(xalign >= 0 && xalign <= 1);
    TOVEL_RETURN_IF_FAIL(yalign >= 0 && yalign <= 1);
    tovel::update_property(pixels, "xalign", pixels->xalign, xalign);
    tovel::update_property(pixels, "yalign", pixels->yalign, yalign);
    tovel_shape_changed(&pixels->parent);
}

void tovel_pixels_get_alignment(TovelPixels* pixels, double* xalign, double* yalign) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PIXELS(pixels));
    set_optional(xalign, pixels->xalign);
    set_optional(yalign, pixels->yalign);
}

std::optional<TovelVector> tovel::pixels_anchor(const TovelPixels& pixels,
                                                const TovelDrawParams& params) {
    if (pixels.use_object_position) return to_image(params, pixels.object_position);
    // A view of 800 by 600 with u_relative 0.5 and v_relative 0.25 gives (400, 150, w). The screen
    // setter takes any double, so the result can be infinite or NaN, which counts as having no
    // anchor.
    const TovelVector anchor = {params.widget_width * pixels.u_relative,
                                params.widget_height * pixels.v_relative, pixels.w};
    return is_finite(anchor) ? std::optional(anchor) : std::nullopt;
}
