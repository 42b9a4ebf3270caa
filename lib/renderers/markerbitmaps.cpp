/*
 * Builds two constant tables of outline bitmaps at compile time, one entry for each size, and
 * looks them up by clamped size. Both tables come from make_bitmaps(), which asks a predicate
 * about one quarter and mirrors the answer. The references handed out point into these tables, so
 * they stay valid and need no release.
 */
#include "lib/renderers/markerbitmaps.h"

#include <algorithm>
#include <string_view>

namespace tovel {
namespace {

constexpr int N_SIZES = MarkerBitmap::MAX_SIZE - MarkerBitmap::MIN_SIZE + 1;
using BitmapSet = std::array<MarkerBitmap, N_SIZES>;

/// The top left quarter of each circle, with its middle row and column; spaces end the rows.
constexpr std::array<std::string_view, N_SIZES> CIRCLE_QUARTERS = {
    ".X X.",
    ".X X.",
    ".XX X.. X..",
    "..X .X. X..",
    "..XX .X.. X... X...",
    "..XX .X.. X... X...",
    "...XX .XX.. .X... X.... X....",
    "...XX .XX.. .X... X.... X....",
    "....XX ..XX.. .X.... .X.... X..... X.....",
    "....XX ..XX.. .X.... .X.... X..... X.....",
    "....XXX ..XX... .X..... .X..... X...... X...... X......",
    ".....XX ...XX.. ..X.... .X..... .X..... X...... X......",
    ".....XXX ...XX... ..X..... .X...... .X...... X....... X....... X.......",
};

/// `is_set(size, row, column)` describes the top left quarter, which is mirrored into the others.
template <typename Quarter>
constexpr BitmapSet make_bitmaps(Quarter is_set) {
    BitmapSet bitmaps{};
    int size = MarkerBitmap::MIN_SIZE;
    for (MarkerBitmap& bitmap : bitmaps) {
        // For size 5 the indices 0 to 4 fold to 0, 1, 2, 1, 0, so an odd size keeps a single
        // middle row and column.
        const auto folded = [size](int index) { return std::min(index, size - 1 - index); };
        const int row_bytes = (size + 7) / 8;
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                if (!is_set(size, folded(row), folded(column))) continue;
                // In a bitmap of size 10 a row takes 2 bytes, and column 9 is bit 1 of the second.
                bitmap.bytes[row * row_bytes + column / 8] |= 1 << column % 8;
            }
        }
        bitmap.size = size++;
    }
    return bitmaps;
}

constexpr BitmapSet SQUARES =
    make_bitmaps([](int, int row, int column) { return row == 0 || column == 0; });

constexpr BitmapSet CIRCLES = make_bitmaps([](int size, int row, int column) {
    // The length counts the space after each row: for size 5 it is 4, so row 1, column 0 is
    // character 4.
    const int row_length = (size + 1) / 2 + 1;
    return CIRCLE_QUARTERS[size - MarkerBitmap::MIN_SIZE][row * row_length + column] == 'X';
});

const MarkerBitmap& nearest(const BitmapSet& bitmaps, int size) {
    return bitmaps[std::clamp(size, MarkerBitmap::MIN_SIZE, MarkerBitmap::MAX_SIZE) -
                   MarkerBitmap::MIN_SIZE];
}

}  // namespace

const MarkerBitmap& open_square_bitmap(int size) { return nearest(SQUARES, size); }

const MarkerBitmap& open_circle_bitmap(int size) { return nearest(CIRCLES, size); }

}  // namespace tovel
