#pragma once

#include "toolkit/core/solver_feedback.h"
#include "toolkit/surface/topology/faces.h"

namespace korvane {

enum MeshProperty : int {
    MESH_CONSISTENT = 1,  ///< no face is wound against its neighbours
    MESH_MANIFOLD = 2,    ///< no face conflicts with its neighbours
    MESH_CLOSED = 4,      ///< no edge is open
};

struct MeshTopology {
    int properties;  ///< `MeshProperty` bits
    int num_parts;
    int unused_vertices;  ///< those of no face, or only of faces that are not manifold
};

/// Groups faces into parts that are connected by their edges, and orients each part.
///
/// `labels` gets 1, 2, ... for the parts in the order in which they are found, and -k for a face
/// that cannot join part k: it would be a third on an edge, or meet a neighbour twice, or it
/// repeats a corner. (Faces that repeat a corner and touch nothing count against the next part,
/// even if there is none.) `flips` gets 1 for the faces to reverse, which are the fewer of each
/// part.
///
/// Any of the arrays may be null. Conflicts and the first open edge are reported at level 5.
/// Returns an inner status; `STATUS_BAD_MESH` is an index out of range.
int MeshTopo_CheckOrientation(int num_vertices, const FaceList& faces, PerFace<int> labels,
                              PerFace<int> flips, MeshTopology* topology, const SolverFeedback* sf);

/// The same for a part on its own, without labels and flips.
inline int MeshTopo_PartProperties(const MeshPart& part, MeshTopology* topology,
                                   const SolverFeedback* sf) {
    return MeshTopo_CheckOrientation(part.NumVerts, part, {}, {}, topology, sf);
}

}  // namespace korvane
