#pragma once

// The toolkit has two status spaces. `Korvane_` functions and record operations return an
// `ApiCode`; inner algorithms return a `Status`, which a front-end reports and converts. Success
// and lack of memory have the same number in both.

#include <new>
#include <stdexcept>

namespace korvane {

struct Feedback;

enum ApiCode : int {
    API_OK = 0,
    API_ABORTED = 1,
    API_NO_MEMORY = 2,
    API_INTERNAL_ERROR = 3,
    API_BAD_POINT_LIST = 4,
    API_BAD_GRID = 5,
    API_BAD_SOLUTION = 6,
    API_NEGATIVE_DISTANCE = 7,
    API_BAD_SIZE = 8,
    API_BAD_GRID_ARGUMENTS = 9,
    API_BAD_ATTR = 10,
    API_BAD_FILE = 11,
    API_BAD_SCAN = 12,
    API_BAD_FACE_LIST = 13,
    API_BAD_MESH = 14,
    API_BAD_ALT_ARRAY = 15,
    API_ALREADY_EXISTS = 16,
    API_BAD_ARGUMENT = 17,
    API_NO_CONVERGENCE = 18,
    API_MAX_ITERATIONS = 19,
    API_DUPLICATE_POINTS = 20,
    API_POINTS_DO_NOT_SPAN = 21,
    API_TRIVIAL_SOLUTION = 22,
    API_ISOSURF_FAILED = 23,
    API_NO_SURFACE = 24,
    API_OPEN_FAILED = 26,
    API_READ_FAILED = 27,
    API_WRITE_FAILED = 28,
    API_MISSING_HEADER = 29,
    API_BAD_VERSION = 30,
    API_SYNTAX_ERROR = 31,
    API_UNEXPECTED_EOF = 32,
    API_EXCESS_DATA = 33,
    API_CORRUPT_BINARY = 34,
    API_WRONG_TYPE = 35,
    API_MISSING_ITEM = 36,
};

enum Status : int {
    STATUS_OK = 0,
    STATUS_FAILED = 1,
    STATUS_NO_MEMORY = 2,
    STATUS_NOT_DEFINITE = 3,
    STATUS_DEPENDENT = 4,
    STATUS_BAD_ARGUMENT = 5,
    STATUS_TOO_FEW_POINTS = 6,
    STATUS_BAD_DIMENSION = 7,
    STATUS_NO_CONVERGENCE = 9,
    STATUS_ABORTED = 10,
    STATUS_MAX_ITERATIONS = 11,
    STATUS_BAD_BASIC_FUNCTION = 12,
    STATUS_DUPLICATE_POINTS = 14,
    STATUS_INDEFINITE = 16,
    STATUS_BAD_ACCURACY = 17,
    STATUS_MUST_REBUILD = 18,
    STATUS_TRIVIAL_SOLUTION = 19,
    STATUS_BAD_WORKSPACE = 23,
    STATUS_ZERO_SCALE = 24,
    STATUS_BAD_MESH = 25,
    STATUS_BAD_PANEL = 26,
    STATUS_BAD_MESH_PARTS = 27,
};

/// The fixed text of an API code. It may hold a '%', so it is no format.
const char* Status_Message(int api_code);

/// The API code for an inner status; `API_INTERNAL_ERROR` where there is none of its own.
int Status_ToApiCode(int status);

/// Sends the text of a non-zero inner status as an error.
void Status_Report(Feedback* feedback, int status);

/// Whether the text is one that `Status_Report` sends: it says what failed, but not why.
bool Status_IsReportText(const char* text);

/// The status that `step` returns, or "no memory" (of either space) if it fails to allocate.
template <class Step>
int catch_no_memory(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
    } catch (const std::length_error&) {
        return STATUS_NO_MEMORY;
    }
}

}  // namespace korvane
