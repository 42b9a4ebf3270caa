#pragma once

// How an operation reports to its caller. Every function here accepts a null record.

#include <cstdarg>
#include <cstdint>

#include "toolkit/core/function_id.h"
#include "toolkit/core/shared_word.h"
#include "toolkit/core/text.h"

namespace korvane {

enum MessageLevel : int {
    LEVEL_NONE = 0,
    LEVEL_ERROR = 1,
    LEVEL_WARNING = 2,
    LEVEL_SUCCESS = 3,
    LEVEL_PROGRESS = 4,
    LEVEL_INFO = 5,
    LEVEL_DEBUG = 6,
};

/// The value of `Feedback::progress` while the amount of work is not known.
inline constexpr double PROGRESS_UNKNOWN = -1.0;

struct Feedback;
using FeedbackMessageFn = int (*)(Feedback* feedback, int level, const char* format,
                                  va_list arguments);

/// Owned by the caller of a front-end. While the operation runs, another thread may set `abort` and
/// `maxlevel` and read the first three fields, so all of these go through shared_word.h.
struct Feedback {
    int runningfunc;            ///< a `FunctionId`; `FUNC_COMPLETE` once the operation has ended
    double progress;            ///< 0 to 1, or `PROGRESS_UNKNOWN`
    int64_t starttime;          ///< `steady_milliseconds()` when the operation began
    int abort;                  ///< non-zero asks the operation to stop; the caller clears it
    FeedbackMessageFn message;  ///< may be null; called on the operation's thread
    int maxlevel;               ///< the highest `MessageLevel` that is sent
    void* user;                 ///< the owner's
};

/// Wall-clock milliseconds since an arbitrary moment. Never 0, and never steps back.
int64_t steady_milliseconds();

/// A duration as messages show it. It is rounded first, so that no field reads 60 or 100.
struct ClockReading {
    explicit ClockReading(int64_t milliseconds) {
        const int64_t total = (milliseconds + 5) / 10;
        hours = static_cast<int>(total / 360000);
        minutes = static_cast<int>(total / 6000 % 60);
        seconds = static_cast<int>(total / 100 % 60);
        hundredths = static_cast<int>(total % 100);
        total_seconds = static_cast<double>(total) / 100;
    }

    int hours;
    int minutes;
    int seconds;
    int hundredths;
    double total_seconds;
};

inline const int* abort_word(const Feedback* feedback) {
    return feedback ? &feedback->abort : nullptr;
}

inline double* progress_word(Feedback* feedback) {
    return feedback ? &feedback->progress : nullptr;
}

inline void set_progress(Feedback* feedback, double progress) {
    if (feedback) store_shared(feedback->progress, progress);
}

/// Whether a message of this level would be sent: a guard for lines that cost work to gather.
inline bool Feedback_Wants(const Feedback* feedback, int level) {
    return feedback && feedback->message && level <= load_shared(feedback->maxlevel);
}

void Feedback_MessageV(Feedback* feedback, int level, const char* format, va_list arguments);
void Feedback_Message(Feedback* feedback, int level, const char* format, ...) PRINTF_FORMAT(3, 4);
void Feedback_Error(Feedback* feedback, const char* format, ...) PRINTF_FORMAT(2, 3);
void Feedback_Warning(Feedback* feedback, const char* format, ...) PRINTF_FORMAT(2, 3);
void Feedback_Success(Feedback* feedback, const char* format, ...) PRINTF_FORMAT(2, 3);
void Feedback_Info(Feedback* feedback, const char* format, ...) PRINTF_FORMAT(2, 3);
void Feedback_Debug(Feedback* feedback, const char* format, ...) PRINTF_FORMAT(2, 3);

/// One "key: value" line at `LEVEL_INFO`, with the value in column 25.
void Feedback_Report(Feedback* feedback, const char* key, const char* format, ...)
    PRINTF_FORMAT(3, 4);

/// Announces an operation and starts its clock. Front-ends use these three through `FrontEnd`.
void Feedback_Begin(Feedback* feedback, FunctionId id);
/// Sends "Finished ..." for the running operation.
void Feedback_Finished(Feedback* feedback);
/// Reports the time since `Feedback_Begin` and marks the operation complete.
void Feedback_TimeTaken(Feedback* feedback);

/// The callback of a `SolverFeedback` whose user value is a `Feedback`. It does not test
/// `maxlevel`: the `SolverFeedback` has applied its own threshold.
int Feedback_Forward(void* feedback, int level, const char* format, va_list arguments);
inline constexpr auto& Feedback_ForwardCheck = Feedback_Forward;

/// The `SolverFeedback` threshold that goes with a `maxlevel`.
int Feedback_InnerLevel(int maxlevel);

}  // namespace korvane
