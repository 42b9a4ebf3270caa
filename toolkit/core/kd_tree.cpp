// The build sorts the points once along each axis. Every subtree then owns the same range of each
// sorted list, so its median is found by position, and a stable partition of the other lists keeps
// them sorted for its children: O(dim n log n) in all.
//
// Which of several points with equal coordinates becomes a node depends on the order in which a
// heap sort leaves them. Where there are no such ties, a radix sort gives that order much sooner.
//
// Equal coordinates all go right, so a cluster of identical points becomes a chain. The build lays
// a chain down in one pass, a search leaves it at the first point that it has no use for, and
// nothing here recurses.

#include "toolkit/core/kd_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "toolkit/core/sort.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// Subtrees up to this size are cheaper to scan than to descend.
constexpr int SCANNED_SUBTREE = 12;

/// Fewer points than this are not worth the tables of a radix sort.
constexpr int LEAST_FOR_RADIX_SORT = 256;
constexpr int DIGIT_BITS = 10;
constexpr int NUM_DIGITS = 3;
/// The radix sort tells this many intervals apart.
constexpr int NUM_INTERVALS = 1 << (NUM_DIGITS * DIGIT_BITS);

/// A point in a list that is sorted along an axis. `rank` counts the distinct smaller coordinates.
/// It stands in for the coordinate, which would have to be fetched from anywhere in memory.
struct Entry {
    int index;
    int rank;
};

/// A stable sort by ranks below `NUM_INTERVALS`. The two lists are of one size, and trade places.
template <class Entries>
void radix_sort(Entries& entries, Entries& scratch) {
    constexpr int DIGIT_VALUES = 1 << DIGIT_BITS;
    const auto digit_of = [](const Entry& entry, int digit) {
        return (entry.rank >> (digit * DIGIT_BITS)) & (DIGIT_VALUES - 1);
    };
    int places[NUM_DIGITS][DIGIT_VALUES] = {};
    for (const Entry& entry : entries) {
        for (int digit = 0; digit < NUM_DIGITS; ++digit) ++places[digit][digit_of(entry, digit)];
    }
    for (int digit = 0; digit < NUM_DIGITS; ++digit) {
        int* const next = places[digit];
        std::exclusive_scan(next, next + DIGIT_VALUES, next, 0);
        for (const Entry& entry : entries) scratch[next[digit_of(entry, digit)]++] = entry;
        entries.swap(scratch);
    }
}

template <int Dim>
bool inside(const double* box, const double* point) {
    bool holds = true;
    for (int axis = 0; axis < Dim; ++axis) {
        holds &= (box[axis] <= point[axis]) & (point[axis] < box[Dim + axis]);
    }
    return holds;
}

template <int Dim>
double length_sq(const double* v) {
    double sum = 0;
    for (int axis = 0; axis < Dim; ++axis) sum += v[axis] * v[axis];
    return sum;
}

/// The nearest points seen so far, as a heap with the farthest of them on top.
class NearestSoFar {
public:
    NearestSoFar(std::span<Neighbour> room, double limit_sq) : room_(room), limit_sq_(limit_sq) {}

    /// Whether a point this far away would be taken. Without a limit, so is an overflowing
    /// distance.
    bool wants(double distance_sq) const {
        return distance_sq < limit_sq_ || (count_ < room_.size() && limit_sq_ == INFINITY);
    }

    void take(Neighbour neighbour) {
        if (count_ == room_.size()) std::pop_heap(room_.data(), room_.data() + count_--, nearer);
        room_[count_++] = neighbour;
        std::push_heap(room_.data(), room_.data() + count_, nearer);
        if (count_ == room_.size()) limit_sq_ = room_[0].distance_sq;
    }

    /// Sorts them, nearest first, and returns their number.
    int finish() {
        std::sort_heap(room_.data(), room_.data() + count_, nearer);
        return static_cast<int>(count_);
    }

private:
    static constexpr auto nearer = [](const Neighbour& a, const Neighbour& b) {
        return a.distance_sq < b.distance_sq;
    };

