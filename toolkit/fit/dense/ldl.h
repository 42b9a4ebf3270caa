#pragma once

// A = L D L' for a symmetric matrix, without pivoting: the fitter's matrices are definite, of
// either sign. Only the lower triangle is stored (row i holds i + 1 entries), and the factor takes
// its place: D on the diagonal, the unit triangle L below it. Nothing here allocates.

#include <cstddef>
#include <limits>
#include <span>

#include "toolkit/core/vectors.h"

namespace korvane {

/// Whether a pivot can be divided by: finite, and well clear of underflow.
inline bool is_usable_pivot(double pivot) {
    return std::abs(pivot) >= 100 * std::numeric_limits<double>::min() && std::isfinite(pivot);
}

/// The doubles of scratch that `LinAlg_LDLFactor` needs.
size_t ldl_work_size(int n);

/// Factors in place. `definite` (may be null) becomes +1 or -1 when all pivots have that sign, else
/// 0. Returns 0, or `STATUS_INDEFINITE` at an unusable pivot, with the matrix partly overwritten.
int LinAlg_LDLFactor(int n, Rows a, double* work, int* definite);

/// Solves L y = b in place.
void ldl_forward_substitute(int n, ConstRows factor, double* b);

/// The same where the first `first` entries of `b` are solved already, which is meant for a few
/// rows more.
void ldl_forward_substitute_from(int first, int n, ConstRows factor, double* b);

/// Solves L y = b in place for each of `bs`, reading each row of the factor once for all of them.
/// `work` holds `ldl_many_work_size(n, bs.size())` doubles.
void ldl_forward_substitute(int n, ConstRows factor, std::span<double* const> bs, double* work);
size_t ldl_many_work_size(int n, size_t count);

/// Solves A x = b for the last `k` unknowns only; the other entries of `b` become meaningless.
void LinAlg_LDLSolveTail(int n, int k, ConstRows factor, double* b);
/// The same with a factor rounded to floats; the sums are still of doubles.
void LinAlg_LDLSolveTail(int n, int k, CompactRows factor, double* b);

/// Solves A x = b in place.
inline void LinAlg_LDLSolve(int n, ConstRows factor, double* b) {
    LinAlg_LDLSolveTail(n, n, factor, b);
}

}  // namespace korvane
