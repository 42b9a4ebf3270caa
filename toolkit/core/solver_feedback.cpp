/*
 * Carries solver messages to a callback, filtered by level, and adapts a caller's `Feedback` to
 * that interface. The printf-style functions each fix a level and pass their arguments to one
 * sender, which calls the callback only if the message is wanted. The timing and property helpers
 * build their text first and then go through those same functions.
 */
#include "toolkit/core/solver_feedback.h"

namespace korvane {
namespace {

constexpr int PROPERTY_VALUE_COLUMN = 30;

int send(const SolverFeedback* sf, int level, const char* format, va_list arguments) {
    // An unwanted message returns 0, the same as a callback that returns 0.
    return SolverFeedback_Wants(sf, level) ? sf->callback(sf->user, level, format, arguments) : 0;
}

}  // namespace

void SolverFeedback_Init(SolverFeedback* sf, const int* abort, double* progress, int level,
                         uint32_t categories, SolverMessageFn callback, void* user) {
    // The initialiser follows the order of the record's fields, in which progress comes before
    // abort, unlike the parameters. A category mask of 0 selects all categories.
    if (sf) *sf = {progress, abort, categories ? categories : CATEGORY_ALL, level, callback, user};
}

// The result keeps `feedback` as its user pointer, so it must not be used after that object is
// gone. A null `feedback` gives a null callback.
SolverFeedback forward_to(Feedback* feedback, int level, uint32_t categories) {
    SolverFeedback sf;
    SolverFeedback_Init(&sf, abort_word(feedback), progress_word(feedback), level, categories,
                        feedback ? Feedback_Forward : nullptr, feedback);
    return sf;
}

int SolverFeedback_Error(const SolverFeedback* sf, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    return send(sf, LEVEL_ERROR, format, arguments);
}

void SolverFeedback_Warning(const SolverFeedback* sf, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    send(sf, LEVEL_WARNING, format, arguments);
}

// This sends at `LEVEL_SUCCESS`, and the verbose function at `LEVEL_INFO`. A test made ahead of
// either call must use the level that is really sent.
void SolverFeedback_Info(const SolverFeedback* sf, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    send(sf, LEVEL_SUCCESS, format, arguments);
}

void SolverFeedback_Verbose(const SolverFeedback* sf, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    send(sf, LEVEL_INFO, format, arguments);
}

void SolverFeedback_Debug(const SolverFeedback* sf, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    send(sf, LEVEL_DEBUG, format, arguments);
}

void SolverFeedback_Time(const SolverFeedback* sf, const char* label, int64_t milliseconds) {
    const ClockReading time(milliseconds);
    // Leading units that are zero are dropped. Hours 1, minutes 2, seconds 5 and hundredths 25
    // print as 1:02:05.25s, followed by the total, 3725.25s.
    if (time.hours > 0) {
        SolverFeedback_Info(sf, "%s %d:%02d:%02d.%02ds (%.2fs)", label, time.hours, time.minutes,
                            time.seconds, time.hundredths, time.total_seconds);
    } else if (time.minutes > 0) {
        SolverFeedback_Info(sf, "%s %2d:%02d.%02ds (%.2fs)", label, time.minutes, time.seconds,
                            time.hundredths, time.total_seconds);
    } else {
        SolverFeedback_Info(sf, "%s %.2fs", label, time.total_seconds);
    }
}

// The arguments of `label_format` come after `milliseconds`, because variadic arguments start
// after the last named parameter.
void SolverFeedback_TimeF(const SolverFeedback* sf, const char* label_format, int64_t milliseconds,
                          ...) {
    // Saves formatting a label that would be dropped; the level matches the one
    // `SolverFeedback_Time` sends at.
    if (!SolverFeedback_Wants(sf, LEVEL_SUCCESS)) return;
    WITH_ARGUMENTS_AFTER(milliseconds, arguments);
    char label[MESSAGE_SIZE];
    format_text_v(label, label_format, arguments);
    SolverFeedback_Time(sf, label, milliseconds);
}

void SolverFeedback_Property(const SolverFeedback* sf, const char* key, const char* format, ...) {
    if (!SolverFeedback_Wants(sf, LEVEL_INFO)) return;
    WITH_ARGUMENTS_AFTER(format, arguments);
    char line[MESSAGE_SIZE];
    format_key_value(line, key, PROPERTY_VALUE_COLUMN, format, arguments);
    // The finished line goes through "%s", so that a percent sign in it is not taken as a format.
    SolverFeedback_Verbose(sf, "%s", line);
}

}  // namespace korvane
