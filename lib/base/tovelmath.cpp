/*
 * Plain functions over the vector, matrix and plane types, for callers that pass pointers. Each
 * one loads its arguments where needed, lets the value types do the arithmetic and writes the
 * result through the output pointer. The double versions work on TovelVector, while those with an
 * "f" in the name take bare float arrays and convert them with load_vector() and store_vector().
 * Bounds for both precisions come from one template, and line intersection builds on the line
 * parameter.
 */
#include "lib/base/tovelmath.h"

#include <cmath>

using tovel::load_vector;
using tovel::store_vector;

namespace {

/// A line that approaches a plane more slowly than this is parallel to it.
constexpr double PARALLEL_RATE = 1e-100;

// These two overloads let find_bounds() read an element of either kind of point array.
TovelVector as_vector(const TovelVector& point) { return point; }
tovel::Vector3f as_vector(const float* point) { return load_vector(point); }

// The outputs are written only after all points have been read, and a null output is skipped. If
// `n` is not positive, the outputs that were asked for still get the values of the initial
// `box{}`.
template <class T, class Point>
void find_bounds(const Point* points, int n, T* min, T* max, T* centre, T* size) {
    tovel::Box3<T> box{};
    if (TOVEL_CHECK_AS(n > 0, "n > 0")) {
        // Starting from the first point keeps the origin out of the box: for x values 3 and 5 the
        // minimum is 3, not 0.
        box = {as_vector(points[0]), as_vector(points[0])};
        for (int i = 1; i < n; ++i) box.include(as_vector(points[i]));
    }
    if (min != nullptr) store_vector(box.min, min);
    if (max != nullptr) store_vector(box.max, max);
    if (centre != nullptr) store_vector(box.centre(), centre);
    if (size != nullptr) store_vector(box.size(), size);
}

// Passes null on as null, so that an output left out by the caller stays left out in
// find_bounds().
double* components(TovelVector* optional) { return optional ? optional->data() : nullptr; }

}  // namespace

void tovel_vector_normalise(const TovelVector* in, TovelVector* out) { *out = normalised(*in); }

void tovel_vectorf_normalise(const float in[3], float out[3]) {
    store_vector(normalised(load_vector(in)), out);
}

void tovel_vector_cross(const TovelVector* a, const TovelVector* b, TovelVector* out) {
    *out = cross(*a, *b);
}

void tovel_vectorf_cross(const float a[3], const float b[3], float out[3]) {
    store_vector(cross(load_vector(a), load_vector(b)), out);
}

void tovel_vector_bounds(const TovelVector* points, int n, TovelVector* min, TovelVector* max,
                         TovelVector* centre, TovelVector* size) {
    find_bounds(points, n, components(min), components(max), components(centre), components(size));
}

void tovel_vectorf_bounds(const float points[][3], int n, float min[3], float max[3],
                          float centre[3], float size[3]) {
    find_bounds(points, n, min, max, centre, size);
}

void tovel_vectorf_triangle_normal(const float p0[3], const float p1[3], const float p2[3],
                                   float out[3]) {
    store_vector(triangle_normal(load_vector(p0), load_vector(p1), load_vector(p2)), out);
}

void tovel_matrix_set_identity(TovelMatrix* m) { *m = TovelMatrix::identity(); }

void tovel_matrix_set_translation(const TovelVector* t, TovelMatrix* m) {
    *m = TovelMatrix::translation(*t);
}

void tovel_matrix_set_rotation_x(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_x(degrees);
}

void tovel_matrix_set_rotation_y(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_y(degrees);
}

void tovel_matrix_set_rotation_z(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_z(degrees);
}

void tovel_matrix_set_rotation_axis(const TovelVector* axis, double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation(*axis, degrees);
}

// The new rotation is the left factor, as `a` is in tovel_matrix_multiply(). Matrix products
// depend on order, so swapping the factors would give another result.
void tovel_matrix_rotate_x(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_x(degrees) * *m;
}

void tovel_matrix_rotate_y(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_y(degrees) * *m;
}

void tovel_matrix_rotate_z(double degrees, TovelMatrix* m) {
    *m = TovelMatrix::rotation_z(degrees) * *m;
}

void tovel_matrix_multiply(const TovelMatrix* a, const TovelMatrix* b, TovelMatrix* out) {
    *out = *a * *b;
}

void tovel_matrix_transpose(const TovelMatrix* m, TovelMatrix* out) { *out = transposed(*m); }

void tovel_matrix_transform_point(const TovelMatrix* m, const TovelVector* in, TovelVector* out) {
    *out = transform_point(*m, *in);
}

void tovel_plane_equation_set(const TovelVector* point, const TovelVector* normal,
                              double plane[4]) {
    const auto equation = tovel::Plane3d::through(*point, *normal);
    store_vector(equation.normal, plane);
    // The normal fills the first three elements and the offset the fourth, so `plane` needs room
    // for four.
    plane[3] = equation.offset;
}

double tovel_plane_equation_distance(const TovelVector* point, const double plane[4]) {
    return tovel::Plane3d::load(plane).distance(*point);
}

float tovel_plane_equation_distancef(const float point[3], const float plane[4]) {
    return tovel::Plane3f::load(plane).distance(load_vector(point));
}

// Gives the t at which point + t * direction meets the plane. It counts in lengths of `direction`,
// which need not be a unit vector, and is negative when the plane lies behind the point.
double tovel_plane_equation_line_parameter(const TovelVector* point, const TovelVector* direction,
                                           const double plane[4]) {
    const auto equation = tovel::Plane3d::load(plane);
    const double rate = dot(equation.normal, *direction);
    // Also keeps the division below from dividing by zero.
    if (std::abs(rate) < PARALLEL_RATE) return TOVEL_NO_INTERSECTION;
    // The distance changes by `rate` for each unit of t, so it reaches zero here: distance 6 and
    // rate -2 give t = 3.
    return -equation.distance(*point) / rate;
}

TovelVector* tovel_plane_equation_line_intersect(const TovelVector* point,
                                                 const TovelVector* direction,
                                                 const double plane[4], TovelVector* out) {
    // For a parallel line all three coordinates of `out` are set to TOVEL_NO_INTERSECTION, so
    // callers must test for that before using the point.
    const double t = tovel_plane_equation_line_parameter(point, direction, plane);
    *out = t == TOVEL_NO_INTERSECTION ? TovelVector{t, t, t} : *point + t * *direction;
    return out;
}
