#include "toolkit/surface/topology/edge_table.h"

#include <algorithm>
#include <numeric>

namespace korvane {
namespace {

int first_edge(const FaceList& faces, int face) {
    return 3 * face + std::max(face - faces.NumTri, 0);
}

int next_corner(std::span<const int> corners, int i) {
    return corners[i + 1 == std::ssize(corners) ? 0 : i + 1];
}

/// Calls `visit(edge, from, to)` for every edge as it is stored.
template <class Visit>
void for_each_edge(const FaceList& faces, Visit visit) {
    int edge = 0;
    for (int face = 0; face < num_faces(faces); ++face) {
        const std::span<const int> corners = face_corners(faces, face);
        for (int i = 0; i < std::ssize(corners); ++i)
            visit(edge++, corners[i], next_corner(corners, i));
    }
}

/// Groups the edges by their lower vertex; within a group, those with the same higher vertex share
/// a pair of slots. Returns the number of slots.
int assign_slots(EdgeTable& table) {
    TrackedVector<int> group_ends(table.num_vertices + size_t{1});
    for_each_edge(table.faces,
                  [&](int, int from, int to) { ++group_ends[std::min(from, to) + 1]; });
    std::partial_sum(group_ends.begin(), group_ends.end(), group_ends.begin());

    // Each edge leaves its higher vertex in its group, and later finds its pair of slots there.
    const auto entries = make_tracked_array<int>(table.slots.size());
    for_each_edge(table.faces, [&](int edge, int from, int to) {
        const int entry = group_ends[std::min(from, to)]++;
        entries[entry] = std::max(from, to);
        table.slots[edge] = 2 * entry + (from > to);
    });

    TrackedVector<int> latest_pair(table.num_vertices, -1);
    int num_pairs = 0;
    for (int vertex = 0, entry = 0; vertex < table.num_vertices; ++vertex) {
        for (const int first_pair = num_pairs; entry < group_ends[vertex]; ++entry) {
            int& pair = latest_pair[entries[entry]];
            if (pair < first_pair) pair = num_pairs++;
            entries[entry] = pair;
        }
    }
    for (int& slot : table.slots) slot = 2 * entries[slot / 2] + slot % 2;
    return 2 * num_pairs;
}

bool is_placed(const EdgeTable& table, int edge) {
    return table.holders[table.slots[edge]] == edge;
}

int twin_of(const EdgeTable& table, int edge) {
    return table.holders[opposite_slot(table.slots[edge])];
}

void EdgeTable_Unlink(EdgeTable& table, int edge) {
    if (!is_placed(table, edge)) return;
    table.holders[table.slots[edge]] = NO_EDGE;
    if (const int twin = twin_of(table, edge); twin != NO_EDGE) table.opened.push_back(twin);
}

/// Places a face's edges in turn, up to the first conflict.
std::optional<EdgeConflict> insert_edges(EdgeTable& table, int face, Placement placement) {
    const auto conflict = [&](int status, int edge) {
        return EdgeConflict{status, EdgeTable_Edge(table, edge)};
    };
    const std::span<const int> corners = face_corners(table.faces, face);
    int neighbours[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    for (int i = 0; i < std::ssize(corners); ++i) {
        const int edge = first_edge(table.faces, face) + i;
        const bool loop = corners[i] == next_corner(corners, i);
        if (loop && !placement.allow_repeated_corner) return conflict(STATUS_BAD_MESH_PARTS, edge);
        if (placement.flipped) table.slots[edge] = opposite_slot(table.slots[edge]);
        int& holder = table.holders[table.slots[edge]];
        if (holder != NO_EDGE) return conflict(STATUS_BAD_MESH_PARTS, holder);
        holder = edge;

        const int twin = loop ? edge : twin_of(table, edge);
        if (twin == NO_EDGE) {
            table.opened.push_back(edge);
            continue;
        }
        neighbours[i] = EdgeTable_Face(table, twin);
        if (std::count(neighbours, neighbours + i, neighbours[i]) > 0)
            return conflict(STATUS_BAD_MESH, twin);
    }
    return {};
}

}  // namespace

EdgeTable EdgeTable_Create(int num_vertices, const FaceList& faces) {
    const int64_t num_edges = int64_t{3} * faces.NumTri + int64_t{4} * faces.NumQuad;
    if (2 * num_edges > INT_MAX) throw std::bad_alloc();
    EdgeTable table = {num_vertices, faces, TrackedVector<int>(num_edges), {}, {}};
    table.holders.assign(assign_slots(table), NO_EDGE);
    table.opened.reserve(num_edges);
    return table;
}

int EdgeTable_Build(EdgeTable& table) {
    for (int face = 0; face < num_faces(table.faces); ++face) {
        const auto conflict =
            EdgeTable_AddFace(table, face, {.flipped = false, .allow_repeated_corner = true});
        if (conflict) return conflict->status;
    }
    return STATUS_OK;
}

std::optional<EdgeConflict> EdgeTable_AddFace(EdgeTable& table, int face, Placement placement) {
    const auto conflict = insert_edges(table, face, placement);
    if (conflict) EdgeTable_RemoveFace(table, face);
    return conflict;
}

void EdgeTable_RemoveFace(EdgeTable& table, int face) {
    const int end = first_edge(table.faces, face + 1);
    for (int edge = first_edge(table.faces, face); edge < end; ++edge)
        EdgeTable_Unlink(table, edge);
}

int EdgeTable_TakeOpen(EdgeTable& table) {
    while (!table.opened.empty()) {
        const int edge = table.opened.back();
        table.opened.pop_back();
        if (is_placed(table, edge) && twin_of(table, edge) == NO_EDGE) return edge;
    }
    return NO_EDGE;
}

int EdgeTable_Face(const EdgeTable& table, int edge) {
    const int tri_edges = 3 * table.faces.NumTri;
    return edge < tri_edges ? edge / 3 : table.faces.NumTri + (edge - tri_edges) / 4;
}

EdgeRec EdgeTable_Edge(const EdgeTable& table, int edge) {
    const int face = EdgeTable_Face(table, edge);
    const std::span<const int> corners = face_corners(table.faces, face);
    const int i = edge - first_edge(table.faces, face);
    const auto [low, high] = std::minmax({corners[i], next_corner(corners, i)});
    return table.slots[edge] % 2 == 0 ? EdgeRec{low, high, face} : EdgeRec{high, low, face};
}

TrackedVector<char> EdgeTable_UsedVertices(const EdgeTable& table) {
    TrackedVector<char> used(table.num_vertices);
    for (int face = 0; face < num_faces(table.faces); ++face) {
        if (!is_placed(table, first_edge(table.faces, face))) continue;
        for (const int vertex : face_corners(table.faces, face)) used[vertex] = true;
    }
    return used;
}

}  // namespace korvane
