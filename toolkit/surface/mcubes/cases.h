#pragma once

// The polygons in a cube for each of the 256 ways in which its corners can lie below the threshold.
// Their normals, by the right-hand rule, point from below to above. On a face whose diagonals
// differ, the corners below are kept apart, so that neighbouring cubes always agree.

#include <array>
#include <cstdint>

namespace korvane::mcubes {

/// The offset of each corner; its number is its bit in a case.
inline constexpr std::array<int, 3> CORNERS[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

/// The edge that leaves a corner in the positive direction of an axis.
struct CubeEdge {
    uint8_t corner;
    uint8_t axis;
};

inline constexpr int MAX_POLYGON_SIZE = 6;

struct CubeCase {
    std::array<uint8_t, 4> sizes;    ///< of the polygons, then zeros
    std::array<CubeEdge, 12> edges;  ///< the cut edges of one polygon after another
};

const std::array<CubeCase, 256>& cube_cases();

}  // namespace korvane::mcubes
