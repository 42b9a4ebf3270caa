#include "toolkit/surface/simplify/adj_mesh.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/surface/mesh_builder.h"

namespace korvane {
namespace {

constexpr int NO_VERTEX = -1;

// The sorted lists of the half-edges that leave each vertex.

/// Moves the head of `from` to the half-edge that ends at `to`, or next to where that would be.
AdjEdge* seek(AdjMesh& mesh, int from, int to) {
    AdjEdge*& head = mesh.heads[from];
    if (!head) return nullptr;
    while (head->to > to && head->smaller) head = head->smaller;
    while (head->to < to && head->larger) head = head->larger;
    return head;
}

/// Fails if the list has such a half-edge already.
bool add_to_vertex(AdjMesh& mesh, AdjEdge& edge) {
    AdjEdge* const near = seek(mesh, edge.from, edge.to);
    if (near && near->to == edge.to) return false;
    edge.smaller = !near || near->to < edge.to ? near : near->smaller;
    edge.larger = !near || near->to > edge.to ? near : near->larger;
    if (edge.smaller) edge.smaller->larger = &edge;
    if (edge.larger) edge.larger->smaller = &edge;
    mesh.heads[edge.from] = &edge;
    return true;
}

void remove_from_vertex(AdjMesh& mesh, AdjEdge& edge) {
    if (edge.smaller) edge.smaller->larger = edge.larger;
    if (edge.larger) edge.larger->smaller = edge.smaller;
    mesh.heads[edge.from] = edge.smaller ? edge.smaller : edge.larger;
}

bool relink(AdjMesh& mesh, AdjEdge& edge, int from, int to) {
    remove_from_vertex(mesh, edge);
    edge.from = from;
    edge.to = to;
    return add_to_vertex(mesh, edge);
}

void pair_up(AdjEdge* a, AdjEdge* b) {
    if (a) a->twin = b;
    if (b) b->twin = a;
}

// Faces.

/// The room for the face and its half-edges has been reserved.
bool AdjMesh_AddFace(AdjMesh& mesh, std::span<const int> corners) {
    const size_t size = corners.size();
    mesh.edges.resize(mesh.edges.size() + size);
    const std::span<AdjEdge> ring = std::span(mesh.edges).last(size);
    mesh.faces.push_back({static_cast<int>(size), &ring[0]});
    ++mesh.num_faces;

    for (size_t n = 0; n < size; ++n) {
        if (std::ranges::count(corners, corners[n]) > 1) return false;
        AdjEdge& edge = ring[n];
        edge.from = corners[n];
        edge.to = corners[(n + 1) % size];
        edge.face = &mesh.faces.back();
        edge.next = &ring[(n + 1) % size];
        edge.previous = &ring[(n + size - 1) % size];
        if (!add_to_vertex(mesh, edge)) return false;
        pair_up(&edge, AdjMesh_FindEdge(mesh, edge.to, edge.from));
    }
    return true;
}

/// Takes the half-edge out of its face and its vertex's list; its twin is the caller's concern.
void AdjMesh_RemoveEdge(AdjMesh& mesh, AdjEdge& edge) {
    remove_from_vertex(mesh, edge);
    edge.previous->next = edge.next;
    edge.next->previous = edge.previous;
    edge.face->entry = --edge.face->corners > 0 ? edge.previous : nullptr;
}

/// Takes one side from a face. What is left of a triangle goes too, and its neighbours are joined.
void remove_side(AdjMesh& mesh, AdjEdge& edge) {
    AdjMesh_RemoveEdge(mesh, edge);
    if (edge.face->corners > 2) return;
    pair_up(edge.previous->twin, edge.next->twin);
    AdjMesh_RemoveEdge(mesh, *edge.previous);
    AdjMesh_RemoveEdge(mesh, *edge.next);
    --mesh.num_faces;
}

// The link condition.

/// The third corner of the half-edge's face, if it has a face and that is a triangle.
int apex(const AdjEdge* edge) {
    return edge && edge->face->corners == 3 ? edge->next->to : NO_VERTEX;
}

/// Whether the face is a triangle that has no neighbour except across `edge`.
bool is_ear(const AdjEdge* edge) {
    return apex(edge) != NO_VERTEX && !edge->next->twin && !edge->previous->twin;
}

/// The faces across the two other sides of the half-edge's face, if it is a triangle; null where
/// there is none. Once the triangle goes, they meet along the side that its two sides become.
std::array<const AdjFace*, 2> joined_across(const AdjEdge* edge) {
    if (apex(edge) == NO_VERTEX) return {nullptr, nullptr};
    const auto across = [](const AdjEdge* side) { return side->twin ? side->twin->face : nullptr; };
    return {across(edge->next), across(edge->previous)};
}

/// One number for the half-edge between two vertices.
uint64_t directed_pair(int from, int to) {
    return uint64_t{static_cast<uint32_t>(from)} << 32 | static_cast<uint32_t>(to);
}

/// Reads only the two faces' own half-edges, which lie together, and not their twins.
bool are_neighbours(const AdjFace& face, const AdjFace& other) {
    uint64_t reversed[4];
    const AdjEdge* side = face.entry;
    for (int n = 0; n < face.corners; ++n, side = side->next) {
        reversed[n] = directed_pair(side->to, side->from);
    }
    side = other.entry;
    for (int n = 0; n < other.corners; ++n, side = side->next) {
        if (std::ranges::count(std::span(reversed, face.corners),
                               directed_pair(side->from, side->to))) {
            return true;
        }
    }
    return false;
}

/// Whether two faces would meet along two edges, which leaves a vertex between them with no other
/// face. Among triangles alone a shared neighbour of the two ends shows it, but two quads, or a
/// quad and a triangle, can meet again along sides that lead to none.
bool rejoins_neighbours(const AdjEdge& edge) {
    const auto left = joined_across(&edge), right = joined_across(edge.twin);
    for (const auto& [face, other] : {left, right}) {
        if (face && other && (face == other || are_neighbours(*face, *other))) return true;
    }
    const bool swapped = left[0] == right[1] && left[1] == right[0];
    return left[0] && left[1] && (left == right || swapped);
}

bool on_boundary(AdjMesh& mesh, int vertex) {
    for (const AdjEdge* edge = AdjMesh_FirstEdge(mesh, vertex); edge; edge = edge->larger) {
        if (!edge->twin) return true;
    }
    return false;
}

/// The new number of each used point, and the old number of each new one.
struct Renumbering {
    std::vector<int> new_index;
    std::vector<int> old_index;
};

Renumbering AdjMesh_Compact(const AdjMesh& mesh) {
    std::vector<int> kept(mesh.heads.size());
    std::iota(kept.begin(), kept.end(), 0);
    std::vector<int> new_index(kept.size(), NO_VERTEX);
    for (size_t slot = 0; slot < kept.size();) {
        if (mesh.heads[kept[slot]]) {
            new_index[kept[slot]] = static_cast<int>(slot);
            ++slot;
        } else {
            kept[slot] = kept.back();
            kept.pop_back();
        }
    }
    return {std::move(new_index), std::move(kept)};
}

}  // namespace

std::optional<AdjMesh> AdjMesh_Build(const Mesh3& input) {
    const size_t num_tris = input.NumTri, num_quads = input.NumQuad;
    AdjMesh mesh;
    reserve_in_huge_pages(mesh.points, input.Length);
    reserve_in_huge_pages(mesh.heads, input.Length);
    mesh.points.resize(input.Length);
    for (size_t i = 0; i < mesh.points.size(); ++i) {
        std::copy_n(input.Location + 3 * i, 3, mesh.points[i].begin());
    }
    mesh.heads.resize(input.Length);
    reserve_in_huge_pages(mesh.faces, num_tris + num_quads);
    reserve_in_huge_pages(mesh.edges, 3 * num_tris + 4 * num_quads);
    for (size_t i = 0; i < num_tris; ++i) {
        if (!AdjMesh_AddFace(mesh, {input.Tri + 3 * i, 3})) return std::nullopt;
    }
    for (size_t i = 0; i < num_quads; ++i) {
        if (!AdjMesh_AddFace(mesh, {input.Quad + 4 * i, 4})) return std::nullopt;
    }
    return mesh;
}

AdjEdge* AdjMesh_FindEdge(AdjMesh& mesh, int from, int to) {
    AdjEdge* const edge = seek(mesh, from, to);
    return edge && edge->to == to ? edge : nullptr;
}

AdjEdge* AdjMesh_FirstEdge(AdjMesh& mesh, int vertex) { return seek(mesh, vertex, NO_VERTEX); }

bool AdjMesh_CanCollapse(AdjMesh& mesh, const AdjEdge& edge) {
    const int a = edge.from, b = edge.to;
    const int left = apex(&edge), right = apex(edge.twin);
    if (left != NO_VERTEX && left == right) return false;
    if (edge.twin ? on_boundary(mesh, a) && on_boundary(mesh, b) : is_ear(&edge)) return false;
    if (rejoins_neighbours(edge)) return false;

    const auto shared_with_a = [&](int vertex) {
        if (vertex == a || vertex == left || vertex == right) return false;
        for (const AdjEdge* spoke = AdjMesh_FirstEdge(mesh, a); spoke; spoke = spoke->larger) {
            if (spoke->to == vertex || spoke->previous->from == vertex) return true;
        }
        return false;
    };
    for (const AdjEdge* spoke = AdjMesh_FirstEdge(mesh, b); spoke; spoke = spoke->larger) {
        // Only along a boundary is there a neighbour to which no half-edge leads.
        const AdjEdge* const arriving = spoke->previous;
        if (shared_with_a(spoke->to) || (!arriving->twin && shared_with_a(arriving->from))) {
            return false;
        }
        if (spoke->face->corners == 4 && spoke->next->to == a) return false;  // a quad's diagonal
    }
    return true;
}

bool AdjMesh_Collapse(AdjMesh& mesh, AdjEdge& edge) {
    const int kept = edge.from, merged = edge.to;
    AdjEdge* const twin = edge.twin;
    if (twin) remove_side(mesh, *twin);
    remove_side(mesh, edge);

    if (AdjEdge* const arriving = twin ? twin->face->entry : nullptr) {
        if (!relink(mesh, *arriving, arriving->from, kept)) return false;
    }
    while (AdjEdge* const leaving = mesh.heads[merged]) {
        AdjEdge& arriving = *leaving->previous;
        if (!relink(mesh, arriving, arriving.from, kept)) return false;
        if (!relink(mesh, *leaving, kept, leaving->to)) return false;
    }
    return true;
}

int AdjMesh_Export(const AdjMesh& mesh, std::span<const AdjFace* const> faces, Mesh3* output) {
    const auto [new_index, old_index] = AdjMesh_Compact(mesh);
    const auto count = [&](int corners) {
        return static_cast<int>(std::ranges::count(faces, corners, &AdjFace::corners));
    };
    if (const int code =
            Mesh_Alloc(output, static_cast<int>(old_index.size()), count(3), count(4))) {
        return code;
    }

    for (const int point : old_index) append_vertex(*output, mesh.points[point].data(), nullptr);
    for (const AdjFace* face : faces) {
        std::array<int, 4> corners;
        const AdjEdge* edge = face->entry;
        for (int n = 0; n < face->corners; ++n, edge = edge->next) {
            corners[n] = new_index[edge->from];
        }
        append_face(*output, std::span(corners).first(face->corners));
    }
    return API_OK;
}

}  // namespace korvane
