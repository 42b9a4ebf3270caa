#pragma once

// Where the lattice's nodes lie. Node (i, j, k) has the lattice coordinates (i + h, j, k), with
// h = 1/2 for odd j + k and 0 for even. The steps are (sqrt(2), 1, 1) times the resolution, which
// makes the lattice body-centred cubic. The nodes of the first and of the last i are moved into one
// plane each, so that all six faces of the region are flat.

#include <array>
#include <optional>

#include "toolkit/surface/plexwind/directions.h"
#include "toolkit/surface/plexwind/octree.h"

namespace korvane::plexwind {

using Vec3 = std::array<double, 3>;
/// In column order, as in vec3.h. The last row is taken to be (0, 0, 0, 1).
using Affine = std::array<double, 16>;

inline constexpr Affine IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/// None for a map that is singular or not finite.
std::optional<Affine> invert_affine(const double* matrix);

/// Replaces a box by the axis-aligned box around its image.
void transform_bbox(double* min, double* max, const double* matrix);

/// 1 for an odd node, 0 for an even one.
inline int parity(const Index3& node) { return (node[1] + node[2]) & 1; }

inline Index3 neighbour_index(const Index3& node, int direction) {
    const auto& offset = OFFSETS[direction];
    return {node[0] + ((offset[0] + parity(node)) >> 1), node[1] + offset[1], node[2] + offset[2]};
}

/// The planes of indices below and above the region along z.
inline constexpr int SPARE_Z_PLANES = 5;

/// The nodes per axis, spare planes included, that cover a box. They may exceed an int.
Vec3 lattice_size(const double* min, const double* max, double resolution);

/// The most nodes that a lattice may have along one axis.
inline constexpr double MAX_LATTICE_NODES_PER_AXIS = 1 << 30;

struct Lattice {
    Index3 first;  ///< the lowest indices within the region
    Index3 last;   ///< the highest
    Vec3 scale;    ///< the steps
    Vec3 region_min;
    Vec3 region_max;  ///< beyond the box that was asked for on an axis that is not scaled to fit
    Affine to_world;
    Affine from_world;

    /// Whether the node lies in the region, at least `margin` planes from its faces.
    bool contains(const Index3& node, int margin = 0) const;
    bool on_x_face(const Index3& node) const { return node[0] == first[0] || node[0] == last[0]; }
    Vec3 position(const Index3& node) const;
    /// The node that `point` rounds to, if that is within the region.
    std::optional<Index3> snap(const Vec3& point) const;
    /// A unit vector in the frame of the box.
    Vec3 unit_direction(int direction) const;
};

/// The lattice over a box whose `lattice_size` fits an int. `frame` maps the world into the frame
/// of the box; none if it is singular. Bit n of `fit_axes` shortens the step along axis n so that
/// the region is exactly the box.
std::optional<Lattice> make_lattice(const double* min, const double* max, double resolution,
                                    int fit_axes, const Affine& frame);

}  // namespace korvane::plexwind
