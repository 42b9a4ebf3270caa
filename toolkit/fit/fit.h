#pragma once

// Fitting a function to the values of a point list.
//
// `solution` is the result. With the attribute `initial` it brings an earlier solution, which is
// freed; otherwise whatever it holds is forgotten. Another thread may watch its `NumCentres` and
// `achievedacc`. After an abort it is the partial fit, or empty with `achievedacc` -1 if there is
// none yet. `API_TRIVIAL_SOLUTION` comes with the zero function.
//
// `accuracy` is the largest residual allowed. Where the list has accuracies or bounds of its own it
// is their floor, and may be 0. `memory_limit` is in bytes; a fit that cannot store all that it
// would like to within it is slower, but no less accurate. `attr` may be null. The result is an
// `ApiCode`.

#include "toolkit/core/point_list.h"
#include "toolkit/fit/fit_attr.h"

namespace korvane {

/// Fits by the attributes' fit type. Too few points for centre reduction are fitted directly, and
/// `attr` is changed to say so.
template <int Dim>
int Korvane_Fit(Solution<Dim>* solution, const PointList* points, int alt, double accuracy,
                size_t memory_limit, FitAttr* attr, Feedback* feedback);

/// An error-bar fit within the list's `Lower` and `Upper` widths. One of these alone serves both
/// sides, and without either the `Accuracy` field does. `bound_types` is null, or a `BoundType` per
/// point.
template <int Dim>
int Korvane_FitBounds(Solution<Dim>* solution, const PointList* points, int alt, double accuracy,
                      const int* bound_types, size_t memory_limit, FitAttr* attr,
                      Feedback* feedback);

inline constexpr auto Korvane_Fit2 = Korvane_Fit<2>;
inline constexpr auto Korvane_Fit3 = Korvane_Fit<3>;
inline constexpr auto Korvane_Fit2Bounds = Korvane_FitBounds<2>;
inline constexpr auto Korvane_Fit3Bounds = Korvane_FitBounds<3>;

}  // namespace korvane
