#pragma once

// The Morva data file: named, typed, n-dimensional arrays behind a text index, with their values as
// text or as raw bytes. docs/files.md describes the format.
//
// All input and output goes through hooks. `progress` (0 to 1) and `abort` may be null, and may be
// shared with another thread.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum MorvaFile_Status : int {
    MORVA_OK = 0,
    MORVA_INVALID = 1,  ///< the description cannot be written
    MORVA_NO_MEMORY = 2,
    MORVA_ABORTED = 3,
    MORVA_READ_FAILED = 4,
    MORVA_WRITE_FAILED = 5,
    MORVA_NO_HEADER = 6,
    MORVA_BAD_VERSION = 7,
    MORVA_SYNTAX_ERROR = 8,
    MORVA_UNEXPECTED_END = 9,
    MORVA_CORRUPT = 11,
    MORVA_WRONG_TYPE = 12,
};

/// The elements are an unsigned char (0 for false), an int, a double and a char.
enum MorvaFile_Type : int { MorvaFile_BOOL, MorvaFile_INT, MorvaFile_DOUBLE, MorvaFile_CHAR };

enum MorvaFile_Encoding : int { MORVA_UNKNOWN_ENCODING = -1, MORVA_ASCII = 0, MORVA_BINARY = 1 };

struct MorvaFile_Item {
    std::string name;       ///< a letter or '_', then letters, digits or '_'
    std::vector<int> dims;  ///< the fastest varying first; none for a single element
    int type = -1;
    void* data = nullptr;  ///< the caller's
};

/// Functions like those of stdio, which are all given `stream`.
struct MorvaFile_Hooks {
    uint32_t flags;  ///< always 0
    size_t (*read)(void* buffer, size_t size, size_t count, void* stream);
    size_t (*write)(const void* buffer, size_t size, size_t count, void* stream);
    int (*printf)(void* stream, const char* format, ...);
    int (*putc)(int c, void* stream);
    int (*puts)(const char* text, void* stream);
    int (*error)(void* stream);
    int (*seek)(void* stream, long offset, int origin);
    void* stream;
};

class MorvaFile_Scanner;

struct MorvaFile_Desc {
    int major = 0;  ///< of a file that was read; 1.0 is always written
    int minor = 0;
    std::optional<std::string> comment;  ///< written, but not read back; without "[index]"
    int encoding = MORVA_UNKNOWN_ENCODING;
    std::vector<MorvaFile_Item> items;
    std::shared_ptr<MorvaFile_Scanner> scanner;  ///< stands between the index and the body
};

void MorvaFile_SetStdioHooks(MorvaFile_Hooks* hooks, std::FILE* stream);
void MorvaFile_SetHooks(MorvaFile_Hooks* hooks, void* stream, decltype(MorvaFile_Hooks::read) read,
                        decltype(MorvaFile_Hooks::write) write,
                        decltype(MorvaFile_Hooks::printf) printf,
                        decltype(MorvaFile_Hooks::putc) putc, decltype(MorvaFile_Hooks::puts) puts,
                        decltype(MorvaFile_Hooks::error) error,
                        decltype(MorvaFile_Hooks::seek) seek);

/// The bytes of one element; 0 for a number that is no type.
int MorvaFile_TypeSize(int type);
/// The product of the dimensions; -1 if one is negative or the product exceeds `INT_MAX`.
int64_t MorvaFile_ElementCount(const MorvaFile_Item& item);

// Estimates in bytes, for progress.
double MorvaFile_IndexSize(const MorvaFile_Desc* desc);
double MorvaFile_BodySize(const MorvaFile_Desc* desc);

/// Writes nothing if the description is invalid, as it is with NaN or infinity in an ASCII body.
int MorvaFile_Write(const MorvaFile_Hooks* hooks, const MorvaFile_Desc* desc, double* progress,
                    const int* abort);

/// Describes the file's items, without data. After a failure only the version numbers are kept.
/// `*line` is where reading stopped.
int MorvaFile_ReadIndex(MorvaFile_Desc* desc, const MorvaFile_Hooks* hooks, int* line,
                        const int* abort);

/// Follows a successful `MorvaFile_ReadIndex`, once: fills the items whose `data` the caller has
/// set, and skips the others. `*line` is where reading stopped, or -1 in a binary body.
int MorvaFile_ReadBody(MorvaFile_Desc* desc, int* line, double* progress, const int* abort);

// These release ahead of the description's scope.
inline void MorvaFile_FreeScanner(MorvaFile_Desc* desc) { desc->scanner.reset(); }
inline void MorvaFile_FreeDesc(MorvaFile_Desc* desc) {
    *desc = {0, 0, std::nullopt, MORVA_UNKNOWN_ENCODING, {}, desc->scanner};
}

}  // namespace korvane
