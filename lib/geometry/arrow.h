// The surface of a solid arrow: a round shaft and a conical head, as rings of points about a spine.
// The tail is at the origin and the spine leaves it along +x. A curved spine is a circular arc in
// the x-y plane, which bends towards +y if the curvature is positive.
#pragma once

#include <vector>

#include "lib/geometry/vector.h"

namespace tovel {

struct ArrowShape {
    double tail_radius = 0.075;  ///< of a straight arrow; a curved shaft does not taper
    double shaft_length = 0.6;
    double head_length = 0.4;
    double shaft_radius = 0.075;
    double head_extra_radius = 0.1;  ///< how far the base of the head stands out from the shaft
    double curvature = 0;            ///< the degrees that the whole arrow turns through
};

struct ArrowMesh {
    static constexpr int RING_SIZE = 16;

    /// Ring after ring from the tail to the tip, each anticlockwise when seen from behind.
    std::vector<Vector3d> vertices;
    std::vector<Vector3d> normals;
    /// Four indices to a quad, anticlockwise from outside. The shaft and the head are not joined.
    std::vector<unsigned> quads;

    int head_start;             ///< the first vertex of the ring at the base of the head
    Vector3d head_base_normal;  ///< of the disc within that ring
};

/// The shaft and the head get at least two rings each, and one for every 5 degrees that they turn.
ArrowMesh make_arrow_mesh(const ArrowShape& shape);

}  // namespace tovel
