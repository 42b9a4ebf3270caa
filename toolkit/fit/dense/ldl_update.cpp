#include "toolkit/fit/dense/ldl_update.h"

#include <algorithm>
#include <numbers>

#include "toolkit/core/status.h"
#include "toolkit/fit/dense/ldl.h"

namespace korvane {
namespace {

/// The sweep down column `j` that every rank-one change ends with.
void update_column(TrailingFactor block, int j, double p, double beta, double* w) {
    for (int r = j + 1; r < block.size(); ++r) {
        w[r] -= p * block.at(r, j);
        block.at(r, j) += beta * w[r];
    }
}

}  // namespace

void LinAlg_LDLRankOneUpdate(TrailingFactor block, double alpha, double* z) {
    for (int j = 0; j < block.size(); ++j) {
        const double p = z[j];
        const double old_pivot = block.at(j, j);
        const double pivot = old_pivot + alpha * p * p;
        block.at(j, j) = pivot;
        update_column(block, j, p, p * alpha / pivot, z);
        alpha *= old_pivot / pivot;
    }
}

// With L p = z, the result is L (D + sigma p p') L', which is definite if 1 + sigma p' D^-1 p > 0.
// Each new pivot is the old one times a sum of squares, so rounding cannot change its sign.
int LinAlg_CholUpdate(TrailingFactor block, double sigma, const double* z, double* work) {
    const int n = block.size();
    double* const w = work;
    double* const p = work + n;
    double t = 0;
    for (int j = 0; j < n; ++j) {
        w[j] = z[j];
        p[j] = z[j] - Vec_Dot(&block.at(j, 0), p, j);
        t += p[j] * p[j] / block.at(j, j);
    }
    if (!(sigma * t > -1)) return STATUS_NOT_DEFINITE;

    double alpha = sigma / (std::sqrt(1 + sigma * t) + 1);
    for (int j = 0; j < n; ++j) {
        const double q = p[j] * p[j] / block.at(j, j);
        const double theta = 1 + q * alpha;
        t -= q;
        const double growth = theta * theta + q * alpha * alpha * t;
        const double root = std::sqrt(growth);
        block.at(j, j) *= growth;
        update_column(block, j, p[j], p[j] * sigma / block.at(j, j), w);
        sigma /= growth;
        alpha *= (root + 1) / ((root + theta) * root);
    }
    return STATUS_OK;
}

void LinAlg_LDLAppendRow(Rows factor, const double* row, int k, int substituted) {
    double* const target = factor[k];
    std::copy_n(row, k + 1, target);
    ldl_forward_substitute_from(substituted, k, factor, target);
    double pivot = target[k];
    for (int i = 0; i < k; ++i) {
        const double multiplier = target[i] / factor[i][i];
        pivot -= multiplier * target[i];
        target[i] = multiplier;
    }
    target[k] = pivot;
}

int LinAlg_LDLInsertRow(Rows factor, int n, const double* row, int k, double* work,
                        int substituted) {
    if (k < 0 || k > n) return STATUS_BAD_ARGUMENT;
    for (int r = n; r > k; --r) {
        std::copy_n(factor[r - 1], k, factor[r]);
        std::copy(factor[r - 1] + k, factor[r - 1] + r, factor[r] + k + 1);
    }
    LinAlg_LDLAppendRow(factor, row, k, substituted);
    if (k == n) return STATUS_OK;

    const double pivot = factor[k][k];
    if (!is_usable_pivot(pivot)) return STATUS_INDEFINITE;
    double* const scaled_row = work;
    double* const column = work + 2 * n;
    for (int j = 0; j < k; ++j) scaled_row[j] = factor[j][j] * factor[k][j];
    for (int r = k + 1; r <= n; ++r) {
        factor[r][k] = (row[r] - Vec_Dot(scaled_row, factor[r], k)) / pivot;
        column[r - k - 1] = factor[r][k];
    }
    return LinAlg_CholUpdate({factor, k + 1, n + 1}, -pivot, column, work);
}

int LinAlg_LDLDeleteRow(Rows factor, int n, int k, double* work) {
    if (k < 0 || k >= n) return STATUS_BAD_ARGUMENT;
    for (int r = k + 1; r < n; ++r) work[r - k - 1] = factor[r][k];
    LinAlg_LDLRankOneUpdate({factor, k + 1, n}, factor[k][k], work);
    for (int r = k + 1; r < n; ++r) {
        std::copy_n(factor[r], k, factor[r - 1]);
        std::copy(factor[r] + k + 1, factor[r] + r + 1, factor[r - 1] + k);
    }
    return STATUS_OK;
}

// With w = v but for w_k = v_k / 2, the change is w e' + e w' = u+ u+' - u- u-', where
// u+- = (w +- e) / sqrt 2 and e is unit vector k. The term that has the sign of the pivots goes
// first, because the other one alone may leave the matrix indefinite.
int LinAlg_LDLRowColUpdate(Rows factor, int n, double* v, int k, double* work) {
    constexpr double ROOT_HALF = 1 / std::numbers::sqrt2;
    for (int i = 0; i < n; ++i) v[i] *= ROOT_HALF;
    const double half_diagonal = v[k] / 2;
    const double sign = factor[0][0] > 0 ? 1 : -1;
    for (const double sigma : {sign, -sign}) {
        v[k] = half_diagonal + sigma * ROOT_HALF;
        if (const int status = LinAlg_CholUpdate({factor, 0, n}, sigma, v, work)) return status;
    }
    return STATUS_OK;
}

}  // namespace korvane
