// The classic teapot as bicubic Bezier patches. It stands on z = 0 and is 3.15 high, with its spout
// towards +x.
#pragma once

#include <array>
#include <vector>

#include "lib/geometry/vector.h"

namespace tovel {

/// Four rows of control points. With u along the rows and v across them, du x dv points outwards.
using BezierPatch = std::array<std::array<Vector3f, 4>, 4>;

/// All 32 patches, built on first use.
const std::vector<BezierPatch>& teapot_patches();

}  // namespace tovel
