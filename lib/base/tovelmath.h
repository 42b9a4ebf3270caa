/// The geometry of lib/geometry/ as functions on the library's records and on plain float arrays.
/// Angles are in degrees. A plane is the coefficients (a, b, c, d) of a x + b y + c z + d = 0.
/// Any output may be the same object as an input.
#pragma once

#include "lib/base/toveltypes.h"

/// The unit vector along `in`; the zero vector stays zero.
void tovel_vector_normalise(const TovelVector* in, TovelVector* out);
void tovel_vectorf_normalise(const float in[3], float out[3]);

void tovel_vector_cross(const TovelVector* a, const TovelVector* b, TovelVector* out);
void tovel_vectorf_cross(const float a[3], const float b[3], float out[3]);

/// The box around `n` points. Any output may be null. With no points the check fails and all the
/// outputs are zero.
void tovel_vector_bounds(const TovelVector* points, int n, TovelVector* min, TovelVector* max,
                         TovelVector* centre, TovelVector* size);
void tovel_vectorf_bounds(const float points[][3], int n, float min[3], float max[3],
                          float centre[3], float size[3]);

/// The unit vector along (p1 - p0) x (p2 - p0); zero for a triangle without area.
void tovel_vectorf_triangle_normal(const float p0[3], const float p1[3], const float p2[3],
                                   float out[3]);

void tovel_matrix_set_identity(TovelMatrix* m);
void tovel_matrix_set_translation(const TovelVector* t, TovelMatrix* m);

/// Right-handed rotations about an axis through the origin; `axis` must have unit length.
void tovel_matrix_set_rotation_x(double degrees, TovelMatrix* m);
void tovel_matrix_set_rotation_y(double degrees, TovelMatrix* m);
void tovel_matrix_set_rotation_z(double degrees, TovelMatrix* m);
void tovel_matrix_set_rotation_axis(const TovelVector* axis, double degrees, TovelMatrix* m);

/// Follows `m` by a rotation: m = R m.
void tovel_matrix_rotate_x(double degrees, TovelMatrix* m);
void tovel_matrix_rotate_y(double degrees, TovelMatrix* m);
void tovel_matrix_rotate_z(double degrees, TovelMatrix* m);

/// out = a b, which applies `b` first.
void tovel_matrix_multiply(const TovelMatrix* a, const TovelMatrix* b, TovelMatrix* out);
void tovel_matrix_transpose(const TovelMatrix* m, TovelMatrix* out);

/// The first three components of m (in, 1).
void tovel_matrix_transform_point(const TovelMatrix* m, const TovelVector* in, TovelVector* out);

/// The plane through `point` with the given normal, which is not normalised.
void tovel_plane_equation_set(const TovelVector* point, const TovelVector* normal, double plane[4]);

/// a x + b y + c z + d: the signed distance, if the normal has unit length.
double tovel_plane_equation_distance(const TovelVector* point, const double plane[4]);
float tovel_plane_equation_distancef(const float point[3], const float plane[4]);

/// Stands for the parameter and the coordinates at which a line meets a plane parallel to it.
inline constexpr double TOVEL_NO_INTERSECTION = 1e100;

/// The t that puts point + t direction on the plane, or TOVEL_NO_INTERSECTION.
double tovel_plane_equation_line_parameter(const TovelVector* point, const TovelVector* direction,
                                           const double plane[4]);

/// Where the line meets the plane, or TOVEL_NO_INTERSECTION three times. Returns `out`.
TovelVector* tovel_plane_equation_line_intersect(const TovelVector* point,
                                                 const TovelVector* direction,
                                                 const double plane[4], TovelVector* out);
