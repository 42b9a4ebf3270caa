#pragma once

// The neighbourhood of a node of the body-centred cubic lattice: 14 directions, and the 24
// tetrahedra that they span. Only the offsets and the tetrahedra's corners are written out; every
// other table follows from them at compile time.

#include <array>
#include <bit>
#include <cstdint>

namespace korvane::plexwind {

inline constexpr int NUM_DIRECTIONS = 14;
inline constexpr int NUM_TETRAHEDRA = 24;
inline constexpr int NO_DIRECTION = -1;

/// A set of directions, or of tetrahedra: member n is bit n.
using Mask = uint32_t;

template <class... Members>
constexpr Mask mask_of(Members... members) {
    return ((Mask{1} << members) | ...);
}
constexpr bool has(Mask mask, int member) { return (mask >> member) & 1; }
constexpr int lowest(Mask mask) { return std::countr_zero(mask); }

/// The members of a mask in ascending order, for a range-for.
struct Members {
    Mask rest;

    constexpr Members begin() const { return *this; }
    constexpr Members end() const { return {0}; }
    constexpr int operator*() const { return lowest(rest); }
    constexpr void operator++() { rest &= rest - 1; }
    constexpr bool operator==(const Members&) const = default;
};

/// In half steps along x, and in whole steps along y and z.
inline constexpr std::array<int, 3> OFFSETS[NUM_DIRECTIONS] = {
    {-1, 1, 0}, {-2, 0, 0}, {-1, -1, 0}, {0, 1, -1}, {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},
    {1, -1, 0}, {2, 0, 0},  {1, 1, 0},   {0, -1, 1}, {1, 0, 1},   {0, 1, 1},   {-1, 0, 1},
};

inline constexpr int MINUS_X = 1;
inline constexpr int PLUS_X = 8;
inline constexpr Mask ALL_DIRECTIONS = mask_of(NUM_DIRECTIONS) - 1;
/// The directions that keep z.
inline constexpr Mask LEVEL_DIRECTIONS = mask_of(0, 1, 2, 7, 8, 9);
/// The directions that keep x.
inline constexpr Mask DIAGONALS = mask_of(3, 5, 10, 12);

constexpr int opposite(int direction) {
    constexpr int HALF_TURN = NUM_DIRECTIONS / 2;
    return direction < HALF_TURN ? direction + HALF_TURN : direction - HALF_TURN;
}

/// `TOWARD[a][b]` leads from a node's neighbour in direction a to its neighbour in direction b, or
/// is `NO_DIRECTION` where those two are not neighbours.
inline constexpr auto TOWARD = [] {
    std::array<std::array<int, NUM_DIRECTIONS>, NUM_DIRECTIONS> toward{};
    for (int a = 0; a < NUM_DIRECTIONS; ++a) {
        for (int b = 0; b < NUM_DIRECTIONS; ++b) {
            std::array<int, 3> step{};
            for (int axis = 0; axis < 3; ++axis) step[axis] = OFFSETS[b][axis] - OFFSETS[a][axis];
            toward[a][b] = NO_DIRECTION;
            for (int d = 0; d < NUM_DIRECTIONS; ++d) {
                if (OFFSETS[d] == step) toward[a][b] = d;
            }
        }
    }
    return toward;
}();

/// The ring of four or six directions around each: those of the neighbours that both ends share.
inline constexpr auto ADJACENT = [] {
    std::array<Mask, NUM_DIRECTIONS> adjacent{};
    for (int a = 0; a < NUM_DIRECTIONS; ++a) {
        for (int b = 0; b < NUM_DIRECTIONS; ++b) {
            if (TOWARD[a][b] != NO_DIRECTION) adjacent[a] |= mask_of(b);
        }
    }
    return adjacent;
}();

/// The directions that are adjacent to one of `directions` without being one.
constexpr Mask border_of(Mask directions) {
    Mask around = 0;
    for (const int d : Members{directions}) around |= ADJACENT[d];
    return around & ~directions;
}

/// The part of `within` that `start` reaches through adjacent members of `within`.
constexpr Mask flood(Mask start, Mask within) {
    Mask reached = start & within;
    for (Mask front = reached; front != 0; reached |= front) {
        front = border_of(front) & within & ~reached;
    }
    return reached;
}

/// The connected part of `directions` that holds the lowest; empty for none.
constexpr Mask first_component(Mask directions) {
    return flood(directions & (~directions + 1), directions);
}

constexpr bool connected(Mask directions) { return first_component(directions) == directions; }

/// Members of the ring around `direction`, as the neighbour in that direction sees them.
constexpr Mask seen_from(int direction, Mask ring_members) {
    Mask seen = 0;
    for (const int member : Members{ring_members}) seen |= mask_of(TOWARD[direction][member]);
    return seen;
}

struct Tetrahedron {
    /// The directions of the three other corners, anticlockwise as seen from beyond them.
    std::array<int, 3> corners;
    /// The number by which each of those corners knows this tetrahedron.
    std::array<int, 3> number_at = {};

