// A part grows from a seed across its open edges, latest first. The face beyond an edge is placed
// in the direction that agrees with the part; if the edge table refuses it, it is not manifold.
// Where several faces lie beyond one edge, those that are wound to agree are tried first, each kind
// in face order.

#include "toolkit/surface/topology/orientation.h"

#include <algorithm>

#include "toolkit/surface/topology/edge_table.h"

namespace korvane {
namespace {

/// One of the caller's `PerFace` outputs, with arrays of our own for those that are missing. It
/// starts uninitialised.
class FaceOutput {
public:
    FaceOutput(const FaceList& faces, PerFace<int> given)
        : faces_(faces),
          arrays_{present(given.tris, faces.NumTri, own_tris_),
                  present(given.quads, faces.NumQuad, own_quads_)} {}

    int& operator[](int face) const { return arrays_.at(faces_, face); }

private:
    static int* present(int* given, int count, TrackedArray<int>& own) {
        if (given || count == 0) return given;
        own = make_tracked_array<int>(count);
        return own.get();
    }

    const FaceList& faces_;
    TrackedArray<int> own_tris_;
    TrackedArray<int> own_quads_;
    PerFace<int> arrays_;
};

class PartWalk {
public:
    PartWalk(int num_vertices, const FaceList& faces, PerFace<int> labels, PerFace<int> flips,
             const SolverFeedback* sf)
        : table_(num_vertices, faces),
          num_faces_(num_faces(faces)),
          labels_(faces, labels),
          flips_(faces, flips),
          abort_(abort_word(sf)),
          messages_(in_category(sf, CATEGORY_TOPOLOGY)) {}

    int run(MeshTopology* topology) {
        for (int seed = 0; seed < num_faces_; ++seed) {
            if (table_.was_tried(seed)) continue;
            if (aborted(abort_)) return STATUS_ABORTED;
            if (!MeshTopo_OrientPart(seed, false)) continue;
            if (const int status = grow()) return status;
            finish_part();
        }
        flip_the_fewer();
        const auto unused = std::ranges::count(table_.used_vertices(), false);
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
            ++num_members_;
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

    int grow() {
        for (int edge = table_.latest_open(); edge != NO_EDGE; edge = table_.latest_open()) {
            if (aborted(abort_)) return STATUS_ABORTED;
            int neighbour = table_.untried_face(edge, /*against=*/true);
            const bool flipped = neighbour == NO_FACE;
            if (flipped) neighbour = table_.untried_face(edge, /*against=*/false);
            if (neighbour != NO_FACE) {
                // The edge stays open, and gets another turn, if the neighbour is refused.
                MeshTopo_OrientPart(neighbour, flipped);
            } else {
                table_.dismiss_open();
                note_boundary(edge);
            }
        }
        return STATUS_OK;
    }

    void note_boundary(int edge) {
        if (!(properties_ & MESH_CLOSED)) return;
        properties_ &= ~MESH_CLOSED;
        const EdgeRec open = table_.record(edge);
        SolverFeedback_Verbose(messages_, "Edge %5d --> %5d of face %5d is open", open.to,
                               open.from, open.face);
    }

    void finish_part() {
        if (num_flipped_ > num_members_ / 2) {
            mostly_flipped_.resize(label_ + 1);
            mostly_flipped_[label_] = true;
        }
        num_members_ = 0;
        num_flipped_ = 0;
        ++label_;
    }

    void flip_the_fewer() {
        if (mostly_flipped_.empty()) return;
        for (int face = 0; face < num_faces_; ++face) {
            const int label = labels_[face];
            if (label > 0 && label < std::ssize(mostly_flipped_)) {
                flips_[face] ^= mostly_flipped_[label];
            }
        }
    }

    EdgeTable table_;
    int num_faces_;
    FaceOutput labels_;
    FaceOutput flips_;
    TrackedVector<char> mostly_flipped_;  ///< by label, up to the last part that is
    const int* abort_;
    const SolverFeedback* messages_;
    int properties_ = MESH_CONSISTENT | MESH_MANIFOLD | MESH_CLOSED;

    // The present part.
    int label_ = 1;
    int num_members_ = 0;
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
