// Callers hand over centres as row pointers, but the vectorised loops want contiguous coordinates.
// So the work goes in tiles: a run of centres is copied to the stack, where it stays in the
// first-level cache while a batch of points is summed against it.

#include "toolkit/core/direct_sums.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/grid.h"
#include "toolkit/core/kernel_loops.h"
#include "toolkit/core/status.h"

namespace korvane::direct {
namespace {

constexpr int TILE_SIZE = 512;
/// Enough points to pay for copying the centres, and few enough to notice an abort promptly.
constexpr int BATCH_SIZE = 128;
/// Terms that a sum in extended precision adds plainly before it carries what they round.
constexpr int EXTENDED_RUN = 32;

/// Calls `use(block, first)` for each run of the centres, where `first` is its first centre's
/// index.
template <class Use>
void for_each_tile(int dim, int n, ConstRows centres, Use use) {
    alignas(64) double coordinates[MAX_DIM][TILE_SIZE];
    CentreBlock block = {{coordinates[0], coordinates[1], coordinates[2], coordinates[3]}, 0};
    for (int first = 0; first < n; first += block.count) {
        block.count = std::min(TILE_SIZE, n - first);
        for (int axis = 0; axis < dim; ++axis) {
            for (int j = 0; j < block.count; ++j) coordinates[axis][j] = centres[first + j][axis];
        }
        use(block, first);
    }
}

/// The first `count` centres of a block, or all if it has fewer.
CentreBlock head(CentreBlock block, int count) {
    block.count = std::min(block.count, count);
    return block;
}

/// Calls `work(first, count)` for each batch of `total` items, with progress and abort.
template <class Work>
int for_each_batch(int64_t total, const SolverFeedback* sf, double end, Work work) {
    ProgressMeter progress(sf, end, static_cast<double>(total));
    for (int64_t first = 0; first < total; first += BATCH_SIZE) {
        const int count = static_cast<int>(std::min<int64_t>(BATCH_SIZE, total - first));
        work(first, count);
        progress.advance(count);
        if (aborted(sf)) return STATUS_ABORTED;
    }
    return STATUS_OK;
}

struct KernelSum {
    const BasicFunction& bf;
    int n;
    ConstRows centres;
    const double* coeffs;

    /// `gradients` may be null.
    void at_batch(int count, ConstRows points, double* values, Rows gradients) const {
        const KernelLoops& loops = kernel_loops(bf);
        std::fill_n(values, count, 0.0);
        for (int i = 0; gradients && i < count; ++i) std::fill_n(gradients[i], bf.Dimension, 0.0);

        for_each_tile(bf.Dimension, n, centres, [&](const CentreBlock& block, int first) {
            for (int i = 0; i < count; ++i) {
                values[i] += gradients ? loops.sum_with_gradient(bf, block, coeffs + first,
                                                                 points[i], gradients[i])
                                       : loops.sum(bf, block, coeffs + first, points[i]);
            }
        });
    }
};

/// t^(k / 2) for an integer k, from a square root and products: a power of long doubles costs
/// some hundred times more, and would dominate the sums.
long double half_power(long double t, int k) {
    long double power = k % 2 != 0 ? std::sqrt(t) : 1.0L;
    long double base = t;
    for (int e = std::abs(k) / 2; e > 0; e /= 2) {
        if (e % 2 != 0) power *= base;
        base *= base;
    }
    return k < 0 ? 1 / power : power;
}

/// phi at a squared distance, as the formulas of radial_functions.h give it.
long double extended_phi(const BasicFunction& bf, long double r2) {
    const long double t = static_cast<long double>(bf.Constant) * bf.Constant + r2;
    switch (bf.Type) {
        case TYPE_BIHARMONIC:
            if (bf.Dimension == 3) return std::sqrt(r2);
            return r2 > 0 ? r2 * std::log(r2) / 2 : 0;
        case TYPE_TRIHARMONIC:
            if (bf.Dimension == 3) return r2 * std::sqrt(r2);
            return r2 > 0 ? r2 * r2 * std::log(r2) / 2 : 0;
        case TYPE_SHIFTED_BIHARMONIC: return t * std::log(t) / 2;
        case TYPE_SHIFTED_TRIHARMONIC: return t * t * std::log(t) / 2;
        case TYPE_MULTIQUADRIC:
        case TYPE_INVERSE_MULTIQUADRIC: return half_power(t, bf.Exponent);
        case TYPE_APPROX_SPHERICAL:
            if (r2 > static_cast<long double>(bf.CoreRadius) * bf.CoreRadius) {
                return half_power(t, bf.Exponent) / bf.TailScale;
            }
            return 1 + bf.CoreSlope * std::sqrt(r2);
        default: return std::exp(-bf.Constant * r2);
    }
}

}  // namespace

double Phi(const BasicFunction* bf, double r2) { return kernel_loops(*bf).phi(*bf, r2); }

void FillSymmetric(const BasicFunction* bf, int n, ConstRows centres, Rows a) {
    const KernelLoops& loops = kernel_loops(*bf);
    for_each_tile(bf->Dimension, n, centres, [&](const CentreBlock& block, int first) {
        for (int i = first + 1; i < n; ++i) {
            loops.fill(*bf, head(block, i - first), centres[i], a[i] + first);
        }
    });
    const double at_zero = loops.phi(*bf, 0);
    for (int i = 0; i < n; ++i) a[i][i] = at_zero;
}

void FillBlock(const BasicFunction* bf, int n, ConstRows centres, int m, const int* indices,
               Rows a) {
    const KernelLoops& loops = kernel_loops(*bf);
    for_each_tile(bf->Dimension, n, centres, [&](const CentreBlock& block, int first) {
        for (int r = 0; r < m; ++r) loops.fill(*bf, block, centres[indices[r]], a[r] + first);
    });
}

int Multiply(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
             double* values, const SolverFeedback* sf, double end) {
    const KernelLoops& loops = kernel_loops(*bf);
    const double at_zero = loops.phi(*bf, 0);
    // Each row meets the centres before it, and adds its own term to their values.
    return for_each_batch(n, sf, end, [&](int64_t first_row, int count) {
        const int row_begin = static_cast<int>(first_row);
        const int row_end = row_begin + count;
        for (int i = row_begin; i < row_end; ++i) values[i] = at_zero * coeffs[i];
        for_each_tile(bf->Dimension, row_end, centres, [&](const CentreBlock& block, int first) {
            for (int i = std::max(row_begin, first + 1); i < row_end; ++i) {
                values[i] += loops.sum_both_ways(*bf, head(block, i - first), coeffs + first,
                                                 centres[i], coeffs[i], values + first);
            }
        });
    });
}

int PointEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs, int m,
              ConstRows points, double* values, const SolverFeedback* sf, double end) {
    return PointGradient(bf, n, centres, coeffs, m, points, values, nullptr, sf, end);
}

