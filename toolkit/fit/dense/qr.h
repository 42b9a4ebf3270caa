#pragma once

// Householder QR with column pivoting, for the monomial matrix of a few points.

#include "toolkit/core/memory.h"

namespace korvane {

struct LinAlgFactor {
    /// Makes room for matrices of up to this size. Throws `std::bad_alloc`.
    LinAlgFactor(int max_rows, int max_cols);

    int NumRows = 0;
    int NumCols = 0;
    int Rank = 0;
    TrackedMatrix Matrix;       ///< the matrix to factor; afterwards R, in its upper triangle
    TrackedMatrix Householder;  ///< row k: the vector of reflection k, from entry k on
    TrackedVector<double> Beta;
    TrackedVector<int> Pivot;  ///< the column that was exchanged with column k
    TrackedVector<double> column_norms_sq;
};

/// Factors the leading `rows` x `cols` block of `Matrix`. Returns `STATUS_DEPENDENT` if the rank
/// falls short of the smaller of the two; the factor of that rank can still be used.
int LinAlg_PivotedQR(int rows, int cols, LinAlgFactor* qr);

/// The least-squares solution, in place: `b` has room for both the rows and the columns. Unknowns
/// beyond the rank are 0.
void LinAlg_QRSolve(const LinAlgFactor& qr, double* b);

}  // namespace korvane
