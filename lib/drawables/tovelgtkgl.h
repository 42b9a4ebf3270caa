/// Attaches a GL context to the window of a GTK widget. Every failure is logged as a critical with
/// the code of its X error.
#pragma once

#include <gtk/gtk.h>

struct TovelGtkgl;

namespace tovel {

/// What matters about a double-buffered window configuration.
struct WindowFormat {
    bool swap_exchanges;
    bool is_slow;
    bool swap_copies;
    int accum_bits, depth_bits, red_bits, alpha_bits, stencil_bits;
};

/// The higher the better. Each merit outweighs all the later ones together.
int score_format(const WindowFormat& format);

}  // namespace tovel

/// Gives a widget that is about to be realized the visual of the best GL configuration, if any.
void tovel_gtkgl_choose_visual(GtkWidget* widget);

/// Binds GL to that widget once it is realized, sharing display lists and textures with `shared`
/// unless that is null. Returns null on failure.
TovelGtkgl* tovel_gtkgl_create(GtkWidget* widget, TovelGtkgl* shared);

/// Call before the window is destroyed. `gtkgl` may be null.
void tovel_gtkgl_destroy(TovelGtkgl* gtkgl);

gboolean tovel_gtkgl_make_current(TovelGtkgl* gtkgl);
gboolean tovel_gtkgl_release(TovelGtkgl* gtkgl);

/// Shows the back buffer by copying it. After a real GLX swap both buffers are undefined, and the
/// front layer, captures and tiles all need them. The GL context must be current.
gboolean tovel_gtkgl_swap_buffers(TovelGtkgl* gtkgl);

/// The GLXContext.
gpointer tovel_gtkgl_get_hglrc(TovelGtkgl* gtkgl);
