#pragma once

// The far-field series of sum of coeffs[j] (|x - y_j|^2 + c^2)^(k/2) about a centre, for a k that
// is odd or negative. With r the distance of x from the centre, u its inverted offset and e_j the
// offset of y_j, each term is
//
//     r^k (1 - 2 u . e_j + |u|^2 (|e_j|^2 + c^2))^(k/2),
//
// and the series is the Taylor polynomial in u of the second factors' sum. Its terms are stored by
// ascending degree, so that a shorter series is the start of a longer one.

#include <array>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/eval/tree/point_block.h"

namespace korvane::treecode {

/// Series are used where |u| <= 1/2, so that later terms would be lost in rounding.
inline constexpr int MAX_DEGREE = 52;

/// A series is summed to its full order p, or to p - 1, p - 2 or p - 3.
inline constexpr int NUM_ORDERS = 4;

/// The number of monomials in three variables up to a degree, which is at least -1.
constexpr int num_terms(int degree) { return (degree + 1) * (degree + 2) * (degree + 3) / 6; }

/// What the terms of a series mean.
struct SeriesFrame {
    const double* centre;
    double unit;  ///< of e, c and u
    int k;
    int degree;  ///< 0 to `MAX_DEGREE`
};

/// The number of doubles that `form_series` works in.
size_t scratch_size(int degree);

// In these two, the number of centres is a multiple of `LANES`.

/// Writes `num_terms(frame.degree)` terms, each multiplied by `scale`.
void form_series(const SeriesFrame& frame, double c, double scale, const CentreBlock& centres,
                 const double* coeffs, double* scratch, double* terms);

/// For each cut that leaves out the last 0, 1, ... degrees, a b such that all it leaves out adds at
/// most b r^k |u|^n / (1 - |u|)^max(1, -k), where n is the lowest degree left out. It holds if
/// |e|^2 + c^2 <= 1 for every centre, and n > k.
std::array<double, NUM_ORDERS> tail_bounds(const SeriesFrame& frame, double c,
                                           const CentreBlock& centres, const double* coeffs);

/// Writes the series of the derivative along an axis, without its terms beyond the frame's degree.
void differentiate_series(const SeriesFrame& frame, const double* terms, int axis,
                          double* derivative);

/// Adds r^k times the series, cut at the frame's degree, to the given lanes of `sums`.
void add_series(const SeriesFrame& frame, const double* terms, const PointBlock& block,
                LaneMask lanes, double* sums);

/// The same for a value's series and its derivatives' along the three axes, in that order, each
/// to its own sums: in one pass, which shares the offsets and the powers of the distance.
void add_series_with_gradient(const SeriesFrame& frame, const std::array<const double*, 4>& terms,
                              const PointBlock& block, LaneMask lanes,
                              const std::array<double*, 4>& sums);

}  // namespace korvane::treecode
