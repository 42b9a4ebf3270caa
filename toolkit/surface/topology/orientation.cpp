// A part grows from a seed across its open edges, latest first. The face beyond an edge is placed
// in the direction that agrees with the part; if the edge table refuses it, it is not manifold.
// Where several faces lie beyond one edge, those that are wound to agree are tried first, each kind
// in face order.

#include "toolkit/surface/topology/orientation.h"

#include <algorithm>
#include <utility>

#include "toolkit/surface/topology/edge_table.h"

namespace korvane {
namespace {

constexpr int UNLABELLED = 0;

/// One of the caller's `PerFace` outputs, with arrays of our own for those that are missing.
class FaceOutput {
public:
    FaceOutput(const FaceList& faces, PerFace<int> given)
        : faces_(faces),
          arrays_{cleared(given.tris, faces.NumTri, own_tris_),
                  cleared(given.quads, faces.NumQuad, own_quads_)} {}

    int& operator[](int face) const { return arrays_.at(faces_, face); }

private:
    static int* cleared(int* given, int count, TrackedVector<int>& own) {
        if (given) {
            std::fill_n(given, count, 0);
            return given;
        }
        own.resize(count);
        return own.data();
    }

    const FaceList& faces_;
    TrackedVector<int> own_tris_;
    TrackedVector<int> own_quads_;
    PerFace<int> arrays_;
};

class PartWalk {
public:
    PartWalk(int num_vertices, const FaceList& faces, PerFace<int> labels, PerFace<int> flips,
             const SolverFeedback* sf)
        : table_(EdgeTable_Create(num_vertices, faces)),
          labels_(faces, labels),
          flips_(faces, flips),
          first_waiting_(table_.holders.size(), NO_EDGE),
          next_waiting_(table_.slots.size()),
          abort_(abort_word(sf)),
          messages_(in_category(sf, CATEGORY_TOPOLOGY)) {
        for (int edge = static_cast<int>(next_waiting_.size()) - 1; edge >= 0; --edge) {
            next_waiting_[edge] = std::exchange(first_waiting_[table_.slots[edge]], edge);
        }
        members_.reserve(num_faces(faces));
    }

    int run(MeshTopology* topology) {
        for (int seed = 0; seed < num_faces(table_.faces); ++seed) {
            if (labels_[seed] != UNLABELLED) continue;
            if (aborted(abort_)) return STATUS_ABORTED;
            if (!MeshTopo_OrientPart(seed, false)) continue;
            if (const int status = grow()) return status;
            finish_part();
        }
        const auto unused = std::ranges::count(EdgeTable_UsedVertices(table_), false);
        *topology = {properties_, label_ - 1, static_cast<int>(unused)};
        return STATUS_OK;
    }

private:
    /// Adds a face to the present part, or labels it as not manifold and returns false.
    bool MeshTopo_OrientPart(int face, bool flipped) {
        labels_[face] = label_;
        flips_[face] = flipped;
        if (flipped) properties_ &= ~MESH_CONSISTENT;
        const auto conflict =
            EdgeTable_AddFace(table_, face, {.flipped = flipped, .allow_repeated_corner = false});
        if (!conflict) {
            members_.push_back(face);
            num_flipped_ += flipped;
            return true;
        }
        properties_ &= ~MESH_MANIFOLD;
        const EdgeRec& edge = conflict->edge;
        labels_[face] = -labels_[edge.face];
        SolverFeedback_Verbose(messages_, "Edge %5d --> %5d of face %5d conflicts with face %d",
                               edge.to, edge.from, face, edge.face);
        return false;
    }

    /// The first unlabelled face with an edge that is stored in the direction of `slot`.
    int waiting_face(int slot) {
        for (int& edge = first_waiting_[slot]; edge != NO_EDGE; edge = next_waiting_[edge]) {
            const int face = EdgeTable_Face(table_, edge);
            if (labels_[face] == UNLABELLED) return face;
        }
        return NO_FACE;
    }

    int grow() {
        for (int edge = EdgeTable_TakeOpen(table_); edge != NO_EDGE;
             edge = EdgeTable_TakeOpen(table_)) {
            if (aborted(abort_)) return STATUS_ABORTED;
            const int slot = table_.slots[edge];
            int neighbour = waiting_face(opposite_slot(slot));
            const bool flipped = neighbour == NO_FACE;
            if (flipped) neighbour = waiting_face(slot);
            if (neighbour == NO_FACE) {
                note_boundary(edge);
                continue;
            }
            // The edge stays open, and gets another turn, if the neighbour is refused.
            table_.opened.push_back(edge);
            MeshTopo_OrientPart(neighbour, flipped);
        }
        return STATUS_OK;
    }

    void note_boundary(int edge) {
        if (!(properties_ & MESH_CLOSED)) return;
        properties_ &= ~MESH_CLOSED;
        const EdgeRec open = EdgeTable_Edge(table_, edge);
        SolverFeedback_Verbose(messages_, "Edge %5d --> %5d of face %5d is open", open.to,
                               open.from, open.face);
    }

    void finish_part() {
        if (num_flipped_ > std::ssize(members_) / 2) {
            for (const int face : members_) flips_[face] = !flips_[face];
        }
        members_.clear();
        num_flipped_ = 0;
        ++label_;
    }

    EdgeTable table_;
    FaceOutput labels_;
    FaceOutput flips_;
    // For each slot, a list of the edges that are stored in its direction, in face order.
    TrackedVector<int> first_waiting_;
    TrackedVector<int> next_waiting_;
    const int* abort_;
    const SolverFeedback* messages_;
    int properties_ = MESH_CONSISTENT | MESH_MANIFOLD | MESH_CLOSED;

    // The present part.
    int label_ = 1;
    TrackedVector<int> members_;
    int num_flipped_ = 0;
};

}  // namespace

int MeshTopo_CheckOrientation(int num_vertices, const FaceList& faces, PerFace<int> labels,
                              PerFace<int> flips, MeshTopology* topology,
                              const SolverFeedback* sf) {
    if (!FaceList_CheckIndices(&faces, num_vertices, nullptr)) return STATUS_BAD_MESH;
    return catch_no_memory(
        [&] { return PartWalk(num_vertices, faces, labels, flips, sf).run(topology); });
}

}  // namespace korvane
