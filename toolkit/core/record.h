#pragma once

// What the public records (point lists, meshes, scans, solutions, grids) have in common. Their
// arrays come from the plain heap, or are borrowed; a record that borrows is never resized or
// freed.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace korvane {

/// A record that starts zeroed and is freed with its scope.
template <class Record, void (*Free)(Record*)>
struct Owned : Record {
    Owned() : Record{} {}
    ~Owned() { Free(this); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

template <class T>
void free_array(T*& array) {
    std::free(array);
    array = nullptr;
}

/// Gives `array` (which may be null) room for `count` items of `width` elements; 0 frees it.
/// On failure it is left as it was.
template <class T>
[[nodiscard]] bool resize_array(T*& array, size_t count, size_t width = 1) {
    if (count == 0) {
        free_array(array);
        return true;
    }
    void* resized = reallocarray(array, count, width * sizeof(T));
    if (!resized) return false;
    array = static_cast<T*>(resized);
    return true;
}

/// The next capacity of a growing list: 1.4 times `capacity`, at least one more, at most `INT_MAX`
/// (so a list that is still full afterwards has run out of indices).
constexpr int grown_capacity(int capacity) {
    const int64_t grown = std::max(int64_t{capacity} * 14 / 10, int64_t{capacity} + 1);
    return static_cast<int>(std::min<int64_t>(grown, INT_MAX));
}

}  // namespace korvane
