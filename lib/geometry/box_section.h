// The polygon in which a plane cuts a box.
#pragma once

#include <vector>

#include "lib/geometry/vector.h"

namespace tovel {

struct Segment {
    Vector3d from, to;
};

/// The sides of the section, in no particular order or direction, each once and none of zero
/// length. There are none if the plane misses the box or touches only a corner.
std::vector<Segment> box_section(const Box3d& box, const Plane3d& plane);

}  // namespace tovel
