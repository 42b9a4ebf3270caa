/*
 * Fills hook tables, from the caller's functions or with wrappers around stdio, and derives
 * element counts and size estimates from a description. The reader rejects an index entry by its
 * element count and later loops over the same count in the body, while the body estimate is the
 * total against which it measures progress.
 */
#include "toolkit/formats/morva/morva_file.h"

#include <algorithm>
#include <climits>

#include "toolkit/core/text.h"
#include "toolkit/formats/morva/layout.h"

namespace korvane {
namespace {

std::FILE* as_file(void* stream) { return static_cast<std::FILE*>(stream); }

PRINTF_FORMAT(2, 3) int stdio_printf(void* stream, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    return std::vfprintf(as_file(stream), format, arguments);
}

}  // namespace

// The wrappers capture nothing, so they convert to plain function pointers. The stream is held as
// `void*` and not owned, so it must stay open while the hooks are in use.
void MorvaFile_SetStdioHooks(MorvaFile_Hooks* hooks, std::FILE* stream) {
    MorvaFile_SetHooks(
        hooks, stream,
        [](void* buffer, size_t size, size_t count, void* file) {
            return std::fread(buffer, size, count, as_file(file));
        },
        [](const void* buffer, size_t size, size_t count, void* file) {
            return std::fwrite(buffer, size, count, as_file(file));
        },
        stdio_printf, [](int c, void* file) { return std::fputc(c, as_file(file)); },
        [](const char* text, void* file) { return std::fputs(text, as_file(file)); },
        [](void* file) { return std::ferror(as_file(file)); },
        [](void* file, long offset, int origin) {
            return std::fseek(as_file(file), offset, origin);
        });
}

void MorvaFile_SetHooks(MorvaFile_Hooks* hooks, void* stream, decltype(MorvaFile_Hooks::read) read,
                        decltype(MorvaFile_Hooks::write) write,
                        decltype(MorvaFile_Hooks::printf) printf,
                        decltype(MorvaFile_Hooks::putc) putc, decltype(MorvaFile_Hooks::puts) puts,
                        decltype(MorvaFile_Hooks::error) error,
                        decltype(MorvaFile_Hooks::seek) seek) {
    *hooks = {0, read, write, printf, putc, puts, error, seek, stream};
}

int MorvaFile_TypeSize(int type) { return morva::is_type(type) ? morva::TYPES[type].size : 0; }

int64_t MorvaFile_ElementCount(const MorvaFile_Item& item) {
    constexpr int64_t TOO_MANY = int64_t{INT_MAX} + 1;
    int64_t count = 1;
    for (const int size : item.dims) {
        if (size < 0) return -1;
        // The cap of 2^31 keeps the next product below 2^62, within `int64_t`. Dimensions 65536
        // and 65536 give 4294967296, cut to 2147483648, so the result is -1 unless a 0 follows.
        count = std::min(count * size, TOO_MANY);  // a later 0 still empties the item
    }
    return count < TOO_MANY ? count : -1;
}

double MorvaFile_IndexSize(const MorvaFile_Desc* desc) {
    size_t size = 20 + (desc->comment ? desc->comment->size() + 10 : 0);
    for (const MorvaFile_Item& item : desc->items) {
        // A two-letter name with two dimensions adds 2 + 16 + 15 = 33.
        size += item.name.size() + 8 * item.dims.size() + 15;
    }
    return static_cast<double>(size);
}

double MorvaFile_BodySize(const MorvaFile_Desc* desc) {
    double size = 0;
    for (const MorvaFile_Item& item : desc->items) {
        // The type indexes `TYPES` below, so a number outside the table must be skipped.
        if (!morva::is_type(item.type)) continue;
        // An invalid count of -1 becomes 0 here, or it would reduce the total.
        const double count = std::max<int64_t>(MorvaFile_ElementCount(item), 0);
        if (desc->encoding == MORVA_ASCII) size += count * morva::TYPES[item.type].ascii_estimate;
        // Ten doubles add 80 here but 230 as text; with an unknown encoding the total stays 0.
        if (desc->encoding == MORVA_BINARY) size += count * morva::TYPES[item.type].size;
    }
    return size;
}

}  // namespace korvane
