#pragma once

// Cuts a point set into boxes of bounded population, by splitting each across its longest axis.
// Functions return an inner status and may throw `std::bad_alloc`.

#include "toolkit/fit/subdomains/box.h"
#include "toolkit/fit/subdomains/index_list.h"

namespace korvane {

struct SpatialBox {
    Box bounds;  ///< the cells of a division tile its root box
    int start;   ///< the box's points are `order[start]` to `order[end - 1]`
    int end;
};

struct SpatialDivision {
    Box root;
    TrackedVector<SpatialBox> boxes;
    IndexList order;  ///< the points, box by box, and within a box by their first coordinate

    int size() const { return static_cast<int>(boxes.size()); }
    std::span<const int> points_of(int box) const {
        return std::span(order).subspan(boxes[box].start, boxes[box].end - boxes[box].start);
    }
    /// The box of each point.
    IndexList labels() const;
};

struct DivisionOptions {
    const double* scale = nullptr;  ///< multiplies each axis's extent when the longest is chosen
    const Box* root = nullptr;      ///< instead of the points' bounding box
    const int* abort = nullptr;
};

/// Divides `n` >= 1 points into boxes of at most `box_size` (2, if that is more). A failure leaves
/// `division` as it was.
int SpatialDiv_Build(int n, ConstRows points, int dim, int box_size, SpatialDivision* division,
                     const DivisionOptions& options = {});

// Both selections give n / `box_size` well-spread points, at most one per box. A size below 2 gives
// `STATUS_BAD_ARGUMENT`.

int SpatialDiv_Representatives(int n, ConstRows points, int dim, int box_size, IndexList* chosen);

/// Those with the largest |value|, in decreasing order of it.
int SpatialDiv_SelectLargest(int n, ConstRows points, const double* values, int dim, int box_size,
                             IndexList* chosen);

}  // namespace korvane
