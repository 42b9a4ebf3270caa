/*
 * Turns doubles into printf-like text and reads numbers back from the front of a string view.
 * `NumberText` keeps the sign, the digits and the counts of blanks and zeros apart, so even a huge
 * width needs no more than its fixed array. The readers work on a copy of the view and move the
 * caller's view once a number has been accepted, which lets a caller try something else after a
 * refusal.
 */
#include "toolkit/formats/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "toolkit/core/text.h"

namespace korvane {
namespace {

/// The length of a two-digit exponent, as in "e+05".
constexpr size_t SHORT_EXPONENT = 4;

std::chars_format notation(char lower_case_type) {
    if (lower_case_type == 'e') return std::chars_format::scientific;
    return lower_case_type == 'f' ? std::chars_format::fixed : std::chars_format::general;
}

/// `std::to_chars` has no form that keeps the point and the trailing zeros.
int alternate_form(std::span<char> text, double value, char lower_case_type, int precision) {
    if (lower_case_type == 'e') return format_text(text, "%#.*e", precision, value);
    return format_text(text, lower_case_type == 'f' ? "%#.*f" : "%#.*g", precision, value);
}

/// Skips a sign and says whether it was a minus.
bool take_sign(std::string_view& text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    return negative;
}

}  // namespace

// The sign comes from the sign bit, so -0.0 keeps its minus. `convert` has to run first, because
// `pad` needs the lengths it sets.
NumberText::NumberText(double value, const NumberFormat& format)
    : sign_(std::signbit(value) ? '-' : format.positive_sign) {
    convert(std::abs(value), format);
    pad(format, std::isfinite(value));
}

void NumberText::convert(double magnitude, const NumberFormat& format) {
    const char type = to_ascii_lower(format.type);
    const int precision = std::min(format.precision, EXACT_PRECISION);
    if (format.alternate) {
        length_ = alternate_form(text_, magnitude, type, precision);
    } else {
        length_ =
            std::to_chars(text_, std::end(text_), magnitude, notation(type), precision).ptr - text_;
    }

    // Infinity and NaN have no 'e', so they count as digits throughout. The search relies on the
    // text still being in lower case.
    digits_length_ = std::find(text_, text_ + length_, 'e') - text_;
    if (length_ - digits_length_ == SHORT_EXPONENT) {
        // Makes room for a third exponent digit, so "e+05" becomes "e+005"; "e+308" is long enough
        // already.
        char* const exponent_digits = text_ + length_++ - 2;
        std::copy_backward(exponent_digits, exponent_digits + 2, exponent_digits + 3);
        *exponent_digits = '0';
    }
    const bool keeps_zeros = std::isfinite(magnitude) && (type != 'g' || format.alternate);
    // A precision of 2000 converts 1074 places and leaves 926 zeros to be counted here.
    // `append_to` puts them before the exponent.
    if (keeps_zeros) zeros_after_ = format.precision - precision;
    if (type != format.type) std::transform(text_, text_ + length_, text_, to_ascii_upper);
}

void NumberText::pad(const NumberFormat& format, bool finite) {
    const size_t used = (sign_ != '\0') + length_ + zeros_after_;
    // Taking the larger value first keeps the unsigned difference from wrapping when the text is
    // wider than the field. With width 8, "-1.5" gets 4 more characters, and zero padding gives
    // "-00001.5".
    const size_t padding = std::max<size_t>(format.width, used) - used;
    if (format.left_aligned) {
        blanks_after_ = padding;
    } else if (format.zero_padded && finite) {
        zeros_before_ = padding;
    } else {
        blanks_before_ = padding;
    }
}

bool take_real(std::string_view& text, double& value) {
    std::string_view rest = text;
    const bool negative = take_sign(rest);
    // `std::from_chars` would itself accept a minus, "inf" and "nan", so "+-5" and "inf" have to
    // be stopped here.
    if (rest.empty() || !(is_ascii_digit(rest.front()) || rest.front() == '.')) return false;

    double magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (error == std::errc::invalid_argument) return false;
    if (error == std::errc::result_out_of_range) {
        // Only `strtod` says on which side. Too small is near enough zero; too large has no value.
        magnitude = strtod_l(std::string(rest.data(), end).c_str(), nullptr, classic_locale());
        if (!std::isfinite(magnitude)) return false;
    }
    value = negative ? -magnitude : magnitude;
    // `end` points into the caller's characters, so the distance includes the sign: 4 for "-2.5".
    text.remove_prefix(end - text.data());
    return true;
}

bool take_integer(std::string_view& text, int64_t& value) {
    std::string_view rest = text;
    const bool negative = take_sign(rest);
    if (rest.empty() || !is_ascii_digit(rest.front())) return false;

    int64_t magnitude = INT64_MAX;  // left as it is when the digits are out of range
    const char* const end = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude).ptr;
    // Saturation is symmetric: a number too far below zero gives -INT64_MAX, not INT64_MIN.
    value = negative ? -magnitude : magnitude;
    text.remove_prefix(end - text.data());
    return true;
}

int take_reals(std::string_view& text, std::span<double> values) {
    int count = 0;
    for (double& value : values) {
        skip_white_space(text);
        // Text that is no number just ends the run: "1 2 x" gives 2 and leaves "x", whereas "1 2
        // 3,5" gives -1.
        if (!take_real(text, value)) break;
        if (!ends_field(text)) return -1;
        ++count;
    }
    return count;
}

}  // namespace korvane
