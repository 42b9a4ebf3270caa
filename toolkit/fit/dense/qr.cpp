/*
 * Factors a small matrix with Householder reflections and column exchanges, then solves
 * least-squares problems from the stored pieces. The factorization leaves R, the reflections and
 * the exchanges in one record, which the solve only reads, so one factorization serves many
 * right-hand sides. `Rank` ties the two together: it counts the finished steps, also when the
 * factorization stops early.
 */
#include "toolkit/fit/dense/qr.h"

#include <algorithm>
#include <limits>

#include "toolkit/core/small_solvers.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// A column counts as dependent once its squared norm is this fraction of the largest.
constexpr double RANK_TOLERANCE = 10 * std::numeric_limits<double>::epsilon();

/// Applies reflection `k` to the vector whose entries `entry(i)` refers to.
template <class Entry>
void reflect(const LinAlgFactor& qr, int k, Entry entry) {
    const double* v = qr.Householder[k];
    double projection = 0;
    for (int i = k; i < qr.NumRows; ++i) projection += v[i] * entry(i);
    for (int i = k; i < qr.NumRows; ++i) entry(i) -= qr.Beta[k] * projection * v[i];
}

}  // namespace

LinAlgFactor::LinAlgFactor(int max_rows, int max_cols)
    : Matrix(make_tracked_matrix(max_rows, std::max(max_cols, 1))),
      Householder(make_tracked_matrix(max_rows, std::max(max_rows, 1))),
      Beta(max_rows),
      Pivot(max_rows) {
    column_norms_sq.reserve(max_cols);
}

int LinAlg_PivotedQR(int rows, int cols, LinAlgFactor* qr) {
    Rows a = qr->Matrix.get();
    qr->NumRows = rows;
    qr->NumCols = cols;
    TrackedVector<double>& norms = qr->column_norms_sq;
    norms.assign(cols, 0.0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) norms[j] += a[i][j] * a[i][j];
    }
    const double tolerance = cols > 0 ? *std::ranges::max_element(norms) * RANK_TOLERANCE : 0;

    for (qr->Rank = 0; qr->Rank < std::min(rows, cols); ++qr->Rank) {
        const int k = qr->Rank;
        const int pivot = std::max_element(norms.begin() + k, norms.end()) - norms.begin();
        // The negation also stops on a NaN, and on an all-zero block, where the tolerance is 0 and
        // `Rank` stays 0.
        if (!(norms[pivot] > tolerance)) return STATUS_DEPENDENT;
        qr->Pivot[k] = pivot;
        std::swap(norms[k], norms[pivot]);
        // Whole columns change places, finished rows of R included, so that R keeps matching the
        // column order.
        for (int i = 0; i < rows; ++i) std::swap(a[i][k], a[i][pivot]);

        double scale = 0;
        LinAlg_Householder(k, rows - 1, k, a, &qr->Beta[k], qr->Householder[k], &scale);
        for (int j = k; j < cols; ++j) {
            reflect(*qr, k, [&](int i) -> double& { return a[i][j]; });
            // Row k of R is final now, so taking off its square leaves the squared norm of what
            // lies below it, without another pass over the column.
            norms[j] -= a[k][j] * a[k][j];
        }
    }
    return STATUS_OK;
}

void LinAlg_QRSolve(const LinAlgFactor& qr, double* b) {
    for (int k = 0; k < qr.Rank; ++k) {
        reflect(qr, k, [&](int i) -> double& { return b[i]; });
    }
    for (int i = qr.Rank - 1; i >= 0; --i) {
        for (int j = i + 1; j < qr.Rank; ++j) b[i] -= qr.Matrix[i][j] * b[j];
        b[i] /= qr.Matrix[i][i];
    }
    std::fill(b + qr.Rank, b + std::max(qr.NumRows, qr.NumCols), 0.0);
    // Exchanges are undone last first. With `Pivot` = {2, 2}, columns A B C became C B A and then
    // C A B; undoing k = 1 and then k = 0 gives C B A and A B C again.
    for (int k = qr.Rank - 1; k >= 0; --k) std::swap(b[k], b[qr.Pivot[k]]);
}

}  // namespace korvane
