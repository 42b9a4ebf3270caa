#pragma once

// One step of the iteration on a level. Functions return an inner status.

#include "toolkit/fit/multilevel/workspace.h"

namespace korvane {

/// The level's `Product` becomes (A + delta I) lambda + P a, to a fraction of `accuracy`.
int Fitter_FastMultiply(FitterWorkspace& workspace, FitterLevel& level, const double* coeffs,
                        double accuracy);

/// Removes from the kernel coefficients whatever breaks the side conditions P' lambda = 0.
int impose_side_conditions(const FitterLevel& level, double* coeffs);

/// Finds the coefficients of a function that comes close to the level's `Residual`, whose largest
/// entry is `largest_residual`. They go to `Direction`, and the function's values, to a fraction of
/// `tolerance`, to `Product`.
int find_direction(FitterWorkspace& workspace, FitterLevel& level, double tolerance,
                   double largest_residual, double end);

}  // namespace korvane
