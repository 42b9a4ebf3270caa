/*
 * Allocates, resizes, frees and checks a point list together with two parallel arrays that divide
 * its points into runs. Allocation makes the point list first and the per-scan arrays second, and
 * frees both if either step fails. `MaxScans` is a capacity that both arrays have, and a resize
 * keeps `NumScans` within it.
 */
#include "toolkit/core/scan.h"

#include <numeric>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// What is wrong with the scan's own fields, or null.
const char* scan_fault(const Scan& scan) {
    if (scan.NumScans < 1) return "Scan must contain at least one scan origin";
    const int* const sizes = scan.ScanSize;
    // The null tests must come before `min_element`, which reads the sizes.
    if (scan.MaxScans < scan.NumScans || !scan.ScanOrigin || !sizes ||
        *std::min_element(sizes, sizes + scan.NumScans) < 0) {
        return "Scan structure is invalid";
    }
    // The sum is 64-bit, so that large sizes cannot wrap round to match `Length`. Empty runs are
    // allowed: sizes 4, 0 and 6 suit a length of 10.
    if (std::accumulate(sizes, sizes + scan.NumScans, int64_t{0}) != scan.Length) {
        return "Scan sizes do not sum to the number of points";
    }
    return nullptr;
}

}  // namespace

int Scan_Alloc(Scan* scan, int max_points, int max_scans, FieldDemands fields) {
    if (max_points < 0 || max_scans < 0) return API_BAD_SIZE;
    if (!scan) return API_BAD_SCAN;
    *scan = {};
    int code = PointList_Alloc(3, scan, max_points, fields);
    if (code == API_OK) code = Scan_ResizeScans(scan, max_scans);
    if (code != API_OK) Scan_Free(scan);
    return code;
}

int Scan_ResizeScans(Scan* scan, int max_scans) {
    if (!scan) return API_BAD_SCAN;
    if (max_scans < 0) return API_BAD_SIZE;
    if (max_scans == scan->MaxScans) return API_OK;
    // If this fails, neither array has changed and the old counts still hold.
    if (!resize_array(scan->ScanOrigin, max_scans, 3)) return API_NO_MEMORY;

    const bool resized = resize_array(scan->ScanSize, max_scans);
    // After a failure, the smaller capacity is the one that both arrays have.
    if (resized || max_scans < scan->MaxScans) {
        scan->MaxScans = max_scans;
        scan->NumScans = std::min(scan->NumScans, max_scans);
    }
    return resized ? API_OK : API_NO_MEMORY;
}

void Scan_Free(Scan* scan) {
    if (!scan) return;
    PointList_Free(scan);
    free_array(scan->ScanOrigin);
    free_array(scan->ScanSize);
    *scan = {};
}

bool Scan_Check(const Scan* scan, Feedback* feedback) {
    if (!PointList_Check(scan, "Scan", 1, feedback)) return false;
    const char* fault = scan_fault(*scan);
    if (fault) Feedback_Error(feedback, "%s", fault);
    return !fault;
}

}  // namespace korvane
