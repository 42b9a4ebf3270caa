/// Argument checks. A public function checks its arguments first; a failed check logs the critical
/// "file %s: line %d: assertion `%s' failed" and the function returns a neutral value.
///
/// Conditions are written as ordinary C++ and quoted in GLib's spelling: `TOVEL_IS_SHAPE(shape)` is
/// logged as "TOVEL_IS_SHAPE (shape)" and `params != nullptr` as "params != NULL".
///
/// Other messages go through g_message, g_warning and g_critical, whose domain the build sets.
#pragma once

#include <glib.h>

namespace tovel {

inline constexpr char LOG_DOMAIN[] = "Tovel";

/// Logs a failed check, quoting `text` as it stands.
[[gnu::cold]] void check_failed(const char* file, int line, const char* text);

/// Logs a failed check, quoting the C++ `condition` in GLib's spelling.
[[gnu::cold]] void condition_failed(const char* file, int line, const char* condition);

}  // namespace tovel

/// Whether `condition` holds. If it does not, the critical quotes `text` exactly.
#define TOVEL_CHECK_AS(condition, text) \
    ((condition) || (tovel::check_failed(__FILE__, __LINE__, text), false))

#define TOVEL_RETURN_IF_FAIL(condition)                              \
    do {                                                             \
        if (!(condition)) {                                          \
            tovel::condition_failed(__FILE__, __LINE__, #condition); \
            return;                                                  \
        }                                                            \
    } while (false)

#define TOVEL_RETURN_VAL_IF_FAIL(condition, ...)                     \
    do {                                                             \
        if (!(condition)) {                                          \
            tovel::condition_failed(__FILE__, __LINE__, #condition); \
            return __VA_ARGS__;                                      \
        }                                                            \
    } while (false)
