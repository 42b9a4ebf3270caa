#pragma once

// The polynomial part of a fitted function, in coordinates measured from an origin.
//
// Coefficients are ordered by the exponent of the last coordinate, then of the one before, each
// ascending. Stored solutions depend on this order:
//
//     degree 1:  1, x, y, z
//     degree 2:  1, x, x^2, y, xy, y^2, z, xz, yz, z^2      (in 2-D, those without z)
//
// Degree -1 means no polynomial. Evaluation adds to its outputs and allocates nothing. Grids and
// gradients take up to `MAX_DIM` coordinates and degree 3.

#include "toolkit/core/grid.h"
#include "toolkit/core/vectors.h"

namespace korvane {

/// The number of monomials of at most this degree: C(dim + degree, degree), or 0 without any.
constexpr int Poly_NumTerms(int dim, int degree) {
    if (dim < 1 || degree < 0) return 0;
    int terms = 1;
    for (int d = 1; d <= degree; ++d) terms = terms * (dim + d) / d;
    return terms;
}

double Poly_Value(int dim, int degree, const double* coeffs, const double* origin,
                  const double* point);

/// Writes the coefficients, of degree `degree` - 1, of the derivative along `axis`.
void Poly_Derivative(int dim, int degree, const double* coeffs, int axis, double* out);
inline void Poly_Derivative3(int degree, const double* coeffs, int axis, double* out) {
    Poly_Derivative(3, degree, coeffs, axis, out);
}

void Poly_PointEval(int dim, int degree, const double* coeffs, const double* origin, int count,
                    ConstRows points, double* values);
void Poly_GridEval(int dim, int degree, const double* coeffs, const double* origin,
                   const double* min, const double* spacing, const int* size, double* values);

// `derivatives` is null, or one row per axis from `Poly_Derivative` that a caller has kept.

void Poly_PointGradient(int dim, int degree, const double* coeffs, ConstRows derivatives,
                        const double* origin, int count, ConstRows points, Rows gradients);
/// The rows of `gradients` are one block.
void Poly_GridGradient(int dim, int degree, const double* coeffs, ConstRows derivatives,
                       const double* origin, const double* min, const double* spacing,
                       const int* size, Rows gradients);

/// row[j] = monomial j at the point.
void Poly_MonomialRow(int dim, int degree, const double* point, const double* origin, double* row);
/// rows[i][j] = monomial j at point i.
void Poly_MonomialMatrix(int dim, int degree, ConstRows points, int n, const double* origin,
                         Rows rows);
/// rows[j][i] = monomial j at point i.
void Poly_MonomialMatrixT(int dim, int degree, ConstRows points, int n, const double* origin,
                          Rows rows);

}  // namespace korvane
