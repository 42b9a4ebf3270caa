/*
 * Holds the debug flags in one process-wide word; each enabling call ORs in the bits of its keys,
 * so calls add up and none clears a flag.
 */
#include "lib/base/toveldebug.h"

#include <iterator>

namespace {

constexpr GDebugKey DEBUG_KEYS[] = {
    {"misc", TOVEL_DEBUG_MISC},   {"widget", TOVEL_DEBUG_WIDGET}, {"draw", TOVEL_DEBUG_DRAW},
    {"event", TOVEL_DEBUG_EVENT}, {"timing", TOVEL_DEBUG_TIMING}, {"select", TOVEL_DEBUG_SELECT},
};

guint debug_flags = 0;

}  // namespace

guint tovel_get_debug_flags() { return debug_flags; }

void tovel_debug_enable(const char* keys) {
    debug_flags |= g_parse_debug_string(keys, DEBUG_KEYS, std::size(DEBUG_KEYS));
}
