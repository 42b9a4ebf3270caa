#pragma once

// Flat normals for the caps of a closed isosurface. A vertex has one normal, so where a cap meets
// the surface or another cap, the vertex is split into one copy for each.

#include <cstdint>
#include <vector>

#include "toolkit/core/mesh.h"

namespace korvane {

/// One bit: `NOT_A_CAP`, or bit 1 to 6 for a cap that faces +x, -x, +y, -y, +z or -z.
using CapDirection = uint8_t;
inline constexpr CapDirection NOT_A_CAP = 1;

/// The direction of every face of a mesh.
struct CapDirections {
    std::vector<CapDirection> triangles;
    std::vector<CapDirection> quads;
};

/// The axis that a cap face's normal is nearest to, judged by its first three corners. `frame` is
/// the affine map from the world into the frame of the axes.
CapDirection Isosurf3_FaceDirection(const Mesh3& mesh, const int* corners, const double* frame);

/// Gives the vertices of each cap its unit normal, appending copies of those that other faces
/// share. The mesh must have normals. Returns an `ApiCode`; throws `std::bad_alloc`.
int split_cap_vertices(Mesh3& mesh, const CapDirections& directions, const double* frame,
                       Feedback* feedback);

}  // namespace korvane
