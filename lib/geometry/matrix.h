// 4 x 4 transformations in OpenGL's column order. Angles are in degrees, and rotations are
// right-handed: anticlockwise when seen from the positive end of their axis.
#pragma once

#include "lib/geometry/vector.h"

namespace tovel {

/// The viewer's angle conversions take pi to ten decimals; stored orientations depend on it.
inline constexpr double RADIANS_PER_DEGREE = 0.017453292519444445;
inline constexpr double DEGREES_PER_RADIAN = 57.29577951471995;

struct Matrix4 {
    /// Element 4 * column + row; the translation is in elements 12 to 14.
    double m[16];

    constexpr double& operator()(int row, int column) { return m[4 * column + row]; }
    constexpr double operator()(int row, int column) const { return m[4 * column + row]; }

    friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;

    static constexpr Matrix4 identity() { return scaling({1, 1, 1}); }

    static constexpr Matrix4 scaling(const Vector3d& factors) {
        return {{factors.x, 0, 0, 0, 0, factors.y, 0, 0, 0, 0, factors.z, 0, 0, 0, 0, 1}};
    }

    static constexpr Matrix4 translation(const Vector3d& offset) {
        return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset.x, offset.y, offset.z, 1}};
    }

    /// A rotation about coordinate axis 0, 1 or 2.
    static Matrix4 rotation_about(int axis, double degrees);
    static Matrix4 rotation_x(double degrees) { return rotation_about(0, degrees); }
    static Matrix4 rotation_y(double degrees) { return rotation_about(1, degrees); }
    static Matrix4 rotation_z(double degrees) { return rotation_about(2, degrees); }

    /// A rotation about a line through the origin; `axis` must have unit length.
    static Matrix4 rotation(const Vector3d& axis, double degrees);

    /// The first three elements of a row. For a rotation from the world into some frame, row i is
    /// that frame's axis i in world coordinates.
    constexpr Vector3d row(int index) const { return {m[index], m[4 + index], m[8 + index]}; }
};

/// The transformation that applies `b` first and then `a`.
Matrix4 operator*(const Matrix4& a, const Matrix4& b);

Matrix4 transposed(const Matrix4& matrix);

/// The first three components of matrix * (point, 1); there is no perspective division.
constexpr Vector3d transform_point(const Matrix4& matrix, const Vector3d& point) {
    return {dot(matrix.row(0), point) + matrix(0, 3), dot(matrix.row(1), point) + matrix(1, 3),
            dot(matrix.row(2), point) + matrix(2, 3)};
}

/// What an eye at the origin sees along -z, with the limits that glFrustum() and glOrtho() take.
struct ViewVolume {
    bool is_perspective;
    double left, right, bottom, top, near, far;
};

/// The transformation from `volume` to clip coordinates.
Matrix4 projection_matrix(const ViewVolume& volume);

}  // namespace tovel
