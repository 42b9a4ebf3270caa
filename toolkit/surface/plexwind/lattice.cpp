/*
 * Lays a lattice of nodes over a box given in the coordinates of a frame, and converts between
 * node indices and world points. The node counts fix the steps and the origin; these, combined
 * with the frame and its inverse, give the two opposite maps that later index and point
 * conversions rely on. Nodes of odd parity sit half a step further along x, except on the two x
 * faces, which are kept flat.
 */
#include "toolkit/surface/plexwind/lattice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/core/vec3.h"
#include "toolkit/core/vectors.h"

namespace korvane::plexwind {
namespace {

/// A determinant this small beside the product of the column lengths is rounding error.
constexpr double SINGULAR_RATIO = 1e-14;

/// By how many steps the count of nodes exceeds the region, per axis. The x faces lose half a step.
constexpr Vec3 SURPLUS = {1.5, 1, 1 + 2 * SPARE_Z_PLANES};

// The longer x step puts eight neighbours at about 1.22 times `resolution` and the other six at
// 1.41 times, the proportions of a body-centred cubic lattice.
Vec3 natural_steps(double resolution) {
    return {resolution * std::numbers::sqrt2, resolution, resolution};
}

/// The map x -> scale * x + shift.
Affine scale_then_shift(const Vec3& scale, const Vec3& shift) {
    Affine map;
    Affine_Scaling(scale.data(), map.data());
    Affine_Translate(shift.data(), map.data());
    return map;
}

}  // namespace

// The cross products of the columns, divided by the determinant, are the rows of the inverse. The
// matrix is stored by columns, with the translation in elements 12 to 14; its bottom row is
// ignored.
std::optional<Affine> invert_affine(const double* matrix) {
    const auto column = [&](int c) { return matrix + 4 * (c % 3); };
    Vec3 rows[3];
    double column_product = 1;
    for (int r = 0; r < 3; ++r) {
        Vec3_Cross(column(r + 1), column(r + 2), rows[r].data());
        column_product *= Vec_Norm2(column(r), 3);
    }
    const double determinant = Vec3_Dot(rows[0].data(), column(0));
    // Comparing with the column lengths makes the test independent of scale. The negated form also
    // rejects NaN.
    if (!(std::abs(determinant) > SINGULAR_RATIO * column_product)) return std::nullopt;

    Affine inverse = IDENTITY;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) inverse[4 * c + r] = rows[r][c] / determinant;
        inverse[12 + r] = -Vec3_Dot(rows[r].data(), matrix + 12) / determinant;
    }
    if (!Vec_AllFinite(inverse.data(), inverse.size())) return std::nullopt;
    return inverse;
}

// All eight corners are transformed before `min` and `max` are overwritten, because a rotation can
// make any of them the extreme one. Bit n of `corner` selects the maximum along axis n.
void transform_bbox(double* min, double* max, const double* matrix) {
    double corners[8][3];
    for (int corner = 0; corner < 8; ++corner) {
        for (int axis = 0; axis < 3; ++axis) {
            corners[corner][axis] = has(corner, axis) ? max[axis] : min[axis];
        }
        Affine_Apply(matrix, corners[corner], corners[corner]);
    }
    Vec3_Copy(corners[0], min);
    Vec3_Copy(corners[0], max);
    for (const double* corner : corners) {
        for (int axis = 0; axis < 3; ++axis) {
            min[axis] = std::min(min[axis], corner[axis]);
            max[axis] = std::max(max[axis], corner[axis]);
        }
    }
}

Vec3 lattice_size(const double* min, const double* max, double resolution) {
    const Vec3 steps = natural_steps(resolution);
    Vec3 size;
    for (int axis = 0; axis < 3; ++axis) {
        const double whole_surplus = std::floor(SURPLUS[axis]);
        const double extent = (max[axis] - min[axis]) / steps[axis];
        // The smallest count whose steps cover the extent. Along x, an extent of 3.2 gives
        // trunc(3.7) + 1 = 4 nodes, which span only 2.5 steps, so a fifth is added and they span
        // 3.5. An extent of exactly 2.5 stays at 4.
        size[axis] = std::trunc(extent + (SURPLUS[axis] - whole_surplus)) + whole_surplus;
        if (extent != size[axis] - SURPLUS[axis]) ++size[axis];
    }
    return size;
}

