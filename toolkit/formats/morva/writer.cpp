/*
 * Writes named arrays through the caller's hooks, as an index followed by the data in text or
 * binary. `MorvaFile_Write` checks the whole description before the first byte goes out, and
 * `Writer` relies on that when it uses an item's type as a table index. A hook that reports
 * failure leads to a thrown `Failure`, which ends the writing and becomes the returned status.
 */
#include <algorithm>

#include "toolkit/core/text.h"
#include "toolkit/core/vectors.h"
#include "toolkit/formats/morva/layout.h"
#include "toolkit/formats/numbers.h"

namespace korvane {
namespace {

using namespace morva;

// Binary data goes out in runs of at most this many elements, with progress counted after each:
// 2500 elements make runs of 1024, 1024 and 452.
constexpr int64_t CHUNK_ELEMENTS = 1024;

/// The few doubles above this would round to a text that reads as infinity.
constexpr double LARGEST_IN_TEXT = 1.79769313486231e308;

bool is_valid(const MorvaFile_Item& item, int encoding) {
    const std::string& name = item.name;
    if (name.empty() || is_ascii_digit(name[0]) ||
        !std::all_of(name.begin(), name.end(), is_name_character)) {
        return false;
    }
    const int64_t count = MorvaFile_ElementCount(item);
    // An item without elements may have null data.
    if (!is_type(item.type) || count < 0 || (count > 0 && !item.data)) return false;
    // The text of a NaN or an infinity could not be read back.
    return encoding != MORVA_ASCII || item.type != MorvaFile_DOUBLE ||
           Vec_AllFinite(static_cast<const double*>(item.data), count);
}

bool is_valid(const MorvaFile_Desc& desc) {
    // `write_index` puts "[index]" after the comment, so the same text inside it would leave two
    // such marks in the file.
    if (desc.comment && desc.comment->find("[index]") != std::string::npos) return false;
    if (desc.encoding != MORVA_ASCII && desc.encoding != MORVA_BINARY) return false;
    return std::all_of(desc.items.begin(), desc.items.end(),
                       [&](const MorvaFile_Item& item) { return is_valid(item, desc.encoding); });
}

class Writer {
public:
    Writer(const MorvaFile_Hooks& hooks, Progress& progress) : hooks_(hooks), progress_(progress) {}

    void write_index(const MorvaFile_Desc& desc) {
        print("%%MORVA-%d.%d\n\n", 1, 0);
        if (desc.comment) {
            print("[comment]\n%s\n\n", desc.comment->c_str());
            progress_.count(desc.comment->size());
        }
        put("[index]\n");
        for (const MorvaFile_Item& item : desc.items) {
            print("%s %s", item.name.c_str(), TYPES[item.type].word);
            for (const unsigned size : item.dims) print(" %u", size);
            put(";\n");
            // This is an estimate, not the printed length: a name of 4 characters with 2
            // dimensions counts 4 + 14 + 10 = 28.
            progress_.count(item.name.size() + 7 * item.dims.size() + 10);
        }
        put("\n");
    }

    void write_ascii(const MorvaFile_Desc& desc) {
        put("[ascii]\n");
        for (const MorvaFile_Item& item : desc.items) {
            const int64_t count = MorvaFile_ElementCount(item);
            // Characters form one quoted string, while other types take a line per element. An
            // empty `MorvaFile_CHAR` item still leaves its pair of quotes.
            if (item.type == MorvaFile_CHAR) put("\"");
            for (int64_t i = 0; i < count; ++i) {
                write_element(item, i);
                progress_.count(TYPES[item.type].ascii_estimate);
            }
            if (item.type == MorvaFile_CHAR) put("\"\n");
        }
    }

