/*
 * Does the dense arithmetic that the geometry and solver code builds on, over plain arrays and
 * tables of row pointers. The two vectorised kernels, the dot product and the scaled addition,
 * carry the matrix product, the orthonormalisation and the projection. Other routines measure
 * sizes and boxes, or rescale points so that squared distances stay in range. Sizes are the
 * caller's duty: arrays are not checked for length, and several routines read the first element
 * unconditionally.
 */
#include "toolkit/core/vectors.h"

#include <algorithm>
#include <limits>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

// Needs n >= 1. `std::max` returns its first argument when a comparison with NaN fails, so a NaN
// at element 0 stays to the end while a later one is dropped.
template <class Element>
double largest_magnitude(ptrdiff_t n, Element element) {
    double largest = std::abs(element(0));
    for (ptrdiff_t i = 1; i < n; ++i) largest = std::max(largest, std::abs(element(i)));
    return largest;
}

// Both corners start at point 0, so no artificial limits are needed. The points (1, 5) and (3, 2)
// give the box 1, 2, 3, 5.
template <class PointAt>
void bounding_box(int n, int dim, PointAt point_at, double* box) {
    std::copy_n(point_at(0), dim, box);
    std::copy_n(point_at(0), dim, box + dim);
    for (ptrdiff_t i = 1; i < n; ++i) {
        const double* point = point_at(i);
        for (int axis = 0; axis < dim; ++axis) {
            box[axis] = std::min(box[axis], point[axis]);
            box[dim + axis] = std::max(box[dim + axis], point[axis]);
        }
    }
}

struct Longest {
    int index;
    double length_sq;
};

// Needs first < end; among equal lengths the lowest index wins.
Longest longest_vector(ConstRows vectors, int first, int end, int length) {
    Longest longest = {first, Vec_Dot(vectors[first], vectors[first], length)};
    for (int i = first + 1; i < end; ++i) {
        const double length_sq = Vec_Dot(vectors[i], vectors[i], length);
        if (length_sq > longest.length_sq) longest = {i, length_sq};
    }
    return longest;
}

}  // namespace

// The rows point into `points` itself: they are valid only as long as it is, and a write through
// them changes the caller's data.
int Mat_RowPointers(double*** rows, const double* points, int n, int dim) {
    *rows = Mem_Alloc<double*>(n);
    if (!*rows) return STATUS_NO_MEMORY;
    for (ptrdiff_t i = 0; i < n; ++i) (*rows)[i] = const_cast<double*>(points + i * dim);
    return STATUS_OK;
}

HOT_LOOP double Vec_Dot(const double* a, const double* b, int n) {
    // Several vector accumulators, so that no addition waits for the one before.
    constexpr int LANES = 16;
    double lanes[LANES] = {};
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
#pragma omp simd
        for (int lane = 0; lane < LANES; ++lane) lanes[lane] += a[i + lane] * b[i + lane];
    }
    // Folds the upper half of the lanes onto the lower, 16 to 8 to 4 to 2 to 1, until lane 0 holds
    // the total.
    for (int width = LANES / 2; width > 0; width /= 2) {
        for (int lane = 0; lane < width; ++lane) lanes[lane] += lanes[lane + width];
    }
    double sum = lanes[0];
    // The elements that fill no whole block: for n = 35, two blocks take 32 and this loop takes 3.
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

HOT_LOOP void Vec_AddScaled(double* y, double scale, const double* x, int n) {
#pragma omp simd
    for (int i = 0; i < n; ++i) y[i] += scale * x[i];
}

double Vec_SumAbs(const double* x, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += std::abs(x[i]);
    return sum;
}

// Squares the values as they are, so very large or very small ones can overflow or underflow.
double Vec_Norm2(const double* x, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i] * x[i];
    return std::sqrt(sum);
}

bool Vec_AllFinite(const double* x, size_t n) {
    return std::all_of(x, x + n, [](double value) { return std::isfinite(value); });
}

int Points_ScaleExponent(int n, int dim, const double* points) {
    // An even sample gives the median near enough, since only its power of two counts.
    constexpr int SAMPLE = 1024;
    // The division rounds down, so the sample can exceed 1024: n = 2047 gives stride 1 and up to
    // 2047 sizes. The reservation is only a start.
    const ptrdiff_t stride = std::max(1, n / SAMPLE);
    std::vector<double> sizes;
    sizes.reserve(SAMPLE + 1);
    for (ptrdiff_t i = 0; i < n; i += stride) {
        const double size = Vec_MaxAbs(points + i * dim, dim);
        // Zeros and non-finite sizes have no usable exponent and would distort the median.
        if (size > 0 && std::isfinite(size)) sizes.push_back(size);
    }
    if (sizes.empty()) return 0;
    const auto middle = sizes.begin() + std::ssize(sizes) / 2;
    std::nth_element(sizes.begin(), middle, sizes.end());
    const int exponent = std::ilogb(*middle);
    // A median of 1000 has exponent 9 and gives 0; one of 2^120 gives 120, which `Points_Scaled`
    // turns into 1.
    return std::abs(exponent) <= ORDINARY_EXPONENT ? 0 : exponent;
}

std::vector<double> Points_Scaled(int n, int dim, const double* points, int exponent) {
    std::vector<double> scaled(points, points + ptrdiff_t{n} * dim);
    for (double& coordinate : scaled) coordinate = std::ldexp(coordinate, -exponent);
    return scaled;
}

