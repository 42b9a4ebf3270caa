/// What the GL helpers need from the window system; lib/drawables/ defines it.
#pragma once

#include <glib-object.h>

namespace tovel {

/// The entry point of a GL or window-system function.
GCallback window_system_proc_address(const char* name);

/// The window system's GL extensions, separated by blanks; null if no context is current.
const char* window_system_extensions();

}  // namespace tovel
