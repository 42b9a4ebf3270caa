#pragma once

// Balanced k-d trees over fixed point sets.
//
// A box is its minima followed by its maxima, and is half open: it holds a point when
// min <= coordinate < max on every axis. The root splits on axis 0, and each level on the next.
// Smaller coordinates go left, equal and larger ones right. A box query gives each node before its
// subtrees, and the right subtree before the left; later steps depend on that order.

#include <memory>
#include <span>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/core/vectors.h"

namespace korvane {

struct Neighbour {
    double distance_sq;
    int index;
};

/// Packed points that are indexed like `ConstRows`, without a pointer for each.
struct PackedPoints {
    const double* first;
    ptrdiff_t dim;
    const double* operator[](int i) const { return first + i * dim; }
};

/// The tree keeps a copy of the coordinates, so the points need not outlive it. Searches allocate
/// nothing; they use scratch in the tree, which therefore serves one thread at a time.
template <template <class> class Allocator>
class BasicKdTree {
public:
    /// Replaces the tree by one over `n` >= 1 points of up to `MAX_DIM` coordinates. Returns 0,
    /// `STATUS_NO_MEMORY` or `STATUS_ABORTED`; after a failure the tree is empty.
    int build(int n, int dim, ConstRows points, const int* abort);
    /// The same over packed points.
    int build(int n, int dim, const double* points, const int* abort);

    int size() const { return static_cast<int>(nodes_.size()); }

    /// The smallest and the largest coordinates of the points.
    std::span<const double> bounding_box() const { return {box_, 2 * static_cast<size_t>(dim_)}; }

    // Places 0 to `size()` - 1 go through the points so that neighbours in space mostly follow one
    // another. Searches made in that order find what they need in cache.
    int index_at(int place) const { return nodes_[place].index; }
    const double* point_at(int place) const {
        return &coordinates_[static_cast<size_t>(place) * dim_];
    }

    /// Writes the indices of the points in the box and returns their number; stops at `capacity`.
    int find_in_box(const double* box, int capacity, int* indices);

    /// Fills `nearest` with the points nearest to `point`, nearest first, and returns their number.
    /// Only points whose squared distance is below `limit_sq` count. Ties are settled by the shape
    /// of the tree.
    int find_nearest(const double* point, std::span<Neighbour> nearest, double limit_sq = INFINITY);

    /// Whether `find_nearest` would find a point. The search ends at the first.
    bool any_within(const double* point, double limit_sq);

private:
    template <class T>
    using Vector = std::vector<T, Allocator<T>>;

    /// A subtree is a run of places: its root, its right subtree, then its left subtree.
    struct KdTreeNode {
        int index;
        int left_begin;
    };
    struct Subtree {
        int begin;
        int end;
        int axis;
    };
    /// A subtree with the distance along each axis from the query to its cell.
    struct DistantSubtree {
        Subtree subtree;
        double gap[MAX_DIM];
    };

    template <class Points>
    class Builder;
    template <class Points>
    int build_from(int n, int dim, Points points, const int* abort);
    template <int Dim>
    int search_box(const double* box, int capacity, int* indices);
    template <int Dim, class Collector>
    int search_nearest(const double* point, Collector best);

    int dim_ = 0;
    double box_[2 * MAX_DIM] = {};
    Vector<KdTreeNode> nodes_;
    Vector<bool> in_chain_;  ///< by place: whether all points of its subtree are identical
    Vector<double> coordinates_;
    Vector<DistantSubtree> stack_;
};

/// The tree of the mesh and point tools, on the plain heap.
using KdTree = BasicKdTree<std::allocator>;

/// The tree of the fitter, on the tracked allocator, with room for the result of any query.
struct KdTreeN : BasicKdTree<TrackedAllocator> {
    TrackedVector<int> found;
};

// Each returns false when memory runs out. `bounding_box` may be null.
bool KdTree2_Build(int n, const double* points, KdTree* tree, double* bounding_box);
bool KdTree3_Build(int n, const double* points, KdTree* tree, double* bounding_box);

/// Returns false when the count reached `capacity`, so that points may be missing.
inline bool KdTree_QueryBox(KdTree* tree, const double* box, int capacity, int* indices,
                            int* count) {
    *count = tree->find_in_box(box, capacity, indices);
    return *count < capacity;
}
inline constexpr auto& KdTree2_QueryBox = KdTree_QueryBox;
inline constexpr auto& KdTree3_QueryBox = KdTree_QueryBox;

/// Releases the tree ahead of its scope.
inline void KdTree_Free(KdTree* tree) {
    if (tree) *tree = {};
}

/// Returns an inner status. `bounding_box` and `abort` may be null.
int KdTreeN_Build(int n, int dim, ConstRows points, KdTreeN* tree, double* bounding_box,
                  const int* abort);
int KdTreeN_Build(int n, int dim, PackedPoints points, KdTreeN* tree, double* bounding_box,
                  const int* abort);

inline int KdTreeN_QueryBoxInto(KdTreeN* tree, const double* box, int capacity, int* indices) {
    return tree->find_in_box(box, capacity, indices);
}

/// Returns the number of points in the box; their indices start `tree->found`.
inline int KdTreeN_QueryBox(KdTreeN* tree, const double* box) {
    return tree->find_in_box(box, tree->size(), tree->found.data());
}

inline void KdTreeN_Free(KdTreeN* tree) {
    if (tree) *tree = {};
}

/// The box from p - r to p + r. Unless r is negative it holds p, even where p + r rounds to p.
void KdTreeN_BoxAroundPoint(int dim, const double* p, double r, double* box);
inline void KdTree3_BoxAroundPoint(const double* p, double r, double* box) {
    KdTreeN_BoxAroundPoint(3, p, r, box);
}

}  // namespace korvane