    void write_binary(const MorvaFile_Desc& desc) {
        // No line break follows the mark, so raw bytes start right after the bracket. Values keep
        // the byte order of the machine that writes them.
        put("[binary]");
        write_elements(&BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK, 1);
        write_elements(&CHECK_VALUE, sizeof CHECK_VALUE, 1);
        for (const MorvaFile_Item& item : desc.items) {
            const int size = TYPES[item.type].size;
            const int64_t count = MorvaFile_ElementCount(item);
            for (int64_t done = 0; done < count; done += CHUNK_ELEMENTS) {
                const int64_t chunk = std::min(CHUNK_ELEMENTS, count - done);
                write_elements(static_cast<const char*>(item.data) + done * size, size, chunk);
                progress_.count(chunk * size);
            }
        }
    }

private:
    static void require_written(bool written) {
        if (!written) throw Failure{MORVA_WRITE_FAILED};
    }

    template <class... Arguments>
    void print(const char* format, Arguments... arguments) {
        require_written(hooks_.printf(hooks_.stream, format, arguments...) >= 0);
    }
    void put(const char* text) { require_written(hooks_.puts(text, hooks_.stream) >= 0); }
    void write_elements(const void* elements, size_t size, size_t count) {
        require_written(hooks_.write(elements, size, count, hooks_.stream) == count);
    }

    void write_element(const MorvaFile_Item& item, int64_t i) {
        switch (item.type) {
            case MorvaFile_BOOL:
                return put(static_cast<const uint8_t*>(item.data)[i] ? "TRUE\n" : "FALSE\n");
            case MorvaFile_INT: return print("%d\n", static_cast<const int*>(item.data)[i]);
            case MorvaFile_DOUBLE: return write_double(static_cast<const double*>(item.data)[i]);
            default: return write_character(static_cast<const char*>(item.data)[i]);
        }
    }

    void write_double(double value) {
        number_.clear();
        // At 15 digits the largest double, 1.7976931348623157e308, would round up to
        // 1.79769313486232e308, which no double can hold.
        NumberText(std::clamp(value, -LARGEST_IN_TEXT, LARGEST_IN_TEXT), FULL_PRECISION)
            .append_to(number_);
        put((number_ += '\n').c_str());
    }

    // The escape table is searched first, so a printable character found in it is escaped too. A
    // byte such as 0xE9 is -23 when signed and is written as a backslash, 4294967273 and a full
    // stop. The full stop ends the number even if the next character is a digit.
    void write_character(char c) {
        if (const size_t escape = ESCAPED_CHARACTERS.find(c); escape != std::string_view::npos) {
            print("\\%c", ESCAPE_LETTERS[escape]);
        } else if (c >= ' ' && c <= '~') {
            require_written(hooks_.putc(c, hooks_.stream) != EOF);
        } else {
            // Stored files have bytes above 127 sign-extended to 32 bits.
            print("\\%u.", static_cast<uint32_t>(int{static_cast<int8_t>(c)}));
        }
    }

    const MorvaFile_Hooks& hooks_;
    Progress& progress_;
    std::string number_;
};

}  // namespace

int MorvaFile_Write(const MorvaFile_Hooks* hooks, const MorvaFile_Desc* desc, double* progress,
                    const int* abort) {
    Progress meter(progress, abort, MorvaFile_IndexSize(desc) + MorvaFile_BodySize(desc));
    const int status = catch_failure([&] {
        // An abort that is already set leaves here as `MORVA_INVALID`, and the return statement
        // below turns it into `MORVA_ABORTED`.
        if (aborted(abort) || !is_valid(*desc)) throw Failure{MORVA_INVALID};
        Writer writer(*hooks, meter);
        writer.write_index(*desc);
        desc->encoding == MORVA_ASCII ? writer.write_ascii(*desc) : writer.write_binary(*desc);
        meter.complete();
    });
    // An abort outranks any failure, but a file that was completed stays `MORVA_OK` even if the
    // flag is set by now.
    return status != MORVA_OK && aborted(abort) ? MORVA_ABORTED : status;
}

}  // namespace korvane
