/*
 * Picks a framebuffer configuration by score and ties a GLX window and context to a realized
 * widget. The same search runs twice: before realization it decides the visual that the widget's
 * window gets, and afterwards it supplies the configuration that must match that window. Drawing
 * then happens between make-current and release calls, which pass on to the surface's nested
 * spans, and the finished back buffer is copied to the front instead of swapped.
 */
#include "lib/drawables/tovelgtkgl.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <memory>

#include "lib/base/tovelcheck.h"
#include "lib/base/tovelowners.h"
#include "lib/drawables/glx.h"
#include "lib/gl/framebuffer.h"

// The widget must be realized, since its window supplies the display, and must outlive this
// object, which takes no reference.
struct TovelGtkgl {
    TovelGtkgl(GtkWidget* widget, GLXFBConfig config)
        : widget(widget), surface(GDK_WINDOW_XDISPLAY(widget->window), config) {}

    GtkWidget* widget;
    tovel::GlxSurface surface;
};

namespace {

// clang-format off
constexpr int REQUIRED_ATTRIBUTES[] = {
    GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,  GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,  GLX_DOUBLEBUFFER, True,
    GLX_RED_SIZE, 1,  GLX_GREEN_SIZE, 1,  GLX_BLUE_SIZE, 1,  GLX_DEPTH_SIZE, 1,
};
// clang-format on

/// A compositor would show the desktop through the background of a window this deep.
constexpr int TRANSLUCENT_VISUAL_DEPTH = 32;

tovel::WindowFormat describe(Display* display, GLXFBConfig config) {
    const auto get = [&](int attribute) {
        return tovel::config_attribute(display, config, attribute);
    };
    return {
        .swap_exchanges = get(GLX_SWAP_METHOD_OML) == GLX_SWAP_EXCHANGE_OML,
        .is_slow = get(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG,
        .swap_copies = get(GLX_SWAP_METHOD_OML) == GLX_SWAP_COPY_OML,
        .accum_bits = get(GLX_ACCUM_RED_SIZE),
        .depth_bits = get(GLX_DEPTH_SIZE),
        .red_bits = get(GLX_RED_SIZE),
        .alpha_bits = get(GLX_ALPHA_SIZE),
        .stencil_bits = get(GLX_STENCIL_SIZE),
    };
}

GdkVisual* visual_of(GdkScreen* screen, GLXFBConfig config) {
    return gdk_x11_screen_lookup_visual(
        screen, tovel::config_attribute(GDK_SCREEN_XDISPLAY(screen), config, GLX_VISUAL_ID));
}

/// The first configuration with the highest score; null if none is acceptable.
GLXFBConfig best_config(GdkScreen* screen) {
    Display* display = GDK_SCREEN_XDISPLAY(screen);
    std::vector<GLXFBConfig> configs =
        tovel::find_configs(display, GDK_SCREEN_XNUMBER(screen), REQUIRED_ATTRIBUTES);
    std::erase_if(configs, [screen](GLXFBConfig config) {
        const GdkVisual* visual = visual_of(screen, config);
        return visual == nullptr || visual->depth == TRANSLUCENT_VISUAL_DEPTH;
    });
    if (configs.empty()) return nullptr;
    // max() keeps the first of equals, so GLX's own order of preference settles ties.
    return std::ranges::max(configs, {}, [display](GLXFBConfig config) {
        return tovel::score_format(describe(display, config));
    });
}

/// Logs `error`, if it is one, and returns whether it is none.
bool succeeded(const char* call, int error) {
    if (error != 0) g_critical("%s failed with error code %u", call, error);
    return error == 0;
}

}  // namespace

int tovel::score_format(const WindowFormat& format) {
    const bool merits[] = {
        !format.swap_exchanges,
        !format.is_slow,
        format.swap_copies,
        format.accum_bits > 0,
        format.depth_bits >= 24,
        format.depth_bits >= 16,
        format.red_bits >= 8,
        format.red_bits >= 4,
        format.alpha_bits == 0 && format.stencil_bits == 0,
    };
    // Reads the merits as a binary number of nine bits, the first one highest. A fast,
    // non-exchanging format with 24 depth, 8 red and 8 stencil bits, but no accumulation buffer or
    // swap by copy, scores 256 + 128 + 16 + 8 + 4 + 2 = 414.
    int score = 0;
    for (const bool merit : merits) score = 2 * score + merit;
    return score;
}

void tovel_gtkgl_choose_visual(GtkWidget* widget) {
    TOVEL_RETURN_IF_FAIL(widget != nullptr);
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // Without a configuration the widget keeps its visual, and it is left to tovel_gtkgl_create()
    // to report the failure.
    if (GLXFBConfig config = best_config(screen)) {
        gtk_widget_set_colormap(widget,
                                tovel::adopt(gdk_colormap_new(visual_of(screen, config), FALSE)));
    }
}

TovelGtkgl* tovel_gtkgl_create(GtkWidget* widget, TovelGtkgl* shared) {
    TOVEL_RETURN_VAL_IF_FAIL(widget != nullptr, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(widget->window != nullptr, nullptr);

    // GL paints every pixel, straight into a window of its own.
    gtk_widget_set_double_buffered(widget, FALSE);
    gtk_widget_set_app_paintable(widget, TRUE);
    // GLX needs an X window, which a purely client-side GDK window does not have.
    gdk_window_ensure_native(widget->window);
    // With no background the X server does not clear exposed areas before they are redrawn.
    gdk_window_set_back_pixmap(widget->window, nullptr, FALSE);

    // glXCreateWindow() fails with BadMatch if this configuration does not fit the window's
    // visual, so the search must be the one that tovel_gtkgl_choose_visual() made.
    GLXFBConfig config = best_config(gtk_widget_get_screen(widget));
    if (config == nullptr) {
        g_critical("no suitable pixel format could be found");
        return nullptr;
    }
    auto gtkgl = std::make_unique<TovelGtkgl>(widget, config);
    tovel::GlxSurface& surface = gtkgl->surface;
    const bool is_bound =
        succeeded("glXCreateWindow", surface.create_for_window(GDK_WINDOW_XID(widget->window))) &&
        succeeded("glXCreateNewContext",
                  surface.create_context(shared ? shared->surface.context() : nullptr));
    // On failure the unique_ptr destroys the surface, which frees whichever of the GLX window and
    // context was created.
    return is_bound ? gtkgl.release() : nullptr;
}

void tovel_gtkgl_destroy(TovelGtkgl* gtkgl) { delete gtkgl; }

gboolean tovel_gtkgl_make_current(TovelGtkgl* gtkgl) {
    TOVEL_RETURN_VAL_IF_FAIL(gtkgl != nullptr, FALSE);
    // FALSE means that no span was opened, so it must not be followed by a release.
    return succeeded("glXMakeContextCurrent", gtkgl->surface.make_current());
}

gboolean tovel_gtkgl_release(TovelGtkgl* gtkgl) {
    TOVEL_RETURN_VAL_IF_FAIL(gtkgl != nullptr, FALSE);
    return succeeded("glXMakeContextCurrent(None, None, NULL)", gtkgl->surface.release());
}

gboolean tovel_gtkgl_swap_buffers(TovelGtkgl* gtkgl) {
    TOVEL_RETURN_VAL_IF_FAIL(gtkgl != nullptr, FALSE);
    // Nothing is read back from the copy, so TRUE says only that `gtkgl` was not null.
    tovel::copy_back_to_front(gtkgl->widget->allocation.width, gtkgl->widget->allocation.height);
    return TRUE;
}

gpointer tovel_gtkgl_get_hglrc(TovelGtkgl* gtkgl) {
    TOVEL_RETURN_VAL_IF_FAIL(gtkgl != nullptr, nullptr);
    return gtkgl->surface.context();
}
