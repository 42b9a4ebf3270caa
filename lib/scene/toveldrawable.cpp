/*
 * Defines the drawable interface and forwards each public call to the slot that the implementing
 * class filled in. A missing required slot is reported as a failed check and yields a neutral
 * result, whereas a missing optional slot is passed over in silence.
 */
#include "lib/scene/toveldrawable.h"

#include "lib/scene/tovelcontext.h"

using TovelDrawableInterface = TovelDrawableIface;  // the name that GLib's macro expects

G_DEFINE_INTERFACE(TovelDrawable, tovel_drawable, G_TYPE_OBJECT)

static void tovel_drawable_default_init(TovelDrawableIface* iface) {
    // Declared on the interface, so each implementing class has to provide the property itself,
    // usually by overriding it.
    g_object_interface_install_property(
        iface, g_param_spec_object("context", "Context",
                                   "Tovel rendering context belonging to the drawable",
                                   tovel_context_get_type(), G_PARAM_READABLE));
}

TovelContext* tovel_drawable_get_context(TovelDrawable* drawable) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_DRAWABLE(drawable), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->get_context != nullptr, nullptr);
    return TOVEL_DRAWABLE_GET_IFACE(drawable)->get_context(drawable);
}

// FALSE may also mean that a check failed and no slot was called.
gboolean tovel_drawable_gl_begin(TovelDrawable* drawable) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_DRAWABLE(drawable), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->gl_begin != nullptr, FALSE);
    return TOVEL_DRAWABLE_GET_IFACE(drawable)->gl_begin(drawable);
}

void tovel_drawable_gl_end(TovelDrawable* drawable) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_DRAWABLE(drawable));
    TOVEL_RETURN_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->gl_end != nullptr);
    TOVEL_DRAWABLE_GET_IFACE(drawable)->gl_end(drawable);
}

gboolean tovel_drawable_swap_buffers(TovelDrawable* drawable) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_DRAWABLE(drawable), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->swap_buffers != nullptr, FALSE);
    return TOVEL_DRAWABLE_GET_IFACE(drawable)->swap_buffers(drawable);
}

void tovel_drawable_get_size(TovelDrawable* drawable, int* width, int* height) {
    // Set before the checks, so that a caller who ignores a failure reads 0 by 0 and not
    // uninitialised values.
    tovel::set_optional(width, 0);
    tovel::set_optional(height, 0);
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_DRAWABLE(drawable));
    TOVEL_RETURN_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->get_size != nullptr);
    // Stands in for an output the caller left null, so implementations can write both values
    // without testing. If both are null, both writes land here, which does no harm.
    int unwanted = 0;
    TOVEL_DRAWABLE_GET_IFACE(drawable)->get_size(drawable, width ? width : &unwanted,
                                                 height ? height : &unwanted);
}

void tovel_drawable_queue_draw(TovelDrawable* drawable) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_DRAWABLE(drawable));
    TOVEL_RETURN_IF_FAIL(TOVEL_DRAWABLE_GET_IFACE(drawable)->queue_draw != nullptr);
    TOVEL_DRAWABLE_GET_IFACE(drawable)->queue_draw(drawable);
}

void tovel_drawable_set_cursor(TovelDrawable* drawable, TovelCursor* cursor) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_DRAWABLE(drawable));
    // An optional slot: a drawable without one ignores the request.
    if (const auto slot = TOVEL_DRAWABLE_GET_IFACE(drawable)->set_cursor) slot(drawable, cursor);
}

const PangoFontDescription* tovel_drawable_get_font(TovelDrawable* drawable) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_DRAWABLE(drawable), nullptr);
    // Null covers both a class without the slot and a drawable without a font of its own.
    const auto slot = TOVEL_DRAWABLE_GET_IFACE(drawable)->get_font;
    return slot ? slot(drawable) : nullptr;
}

gpointer tovel_drawable_get_win32_hglrc(TovelDrawable* drawable) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_DRAWABLE(drawable), nullptr);
    // Optional as well, so null is an ordinary answer here and nothing is logged.
    const auto slot = TOVEL_DRAWABLE_GET_IFACE(drawable)->get_win32_hglrc;
    return slot ? slot(drawable) : nullptr;
}
