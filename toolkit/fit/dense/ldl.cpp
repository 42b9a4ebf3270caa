// The factorisation goes down the matrix a strip of rows at a time. With y_ij = l_ij d_j,
//
//     y_ij = a_ij - sum over k < j of l_jk y_ik,
//
// so a strip is a forward substitution with one right-hand side per row. It is held transposed,
// which makes each of its columns a few whole vector registers, while the finished rows of L are
// read one scalar at a time, as their packed storage suits. Several columns advance together, so
// that their sums stay in registers and every load feeds several multiply-adds.

#include "toolkit/fit/dense/ldl.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

constexpr size_t CACHE_LINE = 64;
constexpr size_t PREFETCH_DISTANCE = 4096;

constexpr int VECTORS = 3;  ///< the height of a strip, in registers

using Vector2 [[gnu::vector_size(16)]] = double;
using Vector4 [[gnu::vector_size(32)]] = double;
using Vector8 [[gnu::vector_size(64)]] = double;

template <class Vector>
class StripFactoriser {
public:
    StripFactoriser(int n, Rows a, double* work)
        : n_(n), a_(a), reciprocal_(work), strip_(aligned_columns(work + n)) {}

    /// Returns false at an unusable pivot.
    bool factor() {
        // The short strip goes first, where rows are short too.
        for (int first = 0, last = (n_ - 1) % HEIGHT + 1; first < n_;
             first = last, last += HEIGHT) {
            load_strip(first, last);
            substitute(first);
            store_multipliers(first, last);
            if (!factor_diagonal_block(first, last)) return false;
        }
        return true;
    }

private:
    static constexpr int HEIGHT = VECTORS * sizeof(Vector) / sizeof(double);

    /// How many columns advance together. Twelve sums, one column of the strip and one multiplier
    /// fill sixteen registers; with two doubles to a register and no fused multiply-add, nine sums
    /// leave room for a product.
    static constexpr int COLUMNS = sizeof(Vector) == sizeof(Vector2) ? 3 : 4;

    struct [[gnu::may_alias]] Column {
        Vector part[VECTORS];
    };

    static Column* aligned_columns(double* memory) {
        const size_t misalignment = reinterpret_cast<uintptr_t>(memory) % CACHE_LINE;
        return reinterpret_cast<Column*>(memory + (CACHE_LINE - misalignment) / sizeof(double));
    }

    double* entries(int column) { return reinterpret_cast<double*>(strip_ + column); }

    void load_strip(int first, int last) {
        std::fill(entries(first), entries(last), 0.0);
        for (int i = first; i < last; ++i) {
            const double* row = a_[i];
#pragma GCC unroll 4
            for (int j = 0; j <= i; ++j) entries(j)[i - first] = row[j];
        }
    }

    /// Takes the terms k < `known` out of `Count` columns from `j` on. With `Solve`, `known` is `j`
    /// and the terms among these columns go too, which completes them.
    template <int Count, bool Solve>
    void eliminate(int j, int known) {
        Vector sum[Count][VECTORS];
        const double* multipliers[Count];
        for (int c = 0; c < Count; ++c) {
            multipliers[c] = a_[j + c];
            for (int v = 0; v < VECTORS; ++v) sum[c][v] = strip_[j + c].part[v];
        }
        for (int k = 0; k < known; ++k) {
            for (int c = 0; c < Count; ++c) {
                const double multiplier = multipliers[c][k];
                for (int v = 0; v < VECTORS; ++v) sum[c][v] -= multiplier * strip_[k].part[v];
            }
        }
        for (int c = 0; c < Count; ++c) {
            for (int k = 0; Solve && k < c; ++k) {
                for (int v = 0; v < VECTORS; ++v) sum[c][v] -= multipliers[c][j + k] * sum[k][v];
            }
        }
        for (int c = 0; c < Count; ++c) {
            for (int v = 0; v < VECTORS; ++v) strip_[j + c].part[v] = sum[c][v];
        }
    }

