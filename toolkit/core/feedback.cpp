/*
 * Turns an operation's reports into calls of the callback in the caller's record, and keeps that
 * record's running function, start time and progress current. The senders named after a level, and
 * the report lines, end in `Feedback_MessageV`, which drops what the record does not want.
 * `Feedback_Begin` must run first, because `Feedback_Finished` and `Feedback_TimeTaken` read back
 * the id and start time it stores.
 */
#include "toolkit/core/feedback.h"

#include <chrono>

namespace korvane {
namespace {

constexpr int REPORT_VALUE_COLUMN = 25;

}  // namespace

int64_t steady_milliseconds() {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // The added 1 keeps a count that truncates to 0 from being returned as 0. It cancels when two
    // readings are subtracted.
    return 1 + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// The callback may consume `arguments`, so a caller must not read the list again afterwards.
void Feedback_MessageV(Feedback* feedback, int level, const char* format, va_list arguments) {
    if (Feedback_Wants(feedback, level)) feedback->message(feedback, level, format, arguments);
}

void Feedback_Message(Feedback* feedback, int level, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, level, format, arguments);
}

void Feedback_Error(Feedback* feedback, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, LEVEL_ERROR, format, arguments);
}

void Feedback_Warning(Feedback* feedback, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, LEVEL_WARNING, format, arguments);
}

void Feedback_Success(Feedback* feedback, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, LEVEL_SUCCESS, format, arguments);
}

void Feedback_Info(Feedback* feedback, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, LEVEL_INFO, format, arguments);
}

void Feedback_Debug(Feedback* feedback, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback, LEVEL_DEBUG, format, arguments);
}

void Feedback_Report(Feedback* feedback, const char* key, const char* format, ...) {
    // Tested before the formatting, so that an unwanted line costs almost nothing.
    if (!Feedback_Wants(feedback, LEVEL_INFO)) return;
    WITH_ARGUMENTS_AFTER(format, arguments);
    char line[MESSAGE_SIZE];
    format_key_value(line, key, REPORT_VALUE_COLUMN, format, arguments);
    // Passed through "%s" because a percent sign in the finished line would otherwise be read as a
    // conversion.
    Feedback_Info(feedback, "%s", line);
}

void Feedback_Begin(Feedback* feedback, FunctionId id) {
    if (!feedback) return;
    // Stored before the message goes out, so that a callback reading the record already sees the
    // new operation.
    store_shared(feedback->runningfunc, id);
    store_shared(feedback->starttime, steady_milliseconds());
    set_progress(feedback, 0);
    Feedback_Success(feedback, "%s", Feedback_Description(id));
}

void Feedback_Finished(Feedback* feedback) {
    if (!feedback) return;
    // Must run before `Feedback_TimeTaken` replaces the id. "Fitting RBF" becomes "Finished
    // fitting RBF".
    const char* description = Feedback_Description(load_shared(feedback->runningfunc));
    Feedback_Success(feedback, "Finished %c%s", to_ascii_lower(description[0]), description + 1);
}

void Feedback_TimeTaken(Feedback* feedback) {
    if (!feedback) return;
    if (Feedback_Wants(feedback, LEVEL_INFO)) {
        // For 3725678 ms the line reads 1:02:05.68 (3725.68).
        const ClockReading time(steady_milliseconds() - load_shared(feedback->starttime));
        Feedback_Report(feedback, "Time Taken", "%d:%02d:%02d.%02d (%.2f)", time.hours,
                        time.minutes, time.seconds, time.hundredths, time.total_seconds);
    }
    // Comes last, and also when the time line is unwanted, so that a watching thread sees
    // completion only after that line.
    store_shared(feedback->runningfunc, FUNC_COMPLETE);
}

int Feedback_Forward(void* feedback, int level, const char* format, va_list arguments) {
    auto* record = static_cast<Feedback*>(feedback);
    return record && record->message ? record->message(record, level, format, arguments) : 0;
}

int Feedback_InnerLevel(int maxlevel) {
    // Values outside 1 to 6 turn inner messages off instead of being clamped. Within the range, 5
    // and 6 give `LEVEL_INFO`, 2 to 4 give `LEVEL_WARNING`, and 1 gives `LEVEL_ERROR`.
    if (maxlevel < LEVEL_ERROR || maxlevel > LEVEL_DEBUG) return LEVEL_NONE;
    if (maxlevel >= LEVEL_INFO) return LEVEL_INFO;
    return maxlevel >= LEVEL_WARNING ? LEVEL_WARNING : LEVEL_ERROR;
}

}  // namespace korvane
