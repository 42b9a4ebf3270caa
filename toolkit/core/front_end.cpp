/*
 * Ends a front-end call by turning its outcome into closing messages and an API code, before the
 * destructor reports the time.
 */
#include "toolkit/core/front_end.h"

#include "toolkit/core/memory.h"

namespace korvane {

int FrontEnd::fail(int api_code, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    Feedback_MessageV(feedback_, LEVEL_ERROR, format, arguments);
    return api_code;
}

int FrontEnd::finish() {
    set_progress(feedback_, 1);
    Feedback_Finished(feedback_);
    return API_OK;
}

int FrontEnd::finish_silently() {
    set_progress(feedback_, 1);
    if (feedback_) store_shared(feedback_->runningfunc, FUNC_COMPLETE);
    // A null record silences the destructor's `Feedback_TimeTaken`, which would also have marked
    // completion, hence the store above.
    feedback_ = nullptr;
    return API_OK;
}

int FrontEnd::conclude(int status) {
    if (status == STATUS_OK) return finish();
    Status_Report(feedback_, status);
    return Status_ToApiCode(status);
}

void FrontEnd::report_peak_memory() {
    Feedback_Report(feedback_, "Peak Memory Used", "%zuMB", Mem_PeakBytes() >> 20);
}

}  // namespace korvane
