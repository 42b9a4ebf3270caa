#pragma once

// Numbers as the text formats write and read them, whatever the process's locale.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

/// A printf conversion of a double.
struct NumberFormat {
    char type = 'g';  ///< e, E, f, g or G
    int precision = 6;
    int width = 0;
    char positive_sign = '\0';  ///< what stands before a positive number: nothing, ' ' or '+'
    bool alternate = false;     ///< the flag '#'
    bool zero_padded = false;   ///< the flag '0'
    bool left_aligned = false;  ///< the flag '-'
};

/// Nearly every digit that a double has: "%.15g".
inline constexpr NumberFormat FULL_PRECISION = {.precision = 15};

/// The text that printf gives, except that an exponent has at least three digits.
///
/// Width and precision may be as large as an int, so the text comes in pieces, with counts in place
/// of the runs of blanks and zeros.
class NumberText {
public:
    NumberText(double value, const NumberFormat& format);

    /// Calls `sink.append(text)` and `sink.append(count, character)`, as a `std::string` has them.
    template <class Sink>
    void append_to(Sink& sink) const {
        if (blanks_before_) sink.append(blanks_before_, ' ');
        if (sign_) sink.append(1, sign_);
        if (zeros_before_) sink.append(zeros_before_, '0');
        sink.append(std::string_view(text_, digits_length_));
        if (zeros_after_) sink.append(zeros_after_, '0');
        if (length_ > digits_length_) {
            sink.append(std::string_view(text_ + digits_length_, length_ - digits_length_));
        }
        if (blanks_after_) sink.append(blanks_after_, ' ');
    }

private:
    /// Every digit of a double beyond this precision is a zero.
    static constexpr int EXACT_PRECISION = 1074;
    /// Room for the whole part, the point and the exponent.
    static constexpr int EXTRA_LENGTH = 320;

    void convert(double magnitude, const NumberFormat& format);
    void pad(const NumberFormat& format, bool finite);

    char text_[EXACT_PRECISION + EXTRA_LENGTH];  ///< the digits, then the exponent
    size_t length_ = 0;
    size_t digits_length_ = 0;
    char sign_;
    size_t blanks_before_ = 0;
    size_t zeros_before_ = 0;
    size_t zeros_after_ = 0;
    size_t blanks_after_ = 0;
};

constexpr bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline void skip_white_space(std::string_view& text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
}

// Each of these removes what it has read from the front of `text`. One that returns false has read
// nothing.

/// An optional sign, digits with at most one point, and an optional exponent: so no "nan", "inf" or
/// hexadecimal. A number too small becomes zero; one too large for a double is not read.
bool take_real(std::string_view& text, double& value);

/// An optional sign and decimal digits. A number out of range saturates.
bool take_integer(std::string_view& text, int64_t& value);

/// Whether a field read from the front of a line ended where it should, at white space or the end.
/// What runs on ("3,5", "0x10") would otherwise be read as another number.
inline bool ends_field(std::string_view rest) {
    return rest.empty() || is_white_space(rest.front());
}

/// Reads reals, each after any white space, until `values` is full; returns how many there were,
/// or -1 if one runs on into other characters.
int take_reals(std::string_view& text, std::span<double> values);

}  // namespace korvane
