#pragma once

// The multilevel fitter: interpolation, or smoothing, with every point as a centre, in about
// O(n log n) work. Functions that return an int return an inner status and do not throw.

#include "toolkit/fit/multilevel/workspace.h"

namespace korvane {

/// Finds coefficients whose residuals at the centres are below `accuracy`.
///
/// `coeffs` gets one coefficient per centre, then the polynomial's about `origin`; it is enlarged
/// when the fit starts from zero. Such a fit also chooses `origin` by the options'
/// `AllowCentredPoly` (it stays for `CENTRE_AS_GIVEN`). After a failure the coefficients are those
/// reached so far.
///
/// The centres' rows are one block. `options` may be null. So may `workspace`; one that is given is
/// reused if it was built for these centres and this basic function.
///
/// If no value reaches the accuracy, the coefficients are 0 and the result is
/// `STATUS_TRIVIAL_SOLUTION`.
int Fitter_Fit(int n, ConstRows centres, const double* values, const BasicFunction* bf,
               double accuracy, size_t memory_limit, const FitterOptions* options,
               FitterWorkspace* workspace, TrackedVector<double>* coeffs, double* origin,
               const SolverFeedback* sf, double end);

/// Brings a workspace up to date after centres have been appended to its own.
int Fitter_Update(int n, ConstRows centres, FitterWorkspace* workspace, const SolverFeedback* sf);

/// Frees the levels. The memory figures, and that the limit has been warned about, are remembered.
inline void Fitter_FreeWorkspace(FitterWorkspace* workspace) { workspace->release_from(1); }

}  // namespace korvane
