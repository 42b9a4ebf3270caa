/*
 * Logs failed argument checks as GLib criticals. A condition is first respelled in GLib's style
 * and then takes the same path as text quoted as it stands.
 */
#include "lib/base/tovelcheck.h"

#include <string>
#include <string_view>

namespace tovel {
namespace {

std::string in_glib_spelling(std::string_view condition) {
    constexpr std::string_view NULL_POINTER = "nullptr";
    std::string text;
    while (!condition.empty()) {
        if (condition.starts_with(NULL_POINTER)) {
            text += "NULL";
            condition.remove_prefix(NULL_POINTER.size());
            continue;
        }
        // A space goes in only after a letter or digit: `f(nullptr)` becomes `f (NULL)`, while
        // `!(a)` stays as it is.
        if (condition.front() == '(' && !text.empty() && g_ascii_isalnum(text.back())) text += ' ';
        text += condition.front();
        condition.remove_prefix(1);
    }
    return text;
}

}  // namespace

void check_failed(const char* file, int line, const char* text) {
    while (g_str_has_prefix(file, "../")) file += 3;  // the way up from the build folder
    g_critical("file %s: line %d: assertion `%s' failed", file, line, text);
}

void condition_failed(const char* file, int line, const char* condition) {
    check_failed(file, line, in_glib_spelling(condition).c_str());
}

}  // namespace tovel
