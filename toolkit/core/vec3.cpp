/*
 * Holds the three-vector and affine operations that are too long or too rarely needed to be
 * inline. The affine ones build or change a 4 x 4 matrix in column order, ready for
 * `Affine_Apply`.
 */
#include "toolkit/core/vec3.h"

#include <algorithm>

#include "toolkit/core/vectors.h"

namespace korvane {

bool Vec3_NormalizeScaled(const double* in, double* out) {
    const double largest = std::max({std::abs(in[0]), std::abs(in[1]), std::abs(in[2])});
    // A zero or infinite component as the largest leaves nothing to divide by.
    if (!(largest > 0 && largest <= DBL_MAX)) {
        Vec3_Copy(in, out);
        return false;
    }
    // With the largest component at 1, the squares cannot overflow: (3e200, 4e200, 0) becomes
    // (0.75, 1, 0) of length 1.25, and so (0.6, 0.8, 0).
    double scaled[3];
    for (int i = 0; i < 3; ++i) scaled[i] = in[i] / largest;
    const double length = std::sqrt(Vec3_Dot(scaled, scaled));
    for (int i = 0; i < 3; ++i) out[i] = scaled[i] / length;
    return true;
}

void Vec3_Centroid(const double* points, int n, double* out) {
    double sum[3] = {};
    for (ptrdiff_t i = 0; i < n; ++i) Vec3_Add(sum, points + 3 * i, sum);
    for (int axis = 0; axis < 3; ++axis) out[axis] = sum[axis] / std::max(n, 1);
}

void Vec3_NearestOther(const double* p, const double* points, int n, int skip, int* nearest) {
    double best = 1e200;
    for (int i = 0; i < n; ++i) {
        const double distance_sq = Vec_DistanceSq(p, points + ptrdiff_t{3} * i, 3);
        if (distance_sq < best && i != skip) {
            best = distance_sq;
            *nearest = i;
        }
    }
}

void Affine_Identity(double* matrix) {
    constexpr double UNIT[3] = {1, 1, 1};
    Affine_Scaling(UNIT, matrix);
}

void Affine_Scaling(const double* scale, double* matrix) {
    const double diagonal[4] = {scale[0], scale[1], scale[2], 1};
    std::fill_n(matrix, 16, 0.0);
    for (int i = 0; i < 4; ++i) matrix[4 * i + i] = diagonal[i];
}

void Affine_Translate(const double* shift, double* matrix) {
    // The shift is added in output coordinates, after the linear part, and is not itself rotated
    // or scaled.
    Vec3_Add(matrix + 12, shift, matrix + 12);
}

void Affine_Multiply(const double* a, const double* b, double* out) {
    // The product is built apart because `out` may be `a` or `b`.
    double product[16] = {};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4; ++k) {
                product[4 * column + row] += a[4 * k + row] * b[4 * column + k];
            }
        }
    }
    std::copy_n(product, 16, out);
}

}  // namespace korvane
