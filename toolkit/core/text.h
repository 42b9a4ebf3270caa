#pragma once

// printf-style formatting that ignores the process's locale, which a GUI toolkit may have set.

#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <span>

/// Lets the compiler check a call's arguments against its format; positions count from 1.
#define PRINTF_FORMAT(format_at, arguments_at) \
    __attribute__((format(printf, format_at, arguments_at)))

/// Declares `name`, the `va_list` of a variadic function, for the rest of the scope.
#define WITH_ARGUMENTS_AFTER(last, name) \
    va_list name;                        \
    va_start(name, last);                \
    const korvane::ArgumentsEnd name##_end { name }

namespace korvane {

struct ArgumentsEnd {
    va_list& arguments;
    ~ArgumentsEnd() { va_end(arguments); }
};

/// Room for one message with its terminator; longer ones are cut.
inline constexpr size_t MESSAGE_SIZE = 512;

/// The "C" locale, for the `_l` functions of the C library.
locale_t classic_locale();

/// Like `vsnprintf` in the "C" locale: always terminates, returns the uncut length.
int format_text_v(std::span<char> buffer, const char* format, va_list arguments);
int format_text(std::span<char> buffer, const char* format, ...) PRINTF_FORMAT(2, 3);

/// "key:", blanks up to `column`, then the formatted value.
void format_key_value(std::span<char> buffer, const char* key, int column, const char* format,
                      va_list arguments);

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char to_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
/// Whether `c` may continue a name.
constexpr bool is_name_character(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
}

}  // namespace korvane