int PointGradient(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs, int m,
                  ConstRows points, double* values, Rows gradients, const SolverFeedback* sf,
                  double end) {
    if (m < 1) return STATUS_BAD_ARGUMENT;
    const KernelSum sum = {*bf, n, centres, coeffs};
    return for_each_batch(m, sf, end, [&](int64_t first, int count) {
        sum.at_batch(count, points + first, values + first,
                     gradients ? gradients + first : nullptr);
    });
}

int GridEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
             const double* min, const double* spacing, const int* size, double* values,
             const SolverFeedback* sf, double end) {
    return GridGradient(bf, n, centres, coeffs, min, spacing, size, values, nullptr, sf, end);
}

int GridGradient(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                 const double* min, const double* spacing, const int* size, double* values,
                 Rows gradients, const SolverFeedback* sf, double end) {
    const GridNodes grid = {bf->Dimension, min, spacing, size};
    if (grid.count() == 0) return STATUS_BAD_ARGUMENT;
    if (aborted(sf)) return STATUS_ABORTED;

    const KernelSum sum = {*bf, n, centres, coeffs};
    return for_each_batch(grid.count(), sf, end, [&](int64_t first, int count) {
        double nodes[BATCH_SIZE][MAX_DIM];
        const double* points[BATCH_SIZE];
        for (int i = 0; i < count; ++i) {
            grid.locate(first + i, nodes[i]);
            points[i] = nodes[i];
        }
        sum.at_batch(count, points, values + first, gradients ? gradients + first : nullptr);
    });
}

int ExtendedPointEval(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                      int m, ConstRows points, long double* values, long double* magnitudes,
                      const SolverFeedback* sf, double end) {
    if (m < 1) return STATUS_BAD_ARGUMENT;
    const int dim = bf->Dimension;
    ProgressMeter progress(sf, end, m);
    for (int i = 0; i < m; ++i) {
        // The terms may be far larger than their sum. Each run of them is summed plainly, and the
        // runs' sums with what their additions round carried along; compensating every addition
        // would cost twice as much.
        long double sum = 0;
        long double carried = 0;
        long double magnitude = 0;
        for (int first = 0; first < n; first += EXTENDED_RUN) {
            long double run = 0;
            const int last = std::min(n, first + EXTENDED_RUN);
            for (int j = first; j < last; ++j) {
                long double r2 = 0;
                for (int axis = 0; axis < dim; ++axis) {
                    const long double offset =
                        static_cast<long double>(points[i][axis]) - centres[j][axis];
                    r2 += offset * offset;
                }
                const long double term = coeffs[j] * extended_phi(*bf, r2);
                run += term;
                magnitude += std::abs(term);
            }
            const long double next = sum + run;
            carried += std::abs(sum) >= std::abs(run) ? (sum - next) + run : (run - next) + sum;
            sum = next;
        }
        values[i] = sum + carried;
        if (magnitudes) magnitudes[i] = magnitude;
        progress.advance();
        if (aborted(sf)) return STATUS_ABORTED;
    }
    return STATUS_OK;
}

}  // namespace korvane::direct
