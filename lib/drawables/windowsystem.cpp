/*
 * Looks up GL functions and the window system's extensions through GLX.
 */
#include "lib/gl/windowsystem.h"

#include <GL/glx.h>

namespace tovel {

GCallback window_system_proc_address(const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

const char* window_system_extensions() {
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return nullptr;
    // The default screen remains if the query below cannot tell.
    int screen = DefaultScreen(display);
    glXQueryContext(display, glXGetCurrentContext(), GLX_SCREEN, &screen);
    return glXQueryExtensionsString(display, screen);
}

}  // namespace tovel
