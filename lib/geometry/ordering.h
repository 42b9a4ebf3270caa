// Drawing orders: a stable radix sort of indices by float keys, in time linear in their number.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovel {

/// The indices of `keys` by rising key; equal keys keep their order, and NaN comes last. Throws
/// `std::bad_alloc` when memory runs out.
std::vector<uint32_t> ascending_order(std::span<const float> keys);

/// The same for the keys `key_of(0)` to `key_of(count - 1)`.
template <typename KeyOf>
std::vector<uint32_t> ascending_order(size_t count, KeyOf key_of) {
    std::vector<float> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = static_cast<float>(key_of(i));
    return ascending_order(keys);
}

}  // namespace tovel
