#pragma once

// The fitter's preconditioner. Each subdomain interpolates the residual at its points, and gives
// the coefficients of its inner points. As many factors as memory allows are stored; the other
// subdomains are factored afresh, in doubles, for every solve. Stored factors are rounded to
// floats, which halves their memory and changes their solutions by about 1e-7 of their size, where
// the preconditioner's own error is a large share of it; one whose pivots lie too far apart for
// that keeps its doubles. They are edited in doubles.
//
// In the transposed form, each subdomain interpolates the residual at its inner points and zero at
// its outer points, and all its coefficients are summed. Those meet the side conditions, so their
// effect dies away with distance even where they are huge, as among points far denser than the
// rest. On even data the plain form is the better and the cheaper.
//
// Functions that return an int return an inner status and do not throw. Those that take `sf` and
// `end` move the progress towards `end` and watch the abort word, but send nothing.

#include "toolkit/fit/subdomains/decomposition.h"

namespace korvane {

/// Stores the missing factors, in order, as far as `memory_limit` further bytes allow. A subdomain
/// whose system cannot be factored is named in `BadSubdomain`.
int SDData_FactorAll(ConstRows points, SDData* data, const BasicFunction& bf, double rho,
                     size_t memory_limit, const SolverFeedback* sf, double end);

/// Writes one coefficient per point to `output`.
int SDData_Precondition(ConstRows points, SDData* data, double* output, const double* residual,
                        const BasicFunction& bf, double rho, const SolverFeedback* sf, double end);

// Estimates of the factors that are stored and of those that are not.
size_t SDData_StoredBytes(const SDData& data, int terms);
size_t SDData_UnstoredBytes(const SDData& data, int terms);

/// An estimate of the scratch that factoring and solving share among the subdomains.
size_t SDData_FactorBytes(const SDData& data, const BasicFunction& bf);

/// Reports how many unisolvent points the subdomains have, unless all have a full set.
int SDData_PrintHistogram(ConstRows points, const BasicFunction& bf, SDData* data, int indent,
                          const SolverFeedback* sf);

}  // namespace korvane
