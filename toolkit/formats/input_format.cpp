/*
 * Compiles a scanf-like format into steps and matches lines against them. Each stored conversion
 * adds a step and an item that names its field; the matcher walks the steps along a line and
 * writes each stored number to the next of the caller's columns. Both halves work by removing text
 * from the front of a view.
 */
#include "toolkit/formats/input_format.h"

#include <algorithm>

#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

bool is_one_of(char c, std::string_view choices) {
    return choices.find(c) != std::string_view::npos;
}

// Reads the format once from the front; compile() moves the list out, hence its call on a
// temporary.
class Compiler {
public:
    explicit Compiler(std::string_view format) : rest_(format) {}

    InFormatList compile() && {
        while (!rest_.empty()) {
            if (const char c = take(); c != '%') {
                add_character(c);
            } else {
                add_directive();
            }
        }
        return std::move(list_);
    }

private:
    char take() {
        const char c = rest_.front();
        rest_.remove_prefix(1);
        return c;
    }

    bool take_if(char c) { return rest_.starts_with(c) && take(); }

    char take_or_reject(const char* if_ended) {
        if (rest_.empty()) reject_format("%s", if_ended);
        return take();
    }

    void add_character(char c) {
        // A newline is tested first because it ends the match, where other white space merely
        // skips.
        const auto kind = c == '\n'           ? InFormatStep::LINE_END
                          : is_white_space(c) ? InFormatStep::WHITE_SPACE
                                              : InFormatStep::LITERAL;
        list_.steps.push_back({kind, c});
    }

    void add_directive() {
        if (rest_.empty()) reject_format("missing character after %%");
        if (take_if('%')) return add_character('%');

        // Without parentheses the letter stays f, so "%x" reads a real number into x, not a
        // hexadecimal one. "%(3d)x" reads an integer of up to three characters into x.
        InFormatStep step = {InFormatStep::CONVERSION, 'f'};
        const bool parenthesised = take_if('(');
        step.stored = !take_if('*');
        if (parenthesised) take_conversion(step);
        // Items and stored steps keep the same order, one for one, so that columns can be paired
        // with conversions.
        if (step.stored) list_.items.push_back(take_item(parenthesised));
        list_.steps.push_back(step);
    }

    /// Reads what follows "%(" or "%(*", up to the closing parenthesis.
    void take_conversion(InFormatStep& step) {
        constexpr const char* UNMATCHED = "unmatched %( in format";
        if (int64_t width;
            !rest_.empty() && is_ascii_digit(rest_.front()) && take_integer(rest_, width)) {
            // Width 0, written or left out, means no limit.
            step.width = static_cast<int>(std::min<int64_t>(width, INT_MAX));
        }
        step.letter =
            take_or_reject(step.stored ? UNMATCHED : "unterminated scanf field after %(*");
        // Stored conversions are limited to those that yield a number; c, s, n and [ set no value
        // and can only skip.
        if (step.stored && !is_one_of(step.letter, "diouxXefgEF")) {
            reject_format("invalid character '%c' inside %%(...)", step.letter);
        }
        if (!step.stored && !is_one_of(step.letter, "EGXcdefginopsux[")) {
            reject_format("invalid scanf format type '%c' after %%(*", step.letter);
        }
        if (step.letter == '[') step.members = take_scan_set();
        if (const char c = take_or_reject(UNMATCHED); c != ')') {
            reject_format("invalid charater '%c' inside %%(...)", c);
        }
    }

    /// The first character is a member even if it is the closing bracket.
    std::bitset<256> take_scan_set() {
        const bool inverted = take_if('^');
        // In "]a]" the search from 1 finds the second bracket, so the members are ] and a.
        const size_t close = rest_.find(']', 1);
        if (close == std::string_view::npos) reject_format("unmatched %%(*[ in format");
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(rest_[at]); };

        std::bitset<256> members;
        for (size_t at = 0; at < close; ++at) {
            // A dash makes a range only between two characters in ascending order: "a-d" sets a to
            // d, while in "-a", "a-" and "d-a" the dash is itself a member.
            if (byte(at) == '-' && at > 0 && at + 1 < close && byte(at - 1) <= byte(at + 1)) {
                for (int c = byte(at - 1); c <= byte(at + 1); ++c) members.set(c);
            } else {
                members.set(byte(at));
            }
        }
        rest_.remove_prefix(close + 1);
        return inverted ? ~members : members;
    }

    InFormatItem take_item(bool parenthesised) {
        std::optional<std::string> set_name = take_set_name(rest_, "unmatched '<' in format");
        if (rest_.empty()) {
            reject_format(set_name ? "missing altarray field, expecting v, a, l, u, dx, dy or dz"
                                   : "missing point list field");
        }
        const char first = rest_.front();
        const std::optional<FieldCode> code = take_field_code(rest_);
        // x, y and z are refused after a set name, since they lie in the list's own Location and
        // not in a set's fields.
        if (code && (!set_name || *code > CODE_Z)) return {*code, std::move(set_name)};

        if (rest_ == "d" && first == 'd') reject_format("expecting dx, dy or dz, found 'd'");
        // No code was taken, so rest_ still starts with the d, and a lone d has been dealt with
        // above: rest_[1] exists.
        if (first == 'd') reject_format("expecting dx', dy or dz, found 'd%c'", rest_[1]);
        if (set_name) {
            reject_format("invalid altarray field '%c', expecting v, a, l, u, dx, dy or dz", first);
        }
        reject_format(parenthesised ? "invalid point list field '%c'" : "invalid format '%%%c'",
                      first);
    }

    std::string_view rest_;
    InFormatList list_;
};

