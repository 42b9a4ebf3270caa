/*
 * Puts points that are close in space next to each other, so that each run of `LANES` can share
 * one tree walk. The set is cut in place, again and again, at a median along the longest side of
 * its box until each part fits one block. Every point carries the caller's index, which survives
 * the reordering.
 */
#include "toolkit/eval/tree/point_block.h"

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

void split_at_medians(std::span<IndexedPoint> points) {
    if (points.size() <= LANES) return;
    const size_t blocks = (points.size() + LANES - 1) / LANES;
    // The cut falls on a whole number of blocks, so at most the last run is short: with 8 lanes,
    // 20 points split into 8 and 12, then the 12 into 8 and 4.
    const size_t lower = blocks / 2 * LANES;
    const int axis = PointBox(points).longest_axis();
    std::ranges::nth_element(points, points.begin() + static_cast<ptrdiff_t>(lower), {},
                             [axis](const IndexedPoint& point) { return point.at[axis]; });
    split_at_medians(points.first(lower));
    split_at_medians(points.subspan(lower));
}

}  // namespace

TrackedVector<IndexedPoint> index_points(int n, ConstRows points) {
    TrackedVector<IndexedPoint> indexed(n);
    for (int i = 0; i < n; ++i) indexed[i] = {{points[i][0], points[i][1], points[i][2]}, i};
    return indexed;
}

PointBox::PointBox(std::span<const IndexedPoint> points) {
    // The first point seeds the box, so the span must not be empty.
    for (int axis = 0; axis < 3; ++axis) min[axis] = max[axis] = points[0].at[axis];
    for (const IndexedPoint& point : points) {
        for (int axis = 0; axis < 3; ++axis) {
            min[axis] = std::min(min[axis], point.at[axis]);
            max[axis] = std::max(max[axis], point.at[axis]);
        }
    }
}

int PointBox::longest_axis() const {
    int longest = 0;
    for (int axis = 1; axis < 3; ++axis) {
        if (max[axis] - min[axis] > max[longest] - min[longest]) longest = axis;
    }
    return longest;
}

void arrange_in_blocks(std::span<IndexedPoint> points) {
    // A NaN has no place in an order, so such points wait at the end.
    const auto unordered =
        std::partition(points.begin(), points.end(), [](const IndexedPoint& point) {
            return std::ranges::none_of(point.at, [](double x) { return std::isnan(x); });
        });
    split_at_medians({points.begin(), unordered});
}

}  // namespace korvane
