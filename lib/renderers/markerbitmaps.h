/// The outlines that the handle renderer draws as GL bitmaps.
#pragma once

#include <array>
#include <cstdint>

namespace tovel {

/// A square bitmap. Each row takes whole bytes, least significant bit first, without padding.
struct MarkerBitmap {
    static constexpr int MIN_SIZE = 3;
    static constexpr int MAX_SIZE = 15;

    int size;
    std::array<uint8_t, 2 * MAX_SIZE> bytes;
};

/// Each gives the constant bitmap of the nearest size that exists.
const MarkerBitmap& open_square_bitmap(int size);
const MarkerBitmap& open_circle_bitmap(int size);

}  // namespace tovel