constexpr size_t LONGEST_NUMBER = 512;
constexpr int NOT_A_DIGIT = 99;

int digit_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    return is_ascii_letter(c) ? to_ascii_lower(c) - 'a' + 10 : NOT_A_DIGIT;
}

/// Reads an integer as scanf's `letter` does. A negative unsigned one wraps at 32 bits.
bool take_scanf_integer(std::string_view& text, char letter, double& value) {
    constexpr long double UNSIGNED_RANGE = 0x1p32;
    const bool hex_letter = is_one_of(letter, "xXp");
    // The prefix counts only if a hexadecimal digit follows: "0x1F" gives 31, while "0xg" gives 0
    // and leaves "xg".
    const bool prefixed = (hex_letter || letter == 'i') && text.size() > 2 && text[0] == '0' &&
                          to_ascii_lower(text[1]) == 'x' && digit_value(text[2]) < 16;
    const bool negative = text.starts_with('-');
    const size_t start = prefixed ? 2 : (negative || text.starts_with('+'));
    const bool octal = letter == 'o' || (letter == 'i' && text.substr(start).starts_with('0'));
    const int base = prefixed || hex_letter ? 16 : octal ? 8 : 10;

    long double magnitude = 0;
    size_t end = start;
    for (; end < text.size() && digit_value(text[end]) < base; ++end) {
        magnitude = magnitude * base + digit_value(text[end]);
    }
    if (end == start) return false;
    text.remove_prefix(end);

    // Zero goes this way even with a minus sign; wrapped, it would become 2^32.
    if (!negative || magnitude == 0) {
        value = static_cast<double>(magnitude);
    } else if (letter == 'd' || letter == 'i') {
        value = static_cast<double>(-magnitude);
    } else {
        // "-1" read as u gives 4294967295, and so does a negative number whose magnitude is 2^32
        // or more.
        value = static_cast<double>(UNSIGNED_RANGE - (magnitude < UNSIGNED_RANGE ? magnitude : 1));
    }
    return true;
}

template <class Predicate>
bool take_run(std::string_view& text, Predicate belongs) {
    const size_t length = std::find_if_not(text.begin(), text.end(), belongs) - text.begin();
    text.remove_prefix(length);
    return length > 0;
}

/// Reads from `field`, which has been cut to the step's width.
bool take_converted(std::string_view& field, const InFormatStep& step, double& value) {
    switch (step.letter) {
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G': field = field.substr(0, LONGEST_NUMBER); return take_real(field, value);
        case 'c': field.remove_prefix(step.width > 0 ? field.size() : 1); return true;
        case 's': return take_run(field, [](char c) { return !is_white_space(c); });
        case '[': return take_run(field, [&](unsigned char c) { return step.members[c]; });
        default:
            field = field.substr(0, LONGEST_NUMBER);
            return take_scanf_integer(field, step.letter, value);
    }
}

bool match_conversion(std::string_view& line, const InFormatStep& step, double& value) {
    // n uses no text and so succeeds even at the end of the line.
    if (step.letter == 'n') return true;
    if (step.letter != 'c' && step.letter != '[') skip_white_space(line);
    if (line.empty()) return false;

    std::string_view field = step.width > 0 ? line.substr(0, step.width) : line;
    if (!take_converted(field, step, value)) return false;
    // `field` is a view into the same line, so the distance between the two fronts is what the
    // conversion used; text beyond the width stays for the next step.
    line.remove_prefix(field.data() - line.data());
    return true;
}

}  // namespace

InFormatList InFormat_Parse(std::string_view format) { return Compiler(format).compile(); }

// `columns` must hold one entry per stored conversion, in the order of the items, with room for
// `row`. On a mismatch the columns before it have already been written, so the row counts only
// when this returns true.
bool TxtLoad_MatchLine(std::string_view line, const InFormatList& format,
                       std::span<const Column> columns, int row) {
    auto column = columns.begin();
    for (const InFormatStep& step : format.steps) {
        switch (step.kind) {
            case InFormatStep::WHITE_SPACE: skip_white_space(line); break;
            // Steps after a line end are not looked at. With "%x %y\n" the line "1 2" matches, but
            // "1 2 3" does not, as the 3 is left. A format without a line end accepts trailing
            // text.
            case InFormatStep::LINE_END: skip_white_space(line); return line.empty();
            case InFormatStep::LITERAL:
                if (!line.starts_with(step.letter)) return false;
                line.remove_prefix(1);
                break;
            case InFormatStep::CONVERSION:
                double skipped;
                if (!match_conversion(line, step, step.stored ? (*column++)[row] : skipped)) {
                    return false;
                }
        }
    }
    return true;
}

}  // namespace korvane
