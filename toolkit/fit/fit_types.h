#pragma once

// The three fit types, set up from a caller's attributes. Each returns an inner status, reports its
// memory figures, and may throw `std::bad_alloc`.

#include <optional>

#include "toolkit/fit/error_bar.h"
#include "toolkit/fit/fit_attr.h"

namespace korvane {

/// A caller's earlier solution, as a starting point for the present points.
struct InitialFit {
    Rbf rbf;            ///< its `Indices` are empty if they are not known; none is repeated
    int num_centres;    ///< as the caller gave them
    int degree;         ///< of the polynomial in the coefficients
    bool is_on_points;  ///< whether the centres are exactly all the points, in order
};

/// A fit whose arguments have been checked.
struct FitRequest {
    FitData data;
    const FitAttr* attr;
    size_t memory_limit;
    MemoryMeter memory;
    double origin[MAX_DIM];  ///< of the polynomial
    std::optional<InitialFit> initial;
    Feedback* feedback;

    // Shared words that follow the fit.
    int* num_centres;
    double* achieved;
};

/// Every point is a centre, in order, and the result has no `Indices`.
int fit_directly(const FitRequest& request, double accuracy, Rbf* result);

/// `point_accuracies` may be null.
int fit_with_reduction(const FitRequest& request, double accuracy, const double* point_accuracies,
                       Rbf* result);

/// With `tuned`, the attributes `fitaccfactor` and `allowredundant` apply.
int fit_within_bars(const FitRequest& request, const ErrorBars& bars, bool tuned, Rbf* result);

}  // namespace korvane