std::optional<Lattice> make_lattice(const double* min, const double* max, double resolution,
                                    int fit_axes, const Affine& frame) {
    const std::optional<Affine> frame_to_world = invert_affine(frame.data());
    if (!frame_to_world) return std::nullopt;

    // The first x plane lies at coordinate 0.5, where `position` puts its nodes, and the spare z
    // planes come before the region.
    constexpr Vec3 COORDINATES_OF_MIN = {0.5, 0, SPARE_Z_PLANES};
    const Vec3 size = lattice_size(min, max, resolution);
    Lattice lattice = {};
    lattice.first = {0, 0, SPARE_Z_PLANES};
    lattice.scale = natural_steps(resolution);
    Vec3 origin, inverse_scale, inverse_origin;
    for (int axis = 0; axis < 3; ++axis) {
        const double num_steps = size[axis] - SURPLUS[axis];
        double& step = lattice.scale[axis];
        // A fitted axis stretches or shrinks its step so that the region ends at `max`; on other
        // axes it may reach beyond.
        if (has(fit_axes, axis)) step = (max[axis] - min[axis]) / num_steps;
        lattice.last[axis] = static_cast<int>(size[axis]) - 1 - lattice.first[axis];
        lattice.region_min[axis] = min[axis];
        lattice.region_max[axis] = min[axis] + num_steps * step;
        origin[axis] = min[axis] - COORDINATES_OF_MIN[axis] * step;
        inverse_scale[axis] = 1 / step;
        inverse_origin[axis] = -origin[axis] / step;
    }
    Affine_Multiply(frame_to_world->data(), scale_then_shift(lattice.scale, origin).data(),
                    lattice.to_world.data());

    Affine world_to_frame = frame;
    // Resets the bottom row, which the inversion ignored too, so that both maps stay affine and
    // undo each other.
    for (int element = 3; element < 16; element += 4) world_to_frame[element] = IDENTITY[element];
    Affine_Multiply(scale_then_shift(inverse_scale, inverse_origin).data(), world_to_frame.data(),
                    lattice.from_world.data());
    return lattice;
}

bool Lattice::contains(const Index3& node, int margin) const {
    for (int axis = 0; axis < 3; ++axis) {
        if (node[axis] < first[axis] + margin || node[axis] > last[axis] - margin) return false;
    }
    return true;
}

Vec3 Lattice::position(const Index3& node) const {
    // On the first x plane even nodes move up to 0.5, and on the last one odd nodes stay
    // unshifted, so each face is a plane.
    const bool shifted = node[0] == first[0] || (node[0] != last[0] && parity(node));
    Vec3 point = {node[0] + (shifted ? 0.5 : 0.0), 1.0 * node[1], 1.0 * node[2]};
    Affine_Apply(to_world.data(), point.data(), point.data());
    return point;
}

std::optional<Index3> Lattice::snap(const Vec3& point) const {
    Vec3 coordinates;
    Affine_Apply(from_world.data(), point.data(), coordinates.data());
    Index3 node = {};
    // x comes last because its half step depends on the parity of y and z. In an odd row, x = 3.2
    // becomes 2.7 and rounds to node 3, which lies at 3.5.
    for (int axis = 2; axis >= 0; --axis) {
        if (axis == 0 && parity(node)) coordinates[0] -= 0.5;
        const double rounded = std::floor(coordinates[axis] + 0.5);
        // Checked before the conversion to int, which a NaN or a huge value would make undefined.
        if (!(rounded >= first[axis] && rounded <= last[axis])) return std::nullopt;
        node[axis] = static_cast<int>(rounded);
    }
    return node;
}

// The result is in the axes of the frame, not of the world. It uses the actual steps, so fitting
// an axis changes the angles.
Vec3 Lattice::unit_direction(int direction) const {
    const auto& offset = OFFSETS[direction];
    Vec3 unit = {0.5 * offset[0] * scale[0], offset[1] * scale[1], offset[2] * scale[2]};
    Vec3_Normalize(unit.data(), unit.data());
    return unit;
}

}  // namespace korvane::plexwind
