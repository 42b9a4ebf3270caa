#pragma once

// A mesh of triangles and quads as half-edges, on which edges can be collapsed. There is at most
// one half-edge from any vertex to any other, so an edge has at most two faces, wound opposite
// ways. Faces and half-edges are made once; removing one only unlinks it, and pointers to it stay
// valid.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/core/mesh.h"

namespace korvane {

struct AdjFace;

struct AdjEdge {
    int from;
    int to;
    AdjFace* face;
    AdjEdge* twin;  ///< null on an open boundary
    AdjEdge* next;  ///< around the face
    AdjEdge* previous;
    AdjEdge* larger;  ///< among the half-edges that leave `from`, in the order of `to`
    AdjEdge* smaller;
};

struct AdjFace {
    int corners;
    AdjEdge* entry;  ///< null once the face has been removed
};

/// It can be moved but not copied, since its parts point to one another.
struct AdjMesh {
    std::vector<std::array<double, 3>> points;
    /// Per vertex, any of the half-edges that leave it; a look-up leaves it where it stopped.
    std::vector<AdjEdge*> heads;
    std::vector<AdjFace> faces;  ///< the triangles, then the quads, as they were given
    std::vector<AdjEdge> edges;
    int num_faces = 0;  ///< those not removed

    AdjMesh() = default;
    AdjMesh(AdjMesh&&) = default;
    AdjMesh& operator=(AdjMesh&&) = default;

    size_t index_of(const AdjFace* face) const { return face - faces.data(); }
};

/// The mesh's indices must be in range. None if two faces run along an edge in the same direction,
/// or a face has a vertex twice. Throws `std::bad_alloc`.
std::optional<AdjMesh> AdjMesh_Build(const Mesh3& mesh);

/// The half-edge between two vertices, or null.
AdjEdge* AdjMesh_FindEdge(AdjMesh& mesh, int from, int to);

/// The half-edge from `vertex` with the smallest `to`, or null; `larger` leads to the others.
AdjEdge* AdjMesh_FirstEdge(AdjMesh& mesh, int vertex);

/// Whether collapsing the edge leaves the topology as it is: no two edges fall together but those
/// of its own triangles, no two faces come to meet along two edges, and no two stretches of
/// boundary meet.
bool AdjMesh_CanCollapse(AdjMesh& mesh, const AdjEdge& edge);

/// Merges vertex `edge.to` into `edge.from`. The edge's triangles go, and its quads become
/// triangles. If `AdjMesh_CanCollapse` did not hold it may fail; the faces can then still be
/// exported.
[[nodiscard]] bool AdjMesh_Collapse(AdjMesh& mesh, AdjEdge& edge);

/// Writes `faces`, each from its entry, and the points that half-edges leave, to a new mesh. The
/// last of those points move into the places of the unused ones. Returns an `ApiCode`; throws
/// `std::bad_alloc`.
int AdjMesh_Export(const AdjMesh& mesh, std::span<const AdjFace* const> faces, Mesh3* output);

}  // namespace korvane
