#pragma once

// How file operations fail. Inside a reader or a writer, a failure is a thrown `FileFailure`, which
// the front-end turns into a message and an `ApiCode`.

#include <cerrno>

#include "toolkit/core/front_end.h"

namespace korvane {

struct FileFailure {
    int code;              ///< an `ApiCode`
    int error_number = 0;  ///< `errno` at the moment when a read or a write failed
};

/// Throws unless a record operation succeeded.
inline void require_ok(int api_code) {
    if (api_code != API_OK) throw FileFailure{api_code};
}

/// Runs `work` and returns its `ApiCode`, with `errno` set for the reports below.
template <class Work>
int catch_file_failure(Work&& work) {
    return catch_no_memory([&]() -> int {
        try {
            work();
            return API_OK;
        } catch (const FileFailure& failure) {
            errno = failure.error_number;
            return failure.code;
        }
    });
}

// Each sends the error for a non-zero code; a failed read or write quotes `errno`.
void FileStatus_ReportLoad(Feedback* feedback, int line, int api_code);
void FileStatus_ReportSave(Feedback* feedback, int api_code);

/// Sends the error for a null file and returns its code.
inline int refuse_null_file(FrontEnd& call) {
    return call.fail(API_BAD_FILE, "File argument is NULL");
}

}  // namespace korvane
