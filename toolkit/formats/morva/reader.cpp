// The reader is more liberal than the writer: any white space may stand between tokens, and a word
// needs no delimiter after it. Of what follows the last item's values, only the end of the body as
// the writer lays it out is taken; the stream is left just after that, where it can seek, so that
// whatever follows (another data file, say) can be read.

#include <algorithm>
#include <climits>
#include <span>

#include "toolkit/core/text.h"
#include "toolkit/formats/morva/layout.h"
#include "toolkit/formats/morva/scanner.h"
#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

using namespace morva;
using Scanner = MorvaFile_Scanner;

constexpr size_t LONGEST_HEADER = 128;

/// Fails at whatever comes next.
[[noreturn]] void unexpected(Scanner& in) {
    throw Failure{in.peek() == Scanner::END ? MORVA_UNEXPECTED_END : MORVA_SYNTAX_ERROR};
}

int64_t integer_value(std::string_view token) {
    int64_t value = 0;
    take_integer(token, value);
    return value;
}

void read_header(Scanner& in, MorvaFile_Desc& desc) {
    constexpr std::string_view OPENING = "%MORVA-";
    in.take_word("\xEF\xBB\xBF");  // a UTF-8 byte-order mark, which an editor may add
    if (!in.take_word(OPENING)) throw Failure{MORVA_NO_HEADER};
    const size_t point = in.end_of_digits(0);
    if (point == 0 || in.peek(point) != '.') throw Failure{MORVA_NO_HEADER};
    const size_t end = in.end_of_digits(point + 1);
    if (end == point + 1) throw Failure{MORVA_NO_HEADER};
    if (OPENING.size() + end > LONGEST_HEADER) throw Failure{MORVA_SYNTAX_ERROR};

    const std::string_view version = in.take(end);
    desc.major = static_cast<int>(std::min<int64_t>(integer_value(version), INT_MAX));
    desc.minor =
        static_cast<int>(std::min<int64_t>(integer_value(version.substr(point + 1)), INT_MAX));
    if (desc.major != 1 || desc.minor != 0) throw Failure{MORVA_BAD_VERSION};
}

void skip_to_index(Scanner& in) {
    in.skip_white_space();
    const bool in_comment = in.take_word("[comment]");
    while (!in.take_word("[index]")) {
        if (!in_comment || in.peek() == Scanner::END || in.peek() == '\0') unexpected(in);
        in.take_counting_lines();
    }
}

std::string read_name(Scanner& in) {
    size_t length = 0;
    while (is_name_character(static_cast<char>(in.peek(length)))) ++length;
    if (length == 0 || in.end_of_digits(0) > 0) unexpected(in);
    return std::string(in.take(length));
}

int read_type(Scanner& in) {
    in.skip_white_space();
    for (int type = MorvaFile_BOOL; is_type(type); ++type) {
        if (in.take_word(TYPES[type].word)) return type;
    }
    unexpected(in);
}

MorvaFile_Item read_index_entry(Scanner& in) {
    MorvaFile_Item item;
    item.name = read_name(in);
    item.type = read_type(in);
    for (in.skip_white_space(); !in.take_word(";"); in.skip_white_space()) {
        const size_t digits = in.end_of_digits(0);
        if (digits == 0) unexpected(in);
        const int64_t size = integer_value(in.take(digits));
        if (size > INT_MAX) throw Failure{MORVA_SYNTAX_ERROR};
        item.dims.push_back(static_cast<int>(size));
    }
    if (MorvaFile_ElementCount(item) < 0) throw Failure{MORVA_SYNTAX_ERROR};
    return item;
}

/// Returns the encoding of the body, whose heading ends the index.
int read_index_entries(Scanner& in, std::vector<MorvaFile_Item>& items, const int* abort) {
    while (!aborted(abort)) {
        in.skip_white_space();
        if (in.take_word("[ascii]")) return MORVA_ASCII;
        if (in.take_word("[binary]")) return MORVA_BINARY;
        items.push_back(read_index_entry(in));
    }
    throw Failure{MORVA_ABORTED};
}

/// The values of an ASCII body. They are one stream, whatever items they belong to: each character
/// of a string is a value, and its quotes are not.
class AsciiValues {
public:
    explicit AsciiValues(Scanner& in) : in_(in) {}

