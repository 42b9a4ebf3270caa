#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace radiform {

/// An array that knows its length and lives as long as any copy of this record.
template <typename T>
struct Block {
    std::shared_ptr<T[]> data;
    int64_t size = 0;
};

/// A block of `size` zeros, whose pages cost nothing until they are written.
/// Throws `std::bad_alloc` for a size that is negative or cannot be had.
template <typename T>
Block<T> zeroed_block(int64_t size) {
    void* memory = size < 0 ? nullptr : std::calloc(std::max<int64_t>(size, 1), sizeof(T));
    if (!memory) throw std::bad_alloc();
    return {std::shared_ptr<T[]>(static_cast<T*>(memory), std::free), size};
}

}  // namespace radiform
