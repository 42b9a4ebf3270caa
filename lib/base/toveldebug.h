/// The debug flags, which tovel_init() reads from `--tovel-debug` and from TOVEL_DEBUG.
#pragma once

#include <glib.h>

enum TovelDebugFlag : guint {
    TOVEL_DEBUG_MISC = 1 << 0,
    TOVEL_DEBUG_WIDGET = 1 << 1,
    TOVEL_DEBUG_DRAW = 1 << 2,
    TOVEL_DEBUG_EVENT = 1 << 3,
    TOVEL_DEBUG_TIMING = 1 << 4,
    TOVEL_DEBUG_SELECT = 1 << 5,
};

/// The TovelDebugFlag bits that are on.
guint tovel_get_debug_flags();

/// Turns on the flags named in `keys`, such as "draw,event" or "all". Null names none.
void tovel_debug_enable(const char* keys);

/// Logs a printf-style message if any debug flag is on.
#define TOVEL_DEBUG_MESSAGE(...)                                  \
    do {                                                          \
        if (tovel_get_debug_flags() != 0) g_message(__VA_ARGS__); \
    } while (false)