    /// Reads a value of the item's type into element `i`, if the item has data.
    void read_element(const MorvaFile_Item& item, int64_t i) {
        const Value value = next();
        const bool fits = value.type == item.type ||
                          (value.type == MorvaFile_INT && item.type == MorvaFile_DOUBLE);
        if (!fits ||
            (item.type == MorvaFile_INT && (value.number < INT_MIN || value.number > INT_MAX))) {
            throw Failure{MORVA_WRONG_TYPE};
        }
        if (!item.data) return;
        switch (item.type) {
            case MorvaFile_DOUBLE: static_cast<double*>(item.data)[i] = value.number; break;
            case MorvaFile_INT:
                static_cast<int*>(item.data)[i] = static_cast<int>(value.number);
                break;
            default: static_cast<uint8_t*>(item.data)[i] = static_cast<uint8_t>(value.number);
        }
    }

    /// Takes what the writer puts after the last value. The quote that closes a text and the line
    /// end must be there, since a file cut inside its last number or escape would otherwise pass
    /// for whole; only a word (TRUE, FALSE), which no cut leaves whole, may do without the line
    /// end. Then, as far as they are there, for each item without elements that follows, the quotes
    /// of an empty text and their line end. Nothing else is looked at.
    void take_end(std::span<const MorvaFile_Item> items_after) {
        if (in_string_ && !in_.take_word("\"")) unexpected(in_);
        in_string_ = false;
        while (in_.peek() == ' ' || in_.peek() == '\t') in_.take(1);
        if (!take_line_end()) {
            if (last_type_ != MorvaFile_BOOL) unexpected(in_);
            return;
        }
        for (const MorvaFile_Item& item : items_after) {
            if (item.type != MorvaFile_CHAR) continue;
            if (!in_.take_word("\"\"") || !take_line_end()) return;
        }
    }

private:
    struct Value {
        MorvaFile_Type type;
        double number;
    };

    /// A newline, a carriage return, or both. Not counted: the line stays that of the last value.
    bool take_line_end() {
        const bool carriage_return = in_.peek() == '\r';
        if (carriage_return) in_.take(1);
        if (in_.peek() != '\n') return carriage_return;
        in_.take(1);
        return true;
    }

    static Value character(uint8_t byte) { return {MorvaFile_CHAR, static_cast<double>(byte)}; }

    Value next() {
        const Value value = next_value();
        last_type_ = value.type;
        return value;
    }

    Value next_value() {
        while (true) {
            if (!in_string_) in_.skip_white_space();
            if (!in_.take_word("\"")) break;
            in_string_ = !in_string_;
        }
        if (in_.peek() == Scanner::END) unexpected(in_);
        if (in_string_) {
            return in_.take_word("\\") ? escape() : character(in_.take_counting_lines());
        }
        if (in_.take_word("TRUE")) return {MorvaFile_BOOL, 1};
        if (in_.take_word("FALSE")) return {MorvaFile_BOOL, 0};
        return number();
    }

    /// What follows a backslash. Of a number with its point, the low eight bits count.
    Value escape() {
        if (in_.peek() == Scanner::END) return character('\\');
        if (const size_t digits = in_.end_of_digits(0); digits > 0 && in_.peek(digits) == '.') {
            uint8_t byte = 0;
            for (const char digit : in_.take(digits + 1).substr(0, digits)) {
                byte = byte * 10 + (digit - '0');
            }
            return character(byte);
        }
        const char c = in_.take(1).front();
        if (c == '0') return character('\0');
        const size_t letter = ESCAPE_LETTERS.find(c);
        return character(letter == std::string_view::npos ? c : ESCAPED_CHARACTERS[letter]);
    }

    /// Where the optionally signed digits that start `at` end; 0 if there are none.
    size_t end_of_signed_digits(size_t at) {
        const size_t start = at + (in_.peek(at) == '+' || in_.peek(at) == '-');
        const size_t end = in_.end_of_digits(start);
        return end > start ? end : 0;
    }

    /// The longest number that comes next; a point needs digits on both sides.
    Value number() {
        const size_t integer_end = end_of_signed_digits(0);
        if (integer_end == 0) unexpected(in_);
        size_t end = integer_end;
        if (in_.peek(end) == '.' && in_.end_of_digits(end + 1) > end + 1) {
            end = in_.end_of_digits(end + 1);
        }
        if (in_.peek(end) == 'e' || in_.peek(end) == 'E') {
            end = std::max(end, end_of_signed_digits(end + 1));
        }

        Value value = {end == integer_end ? MorvaFile_INT : MorvaFile_DOUBLE, 0};
        std::string_view token = in_.take(end);
        if (!take_real(token, value.number)) unexpected(in_);
        return value;
    }

