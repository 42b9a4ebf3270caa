#pragma once

// Points that lie (almost) on top of each other, which interpolation cannot bear.
//
// Point j is near point i when it lies in the half-open box of half-width `distance` about i. A
// `relative` distance is a fraction of the largest extent of the points. Coordinates must be
// finite.

#include "toolkit/core/point_list.h"
#include "toolkit/core/vectors.h"

namespace korvane {

/// The relative distance within which points count as identical unless the caller says otherwise.
inline constexpr double DEFAULT_DUPLICATE_DISTANCE = 1e-10;

/// Flags every point that is near an earlier point which is itself kept. Returns an inner status.
///
/// The outputs have `n` entries and each may be null: `flags` is 1 for a duplicate, `order` lists
/// the kept points and then the others, and `duplicate_of` is the last kept point that a duplicate
/// is near, and a kept point's own index. After an abort `flags` and `duplicate_of` hold what was
/// found so far, `order` lists the points in turn and the kept count is 0.
int Duplicates_Find(ConstRows points, int dim, int n, double distance, bool relative, int* flags,
                    int* order, int* duplicate_of, int* num_kept, const int* abort);

/// `STATUS_DUPLICATE_POINTS` if any two points are near each other, else 0 or another inner status.
int Duplicates_Check(int dim, int n, ConstRows points, double distance, bool relative,
                     const int* abort);

/// Sets `keep` to 0 for each duplicate and 1 for every other point; `duplicate_of` may be null.
/// A distance that is not positive means `DEFAULT_DUPLICATE_DISTANCE`. Returns an `ApiCode`. After
/// an abort `keep` holds the duplicate flags found so far, not inverted, and the kept count is 0.
template <int Dim>
int Korvane_Unique(const PointList* points, double distance, bool relative, int* keep,
                   int* duplicate_of, int* num_kept, Feedback* feedback);

inline constexpr auto Korvane_Unique2 = Korvane_Unique<2>;
inline constexpr auto Korvane_Unique3 = Korvane_Unique<3>;

}  // namespace korvane
