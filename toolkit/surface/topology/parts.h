#pragma once

// The parts of a mesh, from the labels of `MeshTopo_CheckOrientation` or from the caller's own.
// Functions that return an int return an inner status; all may throw `std::bad_alloc`.

#include <functional>

#include "toolkit/core/memory.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/surface/topology/faces.h"

namespace korvane {

/// What becomes of the faces with a negative label, -k.
enum NonManifoldMode : int {
    NON_MANIFOLD_KEEP = 0,  ///< they are a part of their own; so for any unknown mode
    NON_MANIFOLD_DISCARD = 1,
    NON_MANIFOLD_JOIN = 2,  ///< they belong to part k
};

struct PartSize {
    int label;
    int faces;
    int tris;
    int quads;
};

/// Parts with triangles come first, then those of quads only, each kind by ascending label.
struct PartList {
    int count = 0;
    TrackedArray<PartSize> sizes;
    TrackedVector<int> faces;  ///< those of each part in turn, ascending
};

/// Gives `STATUS_BAD_ARGUMENT` for missing labels, and for faces to join to a part that does not
/// exist, unless it is the one after the last, which the orientation check may name.
int MeshTopo_LabelParts(const FaceList& faces, PerFace<const int> labels, int mode,
                        PartList* parts);

/// Gets a part's place in the list, and the part, whose content it may take. Returns a status.
using PartReceiver = std::function<int(int index, MeshPart& part)>;

/// Hands over a copy of each part in turn, with its vertices numbered in order of first use, until
/// `receive` fails. `points` and `normals` may be null, and are then left out. Every index must be
/// in range.
int MeshTopo_ExtractParts(int num_vertices, const double* points, const double* normals,
                          const FaceList& faces, const PartList& parts, const PartReceiver& receive,
                          const SolverFeedback* sf);

}  // namespace korvane
