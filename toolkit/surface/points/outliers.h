#pragma once

#include "toolkit/core/point_list.h"

namespace korvane {

/// Sets `keep` to 0 for each outlier among points in three dimensions, and to 1 for the others.
///
/// A point's separation is the widest gap in the distances 0, d1, ..., dk to itself and its
/// k = `cluster_size` nearest points, so clusters of up to k points stand out as well. An outlier's
/// separation exceeds the mean of all d1 by more than `threshold` standard deviations. `mean` and
/// `deviation` may be null. An abort that was asked for before the call is discarded. Returns an
/// `ApiCode`.
int Korvane_RemoveOutliers3(const PointList* points, int cluster_size, double threshold, int* keep,
                            int* num_kept, double* mean, double* deviation, Feedback* feedback);

}  // namespace korvane
