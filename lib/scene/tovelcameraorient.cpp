/*
 * Converts a camera orientation between angles and a rotation matrix. An orientation starts in one
 * form; the other is computed at the first request and stored in the record with its flag set.
 * Both directions build on untwisted_matrix, so they agree on the order of the rotations and on
 * the up axis.
 */
#include "lib/scene/tovelcameraorient.h"

#include <algorithm>
#include <cmath>

TOVEL_DEFINE_BOXED(TovelCameraOrient, tovel_camera_orient)

namespace tovel {
namespace {

double normalised_angle(double degrees) {
    const double angle = std::fmod(degrees, 360);
    // 270 becomes -90, and -180 becomes 180, the end of the range that is kept.
    return angle > 180 ? angle - 360 : angle <= -180 ? angle + 360 : angle;
}

double atan2_degrees(double y, double x) { return std::atan2(y, x) * DEGREES_PER_RADIAN; }

/// Rounding can take a component of a unit vector just past 1.
double asin_degrees(double sine) {
    return std::asin(std::clamp(sine, -1.0, 1.0)) * DEGREES_PER_RADIAN;
}

Matrix4 untwisted_matrix(double azimuth, double elevation, TovelUp up) {
    if (up == TOVEL_UP_Z) return Matrix4::rotation_x(elevation - 90) * Matrix4::rotation_z(azimuth);
    return Matrix4::rotation_x(elevation) * Matrix4::rotation_y(azimuth);
}

}  // namespace

TovelCameraOrient orient_from_angles(double azimuth, double elevation, double twist) {
    return {.matrix_set = FALSE,
            .azel_set = TRUE,
            .matrix = Matrix4::identity(),
            .azimuth = normalised_angle(azimuth),
            .elevation = normalised_angle(elevation),
            .twist = normalised_angle(twist)};
}

TovelCameraOrient orient_from_matrix(const TovelMatrix& matrix) {
    TovelCameraOrient orient{};
    orient.matrix_set = TRUE;
    orient.matrix = matrix;
    return orient;
}

const TovelCameraOrient& with_matrix(TovelCameraOrient& orient, TovelUp up) {
    // A matrix that is already stored is returned as it is, whatever up axis this call names.
    if (orient.matrix_set || !TOVEL_CHECK_AS(orient.azel_set, "orient->azel_set")) return orient;
    orient.matrix =
        Matrix4::rotation_z(orient.twist) * untwisted_matrix(orient.azimuth, orient.elevation, up);
    orient.matrix_set = TRUE;
    return orient;
}

const TovelCameraOrient& with_angles(TovelCameraOrient& orient, TovelUp up) {
    if (orient.azel_set) return orient;
    // The matrix's rows are the view's right, up and backward directions in the world.
    const Vector3d to_eye = orient.matrix.row(2);
    if (up == TOVEL_UP_Z) {
        orient.azimuth = -90 - atan2_degrees(to_eye.y, to_eye.x);
        orient.elevation = asin_degrees(to_eye.z);
    } else {
        // An eye direction of (1, 0, 0) gives azimuth -90 and elevation 0.
        orient.azimuth = -atan2_degrees(to_eye.x, to_eye.z);
        orient.elevation = asin_degrees(to_eye.y);
    }
    const Matrix4 untwisted = untwisted_matrix(orient.azimuth, orient.elevation, up);
    const Vector3d view_up = orient.matrix.row(1);
    // A twist of t makes the view's up row sin t times the untwisted right row plus cos t times
    // the untwisted up row, so the two dot products are the sine and cosine of t.
    orient.twist = atan2_degrees(dot(view_up, untwisted.row(0)), dot(view_up, untwisted.row(1)));
    orient.azel_set = TRUE;
    return orient;
}

}  // namespace tovel
