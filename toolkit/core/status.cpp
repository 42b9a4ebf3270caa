/*
 * Turns status numbers into texts and API codes. One table holds the API code and the report text
 * of the inner statuses; conversion, reporting and the recognition of reported texts all draw on
 * it, so a new row serves all three. The texts of API codes come from a separate switch, whose
 * wording differs from the table's.
 */
#include "toolkit/core/status.h"

#include <algorithm>
#include <cstring>

#include "toolkit/core/feedback.h"

namespace korvane {
namespace {

struct StatusMeaning {
    Status status;
    ApiCode api_code;
    const char* text;
};

constexpr const char* UNEXPECTED = "Unexpected status value encountered";

// Several statuses may share an API code or a text, so neither leads back to the status. Like
// names need not pair up: `STATUS_BAD_ARGUMENT` becomes `API_INTERNAL_ERROR`, while
// `API_BAD_ARGUMENT` comes from `STATUS_TOO_FEW_POINTS`.
constexpr StatusMeaning MEANINGS[] = {
    {STATUS_FAILED, API_INTERNAL_ERROR, "Miscellaneous internal failure"},
    {STATUS_NO_MEMORY, API_NO_MEMORY, "Internal memory allocation failure"},
    {STATUS_NOT_DEFINITE, API_INTERNAL_ERROR, "Internal matrix not definite"},
    {STATUS_INDEFINITE, API_INTERNAL_ERROR, "Internal matrix not definite"},
    {STATUS_DEPENDENT, API_POINTS_DO_NOT_SPAN, "Data linearly dependant"},
    {STATUS_BAD_ARGUMENT, API_INTERNAL_ERROR, "Internal invalid function call arguments"},
    {STATUS_TOO_FEW_POINTS, API_BAD_ARGUMENT,
     "Insufficient interpolation points to solve RBF equations"},
    {STATUS_BAD_DIMENSION, API_INTERNAL_ERROR, "Internal invalid dimension encountered"},
    {STATUS_NO_CONVERGENCE, API_NO_CONVERGENCE, "RBF fitter repeatedly failed convergence tests"},
    {STATUS_ABORTED, API_ABORTED, "Function aborted by user"},
    {STATUS_MAX_ITERATIONS, API_MAX_ITERATIONS, "RBF fitter reached internal max iteration count"},
    {STATUS_BAD_BASIC_FUNCTION, API_INTERNAL_ERROR,
     "Internal invalid RBF basic function encountered"},
    {STATUS_DUPLICATE_POINTS, API_DUPLICATE_POINTS, "Duplicate points found"},
    {STATUS_BAD_ACCURACY, API_NEGATIVE_DISTANCE, "Internal negative accuracy encountered"},
    {STATUS_TRIVIAL_SOLUTION, API_TRIVIAL_SOLUTION,
     "All interpolation values less than specified accuracy. trivial solution"},
    {STATUS_BAD_MESH, API_BAD_MESH, UNEXPECTED},
    {STATUS_BAD_MESH_PARTS, API_BAD_MESH, UNEXPECTED},
};

// `STATUS_OK` has no row and would come out as an internal error, so callers must deal with it
// first.
StatusMeaning meaning_of(int status) {
    for (const StatusMeaning& meaning : MEANINGS) {
        if (meaning.status == status) return meaning;
    }
    // Reached by numbers outside the enum and by statuses without a row, such as
    // `STATUS_MUST_REBUILD`. The status in this result is then not the one asked for.
    return {STATUS_FAILED, API_INTERNAL_ERROR, UNEXPECTED};
}

}  // namespace

// Takes an API code, never an inner status, though both are plain ints: 10 is `API_BAD_ATTR` here
// but `STATUS_ABORTED` among the inner ones. Pass an inner status through `Status_ToApiCode`
// first.
const char* Status_Message(int api_code) {
    switch (api_code) {
        case API_OK: return "Success";
        case API_ABORTED: return "User abort";
        case API_NO_MEMORY: return "Memory allocation failed";
        case API_BAD_POINT_LIST: return "PointList was missing or empty";
        case API_BAD_GRID: return "Grid argument was missing";
        case API_BAD_SOLUTION: return "Rbf Solution was missing or contained invalid data";
        case API_NEGATIVE_DISTANCE: return "A negative distance was encountered";
        case API_BAD_SIZE: return "Negative or zero value in Size argument";
        case API_BAD_GRID_ARGUMENTS: return "Too few grid specification arguments passed";
        case API_BAD_ATTR: return "Invalid data in Attr argument";
        case API_BAD_FILE: return "Invalid File argument in file IO function";
        case API_BAD_SCAN: return "Invalid Scan argument";
        case API_BAD_FACE_LIST: return "FaceList was missing or empty";
        case API_BAD_MESH: return "Mesh was missing or empty";
        case API_BAD_ALT_ARRAY:
            return "Specified alt-array (index or name) does not exist or is invalid";
        case API_ALREADY_EXISTS: return "Attempt to create a unique value that already exists";
        case API_BAD_ARGUMENT: return "Invalid argument";
        case API_NO_CONVERGENCE: return "Fitter repeatedly failed convergence tests";
        case API_MAX_ITERATIONS: return "Fitter reached internal max iteration";
        case API_DUPLICATE_POINTS: return "(Near) identical points passed to fitter";
        case API_POINTS_DO_NOT_SPAN: return "Interpolation points do not span whole space";
        case API_TRIVIAL_SOLUTION:
            return "All interpolation values were less than desired accuracy.";
        case API_ISOSURF_FAILED: return "Error in isosurfacing";
        case API_NO_SURFACE: return "Could not find the surface from any seed";
        case API_OPEN_FAILED: return "File open failed";
        case API_READ_FAILED: return "File read failed";
        case API_WRITE_FAILED: return "File write failed";
        case API_MISSING_HEADER: return "File is missing %MORVA-x.y header";
        case API_BAD_VERSION: return "File has unsupported version number";
        case API_SYNTAX_ERROR: return "Syntax error in file";
        case API_UNEXPECTED_EOF: return "Unexpected end of file";
        case API_EXCESS_DATA: return "Excess data at end of file";
        case API_CORRUPT_BINARY: return "Binary data is unreadable or corrupt";
        case API_WRONG_TYPE: return "Value of wrong type in ASCII file";
        case API_MISSING_ITEM: return "File item missing or wrong size";
        // `API_INTERNAL_ERROR` has no case of its own and ends here, together with unassigned
        // numbers such as 25.
        default: return "Unexpected internal error";
    }
}

// For example, `STATUS_DEPENDENT` (4) becomes `API_POINTS_DO_NOT_SPAN` (21); passed on
// unconverted, 4 would read as `API_BAD_POINT_LIST`.
int Status_ToApiCode(int status) {
    return status == STATUS_OK ? API_OK : meaning_of(status).api_code;
}

void Status_Report(Feedback* feedback, int status) {
    if (status != STATUS_OK) Feedback_Error(feedback, "%s", meaning_of(status).text);
}

// Compares characters, not pointers, so a copy of a text is recognised too, but only if it is
// whole: a prefix, a suffix or a cut message does not match. `text` must not be null.
bool Status_IsReportText(const char* text) {
    const auto is = [&](const char* known) { return std::strcmp(known, text) == 0; };
    // The fallback text is tested by itself, so the answer does not depend on some row of the
    // table using it as well.
    return is(UNEXPECTED) || std::ranges::any_of(MEANINGS, [&](const StatusMeaning& meaning) {
               return is(meaning.text);
           });
}

}  // namespace korvane
