// The points are sorted along each axis once. Every box then occupies the same range of each sorted
// list, and a split partitions the other lists stably, so the whole division is O(n log n).

#include "toolkit/fit/subdomains/spatial_division.h"

#include "toolkit/core/status.h"

namespace korvane {
namespace {

// SpatialDiv_Build raises smaller sizes to this, while the two selections refuse them. With a size
// of 0 the recursion would never end, as one point would split into none and one.
constexpr int SMALLEST_BOX_SIZE = 2;

// Good for one division, since divide() moves its lists out. Between splits, a box's range start
// to end holds the same set of points in every sorted list, each in the order of its own axis.
class Divider {
public:
    Divider(int n, ConstRows points, int dim, int box_size, const DivisionOptions& options)
        : n_(n), points_(points), dim_(dim), box_size_(box_size), options_(options) {}

    int divide(SpatialDivision* division) {
        for (int axis = 0; axis < dim_; ++axis) {
            sorted_[axis] = ascending_order(
                n_, [&](int i) { return points_[i][axis]; }, options_.abort);
            if (aborted(options_.abort)) return STATUS_ABORTED;
        }
        in_lower_part_.resize(n_);
        upper_part_.resize(n_);
        const Box root = options_.root ? *options_.root : bounds_of_points(0, n_);
        split({root, 0, n_});
        // An aborted split() returns early with boxes missing, so the result is handed over only
        // after this check.
        if (aborted(options_.abort)) return STATUS_ABORTED;
        *division = {root, std::move(boxes_), std::move(sorted_[0])};
        return STATUS_OK;
    }

private:
    double coordinate(int axis, int position) const {
        return points_[sorted_[axis][position]][axis];
    }

    // The lists are sorted, so the ends of the range are the extremes. The range must not be
    // empty.
    Box bounds_of_points(int start, int end) const {
        Box box = {.dim = dim_};
        for (int axis = 0; axis < dim_; ++axis) {
            box.lo[axis] = coordinate(axis, start);
            box.hi[axis] = coordinate(axis, end - 1);
        }
        return box;
    }

    // Measures the points themselves rather than the cell, which may be largely empty. The first
    // axis wins a tie.
    int longest_axis(const SpatialBox& box) const {
        const Box bounds = bounds_of_points(box.start, box.end);
        double lengths[MAX_DIM];
        for (int axis = 0; axis < dim_; ++axis) {
            lengths[axis] = bounds.extent(axis) * (options_.scale ? options_.scale[axis] : 1);
        }
        return static_cast<int>(std::max_element(lengths, lengths + dim_) - lengths);
    }

    /// Half, or a third where halving would end in boxes that are little more than half full.
    int lower_part_size(int size) const {
        // With a box size of 100, 250 points split into 83 and 167, then 83 and 84: three boxes,
        // where halving would give four of about 62. Neither part is ever empty, as only boxes of
        // 3 or more points are split.
        const double boxes = static_cast<double>(size) / box_size_;
        const bool in_thirds = (boxes > 2 && boxes < 3) || (boxes > 4 && boxes < 4.5);
        return size / (in_thirds ? 3 : 2);
    }

    void partition_other_axes(const SpatialBox& box, int split_axis, int middle) {
        // Marks by position, not by coordinate, so that points level with the cut still divide
        // into parts of exactly the planned sizes.
        for (int i = box.start; i < box.end; ++i) {
            in_lower_part_[sorted_[split_axis][i]] = i < middle;
        }
        for (int axis = 0; axis < dim_; ++axis) {
            if (axis == split_axis) continue;
            int* const list = sorted_[axis].data();
            int lower_end = box.start;
            int upper_count = 0;
            // Writes to both parts, since which one is right cannot be predicted.
            for (int i = box.start; i < box.end; ++i) {
                const int point = list[i];
                // Overwrites nothing unread, as lower_end never passes i. If 7 and 9 are the lower
                // points, 4 7 2 9 becomes 7 9 here, and 4 2 is copied in behind them.
                list[lower_end] = upper_part_[upper_count] = point;
                lower_end += in_lower_part_[point];
                upper_count += 1 - in_lower_part_[point];
            }
            std::copy_n(upper_part_.begin(), upper_count, list + middle);
        }
    }

    void split(const SpatialBox& box) {
        if (box.end - box.start <= box_size_) {
            boxes_.push_back(box);
            return;
        }
        if (aborted(options_.abort)) return;
        const int axis = longest_axis(box);
        SpatialBox lower = box;
        SpatialBox upper = box;
        lower.end = upper.start = box.start + lower_part_size(box.end - box.start);
        // Both cells include the cut plane, so points lying on it may belong to either; the ranges
        // decide, not the bounds.
        lower.bounds.hi[axis] = upper.bounds.lo[axis] = coordinate(axis, upper.start);
        partition_other_axes(box, axis, upper.start);
        // Taking the lower part first lists the boxes in ascending order of their ranges.
        split(lower);
        split(upper);
    }

    int n_;
    ConstRows points_;
    int dim_;
    int box_size_;
    // Held by reference, so the options must outlive the call to divide().
    const DivisionOptions& options_;
    IndexList sorted_[MAX_DIM];
    TrackedVector<char> in_lower_part_;
    IndexList upper_part_;
    TrackedVector<SpatialBox> boxes_;
};

}  // namespace

IndexList SpatialDivision::labels() const {
    IndexList box_of(order.size());
    for (int box = 0; box < size(); ++box) {
        for (const int point : points_of(box)) box_of[point] = box;
    }
    return box_of;
}

int SpatialDiv_Build(int n, ConstRows points, int dim, int box_size, SpatialDivision* division,
                     const DivisionOptions& options) {
    return Divider(n, points, dim, std::max(box_size, SMALLEST_BOX_SIZE), options).divide(division);
}

int SpatialDiv_Representatives(int n, ConstRows points, int dim, int box_size, IndexList* chosen) {
    if (box_size < SMALLEST_BOX_SIZE) return STATUS_BAD_ARGUMENT;
    SpatialDivision division;
    if (const int status = SpatialDiv_Build(n, points, dim, box_size, &division)) return status;
    chosen->resize(n / box_size);
    // A box spans at most box_size consecutive positions, so picks that far apart fall in
    // different boxes. For 10 points and a size of 4, these are positions 0 and 4.
    for (size_t k = 0; k < chosen->size(); ++k) (*chosen)[k] = division.order[k * box_size];
    return STATUS_OK;
}

int SpatialDiv_SelectLargest(int n, ConstRows points, const double* values, int dim, int box_size,
                             IndexList* chosen) {
    if (box_size < SMALLEST_BOX_SIZE) return STATUS_BAD_ARGUMENT;
    SpatialDivision division;
    if (const int status = SpatialDiv_Build(n, points, dim, box_size, &division)) return status;

    const IndexList ascending = ascending_order(
        n, [&](int i) { return std::abs(values[i]); }, nullptr);

    const IndexList box_of = division.labels();
    TrackedVector<char> has_given(division.size());
    chosen->clear();
    // Needs no check for the end of the list: boxes of at most box_size points number at least n /
    // box_size, and each has a point to give.
    for (auto point = ascending.rbegin(); std::ssize(*chosen) < n / box_size; ++point) {
        // Going down from the largest, the first point met in a box is its largest; later ones
        // find the flag set.
        if (!std::exchange(has_given[box_of[*point]], true)) chosen->push_back(*point);
    }
    return STATUS_OK;
}

}  // namespace korvane
