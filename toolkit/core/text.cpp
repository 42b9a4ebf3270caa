/*
 * Formats text with the calling thread switched to the "C" locale, so that 1.5 never becomes
 * "1,5".
 */
#include "toolkit/core/text.h"

#include <cstdio>

namespace korvane {

locale_t classic_locale() {
    // Made on the first call and kept for the life of the process.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    return classic;
}

int format_text_v(std::span<char> buffer, const char* format, va_list arguments) {
    const locale_t previous = uselocale(classic_locale());
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    uselocale(previous);
    return length;
}

int format_text(std::span<char> buffer, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    return format_text_v(buffer, format, arguments);
}

void format_key_value(std::span<char> buffer, const char* key, int column, const char* format,
                      va_list arguments) {
    char label[MESSAGE_SIZE];
    char value[MESSAGE_SIZE];
    format_text(label, "%s:", key);
    format_text_v(value, format, arguments);
    // The column is a minimum width: a longer label is not cut, and the value follows it without a
    // blank.
    format_text(buffer, "%-*s%s", column, label, value);
}

}  // namespace korvane
