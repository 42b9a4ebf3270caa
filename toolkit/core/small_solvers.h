#pragma once

// Factorisation steps for matrices of a few rows. The fitter's large ones are in fit/dense/.

#include "toolkit/core/vectors.h"

namespace korvane {

/// Overwrites the lower triangle of a symmetric matrix with L, where A = L L'. Returns 0 or
/// `STATUS_NOT_DEFINITE`, with the triangle then partly overwritten.
int LinAlg_CholeskyFactor(int n, Rows a);

/// Solves L L' x = b in place.
void LinAlg_CholeskySolve(int n, ConstRows factor, double* b);

/// The reflection I - beta v v' that maps rows `first` to `last` of a column, divided by `*scale`,
/// onto its first axis. Writes only those entries of `v`; a zero column gives v = 0 and beta = 1.
void LinAlg_Householder(int first, int last, int column, ConstRows a, double* beta, double* v,
                        double* scale);

}  // namespace korvane
