// The table is built from the cube's faces. Going anticlockwise around a face as seen from outside,
// a segment leads from the edge that enters each run of corners below to the edge that leaves it.
// The segments chain into loops, which are the polygons.

#include "toolkit/surface/mcubes/cases.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace korvane::mcubes {
namespace {

constexpr int NUM_EDGES = 12;
constexpr int NO_EDGE = -1;

/// In the order in which they are preferred as a polygon's first.
constexpr CubeEdge EDGES[NUM_EDGES] = {{0, 0}, {3, 0}, {4, 0}, {7, 0}, {1, 1}, {0, 1},
                                       {5, 1}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};

using Face = std::array<int, 4>;
/// Corners, anticlockwise from outside.
constexpr Face FACES[6] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};

/// Indices into `EDGES`.
using Polygon = std::vector<int>;

/// The edge from corner n of a face to the next.
int side_of(const Face& face, int n) {
    const auto [low, high] = std::minmax(CORNERS[face[n % 4]], CORNERS[face[(n + 1) % 4]]);
    const CubeEdge* const edge = std::ranges::find_if(EDGES, [low = low, high = high](CubeEdge e) {
        return CORNERS[e.corner] == low && high[e.axis] != low[e.axis];
    });
    return static_cast<int>(edge - EDGES);
}

bool lies_on(int edge, const Face& face) {
    return std::ranges::any_of(Face{0, 1, 2, 3}, [&](int n) { return side_of(face, n) == edge; });
}

std::vector<Polygon> find_loops(int below_bits) {
    std::array<int, NUM_EDGES> successor;
    successor.fill(NO_EDGE);
    for (const Face& face : FACES) {
        const auto below = [&](int n) { return (below_bits >> face[n % 4]) & 1; };
        for (int entry = 0; entry < 4; ++entry) {
            if (below(entry) || !below(entry + 1)) continue;
            int exit = entry + 1;
            while (below(exit + 1)) ++exit;
            successor[side_of(face, entry)] = side_of(face, exit);
        }
    }

    std::vector<Polygon> loops;
    for (int start = 0; start < NUM_EDGES; ++start) {
        if (successor[start] == NO_EDGE) continue;
        Polygon& loop = loops.emplace_back();
        for (int edge = start; successor[edge] != NO_EDGE;) {
            loop.push_back(edge);
            edge = std::exchange(successor[edge], NO_EDGE);
        }
    }
    return loops;
}

/// A loop that crosses one face twice has diagonals that lie in that face, where the neighbouring
/// cube might cut too. It is split beforehand, from the vertex that lies between its two crossings.
std::vector<Polygon> split_loop(Polygon loop) {
    for (const Face& face : FACES) {
        const auto on_face = [&](int edge) { return lies_on(edge, face); };
        if (std::ranges::count_if(loop, on_face) < 4) continue;
        while (on_face(loop[0]) || !on_face(loop[1]) || !on_face(loop.back())) {
            std::rotate(loop.begin(), loop.begin() + 1, loop.end());
        }
        const Polygon& v = loop;
        if (v.size() == 6) return {{v[0], v[1], v[2], v[3]}, {v[0], v[3], v[4], v[5]}};
        return {{v[0], v[1], v[2], v[3]}, {v[0], v[3], v[4]}, {v[0], v[4], v[5], v[6]}};
    }
    return {loop};
}

CubeCase make_case(int below_bits) {
    std::vector<Polygon> polygons;
    for (const Polygon& loop : find_loops(below_bits)) {
        for (Polygon& polygon : split_loop(loop)) {
            std::rotate(polygon.begin(), std::ranges::min_element(polygon), polygon.end());
            polygons.push_back(polygon);
        }
    }
    std::ranges::sort(polygons);
    // Of two triangles that cut off corners of the bottom face, the second starts at its last edge.
    if (below_bits < 16 && polygons.size() == 2) {
        std::rotate(polygons[1].begin(), std::ranges::max_element(polygons[1]), polygons[1].end());
    }

    CubeCase entry = {};
    size_t num_edges = 0;
    for (size_t n = 0; n < polygons.size(); ++n) {
        entry.sizes[n] = polygons[n].size();
        for (const int edge : polygons[n]) entry.edges[num_edges++] = EDGES[edge];
    }
    return entry;
}

}  // namespace

const std::array<CubeCase, 256>& cube_cases() {
    static const auto cases = [] {
        std::array<CubeCase, 256> table;
        for (int below_bits = 0; below_bits < 256; ++below_bits) {
            table[below_bits] = make_case(below_bits);
        }
        return table;
    }();
    return cases;
}

}  // namespace korvane::mcubes
