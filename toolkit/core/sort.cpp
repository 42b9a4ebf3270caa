/*
 * The index sorts fill `order` with 0 to n - 1 and let `heap_sort` move those indices by the keys
 * they look up, so the keys stay put. The sorts of plain ints run `std::sort` on a copy and then
 * close up the repeats. These test the abort word once, before sorting.
 */
#include "toolkit/core/sort.h"

#include <numeric>

namespace korvane {
namespace {

template <class Key>
void sort_indices(int* order, int n, Key key, const int* abort) {
    std::iota(order, order + std::max(n, 0), 0);
    heap_sort(order, n, key, abort);
}

}  // namespace

void Sort_IndexInt(const int* keys, int* order, int n, const int* abort) {
    sort_indices(
        order, n, [=](int i) { return keys[i]; }, abort);
}

void Sort_IndexDouble(const double* keys, int* order, int n, const int* abort) {
    sort_indices(
        order, n, [=](int i) { return keys[i]; }, abort);
}

void Sort_IndexCoord(ConstRows points, int* order, int n, int axis, const int* abort) {
    sort_indices(
        order, n, [=](int i) { return points[i][axis]; }, abort);
}

// Equal ints cannot be told apart, so the rest need no particular sort.

void Sort_UniqueInt(int* count, const int* values, int* distinct, const int* abort) {
    if (aborted(abort)) return;
    int* const end = std::copy_n(values, *count, distinct);
    std::sort(distinct, end);
    *count = static_cast<int>(std::unique(distinct, end) - distinct);
}

void Sort_UniqueIntCopy(int* count, int* values, int* scratch, const int* abort) {
    std::copy_n(values, *count, scratch);
    // The copy is now the input and `values` the output. After an abort, `values` and `*count` are
    // unchanged.
    Sort_UniqueInt(count, scratch, values, abort);
}

void Sort_GroupInt(int n, const int* keys, int* group_keys, int* group_sizes, int* num_groups,
                   const int* abort) {
    *num_groups = 0;
    if (aborted(abort)) return;
    std::sort(group_keys, std::copy_n(keys, n, group_keys));
    int groups = 0;
    for (int i = 0; i < n; ++i) {
        // A group is written at or before the key being read, so no unread key is lost: {5, 2, 5}
        // sorts to {2, 5, 5} and gives keys {2, 5}, sizes {1, 2}.
        if (groups == 0 || group_keys[i] != group_keys[groups - 1]) {
            group_keys[groups] = group_keys[i];
            group_sizes[groups++] = 0;
        }
        ++group_sizes[groups - 1];
    }
    *num_groups = groups;
}

}  // namespace korvane