// `n` must be from 1 to `MAX_DIM`, the size of the buffer.
double Vec_SafeDistance(const double* a, const double* b, int n) {
    // Halves, so that the differences of numbers near the largest do not overflow.
    double halves[MAX_DIM] = {};
    for (int i = 0; i < n; ++i) halves[i] = a[i] / 2 - b[i] / 2;
    const double largest = Vec_MaxAbs(halves, n);
    // Equal points would divide by zero below, and an infinite or NaN difference is passed on as
    // it is.
    if (!(largest > 0) || !std::isfinite(largest)) return 2 * largest;
    double sum = 0;
    // Ratios are at most 1 in size, so the sum lies between 1 and n. Differences of 3 and 4 give
    // halves 1.5 and 2, a sum of 1.5625, and 2 * 2 * 1.25 = 5.
    for (int i = 0; i < n; ++i) sum += (halves[i] / largest) * (halves[i] / largest);
    return 2 * largest * std::sqrt(sum);
}

double Vec_MaxAbs(const double* x, ptrdiff_t n) {
    return largest_magnitude(n, [=](ptrdiff_t i) { return x[i]; });
}

double Mat_MaxAbs(ConstRows a, int rows, int cols) {
    return Vec_MaxAbs(a[0], ptrdiff_t{rows} * cols);
}

double Mat_MaxAbsDiff(ConstRows a, ConstRows b, int rows, int cols) {
    return largest_magnitude(ptrdiff_t{rows} * cols,
                             [=](ptrdiff_t i) { return a[0][i] - b[0][i]; });
}

void Points_BoundingBox(int n, int dim, ConstRows points, double* box) {
    bounding_box(
        n, dim, [=](ptrdiff_t i) { return points[i]; }, box);
}

void Points_BoundingBox(int n, int dim, const double* points, double* box) {
    bounding_box(
        n, dim, [=](ptrdiff_t i) { return points + i * dim; }, box);
}

// `c` must not share storage with `a` or `b`, since each of its rows is cleared before they are
// read. The inner step runs along rows, which keeps memory access contiguous.
void Mat_Multiply(Rows c, ConstRows a, ConstRows b, int n, int m, int p) {
    for (int i = 0; i < n; ++i) {
        std::fill_n(c[i], p, 0.0);
        for (int k = 0; k < m; ++k) Vec_AddScaled(c[i], a[i][k], b[k], p);
    }
}

int Mat_PivotedGramSchmidt(int k, int length, Rows vectors, int* rank) {
    if (k > length) return STATUS_BAD_ARGUMENT;
    double tolerance = 0;
    int done = 0;
    for (; done < k; ++done) {
        const Longest pivot = longest_vector(vectors, done, k, length);
        // The tolerance is still 0 in the first pass, so only a zero or NaN length stops there,
        // with rank 0.
        if (!(pivot.length_sq > tolerance)) break;
        // Lengths are squared here, so a remainder shorter than about 1.5e-8 of the longest
        // original vector counts as dependent.
        if (done == 0) tolerance = pivot.length_sq * std::numeric_limits<double>::epsilon();

        double* const unit = vectors[done];
        // Swaps the contents and not the pointers, so the results fill the first rows in order.
        if (pivot.index != done) std::swap_ranges(unit, unit + length, vectors[pivot.index]);
        const double scale = 1 / std::sqrt(pivot.length_sq);
        for (int i = 0; i < length; ++i) unit[i] *= scale;
        // Clearing the new direction from all later vectors at once makes the next search compare
        // what is left of them.
        for (int later = done + 1; later < k; ++later) {
            Vec_AddScaled(vectors[later], -Vec_Dot(unit, vectors[later], length), unit, length);
        }
    }
    if (rank) *rank = done;
    return done >= k ? STATUS_OK : STATUS_DEPENDENT;
}

int Vec_ProjectOut(int k, int length, ConstRows vectors, double* x) {
    return catch_no_memory([&] {
        TrackedVector<double> components(std::max(k, 0));
        // All components are taken before `x` changes. The allocation comes first, so its failure
        // leaves `x` untouched.
        for (int i = 0; i < k; ++i) components[i] = Vec_Dot(vectors[i], x, length);
        for (int i = 0; i < k; ++i) Vec_AddScaled(x, -components[i], vectors[i], length);
        return STATUS_OK;
    });
}

int Vec_Permute(int n, double* x, const int* map) {
    return catch_no_memory([&] {
        const TrackedVector<double> values(x, x + n);
        // Clearing must come after the copy and before the moves. With n = 2 and map {3, 0}, (5,
        // 7, 1, 1) becomes (7, 0, 1, 5).
        std::fill_n(x, n, 0.0);
        for (int i = 0; i < n; ++i) x[map[i]] = values[i];
        return STATUS_OK;
    });
}

void Array_AddScalar(int axes, const int* counts, double* base, const ptrdiff_t* strides,
                     double value) {
    if (axes == 0) {
        *base += value;
    } else if (axes == 1) {
        for (int i = 0; i < counts[0]; ++i) base[i * strides[0]] += value;
    } else {
        // Peels off the last axis and recurses on the others. Counts {2, 3} with strides {1, 4}
        // reach elements 0, 1, 4, 5, 8 and 9; a zero count changes nothing.
        const int last = axes - 1;
        for (int i = 0; i < counts[last]; ++i) {
            Array_AddScalar(last, counts, base + i * strides[last], strides, value);
        }
    }
}

}  // namespace korvane
