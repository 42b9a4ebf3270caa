/*
 * Factors and solves small positive definite systems, and builds Householder reflections. The
 * solve divides by the diagonal of the factor, so it needs a triangle for which the factorisation
 * returned `STATUS_OK`. Neither step reads above the diagonal.
 */
#include "toolkit/core/small_solvers.h"

#include <algorithm>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// start - a.b over the first `n` entries.
double subtract_products(double start, const double* a, const double* b, int n) {
    for (int k = 0; k < n; ++k) start -= a[k] * b[k];
    return start;
}

}  // namespace

int LinAlg_CholeskyFactor(int n, Rows a) {
    for (int i = 0; i < n; ++i) {
        const double pivot = subtract_products(a[i][i], a[i], a[i], i);
        // Written this way round so that a NaN pivot fails too. Rows (4, 2) and (2, 5) give pivots
        // 4 and 5 - 1 = 4, and L has rows (2, 0) and (1, 2).
        if (!(pivot > 0)) return STATUS_NOT_DEFINITE;
        a[i][i] = std::sqrt(pivot);
        for (int j = i + 1; j < n; ++j) {
            a[j][i] = subtract_products(a[j][i], a[j], a[i], i) / a[i][i];
        }
    }
    return STATUS_OK;
}

void LinAlg_CholeskySolve(int n, ConstRows factor, double* b) {
    for (int i = 0; i < n; ++i) b[i] = subtract_products(b[i], factor[i], b, i) / factor[i][i];
    // L' is read down column i of L, and b[j] for j > i is already final.
    for (int i = n - 1; i >= 0; --i) {
        for (int j = i + 1; j < n; ++j) b[i] -= factor[j][i] * b[j];
        b[i] /= factor[i][i];
    }
}

void LinAlg_Householder(int first, int last, int column, ConstRows a, double* beta, double* v,
                        double* scale) {
    *scale = 0;
    for (int i = first; i <= last; ++i) *scale = std::max(*scale, std::abs(a[i][column]));
    if (*scale == 0) {
        *beta = 1;
        for (int i = first; i <= last; ++i) v[i] = 0;
        return;
    }

    for (int i = first; i <= last; ++i) v[i] = a[i][column] / *scale;
    // `beta` needs the old v[first], so it is set before the shift below, whose sign avoids
    // cancellation. Column (3, 4) has scale 4, v = (0.75, 1) and length 1.25; beta is 1 / (2 *
    // 1.25) = 0.4 and v becomes (2, 1).
    const double length = Vec_Norm2(v + first, last - first + 1);
    *beta = 1 / ((std::abs(v[first]) + length) * length);
    v[first] += v[first] >= 0 ? length : -length;
}

}  // namespace korvane
