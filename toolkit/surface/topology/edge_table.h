#pragma once

// The directed edges of a mesh, into which faces are placed one by one.
//
// Edges are numbered in face order, each from a corner to the next. Two vertices that some face
// joins have a pair of slots, one for each direction. A placed edge holds its slot; its twin is the
// edge that holds the other, and without one it is open. Every operation on a face takes constant
// time, whatever the valence of its vertices. Any of them may throw `std::bad_alloc`.

#include <optional>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/surface/topology/faces.h"

namespace korvane {

inline constexpr int NO_EDGE = -1;
inline constexpr int NO_FACE = -1;

struct EdgeTable {
    int num_vertices;
    FaceList faces;  ///< borrowed
    /// For each edge. The slots of a pair are 2 i, up from the lower vertex, and 2 i + 1.
    TrackedVector<int> slots;
    /// For each slot: an edge or `NO_EDGE`.
    TrackedVector<int> holders;
    /// Edges that became open, latest last. Some have since been closed or removed.
    TrackedVector<int> opened;
};

/// An edge in its present direction.
struct EdgeRec {
    int from;
    int to;
    int face;
};

/// Why a face cannot be placed.
struct EdgeConflict {
    /// `STATUS_BAD_MESH_PARTS` for a slot that is taken or an edge without length, and
    /// `STATUS_BAD_MESH` for a neighbour that is met twice.
    int status;
    EdgeRec edge;  ///< the one in the way; it may be of the face itself
};

/// A table with no face placed. Every index must be in range.
EdgeTable EdgeTable_Create(int num_vertices, const FaceList& faces);

/// Places every face as it is wound; a quad may repeat a corner. Returns the status of the first
/// conflict, or 0.
int EdgeTable_Build(EdgeTable& table);

struct Placement {
    bool flipped;
    bool allow_repeated_corner;
};

/// Places a face that has not been tried before. After a conflict it is not in the table.
std::optional<EdgeConflict> EdgeTable_AddFace(EdgeTable& table, int face, Placement placement);

/// Takes a face out, which opens the edges of its neighbours.
void EdgeTable_RemoveFace(EdgeTable& table, int face);

/// The open edge that was opened last and has not been taken since, or `NO_EDGE`.
int EdgeTable_TakeOpen(EdgeTable& table);

int EdgeTable_Face(const EdgeTable& table, int edge);
EdgeRec EdgeTable_Edge(const EdgeTable& table, int edge);

/// For each vertex, whether a placed face uses it.
TrackedVector<char> EdgeTable_UsedVertices(const EdgeTable& table);

inline int opposite_slot(int slot) { return slot ^ 1; }

}  // namespace korvane
