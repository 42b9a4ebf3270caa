#pragma once

// What inner algorithms get in place of a `Feedback`. Every function here accepts a null record.

#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "toolkit/core/feedback.h"

namespace korvane {

/// The components that a `SolverFeedback` can hear or silence.
enum Category : uint32_t {
    CATEGORY_FITTER = 0x2,
    CATEGORY_SUBDOMAIN_UPDATE = 0x8,
    CATEGORY_REDUCER = 0x10,
    CATEGORY_TREE_CODE = 0x40,
    CATEGORY_ERROR_BAR = 0x80,
    CATEGORY_TOPOLOGY = 0x100,
    CATEGORY_DIRECT_INTERPOLATION = 0x800,
    CATEGORY_DISPATCHER = 0x1000,
    CATEGORY_DECOMPOSITION = 0x2000,
    CATEGORY_BIPHI3 = 0x4000,
    CATEGORY_BIHARM2 = 0x8000,
    CATEGORY_ALL = 0xFFFFFFFF,
};

using SolverMessageFn = int (*)(void* user, int level, const char* format, va_list arguments);

/// Lives on its builder's stack and owns nothing.
struct SolverFeedback {
    double* progress;          ///< may be null
    const int* abort;          ///< may be null
    uint32_t categories;       ///< the `Category` bits that may send
    int level;                 ///< the highest `MessageLevel` that is sent
    SolverMessageFn callback;  ///< may be null
    void* user;                ///< for the callback
};

/// A mask of 0 stands for every category.
void SolverFeedback_Init(SolverFeedback* sf, const int* abort, double* progress, int level,
                         uint32_t categories, SolverMessageFn callback, void* user);

/// A record that shares the words of `feedback` (which may be null) and forwards messages to it.
SolverFeedback forward_to(Feedback* feedback, int level, uint32_t categories = CATEGORY_ALL);

/// `sf` if the component may send, else null. The senders test the level themselves, so a message
/// of one component is `SolverFeedback_Verbose(in_category(sf, CATEGORY_FITTER), ...)`.
inline const SolverFeedback* in_category(const SolverFeedback* sf, Category category) {
    return sf && (sf->categories & category) ? sf : nullptr;
}

/// Whether a message of this level would be sent: a guard for lines that cost work to gather.
inline bool SolverFeedback_Wants(const SolverFeedback* sf, int level) {
    return sf && sf->callback && level <= sf->level;
}

/// Level 1. Returns the callback's result, or 0 if nothing was sent.
int SolverFeedback_Error(const SolverFeedback* sf, const char* format, ...) PRINTF_FORMAT(2, 3);
/// Level 2.
void SolverFeedback_Warning(const SolverFeedback* sf, const char* format, ...) PRINTF_FORMAT(2, 3);
/// Level 3.
void SolverFeedback_Info(const SolverFeedback* sf, const char* format, ...) PRINTF_FORMAT(2, 3);
/// Level 5.
void SolverFeedback_Verbose(const SolverFeedback* sf, const char* format, ...) PRINTF_FORMAT(2, 3);
/// Level 6.
void SolverFeedback_Debug(const SolverFeedback* sf, const char* format, ...) PRINTF_FORMAT(2, 3);

/// A timing line at level 3: the label, then "1.23s" or "1:02:03.40s (3723.40s)".
void SolverFeedback_Time(const SolverFeedback* sf, const char* label, int64_t milliseconds);
void SolverFeedback_TimeF(const SolverFeedback* sf, const char* label_format, int64_t milliseconds,
                          ...) PRINTF_FORMAT(2, 4);

/// One "key: value" line at level 5, with the value in column 30.
void SolverFeedback_Property(const SolverFeedback* sf, const char* key, const char* format, ...)
    PRINTF_FORMAT(3, 4);

inline const int* abort_word(const SolverFeedback* sf) { return sf ? sf->abort : nullptr; }
inline bool aborted(const SolverFeedback* sf) { return aborted(abort_word(sf)); }

/// The progress so far; 0 without a progress word.
inline double current_progress(const SolverFeedback* sf) {
    return sf && sf->progress ? load_shared(*sf->progress) : 0.0;
}

/// Moves the progress up to `progress`; it is never lowered.
inline void raise_progress(const SolverFeedback* sf, double progress) {
    if (sf && sf->progress && progress > load_shared(*sf->progress)) {
        store_shared(*sf->progress, progress);
    }
}

/// Moves the progress from where it stands to `end` in proportion to the work done, never past it.
class ProgressMeter {
public:
    ProgressMeter(const SolverFeedback* sf, double end, double total_work)
        : sf_(sf), start_(current_progress(sf)), end_(end), total_work_(total_work) {}

    void advance(double work = 1) {
        done_ += work;
        const double reached = start_ + (end_ - start_) * (done_ / total_work_);
        raise_progress(sf_, done_ >= total_work_ ? end_ : std::min(reached, end_));
    }

private:
    const SolverFeedback* sf_;
    double start_;
    double end_;
    double total_work_;
    double done_ = 0;
};

}  // namespace korvane