    /// Completes the columns to the left of the diagonal block.
    void substitute(int first) {
        int j = 0;
        for (; j < first % COLUMNS; ++j) eliminate<1, true>(j, j);
        for (; j < first; j += COLUMNS) eliminate<COLUMNS, true>(j, j);
    }

    void store_multipliers(int first, int last) {
        for (int i = first; i < last; ++i) {
            double* row = a_[i];
#pragma GCC unroll 4
            for (int j = 0; j < first; ++j) row[j] = entries(j)[i - first] * reciprocal_[j];
        }
    }

    bool factor_diagonal_block(int first, int last) {
        static_assert(HEIGHT % COLUMNS == 0);
        for (int j = first; first > 0 && j < last; j += COLUMNS) {
            eliminate<COLUMNS, false>(j, first);
        }

        for (int j = first; j < last; ++j) {
            const double pivot = entries(j)[j - first];
            if (!is_usable_pivot(pivot)) return false;
            a_[j][j] = pivot;
            reciprocal_[j] = 1 / pivot;
            for (int i = j + 1; i < last; ++i) {
                const double multiplier = entries(j)[i - first] * reciprocal_[j];
                a_[i][j] = multiplier;
                for (int v = 0; v < VECTORS; ++v) {
                    strip_[i].part[v] -= multiplier * strip_[j].part[v];
                }
            }
        }
        return true;
    }

    int n_;
    Rows a_;
    double* reciprocal_;  ///< of each pivot
    Column* strip_;
};

// A strip of wider vectors than the registers would keep its sums on the stack.
HOT_LOOP bool factor_in_strips(int n, Rows a, double* work) {
    switch (register_width()) {
        case 8: return StripFactoriser<Vector8>(n, a, work).factor();
        case 4: return StripFactoriser<Vector4>(n, a, work).factor();
        default: return StripFactoriser<Vector2>(n, a, work).factor();
    }
}

/// The sign that all pivots share, or 0.
int common_sign(int n, ConstRows factor) {
    int positive = 0;
    for (int i = 0; i < n; ++i) positive += factor[i][i] > 0;
    if (positive == n) return 1;
    return positive == 0 ? -1 : 0;
}

}  // namespace

size_t ldl_work_size(int n) {
    return (n * (sizeof(double) + VECTORS * sizeof(Vector8)) + CACHE_LINE) / sizeof(double);
}

int LinAlg_LDLFactor(int n, Rows a, double* work, int* definite) {
    const bool complete = factor_in_strips(n, a, work);
    if (definite) *definite = complete ? common_sign(n, a) : 0;
    return complete ? STATUS_OK : STATUS_INDEFINITE;
}

namespace {

/// Asks for the memory PREFETCH_DISTANCE past the first `entries` of a row of a factor: stored
/// factors come from main memory, and the processor alone does not look far enough ahead.
template <class Entry>
inline void prefetch_ahead(const Entry* row, int entries) {
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(row) + PREFETCH_DISTANCE;
    for (size_t byte = 0; byte < entries * sizeof(Entry); byte += CACHE_LINE) {
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + byte));
    }
}

/// The sums are of doubles whatever the factor holds.
template <class Entry>
inline void forward_substitute(int n, const Entry* const* factor, double* b) {
    for (int i = 1; i < n; ++i) {
        const Entry* row = factor[i];
        prefetch_ahead(row, i);
        double sum = 0;
#pragma omp simd reduction(+ : sum)
        for (int j = 0; j < i; ++j) sum += static_cast<double>(row[j]) * b[j];
        b[i] -= sum;
    }
}

