#pragma once

// Three-vectors and affine maps on plain arrays. Any output may also be an input.

#include <cfloat>
#include <cmath>

namespace korvane {

inline void Vec2_Copy(const double* in, double* out) {
    for (int i = 0; i < 2; ++i) out[i] = in[i];
}

inline void Vec3_Copy(const double* in, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
}

inline void Vec3_Add(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

inline void Vec3_Sub(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

inline void Vec3_Scale(const double* in, double scale, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = scale * in[i];
}

/// out = a + scale * b
inline void Vec3_AddScaled(const double* a, double scale, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + scale * b[i];
}

inline double Vec3_Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void Vec3_Cross(const double* a, const double* b, double* out) {
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
    Vec3_Copy(cross, out);
}

/// `Vec3_Normalize` for a vector whose squared length is beyond the normal range: it is scaled
/// by its largest component first.
bool Vec3_NormalizeScaled(const double* in, double* out);

/// Fails, with `out` a copy of `in`, when the vector is zero or not finite. Its length does not
/// matter otherwise: a vector of any size has a direction.
inline bool Vec3_Normalize(const double* in, double* out) {
    const double length_sq = Vec3_Dot(in, in);
    if (!(length_sq >= DBL_MIN && length_sq <= DBL_MAX)) return Vec3_NormalizeScaled(in, out);
    const double length = std::sqrt(length_sq);
    for (int i = 0; i < 3; ++i) out[i] = in[i] / length;
    return true;
}

/// The mean of `n` packed points; 0 for none.
void Vec3_Centroid(const double* points, int n, double* out);

/// The first of the packed points nearest to `p`, other than `skip`, by brute force. `*nearest` is
/// not written when there is none.
void Vec3_NearestOther(const double* p, const double* points, int n, int skip, int* nearest);

// An affine map is 16 numbers in column order (element 4 * column + row), with the translation in
// elements 12 to 14.

void Affine_Identity(double* matrix);
/// Sets the matrix to a scaling by three factors.
void Affine_Scaling(const double* scale, double* matrix);
/// Adds `shift` to the translation.
void Affine_Translate(const double* shift, double* matrix);
/// out = a b, which applies b first.
void Affine_Multiply(const double* a, const double* b, double* out);

inline void Affine_Apply(const double* matrix, const double* p, double* out) {
    double moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = matrix[i] * p[0] + matrix[4 + i] * p[1] + matrix[8 + i] * p[2] + matrix[12 + i];
    }
    Vec3_Copy(moved, out);
}

}  // namespace korvane