    Scanner& in_;
    bool in_string_ = false;
    /// Of the last value read; a word before any value, as none needs a line end.
    MorvaFile_Type last_type_ = MorvaFile_BOOL;
};

void read_ascii_body(Scanner& in, const MorvaFile_Desc& desc, Progress& progress) {
    AsciiValues values(in);
    size_t after_last_value = 0;
    for (size_t k = 0; k < desc.items.size(); ++k) {
        const MorvaFile_Item& item = desc.items[k];
        const int64_t count = MorvaFile_ElementCount(item);
        for (int64_t i = 0; i < count; ++i) {
            values.read_element(item, i);
            progress.count(TYPES[item.type].ascii_estimate);
        }
        if (count > 0) after_last_value = k + 1;
    }
    values.take_end(std::span(desc.items).subspan(after_last_value));
}

void MorvaFile_SwapBytes(void* elements, int size, int64_t count) {
    char* element = static_cast<char*>(elements);
    for (; count > 0; --count, element += size) std::reverse(element, element + size);
}

void require_bytes(Scanner& in, void* bytes, size_t count) {
    if (!in.take_bytes(bytes, count)) throw Failure{MORVA_UNEXPECTED_END};
}

/// Returns whether the file has the other byte order.
bool read_byte_order(Scanner& in) {
    uint32_t mark;
    double check;
    require_bytes(in, &mark, sizeof mark);
    require_bytes(in, &check, sizeof check);
    const bool swapped = mark != BYTE_ORDER_MARK;
    if (swapped) {
        MorvaFile_SwapBytes(&mark, sizeof mark, 1);
        MorvaFile_SwapBytes(&check, sizeof check, 1);
    }
    if (mark != BYTE_ORDER_MARK || check != CHECK_VALUE) throw Failure{MORVA_CORRUPT};
    return swapped;
}

void read_binary_body(Scanner& in, const MorvaFile_Desc& desc, Progress& progress) {
    constexpr int64_t CHUNKS_PER_ITEM = 20;
    constexpr int64_t SMALLEST_CHUNK = 1024;
    const bool swapped = read_byte_order(in);
    for (const MorvaFile_Item& item : desc.items) {
        const int64_t count = MorvaFile_ElementCount(item);
        const int64_t bytes = count * TYPES[item.type].size;
        const int64_t chunk = std::max(bytes / CHUNKS_PER_ITEM, SMALLEST_CHUNK);
        for (int64_t done = 0; done < bytes; done += chunk) {
            const int64_t size = std::min(chunk, bytes - done);
            require_bytes(in, item.data ? static_cast<char*>(item.data) + done : nullptr, size);
            progress.count(size);
        }
        if (swapped && item.data) MorvaFile_SwapBytes(item.data, TYPES[item.type].size, count);
    }
}

}  // namespace

int MorvaFile_ReadIndex(MorvaFile_Desc* desc, const MorvaFile_Hooks* hooks, int* line,
                        const int* abort) {
    *desc = {};
    if (aborted(abort)) return MORVA_ABORTED;
    const int status = catch_failure([&] {
        desc->scanner = std::make_shared<Scanner>(*hooks);
        read_header(*desc->scanner, *desc);
        skip_to_index(*desc->scanner);
        desc->encoding = read_index_entries(*desc->scanner, desc->items, abort);
    });
    *line = desc->scanner ? desc->scanner->line() : 0;
    if (desc->scanner) desc->scanner->give_back();
    if (status != MORVA_OK) {
        MorvaFile_FreeScanner(desc);
        desc->items.clear();
    }
    return status;
}

int MorvaFile_ReadBody(MorvaFile_Desc* desc, int* line, double* progress, const int* abort) {
    if (!desc->scanner) return MORVA_INVALID;
    Scanner& in = *desc->scanner;
    const bool binary = desc->encoding == MORVA_BINARY;
    Progress meter(progress, abort, MorvaFile_BodySize(desc));
    const int status = catch_failure([&] {
        binary ? read_binary_body(in, *desc, meter) : read_ascii_body(in, *desc, meter);
        meter.complete();
    });
    *line = binary ? -1 : in.line();
    in.give_back();
    return status != MORVA_OK && aborted(abort) ? MORVA_ABORTED : status;
}

}  // namespace korvane
