#pragma once

// Changes to a factored matrix (see ldl.h) in O(n^2) work. The triangle must have room for the
// result, and nothing here allocates. Functions that return an int return an inner status.

#include "toolkit/core/vectors.h"

namespace korvane {

/// The factor of rows and columns `first` to `n` - 1 of a larger one.
struct TrailingFactor {
    Rows factor;
    int first;
    int n;

    int size() const { return n - first; }
    double& at(int row, int column) const { return factor[first + row][first + column]; }
};

/// Adds alpha z z', where alpha has the sign of the pivots. Overwrites `z`.
void LinAlg_LDLRankOneUpdate(TrailingFactor block, double alpha, double* z);

/// Adds sigma z z' for either sign of sigma. If the result would not be definite, returns
/// `STATUS_NOT_DEFINITE` and changes nothing. `work` holds twice the block's size.
int LinAlg_CholUpdate(TrailingFactor block, double sigma, const double* z, double* work);

/// Extends a factor of order `k` by the matrix row `row` (k + 1 entries). The pivot is not tested.
/// The first `substituted` entries of `row` have been forward substituted already (see ldl.h).
void LinAlg_LDLAppendRow(Rows factor, const double* row, int k, int substituted = 0);

/// Inserts a row and column at position `k` of a factor of order `n`. `row` has its n + 1 entries
/// in the new numbering, the first `substituted` of them forward substituted already, and `work`
/// holds 3 n. After a failure the factor is spoilt.
int LinAlg_LDLInsertRow(Rows factor, int n, const double* row, int k, double* work,
                        int substituted = 0);

/// Removes row and column `k` from a factor of order `n`. `work` holds n.
int LinAlg_LDLDeleteRow(Rows factor, int n, int k, double* work);

/// Adds `v` to row `k` and to column `k` (to their common entry once). Overwrites `v`; `work` holds
/// 2 n. After a failure the factor is spoilt.
int LinAlg_LDLRowColUpdate(Rows factor, int n, double* v, int k, double* work);

}  // namespace korvane
