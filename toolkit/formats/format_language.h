#pragma once

// What the input and the output format of text point files have in common. The caller's format is
// compiled into steps of our own: no part of it ever reaches `scanf` or `printf`.

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/core/point_list.h"
#include "toolkit/formats/file_status.h"

namespace korvane {

/// Thrown for a format that cannot be used.
struct FormatError {
    std::string message;
};

[[noreturn]] void reject_format(const char* message_format, ...) PRINTF_FORMAT(1, 2);

/// Like `catch_file_failure`; a `FormatError` is sent as an error and gives `API_BAD_ARGUMENT`.
template <class Work>
int catch_format_error(Feedback* feedback, Work&& work) {
    try {
        return catch_file_failure(work);
    } catch (const FormatError& error) {
        Feedback_Error(feedback, "%s", error.message.c_str());
        return API_BAD_ARGUMENT;
    }
}

/// Replaces backslash escapes. An octal escape always takes three characters, and one that makes a
/// NUL ends the format.
std::string unescape_format(std::string_view format);

enum FieldCode : int {
    CODE_X,
    CODE_Y,
    CODE_Z,
    CODE_V,
    CODE_A,
    CODE_L,
    CODE_U,
    CODE_DX,
    CODE_DY,
    CODE_DZ
};

/// The letters of each `FieldCode`.
inline constexpr const char* FIELD_LETTERS[] = {"x", "y", "z",  "v",  "a",
                                                "l", "u", "dx", "dy", "dz"};

/// Removes a field's letters from the front of `text`, if they are there.
std::optional<FieldCode> take_field_code(std::string_view& text);

/// Removes "<name>" from the front of `text`, if it is there; `if_unclosed` is the error otherwise.
std::optional<std::string> take_set_name(std::string_view& text, const char* if_unclosed);

/// One number per point, within an array of a point list. It stays valid when the list is resized.
class Column {
public:
    /// `fields` are the list's own or one of its alternate sets.
    Column(int dim, const PointList& list, const PointFields& fields, FieldCode code);

    bool present() const { return *array_ != nullptr; }
    double& operator[](ptrdiff_t row) const { return (*array_)[row * stride_ + component_]; }

private:
    double* const* array_;
    int stride_ = 1;
    int component_ = 0;
};

}  // namespace korvane
