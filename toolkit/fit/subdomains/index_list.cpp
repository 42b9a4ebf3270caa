/*
 * Builds, sorts and subtracts lists of point indices, and copies the points they name into
 * matrices. Indices are used as given, without range checks.
 */
#include "toolkit/fit/subdomains/index_list.h"

#include <numeric>

namespace korvane {

IndexList all_indices(int n) {
    IndexList list(n);
    std::iota(list.begin(), list.end(), 0);
    return list;
}

void IntList_SortUnique(IndexList& list) {
    std::ranges::sort(list);
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Walks both sorted lists in step: {5, 2, 5, 8} without {8, 2} becomes {2, 5, 8} and then {5}.
void IntList_SortSubtract(IndexList& list, std::span<const int> excluded) {
    // The copy allows `excluded` to be unordered, or even a view of `list`, which is changed
    // below.
    IndexList sorted(excluded.begin(), excluded.end());
    std::ranges::sort(sorted);
    IntList_SortUnique(list);
    auto next = sorted.begin();
    auto kept = list.begin();
    for (const int index : list) {
        while (next != sorted.end() && *next < index) ++next;
        // Writing in place is possible because `kept` never passes the entry being read.
        if (next == sorted.end() || *next != index) *kept++ = index;
    }
    list.erase(kept, list.end());
}

void Mat_GatherRows(Rows destination, std::span<const int> indices, int dim, ConstRows source) {
    for (size_t k = 0; k < indices.size(); ++k) {
        std::copy_n(source[indices[k]], dim, destination[k]);
    }
}

TrackedMatrix gathered_rows(std::span<const int> indices, int dim, ConstRows source) {
    TrackedMatrix matrix = make_tracked_matrix(static_cast<int>(indices.size()), dim);
    Mat_GatherRows(matrix.get(), indices, dim, source);
    return matrix;
}

// Adds two entries per axis, so a point extreme on several axes is repeated, and a single point is
// added 2 * dim times. There must be at least one point.
void append_extreme_points(int n, int dim, ConstRows points, IndexList& list) {
    for (int axis = 0; axis < dim; ++axis) {
        int lowest = 0;
        int highest = 0;
        for (int i = 1; i < n; ++i) {
            if (points[i][axis] < points[lowest][axis]) lowest = i;
            if (points[i][axis] > points[highest][axis]) highest = i;
        }
        list.insert(list.end(), {lowest, highest});
    }
}

}  // namespace korvane
