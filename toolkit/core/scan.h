#pragma once

#include "toolkit/core/point_list.h"

namespace korvane {

/// Points in three dimensions, taken in consecutive runs from known scanner positions.
struct Scan : PointList {
    int NumScans;
    int MaxScans;
    double* ScanOrigin;  ///< three per scan
    int* ScanSize;       ///< the number of points of each scan
};

/// Makes an empty scan; whatever the record held is forgotten. Returns an `ApiCode`.
int Scan_Alloc(Scan* scan, int max_points, int max_scans, FieldDemands fields = {});
/// Cuts `NumScans` to fit. Returns an `ApiCode`; after a failure the scan is still valid.
int Scan_ResizeScans(Scan* scan, int max_scans);
void Scan_Free(Scan* scan);

using OwnedScan = Owned<Scan, Scan_Free>;

/// Whether the scan has points and sizes that share them out; if not, an error has been sent.
bool Scan_Check(const Scan* scan, Feedback* feedback);

}  // namespace korvane
