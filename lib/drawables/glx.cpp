/*
 * Wraps GLX calls in traps that turn X errors into return codes, and keeps a process-wide stack of
 * the surfaces in use. A surface is first given a drawable and a context. Starting a span of
 * drawing binds it and pushes it on the stack; ending the span removes it and binds whatever is
 * then on top. The trapped code and the stack are shared without locks, so all of this belongs on
 * one thread.
 */
#include "lib/drawables/glx.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "lib/base/tovelowners.h"
#include "lib/gl/windowsystem.h"

namespace tovel {
namespace {

/// The error to report when a call fails without the server giving one.
constexpr int UNEXPLAINED_ERROR = BadImplementation;

// Shared by all traps, because an Xlib error handler is a plain function without user data. Holds
// the first error since the last take_error(), or 0.
int trapped_error = 0;

/// An entry for each make_current() that has not been released; the last is the current surface.
std::vector<GlxSurface*>& active_surfaces() {
    static auto& surfaces = *new std::vector<GlxSurface*>;  // still usable while the process exits
    return surfaces;
}

/// Makes a GLX call that returns whether it succeeded, and returns its error.
template <typename Call>
int error_of(Display* display, Call call) {
    XErrorTrap trap(display);
    const bool succeeded = call();
    const int error = trap.take_error();
    // A failure without an X error still yields a code, so callers can rely on 0 meaning success.
    return error == 0 && !succeeded ? UNEXPLAINED_ERROR : error;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);  // earlier errors belong to someone else
    previous_handler_ = XSetErrorHandler([](Display*, XErrorEvent* event) {
        if (trapped_error == 0) trapped_error = event->error_code;
        return 0;
    });
}

XErrorTrap::~XErrorTrap() {
    // Waits for errors still on their way while this handler is installed, and clears the code so
    // that the next trap starts at 0.
    take_error();
    XSetErrorHandler(previous_handler_);
}

int XErrorTrap::take_error() {
    // With every request answered there is nothing to wait for: if 41 was the last one processed
    // and 42 is next, the round trip is skipped.
    if (LastKnownRequestProcessed(display_) + 1 != NextRequest(display_)) XSync(display_, False);
    return std::exchange(trapped_error, 0);
}

std::string describe_x_error(Display* display, const char* message, int code) {
    char text[512] = "";
    XGetErrorText(display, code, text, sizeof text);
    return Owned<char>(g_strdup_printf("%s: [%u] %s", message, code, text)).get();
}

bool has_glx_1_3(Display* display) {
    int major = 0;
    int minor = 0;
    return glXQueryVersion(display, &major, &minor) && std::pair(major, minor) >= std::pair(1, 3);
}

int config_attribute(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    return glXGetFBConfigAttrib(display, config, attribute, &value) == Success ? value : 0;
}

std::vector<GLXFBConfig> find_configs(Display* display, int screen, std::span<const int> attributes,
                                      int* x_error) {
    int ignored = 0;
    int& error = x_error != nullptr ? *x_error : ignored;
    error = 0;
    if (!has_glx_1_3(display)) {
        error = UNEXPLAINED_ERROR;
        return {};
    }
    std::vector<int> request(attributes.begin(), attributes.end());
    request.insert(request.end(), {GLX_RENDER_TYPE, GLX_RGBA_BIT, None});
    int count = 0;
    Owned<GLXFBConfig, XFree> found;
    error = error_of(display, [&] {
        found.reset(glXChooseFBConfig(display, screen, request.data(), &count));
        // Null also means that nothing matched, which only a screen without any configuration
        // cannot tell from a failure.
        return found || Owned<GLXFBConfig, XFree>(glXGetFBConfigs(display, screen, &count));
    });
    // Finding no match is not an error: `error` is then 0 and the result is empty.
    if (error != 0 || !found) return {};

    std::vector<GLXFBConfig> configs(found.get(), found.get() + count);
    std::erase_if(configs, [display](GLXFBConfig config) {
        return config_attribute(display, config, GLX_RED_SIZE) > 8 ||
               config_attribute(display, config, GLX_SAMPLE_BUFFERS) > 0;
    });
    return configs;
}

GlxSurface::~GlxSurface() {
    // Ends all spans of this surface, or the stack would keep a dangling pointer. Another surface
    // is bound, or none, before the context is destroyed.
    if (std::erase(active_surfaces(), this) > 0) restore_current();
    const XErrorTrap ignored(display_);  // the window may be gone, or the pbuffer never have been
    if (context_ != nullptr) glXDestroyContext(display_, context_);
    if (drawable_ != None) destroy_drawable_(display_, drawable_);
}

int GlxSurface::create_for_window(Window window) {
    destroy_drawable_ = glXDestroyWindow;
    return error_of(display_, [&] {
        // The id is picked on the client side, so it can be set even when the server refuses the
        // request; the trap reveals that.
        drawable_ = glXCreateWindow(display_, config_, window, nullptr);
        return drawable_ != None;
    });
}

int GlxSurface::create_pbuffer(int width, int height) {
    destroy_drawable_ = glXDestroyPbuffer;
    const int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    return error_of(display_, [&] {
        drawable_ = glXCreatePbuffer(display_, config_, attributes);
        return drawable_ != None;
    });
}

int GlxSurface::create_context(GLXContext shared) {
    return error_of(display_, [&] {
        context_ = glXCreateNewContext(display_, config_, GLX_RGBA_TYPE, shared, True);
        return context_ != nullptr;
    });
}

int GlxSurface::make_current() {
    const int error = bind();
    // A failed bind adds no entry, so release() belongs only to a call that returned 0; otherwise
    // it could end an outer span of the same surface.
    if (error == 0) active_surfaces().push_back(this);
    return error;
}

int GlxSurface::release() {
    auto& active = active_surfaces();
    // Spans may end out of order. With A, B, A open, releasing B leaves A, A and the binding as it
    // is; releasing A instead removes the last A and binds B.
    const auto latest = std::find(active.rbegin(), active.rend(), this);
    if (latest == active.rend()) return 0;
    active.erase(std::next(latest).base());
    return restore_current();
}

int GlxSurface::bind() {
    if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == drawable_) return 0;
    return error_of(
        display_, [&] { return glXMakeContextCurrent(display_, drawable_, drawable_, context_); });
}

int GlxSurface::restore_current() {
    if (!active_surfaces().empty()) return active_surfaces().back()->bind();
    return error_of(display_, [&] { return glXMakeContextCurrent(display_, None, None, nullptr); });
}

GCallback window_system_proc_address(const char* name) {
    return glXGetProcAddress(reinterpret_cast<const GLubyte*>(name));
}

const char* window_system_extensions() {
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return nullptr;
    int screen = DefaultScreen(display);
    // The default screen stands if the query does not supply the context's own.
    glXQueryContext(display, glXGetCurrentContext(), GLX_SCREEN, &screen);
    return glXQueryExtensionsString(display, screen);
}

}  // namespace tovel
