// Geodesic unit spheres: an icosahedron whose every face is cut into frequency^2 triangles, with
// the new vertices pushed out to the sphere.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lib/geometry/vector.h"

namespace tovel {

struct SphereMesh {
    /// 10 frequency^2 + 2 unit vectors, so each is also its own normal. The first twelve are the
    /// icosahedron's: +z, an upper ring of five from azimuth 0, a lower ring from 36 degrees, -z.
    std::vector<Vector3f> vertices;
    /// 20 frequency^2 triangles, anticlockwise from outside.
    std::vector<std::array<uint16_t, 3>> triangles;
};

inline constexpr int MAX_SPHERE_FREQUENCY = 3;

/// The process-wide sphere of a frequency, which is limited to 1..MAX_SPHERE_FREQUENCY.
const SphereMesh& unit_sphere(int frequency);

}  // namespace tovel
