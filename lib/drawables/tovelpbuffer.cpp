/*
 * A pbuffer pairs a GObject with a GLX surface that is made completely or not at all.
 * tovel_pbuffer_new() builds the object, then create_surface() picks a configuration, creates the
 * buffer and its GL context, and stores the surface only once both exist. Making the surface
 * current and releasing it both allow for its absence, which is the state of an object made in
 * another way or already destroyed. Creation errors travel up as a false return, with the GError
 * filled in by fail().
 */
#include "lib/drawables/tovelpbuffer.h"

#include <gdk/gdkx.h>

#include <memory>

#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/drawables/glx.h"
#include "lib/drawables/tovelinit.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/toveldrawable.h"

using tovel::GlxSurface;

struct TovelPbuffer::Private {
    std::unique_ptr<GlxSurface> surface;
};

namespace {

constexpr int DEFAULT_SIZE = 512;

/// The least bits that a configuration must have; the first row that any satisfies is used. The
/// last takes any configuration at all, so that one that cannot make a pbuffer is reported as such.
constexpr struct {
    int drawable_type;
    int colour, alpha, depth, accum_colour, accum_alpha;
} CANDIDATES[] = {
    {GLX_PBUFFER_BIT, 8, 8, 32, 16, 16},  // excellent
    {GLX_PBUFFER_BIT, 8, 0, 24, 1, 0},    // good
    {GLX_PBUFFER_BIT, 4, 0, 16, 1, 0},    // acceptable
    {GLX_PBUFFER_BIT, 1, 0, 1, 0, 0},     // hopeless
    {GLX_WINDOW_BIT, 0, 0, 0, 0, 0},      // not a pbuffer
};

/// Mesa's software renderer keeps a pbuffer in a pixmap as deep as the colour buffer, and flushes
/// images as deep as the visual into it. If the two differ, the X error ends the process.
bool depths_agree(Display* display, GLXFBConfig config) {
    // A configuration need not have an X visual, and without one there is no depth to disagree.
    // With 8 bits each of red, green, blue and alpha the buffer size is 32, so a visual of depth
    // 24 is turned down.
    const tovel::Owned<XVisualInfo, XFree> visual(glXGetVisualFromFBConfig(display, config));
    return !visual || visual->depth == tovel::config_attribute(display, config, GLX_BUFFER_SIZE);
}

/// Null if no candidate is met, or if GLX could not choose, when `x_error` receives its error.
GLXFBConfig choose_config(Display* display, int* x_error) {
    for (const auto& least : CANDIDATES) {
        // clang-format off
        const int attributes[] = {
            GLX_DRAWABLE_TYPE, least.drawable_type,  GLX_DOUBLEBUFFER, False,
            GLX_RED_SIZE, least.colour,  GLX_GREEN_SIZE, least.colour,  GLX_BLUE_SIZE, least.colour,
            GLX_ALPHA_SIZE, least.alpha,  GLX_DEPTH_SIZE, least.depth,
            GLX_ACCUM_RED_SIZE, least.accum_colour,  GLX_ACCUM_GREEN_SIZE, least.accum_colour,
            GLX_ACCUM_BLUE_SIZE, least.accum_colour,  GLX_ACCUM_ALPHA_SIZE, least.accum_alpha,
        };
        // clang-format on
        for (GLXFBConfig config :
             tovel::find_configs(display, DefaultScreen(display), attributes, x_error)) {
            if (depths_agree(display, config)) return config;
        }
        // An empty result moves on to the next row, but an error ends the search, so that a later
        // row cannot hide it. `*x_error` has to be 0 on entry for this test to work.
        if (*x_error != 0) return nullptr;
    }
    return nullptr;
}

/// Sets `error` and returns false.
[[gnu::format(printf, 3, 4)]] bool fail(GError** error, TovelPbufferError code, const char* format,
                                        ...) {
    va_list arguments;
    va_start(arguments, format);
    // g_propagate_error() takes over the new error, and frees it if the caller passed null for
    // `error`.
    g_propagate_error(error,
                      g_error_new_valist(tovel_pbuffer_error_quark(), code, format, arguments));
    va_end(arguments);
    return false;
}

bool fail_in_system(GError** error, Display* display, const char* message, int x_error) {
    // The text goes through "%s" because a percent sign in it would otherwise be read as a format.
    return fail(error, TOVEL_PBUFFER_ERROR_SYSTEM, "%s",
                tovel::describe_x_error(display, message, x_error).c_str());
}

bool create_buffer(GlxSurface& surface, int width, int height, const TovelGlinfo* glinfo,
                   GError** error) {
    // GL could not draw into more than this, and X would silently cut a size down to 16 bits.
    const bool fits =
        width <= glinfo->max_viewport_dims[0] && height <= glinfo->max_viewport_dims[1];
    // A size beyond the limits takes the BadAlloc path without a request to X. With a viewport
    // limit of 16384, a width of 70000 is reported as too little memory, where 16 bits would have
    // made it 4464.
    switch (const int x_error = fits ? surface.create_pbuffer(width, height) : BadAlloc) {
        case Success: return true;
        case BadAlloc:
            return fail(error, TOVEL_PBUFFER_ERROR_NOMEM,
                        "Not enough memory to create %d-by-%d pbuffer", width, height);
        case BadMatch:
            return fail(error, TOVEL_PBUFFER_ERROR_NOPFD,
                        "The chosen pixel format turned out to be invalid");
        default:
            return fail_in_system(error, surface.display(),
                                  "Unepected error creating pbuffer (in glXCreatePbuffer)",
                                  x_error);
    }
}

bool create_gl_context(GlxSurface& surface, GLXContext shared, GError** error) {
    const int sharing_error = surface.create_context(shared);
    if (sharing_error == 0) return true;
    // A context that shares nothing can still draw, so a failure to share costs only a warning.
    // The first error is kept apart from this one because the warning describes it.
    if (const int x_error = surface.create_context(nullptr)) {
        return fail_in_system(error, surface.display(),
                              "Error creating pbuffer (in glXCreateNewContext)", x_error);
    }
    g_warning("%s",
              tovel::describe_x_error(surface.display(),
                                      "sharing lists failed, textures will not work", sharing_error)
                  .c_str());
    return true;
}

bool create_surface(TovelPbuffer* pbuffer, GError** error) {
    TovelContext* shared = tovel_get_shared_context();
    // The shared context supplies the size limits, the strings for a message and the lists to
    // share, so nothing is made without it.
    const TovelGlinfo* glinfo = shared ? tovel_context_get_glinfo(shared) : nullptr;
    if (glinfo == nullptr) {
        return fail(error, TOVEL_PBUFFER_ERROR_NOVIEW, "make-current failed on existing view");
    }

    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    if (!tovel::has_glx_1_3(display)) {
        return fail(error, TOVEL_PBUFFER_ERROR_NOEXT,
                    "The '%s' extension was not found, and is required for offscreen rendering.  "
                    "OpenGL system is '%s', '%s', '%s'.",
                    "GLX 1.3", glinfo->vendor, glinfo->renderer, glinfo->version_full);
    }
    int x_error = 0;
    GLXFBConfig config = choose_config(display, &x_error);
    if (x_error != 0) {
        return fail_in_system(error, display, "Error choosing pixel format (in glXChooseFBConfig)",
                              x_error);
    }
    if (config == nullptr) {
        return fail(error, TOVEL_PBUFFER_ERROR_NOPFD,
                    "No suitable pbuffer pixel format could be found");
    }

    // Owned locally until both steps succeed: an early return destroys a half-made surface, and
    // gl_begin() never meets one that lacks its context. The context is attempted only if the
    // buffer could be created.
    auto surface = std::make_unique<GlxSurface>(display, config);
    if (!create_buffer(*surface, pbuffer->width, pbuffer->height, glinfo, error) ||
        !create_gl_context(*surface, static_cast<GLXContext>(tovel_context_get_win32_hglrc(shared)),
                           error)) {
        return false;
    }
    pbuffer->priv->surface = std::move(surface);
    return true;
}

// The drawable interface

gboolean gl_begin(TovelDrawable* drawable) {
    TovelPbuffer* pbuffer = TOVEL_PBUFFER(drawable);
    TOVEL_RETURN_VAL_IF_FAIL(!pbuffer->destroyed, FALSE);
    GlxSurface* surface = pbuffer->priv->surface.get();
    if (surface == nullptr) return FALSE;  // not made by tovel_pbuffer_new()
    const int x_error = surface->make_current();
    if (x_error != 0) {
        g_critical("%s", tovel::describe_x_error(surface->display(),
                                                 "glXMakeContextCurrent failed on pbuffer context",
                                                 x_error)
                             .c_str());
    }
    return x_error == 0;
}

void gl_end(TovelDrawable* drawable) {
    // tovel_pbuffer_destroy() may have run since gl_begin(), and then there is nothing left to
    // release.
    if (const auto& surface = TOVEL_PBUFFER(drawable)->priv->surface) surface->release();
}

void get_size(TovelDrawable* drawable, int* width, int* height) {
    const TovelPbuffer* pbuffer = TOVEL_PBUFFER(drawable);
    // After destruction the outputs are left unwritten, so a caller has to initialise them.
    TOVEL_RETURN_IF_FAIL(!pbuffer->destroyed);
    *width = pbuffer->width;
    *height = pbuffer->height;
}

void init_drawable_iface(TovelDrawableIface* iface) {
    iface->get_context = [](TovelDrawable* drawable) { return TOVEL_PBUFFER(drawable)->context; };
    // This holds even without a surface; it is gl_begin() that reports the lack of one.
    iface->is_ready = [](TovelDrawable*) -> gboolean { return TRUE; };
    iface->gl_begin = gl_begin;
    iface->gl_end = gl_end;
    iface->swap_buffers = [](TovelDrawable*) -> gboolean { return TRUE; };  // it has but one
    iface->get_size = get_size;
    iface->queue_draw = [](TovelDrawable*) {};
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TovelPbuffer, tovel_pbuffer, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(tovel_drawable_get_type(), init_drawable_iface))

static void tovel_pbuffer_init(TovelPbuffer* pbuffer) {
    // Comes before the context, which is handed this object as its drawable, since the drawable
    // functions read `priv`.
    pbuffer->priv = new TovelPbuffer::Private;
    pbuffer->context = tovel_context_new(TOVEL_DRAWABLE(pbuffer));
}

// GObject may run dispose more than once; the `destroyed` flag makes the repeats return early.
static void tovel_pbuffer_dispose(GObject* object) {
    tovel_pbuffer_destroy(TOVEL_PBUFFER(object));
    G_OBJECT_CLASS(tovel_pbuffer_parent_class)->dispose(object);
}

static void tovel_pbuffer_finalize(GObject* object) {
    // Dropped here and not in dispose, so that the `context` field stays valid as long as the
    // object can be used.
    g_clear_object(&TOVEL_PBUFFER(object)->context);
    tovel::finalize_private<TovelPbuffer>(object);
}

static void tovel_pbuffer_class_init(TovelPbufferClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tovel_pbuffer_dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel_pbuffer_finalize;

    using tovel::property;
    tovel::install_properties<TovelPbuffer>(
        klass,
        {
            tovel::overridden_property<&TovelPbuffer::context>("context"),
            property<&TovelPbuffer::width, &TovelPbuffer::width>(
                "width", "Width", "Width in pixels of the pbuffer", 1, G_MAXINT, DEFAULT_SIZE)
                .construct_only(),
            property<&TovelPbuffer::height, &TovelPbuffer::height>(
                "height", "Height", "Height in pixels of the pbuffer", 1, G_MAXINT, DEFAULT_SIZE)
                .construct_only(),
        });
}

GQuark tovel_pbuffer_error_quark() { return g_quark_from_static_string("tovel_pbuffer_error"); }

TovelPbuffer* tovel_pbuffer_new(int width, int height, GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(width > 0, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(height > 0, nullptr);
    // The adopted reference frees the object if its surface cannot be made; otherwise release()
    // hands it to the caller.
    auto pbuffer = tovel::adopt(tovel::new_object<TovelPbuffer>("width", width, "height", height));
    return create_surface(pbuffer, error) ? pbuffer.release() : nullptr;
}

void tovel_pbuffer_destroy(TovelPbuffer* pbuffer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PBUFFER(pbuffer));
    // The flag is set before anything is torn down, so a nested call returns at once and
    // gl_begin() refuses to start while the scene is being emptied.
    if (std::exchange(pbuffer->destroyed, TRUE)) return;
    pbuffer->priv->surface.reset();
    tovel_context_event_destroy(pbuffer->context);
}