    std::span<Neighbour> room_;
    double limit_sq_;
    size_t count_ = 0;
};

/// Takes the place of `NearestSoFar` in a search that is content with any one point.
class FirstWithin {
public:
    explicit FirstWithin(double limit_sq) : limit_sq_(limit_sq) {}

    bool wants(double distance_sq) const {
        return !found_ && (distance_sq < limit_sq_ || limit_sq_ == INFINITY);
    }
    void take(Neighbour) { found_ = true; }
    int finish() const { return found_; }

private:
    double limit_sq_;
    bool found_ = false;
};

/// Calls `search` with the dimension as a compile-time constant.
template <class Search>
int in_dimension(int dim, Search search) {
    switch (dim) {
        case 1: return search(std::integral_constant<int, 1>());
        case 2: return search(std::integral_constant<int, 2>());
        case 3: return search(std::integral_constant<int, 3>());
        default: return search(std::integral_constant<int, MAX_DIM>());
    }
}

template <class Tree, class Points>
int build_with_box(int n, int dim, Points points, Tree& tree, double* box, const int* abort) {
    const int status = tree.build(n, dim, points, abort);
    if (status == STATUS_OK && box) std::copy_n(tree.bounding_box().data(), 2 * dim, box);
    return status;
}

template <class Points>
int build_with_room(int n, int dim, Points points, KdTreeN* tree, double* box, const int* abort) {
    KdTreeN_Free(tree);
    const int status = catch_no_memory([&] {
        const int built = build_with_box(n, dim, points, *tree, box, abort);
        tree->found.resize(tree->size());
        return built;
    });
    if (status != STATUS_OK) KdTreeN_Free(tree);
    return status;
}

}  // namespace

template <template <class> class Allocator>
template <class Points>
class BasicKdTree<Allocator>::Builder {
public:
    Builder(BasicKdTree& tree, int n, int dim, Points points)
        : tree_(tree), n_(n), dim_(dim), points_(points) {}

    int run(const int* abort) {
        tree_.dim_ = dim_;
        scratch_.resize(n_);
        find_bounding_box();
        for (int axis = 0; axis < dim_; ++axis) {
            sort_along(axis, abort);
            if (aborted(abort)) return STATUS_ABORTED;
        }
        tree_.nodes_.reserve(n_);
        tree_.in_chain_.resize(n_);
        side_.resize(n_, LEFT);

        pending_.push_back({0, n_, 0, 1});
        while (!pending_.empty()) {
            if (aborted(abort)) return STATUS_ABORTED;
            const Range range = pending_.back();
            pending_.pop_back();
            lay_down(range);
        }
        // A search holds at most one subtree per branching on its path, and the one in hand.
        tree_.stack_.resize(deepest_ + 2);
        return STATUS_OK;
    }

private:
    /// Positions `begin` to `end` of every sorted list.
    struct Range {
        int begin;
        int end;
        int axis;
        int depth;
    };
    /// Bits, which the partition adds as numbers: a compiler turns comparisons back into branches.
    enum Side : uint8_t { PLACED = 0, LEFT = 1, RIGHT = 2 };

    int rank(int axis, int position) const { return sorted_[axis][position].rank; }
    int next_axis(int axis) const { return axis + 1 == dim_ ? 0 : axis + 1; }

    void find_bounding_box() {
        for (int axis = 0; axis < dim_; ++axis) {
            double low = points_[0][axis];
            double high = low;
            for (int i = 1; i < n_; ++i) {
                low = std::min(low, points_[i][axis]);
                high = std::max(high, points_[i][axis]);
            }
            tree_.box_[axis] = low;
            tree_.box_[dim_ + axis] = high;
        }
    }

    void sort_along(int axis, const int* abort) {
        sort_by_interval(axis);
        Vector<Entry>& list = sorted_[axis];
        const bool one_interval = list.front().rank == list.back().rank;
        const int num_ranks = sort_within_intervals(axis, abort);
        if (num_ranks == n_ || one_interval) return;

        // Ties must come out as if all the points had been heap sorted together.
        for (const Entry& entry : list) scratch_[entry.index] = entry;
        list.swap(scratch_);
        heap_sort(
            list.data(), n_, [](const Entry& entry) { return entry.rank; }, abort);
    }

