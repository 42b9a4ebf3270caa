/// The little that windows and pbuffers need from GLX 1.3. All of it uses GDK's X connection.
#pragma once

#include <GL/glx.h>
#include <gdk/gdk.h>

#include <span>
#include <string>
#include <vector>

namespace tovel {

/// Catches the X errors of a scope, which arrive late and would otherwise end the process.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    ~XErrorTrap();

    /// Waits for the server, and returns the code of the first error since the last call, or 0.
    int take_error();

private:
    Display* display_;
    XErrorHandler previous_handler_;
};

/// "message: [code] the server's text for the code".
std::string describe_x_error(Display* display, const char* message, int code);

bool has_glx_1_3(Display* display);

/// The RGBA configurations that have at least the given (attribute, value) pairs, in GLX's order of
/// preference. Multisampled ones and those with more than 8 bits a channel are left out. When GLX
/// cannot choose at all, as for a screen that it does not serve, there are none, and `x_error`, if
/// given, receives the X error, or BadImplementation if the server gave none; otherwise 0.
std::vector<GLXFBConfig> find_configs(Display* display, int screen, std::span<const int> attributes,
                                      int* x_error = nullptr);

/// An attribute of a configuration; 0 if GLX does not know it.
int config_attribute(Display* display, GLXFBConfig config, int attribute);

/// A GLX window or pbuffer with a GL context of its own. Its creation functions return the code of
/// an X error, or 0.
///
/// Spans from make_current() to release() nest, on one surface or several, as when a callback of
/// one window picks in another: a release makes the previous surface current again.
class GlxSurface {
public:
    GlxSurface(Display* display, GLXFBConfig config) : display_(display), config_(config) {}
    GlxSurface(const GlxSurface&) = delete;
    GlxSurface& operator=(const GlxSurface&) = delete;
    ~GlxSurface();

    int create_for_window(Window window);
    int create_pbuffer(int width, int height);
    /// The new context shares display lists and textures with `shared`, unless that is null.
    int create_context(GLXContext shared);

    int make_current();
    int release();

    Display* display() const { return display_; }
    GLXContext context() const { return context_; }

private:
    /// Makes this surface current in GLX, unless it is already.
    int bind();
    /// Binds the surface of the innermost span that is still open, or none.
    int restore_current();

    Display* display_;
    GLXFBConfig config_;
    GLXDrawable drawable_ = None;
    void (*destroy_drawable_)(Display*, GLXDrawable) = nullptr;
    GLXContext context_ = nullptr;
};

}  // namespace tovel
