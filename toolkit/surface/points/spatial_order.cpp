// A counting sort of the points by the cells of a grid over their box, with the cells in Z-order.

#include "toolkit/surface/points/spatial_order.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>

#include "toolkit/core/vectors.h"

namespace korvane {
namespace {

/// More cells than this would put the counts themselves out of cache.
constexpr int MAX_CELL_BITS = 18;

/// Shares the finite coordinates along one axis among equal intervals, and adds each point's
/// interval to its cell, as every `dim`-th bit.
void add_axis(int dim, int axis, int bits, const double* points, std::vector<uint32_t>& cells) {
    double low = INFINITY;
    double high = -INFINITY;
    for (size_t i = 0; i < cells.size(); ++i) {
        const double x = points[i * dim + axis];
        if (!std::isfinite(x)) continue;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    const int intervals = 1 << bits;
    std::vector<uint32_t> spread(intervals);
    for (int i = 1; i < intervals; ++i) spread[i] = spread[i / 2] << dim | (i % 2) << axis;

    const double scale = intervals / (high - low);
    for (size_t i = 0; i < cells.size(); ++i) {
        const double position = (points[i * dim + axis] - low) * scale;
        if (position > 0) cells[i] |= spread[static_cast<int>(std::min(position, intervals - 1.0))];
    }
}

}  // namespace

std::vector<int> spatial_order(int n, int dim, const double* points) {
    const int bits = std::min<int>(std::bit_width(static_cast<unsigned>(n)), MAX_CELL_BITS) / dim;
    std::vector<uint32_t> cells(n);
    for (int axis = 0; axis < dim; ++axis) add_axis(dim, axis, bits, points, cells);

    std::vector<int> next((size_t{1} << bits * dim) + 1);
    for (const uint32_t cell : cells) ++next[cell + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[next[cells[i]]++] = i;
    return order;
}

}  // namespace korvane
