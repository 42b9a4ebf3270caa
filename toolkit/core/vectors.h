#pragma once

// Dense vectors and row-pointer matrices. Functions that return an int return an inner `Status`.

#include <cmath>
#include <cstddef>
#include <vector>

namespace korvane {

/// The most coordinates that a point has anywhere in the toolkit.
inline constexpr int MAX_DIM = 4;

/// One pointer per point, or per row of a matrix.
using ConstRows = const double* const*;
using Rows = double* const*;
/// Rows of floats, which some stored factors are rounded to.
using CompactRows = const float* const*;

/// Makes `n` row pointers over packed points of `dim` coordinates; free them with `Mem_Free`.
int Mat_RowPointers(double*** rows, const double* points, int n, int dim);
inline int Mat_RowPointers2(double*** rows, const double* points, int n) {
    return Mat_RowPointers(rows, points, n, 2);
}
inline int Mat_RowPointers3(double*** rows, const double* points, int n) {
    return Mat_RowPointers(rows, points, n, 3);
}

inline double Vec_DistanceSq(const double* a, const double* b, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}
inline double Vec_Distance(const double* a, const double* b, int n) {
    return std::sqrt(Vec_DistanceSq(a, b, n));
}

/// Vectorised, for long vectors: the last bits depend on the processor.
double Vec_Dot(const double* a, const double* b, int n);
/// y += scale * x; vectorised.
void Vec_AddScaled(double* y, double scale, const double* x, int n);

double Vec_SumAbs(const double* x, int n);
double Vec_Norm2(const double* x, int n);
bool Vec_AllFinite(const double* x, size_t n);

// These three always read the first element, and a NaN after it never wins. The matrices are one
// block that starts at the first row.
double Vec_MaxAbs(const double* x, ptrdiff_t n);
double Mat_MaxAbs(ConstRows a, int rows, int cols);
double Mat_MaxAbsDiff(ConstRows a, ConstRows b, int rows, int cols);

/// Writes the `dim` minima, then the `dim` maxima, of at least one point.
void Points_BoundingBox(int n, int dim, ConstRows points, double* box);
/// The same for packed points.
void Points_BoundingBox(int n, int dim, const double* points, double* box);

/// Points of ordinary size are taken as they are; others are scaled by 2^-exponent, exactly, so
/// that their squared distances neither overflow nor underflow. This is the exponent: 0 where the
/// median of the points' largest coordinates (of an even sample of them) lies within
/// 2^±`ORDINARY_EXPONENT`, else that of the median. Strays far from the rest do not move the
/// median; their own squares may overflow.
inline constexpr int ORDINARY_EXPONENT = 100;
int Points_ScaleExponent(int n, int dim, const double* points);

/// The points times 2^-exponent, packed.
std::vector<double> Points_Scaled(int n, int dim, const double* points, int exponent);

/// The distance between two points, without overflow or underflow in its squares.
double Vec_SafeDistance(const double* a, const double* b, int n);

/// c = a b, for a of n x m and b of m x p.
void Mat_Multiply(Rows c, ConstRows a, ConstRows b, int n, int m, int p);

/// Orthonormalises `k` vectors in place, longest first; their contents change places. Returns
/// `STATUS_DEPENDENT` when only the first `*rank` (which may be null) are independent, and
/// `STATUS_BAD_ARGUMENT` when `k` exceeds `length`.
int Mat_PivotedGramSchmidt(int k, int length, Rows vectors, int* rank);

/// Removes from `x` its components along `k` orthonormal vectors.
int Vec_ProjectOut(int k, int length, ConstRows vectors, double* x);

/// Moves x[i] to x[map[i]] for i < n. The map is one-to-one and may reach beyond n into a longer
/// array; places below n that nothing moves to become 0.
int Vec_Permute(int n, double* x, const int* map);

/// Adds `value` to every element of an array with the given counts and element strides per axis.
void Array_AddScalar(int axes, const int* counts, double* base, const ptrdiff_t* strides,
                     double value);

}  // namespace korvane
