#pragma once

// Points are evaluated in blocks of `LANES` neighbours, which share one walk of the tree and the
// loads of every series.

#include <array>
#include <bit>
#include <span>

#include "toolkit/core/memory.h"
#include "toolkit/core/vectors.h"
#include "toolkit/eval/tree/lanes.h"

namespace korvane {

/// Bit i stands for lane i.
using LaneMask = unsigned;

/// Up to this many lanes of a block are cheaper to evaluate one by one than together.
inline constexpr int FEW_LANES = 2;

inline bool few_lanes(LaneMask lanes) {
    for (int i = 0; i < FEW_LANES; ++i) lanes &= lanes - 1;
    return lanes == 0;
}

template <class Use>
void for_each_lane(LaneMask lanes, Use use) {
    for (; lanes != 0; lanes &= lanes - 1) use(std::countr_zero(lanes));
}

/// The first `count` lanes hold points; the others hold any coordinates.
struct PointBlock {
    alignas(Lanes) double axis[3][LANES] = {};
    int index[LANES] = {};  ///< of each point's results
    int count = 0;

    void add(const double* point, int result_index) {
        for (int a = 0; a < 3; ++a) axis[a][count] = point[a];
        index[count++] = result_index;
    }
    std::array<double, 3> point(int lane) const {
        return {axis[0][lane], axis[1][lane], axis[2][lane]};
    }
};

struct BlockSums {
    alignas(Lanes) double value[LANES] = {};
    double gradient[3][LANES] = {};
};

struct IndexedPoint {
    double at[3];
    int index;
};

TrackedVector<IndexedPoint> index_points(int n, ConstRows points);

/// The box around at least one point.
struct PointBox {
    explicit PointBox(std::span<const IndexedPoint> points);
    /// The lowest such axis on a tie.
    int longest_axis() const;

    double min[3];
    double max[3];
};

/// Reorders the points so that each run of `LANES`, counted from the first, lies close together.
void arrange_in_blocks(std::span<IndexedPoint> points);

}  // namespace korvane
