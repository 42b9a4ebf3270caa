#pragma once

// Lists of point indices.

#include <algorithm>
#include <span>

#include "toolkit/core/memory.h"
#include "toolkit/core/sort.h"
#include "toolkit/core/vectors.h"

namespace korvane {

using IndexList = TrackedVector<int>;

/// 0 to `n` - 1.
IndexList all_indices(int n);

/// 0 to `n` - 1 by ascending `key(index)`, with ties as `Sort_IndexDouble` leaves them; unordered
/// if the abort word is set. Keys travel with their indices, which is several times faster than
/// looking them up once they outgrow the cache.
template <class Key>
IndexList ascending_order(int n, Key key, const int* abort) {
    struct Item {
        double key;
        int index;
    };
    TrackedVector<Item> items(n);
    for (int i = 0; i < n; ++i) items[i] = {key(i), i};
    heap_sort(
        items.data(), n, [](const Item& item) { return item.key; }, abort);
    IndexList order(n);
    std::ranges::transform(items, order.begin(), &Item::index);
    return order;
}

/// Whether every entry is at least `low` and below `high`.
inline bool Ints_InRange(std::span<const int> list, int low, int high) {
    return std::ranges::all_of(list, [&](int entry) { return entry >= low && entry < high; });
}

/// Sorts `list` and drops repeats.
void IntList_SortUnique(IndexList& list);

/// Sorts `list`, and drops repeats and everything in `excluded`.
void IntList_SortSubtract(IndexList& list, std::span<const int> excluded);

/// Copies row `indices[k]` of `source` to row k of `destination`.
void Mat_GatherRows(Rows destination, std::span<const int> indices, int dim, ConstRows source);

/// A new matrix of the listed points.
TrackedMatrix gathered_rows(std::span<const int> indices, int dim, ConstRows source);

/// Appends, for each axis, the first point with the smallest and the first with the largest
/// coordinate.
void append_extreme_points(int n, int dim, ConstRows points, IndexList& list);

}  // namespace korvane
