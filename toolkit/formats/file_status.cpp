/*
 * Turns the code of a finished load or save into at most one error message; API_OK sends none, and
 * a code without a case of its own becomes an internal error.
 */
#include "toolkit/formats/file_status.h"

#include <cstring>

namespace korvane {
namespace {

// Reads `errno` when called, so nothing that may change it can come between catch_file_failure and
// the report. The classic locale keeps the text independent of the program's language settings.
const char* system_error_text() { return strerror_l(errno, classic_locale()); }

}  // namespace

// `line` is quoted just for a syntax error and an early end of the file.
void FileStatus_ReportLoad(Feedback* feedback, int line, int api_code) {
    switch (api_code) {
        case API_OK: return;
        case API_ABORTED: return Feedback_Error(feedback, "File load aborted by user");
        case API_NO_MEMORY: return Feedback_Error(feedback, "Failed to load file, out of memory");
        case API_READ_FAILED:
            return Feedback_Error(feedback, "File read failed: '%s'", system_error_text());
        case API_SYNTAX_ERROR: return Feedback_Error(feedback, "Syntax error on line %d", line);
        case API_UNEXPECTED_EOF:
            return Feedback_Error(feedback, "Unexpected end-of-file on line %d", line);
        default: return Feedback_Error(feedback, "Internal error during load");
    }
}

void FileStatus_ReportSave(Feedback* feedback, int api_code) {
    switch (api_code) {
        case API_OK: return;
        case API_ABORTED: return Feedback_Error(feedback, "File save aborted by user");
        case API_NO_MEMORY: return Feedback_Error(feedback, "Failed to save file, out of memory");
        case API_WRITE_FAILED:
            return Feedback_Error(feedback, "File write failed: '%s'", system_error_text());
        default: return Feedback_Error(feedback, "Internal error during save");
    }
}

}  // namespace korvane
