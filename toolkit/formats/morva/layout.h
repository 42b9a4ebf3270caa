#pragma once

// What the data file's writer and reader agree on, and the frame that they share.

#include <string_view>

#include "toolkit/core/shared_word.h"
#include "toolkit/core/status.h"
#include "toolkit/formats/morva/morva_file.h"

namespace korvane::morva {

struct TypeInfo {
    const char* word;
    int size;
    int ascii_estimate;
};

/// In the order of `MorvaFile_Type`.
inline constexpr TypeInfo TYPES[] = {
    {"Boolean", 1, 6}, {"Integer", 4, 8}, {"Double", 8, 23}, {"Character", 1, 1}};

constexpr bool is_type(int type) { return type >= MorvaFile_BOOL && type <= MorvaFile_CHAR; }

// A binary body opens with these two, in the writer's byte order.
inline constexpr uint32_t BYTE_ORDER_MARK = 0x00F00FFF;
inline constexpr double CHECK_VALUE = 1.23456789;

// In a string, each of these characters is written as a backslash and its letter.
inline constexpr std::string_view ESCAPED_CHARACTERS = "\t\n\v\f\r\"\\";
inline constexpr std::string_view ESCAPE_LETTERS = "tnvfr\"\\";

struct Failure {
    MorvaFile_Status status;
};

/// Runs `work` and returns the status of the `Failure` that it throws, if any.
template <class Work>
int catch_failure(Work&& work) {
    static_assert(int{MORVA_NO_MEMORY} == int{STATUS_NO_MEMORY});
    try {
        return catch_no_memory([&] {
            work();
            return int{MORVA_OK};
        });
    } catch (const Failure& failure) {
        return failure.status;
    }
}

/// Keeps the caller's progress in estimated bytes, and throws when the abort word is set.
class Progress {
public:
    Progress(double* progress, const int* abort, double total)
        : progress_(progress), abort_(abort), total_(total) {
        set(0);
    }

    void count(double bytes) {
        counted_ += bytes;
        if (counted_ < total_) set(counted_ / total_);
        if (aborted(abort_)) throw Failure{MORVA_ABORTED};
    }

    void complete() { set(1); }

private:
    void set(double fraction) {
        if (progress_) store_shared(*progress_, fraction);
    }

    double* progress_;
    const int* abort_;
    double total_;
    double counted_ = 0;
};

}  // namespace korvane::morva