    /// Lists the points by equal intervals of the box, whose numbers serve as ranks for now.
    void sort_by_interval(int axis) {
        const double low = tree_.box_[axis];
        const double extent = tree_.box_[dim_ + axis] - low;
        const bool divided = n_ >= LEAST_FOR_RADIX_SORT && extent > 0;
        const double scale = divided ? NUM_INTERVALS / extent : 0;
        Vector<Entry>& list = sorted_[axis];
        list.reserve(n_);
        for (int i = 0; i < n_; ++i) {
            const double position = (points_[i][axis] - low) * scale;
            const double interval = position > 0 ? std::min(position, NUM_INTERVALS - 1.0) : 0;
            list.push_back({i, static_cast<int>(interval)});
        }
        if (divided) radix_sort(list, scratch_);
    }

    /// Completes the order and sets the true ranks. Returns their number.
    int sort_within_intervals(int axis, const int* abort) {
        const auto coordinate = [&](const Entry& entry) { return points_[entry.index][axis]; };
        Entry* const list = sorted_[axis].data();
        int rank = -1;
        for (int begin = 0, end = 0; begin < n_; begin = end) {
            while (end < n_ && list[end].rank == list[begin].rank) ++end;
            if (end - begin > 1) heap_sort(list + begin, end - begin, coordinate, abort);
            for (int i = begin; i < end; ++i) {
                rank += i == begin || coordinate(list[i - 1]) < coordinate(list[i]);
                list[i].rank = rank;
            }
        }
        return rank + 1;
    }

    void add_node(int index, int right_size) {
        tree_.nodes_.push_back({index, tree_.size() + 1 + right_size});
    }

    void lay_down(const Range& range) {
        deepest_ = std::max(deepest_, range.depth);
        const int split = split_position(range);
        if (split == range.begin && range.end - range.begin > 2 && all_identical(range)) {
            return lay_down_chain(range);
        }
        add_node(sorted_[range.axis][split].index, range.end - split - 1);
        if (range.end - range.begin > 1) share_out(range, split);

        const int axis = next_axis(range.axis);
        if (range.begin < split) pending_.push_back({range.begin, split, axis, range.depth + 1});
        if (split + 1 < range.end) {
            pending_.push_back({split + 1, range.end, axis, range.depth + 1});
        }
    }

    /// The median, moved to the nearest position whose coordinate exceeds the one before it.
    int split_position(const Range& range) const {
        if (range.end - range.begin < 3) return range.begin;
        const int middle = range.begin + (range.end - range.begin) / 2;
        const int median = rank(range.axis, middle);
        for (int offset = 0; offset < middle - range.begin; ++offset) {
            if (rank(range.axis, middle - 1 - offset) < median) return middle - offset;
            if (rank(range.axis, middle + offset) > median) return middle + offset;
        }
        return range.begin;
    }

    /// Partitions the other axes' lists as `split` does the range's own, keeping their order.
    void share_out(const Range& range, int split) {
        const Vector<Entry>& own = sorted_[range.axis];
        for (int i = range.begin; i < split; ++i) side_[own[i].index] = LEFT;
        for (int i = split + 1; i < range.end; ++i) side_[own[i].index] = RIGHT;
        side_[own[split].index] = PLACED;

        for (int axis = next_axis(range.axis); axis != range.axis; axis = next_axis(axis)) {
            Entry* const list = sorted_[axis].data();
            Entry* left = list + range.begin;
            Entry* right = scratch_.data();
            // Writes to both sides and advances one: a branch here would be a coin toss.
            for (int i = range.begin; i < range.end; ++i) {
                const Entry entry = list[i];
                const Side side = side_[entry.index];
                *left = *right = entry;
                left += side & LEFT;
                right += side / RIGHT;
            }
            std::copy(scratch_.data(), right, list + split + 1);
        }
    }

    bool all_identical(const Range& range) const {
        for (int axis = 0; axis < dim_; ++axis) {
            if (rank(axis, range.begin) < rank(axis, range.end - 1)) return false;
        }
        return true;
    }

