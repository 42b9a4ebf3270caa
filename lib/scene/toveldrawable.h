/// What a context renders into: a window or an off-screen buffer with a GL context of its own.
///
/// Every drawable creates and owns one TovelContext, its read-only property "context".
#pragma once

#include <pango/pango.h>

#include "lib/base/toveltypes.h"

struct TovelCursor;

TOVEL_DECLARE_INSTANCE(TovelDrawable, tovel_drawable, DRAWABLE)

/// The slots behind the functions below. The last three are optional.
struct TovelDrawableIface {
    GTypeInterface parent_iface;

    /// A drawable that is ready for GL but never shown, to hold the shared context.
    TovelDrawable* (*new_hidden)();
    TovelContext* (*get_context)(TovelDrawable* drawable);
    /// Whether drawing now would show.
    gboolean (*is_ready)(TovelDrawable* drawable);
    gboolean (*gl_begin)(TovelDrawable* drawable);
    void (*gl_end)(TovelDrawable* drawable);
    gboolean (*swap_buffers)(TovelDrawable* drawable);
    void (*get_size)(TovelDrawable* drawable, int* width, int* height);
    void (*queue_draw)(TovelDrawable* drawable);
    void (*set_cursor)(TovelDrawable* drawable, TovelCursor* cursor);
    const PangoFontDescription* (*get_font)(TovelDrawable* drawable);
    gpointer (*get_win32_hglrc)(TovelDrawable* drawable);
};

inline TovelDrawableIface* TOVEL_DRAWABLE_GET_IFACE(gconstpointer instance) {
    return G_TYPE_INSTANCE_GET_INTERFACE(instance, tovel_drawable_get_type(), TovelDrawableIface);
}

/// The drawable's context; no reference is added.
TovelContext* tovel_drawable_get_context(TovelDrawable* drawable);

/// Makes the drawable's GL context current, and puts back whichever was current before. Calls nest,
/// also among drawables.
gboolean tovel_drawable_gl_begin(TovelDrawable* drawable);
void tovel_drawable_gl_end(TovelDrawable* drawable);

/// Shows the back buffer, and leaves it intact. The GL context must be current.
gboolean tovel_drawable_swap_buffers(TovelDrawable* drawable);

/// The size in pixels. Either output may be null.
void tovel_drawable_get_size(TovelDrawable* drawable, int* width, int* height);

/// Asks for an expose. An off-screen drawable ignores it.
void tovel_drawable_queue_draw(TovelDrawable* drawable);

/// Sets the mouse pointer; null restores that of the parent window.
void tovel_drawable_set_cursor(TovelDrawable* drawable, TovelCursor* cursor);

/// The drawable's own font, which it keeps; null if it has none.
const PangoFontDescription* tovel_drawable_get_font(TovelDrawable* drawable);

/// The native handle of the GL context (a GLXContext here); null if none is offered.
gpointer tovel_drawable_get_win32_hglrc(TovelDrawable* drawable);
