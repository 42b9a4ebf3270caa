#pragma once

// The operations of a `BasicFunction` (see `KernelOperations`) for any family. Callers reach them
// through the record.

#include "toolkit/core/basic_function.h"

namespace korvane::direct {

double Phi(const BasicFunction* bf, double r2);
void FillSymmetric(const BasicFunction* bf, int n, ConstRows centres, Rows a);
void FillBlock(const BasicFunction* bf, int n, ConstRows centres, int m, const int* indices,
               Rows a);
int Multiply(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
             double* values, const SolverFeedback* sf, double end);
int PointEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs, int m,
              ConstRows points, double* values, const SolverFeedback* sf, double end);
int PointGradient(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs, int m,
                  ConstRows points, double* values, Rows gradients, const SolverFeedback* sf,
                  double end);
int GridEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
             const double* min, const double* spacing, const int* size, double* values,
             const SolverFeedback* sf, double end);
int GridGradient(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                 const double* min, const double* spacing, const int* size, double* values,
                 Rows gradients, const SolverFeedback* sf, double end);

/// The kernel part of the sum at each point, without the polynomial, in extended precision: phi
/// from its formula, every product in long double and the sum compensated over runs of 32 terms,
/// so that it rounds by at most some 50 units of long double (2^-63) of the sum of its terms'
/// absolute values: some two thousand times less than the other sums, however large the terms are
/// against the sum. `magnitudes` (or null) receives that sum of absolute values at each point. It
/// is several times slower than `PointEval`, and serves to check what those sums leave when the
/// coefficients are large. Returns `STATUS_OK`, `STATUS_ABORTED` or `STATUS_BAD_ARGUMENT` for no
/// points.
int ExtendedPointEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                      int m, ConstRows points, long double* values, long double* magnitudes,
                      const SolverFeedback* sf, double end);

}  // namespace korvane::direct