    /// Each level of a chain takes the first point that is left in its axis's order.
    void lay_down_chain(const Range& range) {
        int cursor[MAX_DIM];
        std::fill_n(cursor, MAX_DIM, range.begin);
        int axis = range.axis;
        for (int remaining = range.end - range.begin; remaining > 0; --remaining) {
            while (side_[sorted_[axis][cursor[axis]].index] == PLACED) ++cursor[axis];
            const int index = sorted_[axis][cursor[axis]].index;
            side_[index] = PLACED;
            tree_.in_chain_[tree_.size()] = true;
            add_node(index, remaining - 1);
            axis = next_axis(axis);
        }
    }

    BasicKdTree& tree_;
    int n_;
    int dim_;
    Points points_;
    Vector<Entry> sorted_[MAX_DIM];
    Vector<Side> side_;
    Vector<Entry> scratch_;
    Vector<Range> pending_;
    int deepest_ = 0;
};

template <template <class> class Allocator>
template <class Points>
int BasicKdTree<Allocator>::build_from(int n, int dim, Points points, const int* abort) {
    *this = {};
    if (n < 1) return STATUS_BAD_ARGUMENT;
    if (dim < 1 || dim > MAX_DIM) return STATUS_BAD_DIMENSION;
    const int status = catch_no_memory([&] {
        // The builder's lists go before the coordinates come, which keeps the peak low.
        const int built = Builder<Points>(*this, n, dim, points).run(abort);
        if (built != STATUS_OK) return built;
        coordinates_.reserve(static_cast<size_t>(n) * dim);
        for (const KdTreeNode& node : nodes_) {
            const double* point = points[node.index];
            for (int axis = 0; axis < dim; ++axis) coordinates_.push_back(point[axis]);
        }
        return built;
    });
    if (status != STATUS_OK) *this = {};
    return status;
}

template <template <class> class Allocator>
int BasicKdTree<Allocator>::build(int n, int dim, ConstRows points, const int* abort) {
    return build_from(n, dim, points, abort);
}

template <template <class> class Allocator>
int BasicKdTree<Allocator>::build(int n, int dim, const double* points, const int* abort) {
    return build_from(n, dim, PackedPoints{points, dim}, abort);
}

template <template <class> class Allocator>
template <int Dim>
int BasicKdTree<Allocator>::search_box(const double* box, int capacity, int* indices) {
    const auto point = [&](ptrdiff_t place) { return coordinates_.data() + place * Dim; };
    int count = 0;
    int waiting = 0;
    Subtree current = {0, size(), 0};
    while (true) {
        // Places are in the order of the results, so a scan gives what a descent would.
        const bool scanned = current.end - current.begin <= SCANNED_SUBTREE;
        const int tested_end = scanned ? current.end : current.begin + 1;
        for (int place = current.begin; place < tested_end; ++place) {
            if (!inside<Dim>(box, point(place))) continue;
            indices[count++] = nodes_[place].index;
            if (count == capacity) return count;
        }

        if (!scanned) {
            const auto [begin, end, axis] = current;
            const double split = point(begin)[axis];
            const int left_begin = nodes_[begin].left_begin;
            const int next_axis = axis + 1 == Dim ? 0 : axis + 1;
            if (left_begin < end && box[axis] < split) {
                stack_[waiting++].subtree = {left_begin, end, next_axis};
            }
            if (split < box[Dim + axis]) {
                current = {begin + 1, left_begin, next_axis};
                continue;
            }
        }
        if (waiting == 0) return count;
        current = stack_[--waiting].subtree;
    }
}

