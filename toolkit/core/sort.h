#pragma once

// Sorts whose order among equal keys is part of the toolkit's results: it decides tree shapes,
// subdomains and neighbour lists. The standard library's sorts order ties otherwise, and may run
// off the array when a key is NaN.
//
// A sort that finds its abort word (which may be null) set stops at once and leaves its output
// unordered: test the word before using it.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "toolkit/core/shared_word.h"
#include "toolkit/core/vectors.h"

namespace korvane {

/// Sorts `items` in place by ascending `key(item)`.
template <class Item, class Key>
void heap_sort(Item* items, ptrdiff_t n, Key key, const int* abort) {
    const auto sift_down = [&](Item item, ptrdiff_t hole, ptrdiff_t size) {
        const auto item_key = key(item);
        for (ptrdiff_t child = 2 * hole + 1; child < size; child = 2 * hole + 1) {
            // The hole's descendants three levels down, which a large heap has not in cache.
            if (const ptrdiff_t ahead = 8 * hole + 7; ahead + 7 < size) {
                __builtin_prefetch(items + ahead);
                __builtin_prefetch(items + ahead + 4);
                __builtin_prefetch(items + ahead + 7);
            }
            if (child + 1 < size) child += !(key(items[child]) >= key(items[child + 1]));
            if (item_key >= key(items[child])) break;
            items[hole] = items[child];
            hole = child;
        }
        items[hole] = item;
    };

    for (ptrdiff_t parent = n / 2 - 1; parent >= 0 && !aborted(abort); --parent) {
        sift_down(items[parent], parent, n);
    }
    for (ptrdiff_t last = n - 1; last > 0 && !aborted(abort); --last) {
        sift_down(std::exchange(items[last], items[0]), 0, last);
    }
}

// Each writes the permutation that puts `n` keys in ascending order.
void Sort_IndexInt(const int* keys, int* order, int n, const int* abort);
void Sort_IndexDouble(const double* keys, int* order, int n, const int* abort);
void Sort_IndexCoord(ConstRows points, int* order, int n, int axis, const int* abort);

/// Writes the distinct ones of `*count` values in ascending order, and their number to `*count`.
void Sort_UniqueInt(int* count, const int* values, int* distinct, const int* abort);
/// The same in place, with scratch for `*count` values.
void Sort_UniqueIntCopy(int* count, int* values, int* scratch, const int* abort);
/// Writes the distinct keys in ascending order, and how often each occurs. Both need room for `n`.
void Sort_GroupInt(int n, const int* keys, int* group_keys, int* group_sizes, int* num_groups,
                   const int* abort);

namespace sort_detail {

/// Quicksort leaves shorter ranges to the insertion pass.
inline constexpr ptrdiff_t SHORTEST_PARTITIONED = 4;
inline constexpr ptrdiff_t SHORTEST_WITH_MEDIAN = 6;

template <class T, class Compare>
T* median_of_three(T* first, T* middle, T* last, Compare& compare) {
    const bool first_is_larger = compare(*first, *middle) > 0;
    T* const larger = first_is_larger ? first : middle;
    T* const smaller = first_is_larger ? middle : first;
    if (compare(*larger, *last) <= 0) return larger;
    return compare(*smaller, *last) < 0 ? last : smaller;
}

/// Partitions [low, high] about the element at `pivot`, which moves; returns where it ends.
template <class T, class Compare>
T* partition(T* low, T* pivot, T* high, Compare& compare) {
    while (true) {
        while (low < pivot && compare(*low, *pivot) <= 0) ++low;
        while (high > pivot && compare(*pivot, *high) <= 0) --high;
        if (low == pivot && high == pivot) return pivot;

        std::swap(*low, *high);
        if (high == pivot) {
            pivot = low;
            --high;
        } else if (low == pivot) {
            pivot = high;
            ++low;
        } else {
            ++low;
            --high;
        }
    }
}

}  // namespace sort_detail

/// The quicksort phase of `sort_with_context`: leaves short unsorted ranges, themselves in order.
template <class T, class Compare>
void sort_partition(T* begin, T* end, Compare& compare) {
    using namespace sort_detail;
    while (end - begin >= SHORTEST_PARTITIONED) {
        T* pivot = begin + (end - begin) / 2;
        if (end - begin >= SHORTEST_WITH_MEDIAN) {
            std::swap(*pivot, *median_of_three(begin, pivot, end - 1, compare));
        }
        pivot = sort_detail::partition(begin, pivot, end - 1, compare);

        // Only the smaller side recurses, which keeps the stack logarithmic.
        if (pivot - begin <= end - (pivot + 1)) {
            sort_partition(begin, pivot, compare);
            begin = pivot + 1;
        } else {
            sort_partition(pivot + 1, end, compare);
            end = pivot;
        }
    }
}

/// Sorts in place; `comparator(a, b, context)` is positive when a belongs after b, 0 when they are
/// equal, else negative. Not stable.
template <class T, class Comparator, class Context>
void sort_with_context(T* items, ptrdiff_t count, Comparator comparator, const Context& context) {
    if (count < 2) return;
    auto compare = [&](const T& a, const T& b) { return comparator(a, b, context); };
    sort_partition(items, items + count, compare);

    T* const first_range_end = items + std::min(count, sort_detail::SHORTEST_PARTITIONED);
    std::swap(*items, *std::min_element(items, first_range_end,
                                        [&](const T& a, const T& b) { return compare(b, a) > 0; }));
    for (T* next = items + 1; next < items + count; ++next) {
        for (T* at = next; at > items && compare(at[-1], *at) > 0; --at) std::swap(at[-1], *at);
    }
}

}  // namespace korvane
