#pragma once

// The directed edges of a mesh, into which faces are placed one by one.
//
// Edges are numbered in face order, each from a corner to the next. Of the edges that join the same
// two vertices, one can be placed in each direction; those two are twins, and a placed edge without
// a twin is open. An operation on a face takes constant time on average, however many faces share
// its edges or its vertices. Any of them may throw `std::bad_alloc`.

#include <algorithm>
#include <optional>
#include <utility>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/surface/topology/faces.h"

namespace korvane {

inline constexpr int NO_EDGE = -1;
inline constexpr int NO_FACE = -1;

/// An edge in its present direction.
struct EdgeRec {
    int from;
    int to;
    int face;
};

/// Why a face cannot be placed.
struct EdgeConflict {
    /// `STATUS_BAD_MESH_PARTS` for a direction that is taken or an edge without length, and
    /// `STATUS_BAD_MESH` for a neighbour that is met twice.
    int status;
    EdgeRec edge;  ///< the one in the way; it may be of the face itself
};

struct Placement {
    bool flipped;
    bool allow_repeated_corner;
};

class EdgeTable {
public:
    /// A table with no face placed. It borrows the faces, whose indices must be in range.
    EdgeTable(int num_vertices, const FaceList& faces);

    /// Places every face as it is wound; a quad may repeat a corner. Returns the status of the
    /// first conflict, or 0.
    friend int EdgeTable_Build(EdgeTable& table);

    /// Places a face that has not been tried before. After a conflict it is not in the table.
    friend std::optional<EdgeConflict> EdgeTable_AddFace(EdgeTable& table, int face,
                                                         Placement placement);

    /// Takes a face out, which opens the edges of its neighbours.
    friend void EdgeTable_RemoveFace(EdgeTable& table, int face);

    bool was_tried(int face) const { return states_[first_edge(face)].tried; }

    /// The lowest face not yet tried that is wound to run along `edge`, or against it; or
    /// `NO_FACE`.
    int untried_face(int edge, bool against);

    /// Of the open edges that have not been dismissed, the one that was opened last; or `NO_EDGE`.
    int latest_open();
    /// Dismisses the edge that `latest_open` has just given.
    void dismiss_open() { opened_.pop_back(); }

    EdgeRec record(int edge) const;

    /// For each vertex, whether a placed face uses it.
    TrackedVector<char> used_vertices() const;

private:
    struct EdgeState {
        bool descending : 1;  ///< its direction: whether it runs to its lower vertex
        bool loop : 1;        ///< its ends are one vertex
        bool tried : 1;
        bool placed : 1;
    };

    /// Three or more edges that join the same vertices. Both arrays are by `descending`.
    struct Crowd {
        int placed[2];
        int first_waiting[2];  ///< in `waiting_`
    };
    /// A link in a list of the edges of a crowd that are stored in one direction, lowest first.
    struct Waiting {
        int edge;
        int next;
    };

    int first_edge(int face) const { return 3 * face + std::max(face - faces_.NumTri, 0); }
    int face_of(int edge) const;
    std::pair<int, int> sorted_ends(int edge) const;

    TrackedVector<int> chain_by_lower_vertex();
    void find_partners();
    void add_partner(int last, int edge);
    void add_to_crowd(int crowd, int edge);

    int placed_edge(int edge, bool descending) const;
    /// A loop is its own twin.
    int twin_of(int edge) const {
        return states_[edge].loop ? edge : placed_edge(edge, !states_[edge].descending);
    }
    bool is_open(int edge) const { return states_[edge].placed && twin_of(edge) == NO_EDGE; }
    void set_placed(int edge, bool placed);
    std::optional<EdgeConflict> place_edges(int face, Placement placement);
    void unlink(int edge);
    void list_open_edges(int first_face, int end_face);
    void drop_closed();

    int num_vertices_;
    FaceList faces_;
    int num_edges_;
    /// For each edge: the one other that joins its vertices, or itself if there is none, or the
    /// complement of the number of its crowd. Only a mesh that is not manifold has crowds.
    TrackedArray<int> partners_;
    TrackedArray<EdgeState> states_;
    TrackedVector<Crowd> crowds_;
    TrackedVector<Waiting> waiting_;
    /// Edges that became open, latest last. Some have since been closed or removed.
    TrackedVector<int> opened_;
};

}  // namespace korvane