template <template <class> class Allocator>
template <int Dim, class Collector>
int BasicKdTree<Allocator>::search_nearest(const double* query, Collector best) {
    const auto point = [&](ptrdiff_t place) { return coordinates_.data() + place * Dim; };
    const auto consider = [&](int place) {
        const double distance_sq = Vec_DistanceSq(query, point(place), Dim);
        if (best.wants(distance_sq)) best.take({distance_sq, nodes_[place].index});
        return distance_sq;
    };

    stack_[0].subtree = {0, size(), 0};
    for (int axis = 0; axis < Dim; ++axis) {
        stack_[0].gap[axis] =
            std::max({box_[axis] - query[axis], query[axis] - box_[Dim + axis], 0.0});
    }
    for (int waiting = 1; waiting > 0;) {
        DistantSubtree cell = stack_[--waiting];
        const double cell_distance_sq = length_sq<Dim>(cell.gap);
        Subtree& current = cell.subtree;
        // Down the near sides, which are as far from the query as the cell itself.
        while (current.end - current.begin > SCANNED_SUBTREE && best.wants(cell_distance_sq)) {
            const auto [begin, end, axis] = current;
            const double distance_sq = consider(begin);
            const double beyond_split = query[axis] - point(begin)[axis];
            const int next_axis = axis + 1 == Dim ? 0 : axis + 1;
            const Subtree left = {nodes_[begin].left_begin, end, next_axis};
            const Subtree right = {begin + 1, left.begin, next_axis};
            if (left.begin == left.end) {
                const bool spent = in_chain_[begin] && !best.wants(distance_sq);
                current = spent ? left : right;
                continue;
            }
            // Most far sides are out of reach along this axis alone, and need not wait their turn.
            if (best.wants(beyond_split * beyond_split)) {
                DistantSubtree& far = stack_[waiting++] = cell;
                far.subtree = beyond_split < 0 ? right : left;
                far.gap[axis] = std::abs(beyond_split);
            }
            current = beyond_split < 0 ? left : right;
        }
        if (!best.wants(cell_distance_sq)) continue;
        for (int place = current.begin; place < current.end; ++place) consider(place);
    }
    return best.finish();
}

template <template <class> class Allocator>
int BasicKdTree<Allocator>::find_in_box(const double* box, int capacity, int* indices) {
    if (nodes_.empty() || capacity < 1) return 0;
    return in_dimension(dim_, [&](auto dim) { return search_box<dim()>(box, capacity, indices); });
}

template <template <class> class Allocator>
int BasicKdTree<Allocator>::find_nearest(const double* point, std::span<Neighbour> nearest,
                                         double limit_sq) {
    if (nodes_.empty() || nearest.empty()) return 0;
    const NearestSoFar best(nearest, limit_sq);
    return in_dimension(dim_, [&](auto dim) { return search_nearest<dim()>(point, best); });
}

template <template <class> class Allocator>
bool BasicKdTree<Allocator>::any_within(const double* point, double limit_sq) {
    if (nodes_.empty()) return false;
    const FirstWithin first(limit_sq);
    return in_dimension(dim_, [&](auto dim) { return search_nearest<dim()>(point, first); }) > 0;
}

template class BasicKdTree<std::allocator>;
template class BasicKdTree<TrackedAllocator>;

bool KdTree2_Build(int n, const double* points, KdTree* tree, double* bounding_box) {
    return build_with_box(n, 2, points, *tree, bounding_box, nullptr) == STATUS_OK;
}

bool KdTree3_Build(int n, const double* points, KdTree* tree, double* bounding_box) {
    return build_with_box(n, 3, points, *tree, bounding_box, nullptr) == STATUS_OK;
}

int KdTreeN_Build(int n, int dim, ConstRows points, KdTreeN* tree, double* bounding_box,
                  const int* abort) {
    return build_with_room(n, dim, points, tree, bounding_box, abort);
}

int KdTreeN_Build(int n, int dim, PackedPoints points, KdTreeN* tree, double* bounding_box,
                  const int* abort) {
    return build_with_room(n, dim, points.first, tree, bounding_box, abort);
}

void KdTreeN_BoxAroundPoint(int dim, const double* p, double r, double* box) {
    for (int axis = 0; axis < dim; ++axis) {
        const double max = p[axis] + r;
        box[axis] = p[axis] - r;
        box[dim + axis] = max == p[axis] && r >= 0 ? std::nextafter(max, INFINITY) : max;
    }
}

}  // namespace korvane
