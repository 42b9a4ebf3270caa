/*
 * Builds and combines matrices that act on column vectors, so the right-hand factor of a product
 * is applied first. Braced lists fill the storage in order, which makes each group of four values
 * a column, whereas the element operator takes the row first.
 */
#include "lib/geometry/matrix.h"

#include <cmath>

namespace tovel {

Matrix4 Matrix4::rotation_about(int axis, double degrees) {
    const double c = std::cos(degrees * RADIANS_PER_DEGREE);
    const double s = std::sin(degrees * RADIANS_PER_DEGREE);
    // The cyclic order x, y, z, x makes the turn right-handed. For axis 1, z turns towards x, so
    // 90 degrees takes +z to +x.
    const int from = (axis + 1) % 3;
    const int towards = (axis + 2) % 3;

    Matrix4 result = identity();
    result(from, from) = c;
    result(towards, from) = s;
    result(from, towards) = -s;
    result(towards, towards) = c;
    return result;
}

Matrix4 Matrix4::rotation(const Vector3d& axis, double degrees) {
    // R = c I + s [axis]x + (1 - c) axis axis^T
    const double c = std::cos(degrees * RADIANS_PER_DEGREE);
    const double s = std::sin(degrees * RADIANS_PER_DEGREE);
    const double t = 1 - c;
    const auto [x, y, z] = axis;
    // Each source line is a column, so the s terms have the opposite signs to the formula as
    // usually printed.
    return {{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0,  //
             t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0,  //
             t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0,  //
             0, 0, 0, 1}};
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 product{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4; ++k) product(row, column) += a(row, k) * b(k, column);
        }
    }
    return product;
}

Matrix4 transposed(const Matrix4& matrix) {
    Matrix4 result{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) result(i, j) = matrix(j, i);
    }
    return result;
}

Matrix4 projection_matrix(const ViewVolume& volume) {
    const auto [is_perspective, left, right, bottom, top, near, far] = volume;
    // Opposite limits must differ, because these sizes become divisors.
    const Vector3d size = {right - left, top - bottom, far - near};
    const Vector3d shift = {(right + left) / size.x, (top + bottom) / size.y,
                            (far + near) / size.z};
    // Scaling comes first, then the shift: with near 1 and far 3, z = -1 gives 1 - 2 = -1 and z =
    // -3 gives 3 - 2 = 1.
    if (!is_perspective) {
        return Matrix4::translation(-shift) *
               Matrix4::scaling({2 / size.x, 2 / size.y, -2 / size.z});
    }
    // The -1 puts -z into w. With near 1 and far 3, z = -3 gives 3 with w = 3, hence 1 after the
    // division.
    return {{2 * near / size.x, 0, 0, 0,      //
             0, 2 * near / size.y, 0, 0,      //
             shift.x, shift.y, -shift.z, -1,  //
             0, 0, -2 * far * near / size.z, 0}};
}

}  // namespace tovel