    constexpr Mask directions() const { return mask_of(corners[0], corners[1], corners[2]); }
};

inline constexpr auto TETRAHEDRA = [] {
    std::array<Tetrahedron, NUM_TETRAHEDRA> tetrahedra = {{
        {{0, 13, 12}}, {{1, 13, 0}}, {{2, 13, 1}},  {{2, 10, 13}}, {{7, 10, 2}},   {{7, 11, 10}},
        {{8, 11, 7}},  {{9, 11, 8}}, {{9, 12, 11}}, {{0, 12, 9}},  {{11, 12, 13}}, {{10, 11, 13}},
        {{0, 3, 4}},   {{0, 4, 1}},  {{1, 4, 2}},   {{2, 4, 5}},   {{2, 5, 7}},    {{7, 5, 6}},
        {{7, 6, 8}},   {{8, 6, 9}},  {{9, 6, 3}},   {{9, 3, 0}},   {{3, 6, 4}},    {{6, 5, 4}},
    }};
    for (Tetrahedron& tetrahedron : tetrahedra) {
        for (int i = 0; i < 3; ++i) {
            const int corner = tetrahedron.corners[i];
            const Mask others = tetrahedron.directions() & ~mask_of(corner);
            const Mask seen = mask_of(opposite(corner)) | seen_from(corner, others);
            while (tetrahedra[tetrahedron.number_at[i]].directions() != seen) {
                ++tetrahedron.number_at[i];
            }
        }
    }
    return tetrahedra;
}();

/// The tetrahedra that have an edge in each direction.
inline constexpr auto TETRAHEDRA_ALONG = [] {
    std::array<Mask, NUM_DIRECTIONS> along{};
    for (int t = 0; t < NUM_TETRAHEDRA; ++t) {
        for (const int corner : TETRAHEDRA[t].corners) along[corner] |= mask_of(t);
    }
    return along;
}();

/// On the two x faces of the region, even and odd nodes lie in one plane and form a square grid.
/// The tetrahedron over each square is flat, and has both of the square's diagonals as edges.
struct FaceSquare {
    int diagonal;
    int side_a;
    int side_b;

    constexpr Mask sides() const { return mask_of(side_a, side_b); }
    constexpr Mask flat_tetrahedron() const {
        return TETRAHEDRA_ALONG[side_a] & TETRAHEDRA_ALONG[side_b] & TETRAHEDRA_ALONG[diagonal];
    }
};

/// The four squares around a node of an x face: for an even node, then for an odd one.
inline constexpr FaceSquare FACE_SQUARES[2][4] = {
    {{3, 6, 9}, {5, 7, 6}, {10, 11, 7}, {12, 9, 11}},
    {{3, 0, 4}, {5, 4, 2}, {10, 2, 13}, {12, 13, 0}},
};

/// The flat tetrahedra around an even and around an odd node of an x face.
inline constexpr auto FLAT_TETRAHEDRA = [] {
    std::array<Mask, 2> flat{};
    for (int parity = 0; parity < 2; ++parity) {
        for (const FaceSquare& square : FACE_SQUARES[parity]) {
            flat[parity] |= square.flat_tetrahedron();
        }
    }
    return flat;
}();

}  // namespace korvane::plexwind
