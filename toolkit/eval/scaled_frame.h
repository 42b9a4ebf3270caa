#pragma once

// A solution whose centres are far from unit size is evaluated in a frame where every coordinate is
// times 2^-exponent, exactly (see `Points_ScaleExponent`), so that no squared distance overflows
// or underflows. `Solution_ScaleCoordinates` rewrites the solution for it, which keeps every value.
// Only the 2-D biharmonic and triharmonic, r^k ln r, are not homogeneous: with t = c^2 + r^2 (c the
// smoothing shift, 0 without one) and h = 2^-exponent,
//
//     phi(h r; h c) = h^k (phi(r; c) + ln(h) t^(k/2)),
//
// so the scaled sum exceeds the true one by ln(h) times Q(v) = sum of c'_j t'_j^(k/2), a
// polynomial of degree k in the point v' (from the frame's origin). It is summed here from the
// centres' moments, exactly, without relying on the coefficients to annihilate low polynomials.
//
// Values keep their units; gradients in the frame are 2^exponent times the caller's.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/core/solution.h"

namespace korvane {

/// Sum of c'_j t'_j^(k/2), from the centres' moments about the frame's origin, with w_j the
/// centre less the origin.
template <int Dim>
struct LogShare {
    int power;           ///< k: 2 or 4
    double factor;       ///< -ln h = exponent ln 2, by which Q is added
    double m0;           ///< sum of c
    double m1[Dim];      ///< sum of c w
    double m2;           ///< sum of c |w|^2
    double m[Dim][Dim];  ///< sum of c w w'
    double m3[Dim];      ///< sum of c |w|^2 w
    double m4;           ///< sum of c |w|^4

    /// Q at `v`, and its gradient if `gradient` is not null, with `shift_sq` the c^2 of t.
    double value(const double* v, double shift_sq, double* gradient) const;
};

/// The solution as it is evaluated in its frame.
template <int Dim>
struct ScaledSolution {
    int exponent;
    OwnedSolution<Dim> solution;
    /// What the copy was made from beyond the arrays, which identify the solution.
    BasicFuncChoice choice;
    double polybase[Dim];
    std::optional<LogShare<Dim>> log_share;

    /// Whether the copy still stands for `original`, whose arrays are those it was made from.
    bool made_from(const Solution<Dim>& original) const;
};

/// The frame's solution for one of unit size, null for one of ordinary size (which is evaluated as
/// it is) or one whose coefficients the scaling would take out of range. May throw
/// `std::bad_alloc`.
template <int Dim>
std::unique_ptr<ScaledSolution<Dim>> ScaledSolution_Make(const Solution<Dim>& solution);

/// After an evaluation in the frame: adds the logarithm's share to the values and the gradients
/// (which may be null), and turns the gradients into the caller's frame. `point(i)` gives the i-th
/// point in the frame; `shift` is the constant of the frame's basic function.
template <int Dim, class Point>
void ScaledSolution_Complete(const ScaledSolution<Dim>& scaled, double shift, int64_t count,
                             Point point, double* values, Rows gradients) {
    double v[Dim];
    double share_gradient[Dim];
    for (int64_t i = 0; i < count; ++i) {
        if (scaled.log_share) {
            const double* const at = point(i);
            for (int d = 0; d < Dim; ++d) v[d] = at[d] - scaled.solution.polybase[d];
            const LogShare<Dim>& share = *scaled.log_share;
            values[i] +=
                share.factor * share.value(v, shift * shift, gradients ? share_gradient : nullptr);
            for (int d = 0; gradients && d < Dim; ++d) {
                gradients[i][d] += share.factor * share_gradient[d];
            }
        }
        for (int d = 0; gradients && d < Dim; ++d) {
            gradients[i][d] = std::ldexp(gradients[i][d], -scaled.exponent);
        }
    }
}

}  // namespace korvane
