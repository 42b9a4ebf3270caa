#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "toolkit/core/vectors.h"

namespace korvane {

/// An axis-aligned box. Like those of the k-d trees, it holds its lower faces but not its upper.
struct Box {
    int dim = 0;
    double lo[MAX_DIM] = {};
    double hi[MAX_DIM] = {};

    /// From the minima followed by the maxima.
    static Box unpack(int dim, const double* bounds) {
        Box box = {.dim = dim};
        std::copy_n(bounds, dim, box.lo);
        std::copy_n(bounds + dim, dim, box.hi);
        return box;
    }

    /// The bounds of at least one listed point.
    static Box around(int dim, ConstRows points, std::span<const int> indices) {
        Box box = {.dim = dim};
        std::copy_n(points[indices[0]], dim, box.lo);
        std::copy_n(points[indices[0]], dim, box.hi);
        box.include(points, indices);
        return box;
    }

    std::array<double, 2 * MAX_DIM> packed() const {
        std::array<double, 2 * MAX_DIM> bounds = {};
        std::copy_n(lo, dim, bounds.begin());
        std::copy_n(hi, dim, bounds.begin() + dim);
        return bounds;
    }

    double extent(int axis) const { return hi[axis] - lo[axis]; }

    double largest_extent() const {
        double largest = 0;
        for (int axis = 0; axis < dim; ++axis) largest = std::max(largest, extent(axis));
        return largest;
    }

    void include(ConstRows points, std::span<const int> indices) {
        for (const int index : indices) {
            for (int axis = 0; axis < dim; ++axis) {
                lo[axis] = std::min(lo[axis], points[index][axis]);
                hi[axis] = std::max(hi[axis], points[index][axis]);
            }
        }
    }

    bool contains(const double* point) const {
        for (int axis = 0; axis < dim; ++axis) {
            if (!(lo[axis] <= point[axis] && point[axis] < hi[axis])) return false;
        }
        return true;
    }

    /// The most by which one coordinate of the point lies outside.
    double distance(const double* point) const {
        double outside = 0;
        for (int axis = 0; axis < dim; ++axis) {
            outside = std::max({outside, lo[axis] - point[axis], point[axis] - hi[axis]});
        }
        return outside;
    }
};

}  // namespace korvane