template <class Entry>
inline void solve_tail(int n, int k, const Entry* const* factor, double* b) {
    const int first = n - k;
    for (int i = first; i < n; ++i) b[i] /= static_cast<double>(factor[i][i]);
    for (int i = n - 1; i > first; --i) {
        const double scale = b[i];
        const Entry* row = factor[i] + first;
        double* const tail = b + first;
#pragma omp simd
        for (int j = 0; j < i - first; ++j) tail[j] -= scale * static_cast<double>(row[j]);
    }
}

}  // namespace

HOT_LOOP void ldl_forward_substitute(int n, ConstRows factor, double* b) {
    forward_substitute(n, factor, b);
}

namespace {

/// Right-hand sides go in registers of four, one or two of them at a time.
constexpr size_t SIDE_VECTOR = 4;
/// Independent sums over every CHAINS-th entry of a row, so that the additions overlap.
constexpr int CHAINS = 4;

size_t padded_sides(size_t count) { return (count + SIDE_VECTOR - 1) / SIDE_VECTOR * SIDE_VECTOR; }

/// Subtracts from entry i of `Vectors` registers of sides, held from `sides` on with `stride`
/// between entries, the sum of row[j] times their entry j.
template <int Vectors>
inline void substitute_sides(const double* row, int i, double* sides, size_t stride) {
    Vector4 sums[CHAINS][Vectors] = {};
    const auto add = [&](int chain, int j) {
        for (int v = 0; v < Vectors; ++v) {
            Vector4 side;
            __builtin_memcpy(&side, sides + j * stride + v * SIDE_VECTOR, sizeof side);
            sums[chain][v] += row[j] * side;
        }
    };
    int j = 0;
    for (; j + CHAINS <= i; j += CHAINS) {
        for (int chain = 0; chain < CHAINS; ++chain) add(chain, j + chain);
    }
    for (; j < i; ++j) add(0, j);
    for (int v = 0; v < Vectors; ++v) {
        for (int chain = 1; chain < CHAINS; ++chain) sums[0][v] += sums[chain][v];
        for (size_t r = 0; r < SIDE_VECTOR; ++r)
            sides[i * stride + v * SIDE_VECTOR + r] -= sums[0][v][r];
    }
}

}  // namespace

size_t ldl_many_work_size(int n, size_t count) {
    return static_cast<size_t>(std::max(n, 0)) * padded_sides(count);
}

// The right-hand sides are held transposed, so that each entry of a row of L, read once, feeds
// registers of sides: the sides stay in the first cache while the factor streams past.
HOT_LOOP void ldl_forward_substitute(int n, ConstRows factor, std::span<double* const> bs,
                                     double* work) {
    const size_t count = bs.size();
    const size_t stride = padded_sides(count);
    for (int j = 0; j < n; ++j) {
        for (size_t r = 0; r < stride; ++r) work[j * stride + r] = r < count ? bs[r][j] : 0;
    }
    for (int i = 1; i < n; ++i) {
        const double* row = factor[i];
        prefetch_ahead(row, i);
        size_t first = 0;
        for (; first + 2 * SIDE_VECTOR <= stride; first += 2 * SIDE_VECTOR) {
            substitute_sides<2>(row, i, work + first, stride);
        }
        if (first < stride) substitute_sides<1>(row, i, work + first, stride);
    }
    for (int j = 0; j < n; ++j) {
        for (size_t r = 0; r < count; ++r) bs[r][j] = work[j * stride + r];
    }
}

void ldl_forward_substitute_from(int first, int n, ConstRows factor, double* b) {
    if (first <= 1) return ldl_forward_substitute(n, factor, b);
    for (int i = first; i < n; ++i) b[i] -= Vec_Dot(factor[i], b, i);
}

HOT_LOOP void LinAlg_LDLSolveTail(int n, int k, ConstRows factor, double* b) {
    forward_substitute(n, factor, b);
    solve_tail(n, k, factor, b);
}

HOT_LOOP void LinAlg_LDLSolveTail(int n, int k, CompactRows factor, double* b) {
    forward_substitute(n, factor, b);
    solve_tail(n, k, factor, b);
}

}  // namespace korvane
