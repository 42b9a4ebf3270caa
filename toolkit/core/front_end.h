#pragma once

#include "toolkit/core/feedback.h"
#include "toolkit/core/status.h"

namespace korvane {

/// The frame of a `Korvane_` function: it announces the operation now, and on every way out reports
/// the time taken and marks the operation complete.
class FrontEnd {
public:
    FrontEnd(Feedback* feedback, FunctionId id) : feedback_(feedback) {
        Feedback_Begin(feedback, id);
    }
    ~FrontEnd() { Feedback_TimeTaken(feedback_); }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    /// Sends an error text and returns `api_code`.
    int fail(int api_code, const char* format, ...) PRINTF_FORMAT(3, 4);

    /// Completes the progress, sends "Finished ..." and returns `API_OK`.
    int finish();

    /// Like `finish`, for a trivial call: no further line is sent, not even the time.
    int finish_silently();

    /// Ends on an inner status: finishes on 0, else reports it. Returns the API code.
    int conclude(int status);

    /// Sends the "Peak Memory Used" line.
    void report_peak_memory();

private:
    Feedback* feedback_;
};

}  // namespace korvane
