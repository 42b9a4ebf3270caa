/*
 * Turns the text of a point file format into plain characters, field codes and set names, and maps
 * a field code to the array that holds it. The parsing functions consume what they recognise from
 * the front of a view, so calls chain along one format.
 */
#include "toolkit/formats/format_language.h"

#include <charconv>

namespace korvane {
namespace {

/// Reads what follows a backslash.
char take_escaped(std::string_view& text) {
    constexpr std::string_view LETTERS = "abfnrtv";
    constexpr std::string_view CONTROLS = "\a\b\f\n\r\t\v";
    if (text.empty()) return '\\';

    const std::string_view digits = text.substr(0, 3);
    int octal = 0;
    // from_chars would accept a minus sign, hence the test for a digit first. \101 gives 65, an A;
    // \8 is no octal number and falls through to a plain 8.
    if (is_ascii_digit(digits[0]) &&
        std::from_chars(digits.data(), digits.data() + digits.size(), octal, 8).ec == std::errc()) {
        text.remove_prefix(digits.size());
        return static_cast<char>(octal);
    }
    const char c = text.front();
    text.remove_prefix(1);
    const size_t letter = LETTERS.find(c);
    return letter == std::string_view::npos ? c : CONTROLS[letter];
}

}  // namespace

void reject_format(const char* message_format, ...) {
    WITH_ARGUMENTS_AFTER(message_format, arguments);
    char message[MESSAGE_SIZE];
    format_text_v(message, message_format, arguments);
    throw FormatError{message};
}

std::string unescape_format(std::string_view format) {
    std::string plain;
    while (!format.empty()) {
        char c = format.front();
        format.remove_prefix(1);
        if (c == '\\') c = take_escaped(format);
        if (c == '\0') break;
        plain += c;
    }
    return plain;
}

std::optional<FieldCode> take_field_code(std::string_view& text) {
    for (int code = CODE_X; code <= CODE_DZ; ++code) {
        if (const std::string_view letters = FIELD_LETTERS[code]; text.starts_with(letters)) {
            text.remove_prefix(letters.size());
            return static_cast<FieldCode>(code);
        }
    }
    return std::nullopt;
}

std::optional<std::string> take_set_name(std::string_view& text, const char* if_unclosed) {
    if (!text.starts_with('<')) return std::nullopt;
    const size_t close = text.find('>');
    if (close == std::string_view::npos) reject_format("%s", if_unclosed);
    // For "<a>v" `close` is 2, the name is "a" and "v" stays in the text. "<>" gives an empty
    // name, which differs from no name at all.
    std::string name(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return name;
}

// Keeps the address of the list's pointer, not the pointer itself, so the list and the fields must
// outlive the column.
Column::Column(int dim, const PointList& list, const PointFields& fields, FieldCode code) {
    switch (code) {
        case CODE_V: array_ = &fields.Value; break;
        case CODE_A: array_ = &fields.Accuracy; break;
        case CODE_L: array_ = &fields.Lower; break;
        case CODE_U: array_ = &fields.Upper; break;
        default:
            array_ = code <= CODE_Z ? &list.Location : &fields.Gradient;
            // CODE_DY gives component 8 - 7 = 1; in three dimensions row 2 is then element 2 * 3 +
            // 1 = 7 of Gradient.
            component_ = code - (code <= CODE_Z ? CODE_X : CODE_DX);
            stride_ = dim;
    }
}

}  // namespace korvane
