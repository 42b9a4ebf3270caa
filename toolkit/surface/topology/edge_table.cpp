/*
 * Decides which directed edges of a fixed face list may be present together, and keeps track of
 * those still without a twin. Construction groups the edges that join the same two vertices into
 * `partners_` once, so later look-ups go straight to the rivals and twins of an edge without a
 * search. Placing a face then sets its direction and `placed` bits, which `crowds_` repeats for
 * edges shared three or more times. Edges that open go onto the stack `opened_`, whose entries may
 * go stale and are weeded out only when they reach the top.
 */
#include "toolkit/surface/topology/edge_table.h"

#include <climits>

namespace korvane {
namespace {

constexpr int END_OF_LIST = -1;

int count_edges(const FaceList& faces) {
    // Counted in 64 bits, since the product can pass the range of int: 800,000,000 triangles have
    // 2,400,000,000 edges. Once the total is known to fit, the int arithmetic on edge numbers
    // elsewhere stays in range too.
    const int64_t count = int64_t{3} * faces.NumTri + int64_t{4} * faces.NumQuad;
    if (count > INT_MAX) throw std::bad_alloc();
    return static_cast<int>(count);
}

int next_corner(std::span<const int> corners, int i) {
    return corners[i + 1 == std::ssize(corners) ? 0 : i + 1];
}

}  // namespace

EdgeTable::EdgeTable(int num_vertices, const FaceList& faces)
    : num_vertices_(num_vertices),
      faces_(faces),
      num_edges_(count_edges(faces)),
      partners_(make_tracked_array<int>(num_edges_)),
      states_(make_tracked_array<EdgeState>(num_edges_)) {
    find_partners();
}

int EdgeTable::face_of(int edge) const {
    const int tri_edges = 3 * faces_.NumTri;
    // With 2 triangles and 1 quad, edges 0 to 5 are the triangles' and 6 to 9 the quad's, so edge
    // 8 gives 2 + (8 - 6) / 4 = face 2.
    return edge < tri_edges ? edge / 3 : faces_.NumTri + (edge - tri_edges) / 4;
}

/// The lower vertex, then the higher.
inline std::pair<int, int> EdgeTable::sorted_ends(int edge) const {
    const int face = face_of(edge);
    const std::span<const int> corners = face_corners(faces_, face);
    const int i = edge - first_edge(face);
    // The braces choose the overload that returns a pair of values. With two plain arguments
    // `std::minmax` returns references, and the one to the result of `next_corner` would dangle.
    return std::minmax({corners[i], next_corner(corners, i)});
}

/// Sets the states, and threads through `partners_` a list for each vertex of the edges whose lower
/// end it is, last edge first. Returns the heads of the lists.
TrackedVector<int> EdgeTable::chain_by_lower_vertex() {
    TrackedVector<int> heads(num_vertices_, NO_EDGE);
    int edge = 0;
    for (int face = 0; face < num_faces(faces_); ++face) {
        const std::span<const int> corners = face_corners(faces_, face);
        for (int i = 0; i < std::ssize(corners); ++i, ++edge) {
            const int from = corners[i];
            const int to = next_corner(corners, i);
            states_[edge] = {
                .descending = from > to, .loop = from == to, .tried = false, .placed = false};
            // The edge becomes the head of its vertex's list and its own entry keeps the former
            // head; `NO_EDGE` ends the list.
            partners_[edge] = std::exchange(heads[std::min(from, to)], edge);
        }
    }
    return heads;
}

// Edges with the same lower and the same higher vertex belong together. For triangles (0, 1, 2)
// and (2, 1, 3), the list of vertex 1 is 4, 3, 1: edge 4 leads to vertex 3, edge 3 leaves itself
// in the entry of vertex 2, and edge 1 finds it there and becomes its partner.
void EdgeTable::find_partners() {
    // Vertices are taken from the top down. The entries of those that are done are then free to
    // hold the last edge between each of them and the present vertex.
    TrackedVector<int> last_edge = chain_by_lower_vertex();
    TrackedVector<int> reached;
    for (int vertex = num_vertices_ - 1; vertex >= 0; --vertex) {
        // The entry must be cleared before the walk, because a loop has this same vertex as its
        // higher end and looks here for earlier loops.
        int next = std::exchange(last_edge[vertex], NO_EDGE);
        while (next != NO_EDGE) {
            const int edge = next;
            // The link has to be read before it is overwritten. An edge that is its own partner
            // counts as alone, which `add_partner` relies on.
            next = std::exchange(partners_[edge], edge);
            const int higher = sorted_ends(edge).second;
            if (last_edge[higher] == NO_EDGE) {
                last_edge[higher] = edge;
                reached.push_back(higher);
            } else {
                add_partner(last_edge[higher], edge);
            }
        }
        // Resetting just the entries in use keeps the total work in proportion to the edges, not
        // to the square of the vertices.
        for (const int higher : reached) last_edge[higher] = NO_EDGE;
        reached.clear();
    }
}

/// Adds `edge` to the later edges that join the same vertices, of which `last` is the last.
void EdgeTable::add_partner(int last, int edge) {
    const int second = partners_[last];
    if (second == last) {
        partners_[last] = edge;
        partners_[edge] = last;
        return;
    }
    // A third edge turns a pair into a crowd. For edges 9, 5 and 2, the first two are partners
    // until 2 arrives; then 9 and 5 move to crowd 0 and their entries become ~0 = -1. The line
    // after this block can thus read the crowd from `last`, whether it is new or old.
    if (second >= 0) {
        const int crowd = static_cast<int>(crowds_.size());
        crowds_.push_back({{NO_EDGE, NO_EDGE}, {END_OF_LIST, END_OF_LIST}});
        add_to_crowd(crowd, last);
        add_to_crowd(crowd, second);
    }
    add_to_crowd(~partners_[last], edge);
}

void EdgeTable::add_to_crowd(int crowd, int edge) {
    partners_[edge] = ~crowd;
    int& first = crowds_[crowd].first_waiting[states_[edge].descending];
    waiting_.push_back({edge, first});
    // Edges arrive in descending order, so linking each in at the front leaves the lowest first.
    first = static_cast<int>(waiting_.size()) - 1;
}

/// The other edge that is placed between the vertices of `edge` in a direction, or `NO_EDGE`.
/// `edge` itself must not be placed in that direction.
int EdgeTable::placed_edge(int edge, bool descending) const {
    const int partner = partners_[edge];
    if (partner < 0) return crowds_[~partner].placed[descending];
    const EdgeState state = states_[partner];
    // An edge without a partner looks at its own state here, which is why it must not be placed in
    // the direction asked for.
    return state.placed && state.descending == descending ? partner : NO_EDGE;
}

void EdgeTable::set_placed(int edge, bool placed) {
    states_[edge].placed = placed;
    if (const int partner = partners_[edge]; partner < 0) {
        // The slot is chosen by the present direction, so an edge must not be turned round while
        // it is placed.
        crowds_[~partner].placed[states_[edge].descending] = placed ? edge : NO_EDGE;
    }
}

/// Places a face's edges in turn, up to the first conflict.
std::optional<EdgeConflict> EdgeTable::place_edges(int face, Placement placement) {
    const int first = first_edge(face);
    const int count = first_edge(face + 1) - first;
    // Marked before anything can fail, so that a refused face is not offered again by
    // `untried_face`.
    for (int i = 0; i < count; ++i) states_[first + i].tried = true;

    int neighbours[4] = {NO_FACE, NO_FACE, NO_FACE, NO_FACE};
    for (int i = 0; i < count; ++i) {
        const int edge = first + i;
        EdgeState& state = states_[edge];
        if (state.loop && !placement.allow_repeated_corner) {
            return EdgeConflict{STATUS_BAD_MESH_PARTS, record(edge)};
        }
        // The turn has to come before the search for a rival and before `set_placed`, as both go
        // by the new direction.
        if (placement.flipped) state.descending = !state.descending;
        if (const int rival = placed_edge(edge, state.descending); rival != NO_EDGE) {
            return EdgeConflict{STATUS_BAD_MESH_PARTS, record(rival)};
        }
        set_placed(edge, true);

        const int twin = twin_of(edge);
        if (twin == NO_EDGE) continue;
        neighbours[i] = face_of(twin);
        // Two faces may share no more than one edge. After triangle (0, 1, 2), triangle (1, 0, 2)
        // meets face 0 across its first edge and again across its second, and is refused there
        // with both edges already placed.
        if (std::count(neighbours, neighbours + i, neighbours[i]) > 0) {
            return EdgeConflict{STATUS_BAD_MESH, record(twin)};
        }
    }
    return {};
}

void EdgeTable::unlink(int edge) {
    // Lets `EdgeTable_RemoveFace` clear a face of which only the edges before a conflict were
    // placed.
    if (!states_[edge].placed) return;
    set_placed(edge, false);
    const int twin = placed_edge(edge, !states_[edge].descending);
    // The twin may belong to the same face and be taken out next. Its entry is then stale, and
    // `drop_closed` discards it.
    if (twin != NO_EDGE) opened_.push_back(twin);
}

void EdgeTable::list_open_edges(int first_face, int end_face) {
    for (int edge = first_edge(first_face), end = first_edge(end_face); edge < end; ++edge) {
        if (is_open(edge)) opened_.push_back(edge);
    }
}

int EdgeTable_Build(EdgeTable& table) {
    constexpr Placement AS_WOUND = {.flipped = false, .allow_repeated_corner = true};
    for (int face = 0; face < num_faces(table.faces_); ++face) {
        if (const auto conflict = table.place_edges(face, AS_WOUND)) return conflict->status;
    }
    // Listed only once all faces are in, when the edges that a later face closes are no longer
    // open.
    table.list_open_edges(0, num_faces(table.faces_));
    return STATUS_OK;
}

std::optional<EdgeConflict> EdgeTable_AddFace(EdgeTable& table, int face, Placement placement) {
    if (const auto conflict = table.place_edges(face, placement)) {
        // Takes out the edges placed before the conflict. The neighbours' edges they had closed
        // are pushed onto `opened_` again, so an edge can be in it more than once.
        EdgeTable_RemoveFace(table, face);
        return conflict;
    }
    table.drop_closed();  // or they would pile up beneath the new ones
    table.list_open_edges(face, face + 1);
    return {};
}

void EdgeTable_RemoveFace(EdgeTable& table, int face) {
    const int end = table.first_edge(face + 1);
    for (int edge = table.first_edge(face); edge < end; ++edge) table.unlink(edge);
}

int EdgeTable::untried_face(int edge, bool against) {
    const bool descending = states_[edge].descending != against;
    const int partner = partners_[edge];
    // An edge that is its own partner finds no face here once its own face has been tried.
    if (partner >= 0) {
        const EdgeState state = states_[partner];
        return !state.tried && state.descending == descending ? face_of(partner) : NO_FACE;
    }
    int& first = crowds_[~partner].first_waiting[descending];
    // `tried` is not cleared after construction, so links that are passed over can be dropped for
    // good and each is skipped only once. An untried face has not been turned either, so its list
    // still matches its direction.
    while (first != END_OF_LIST && states_[waiting_[first].edge].tried) {
        first = waiting_[first].next;
    }
    return first != END_OF_LIST ? face_of(waiting_[first].edge) : NO_FACE;
}

void EdgeTable::drop_closed() {
    while (!opened_.empty() && !is_open(opened_.back())) opened_.pop_back();
}

int EdgeTable::latest_open() {
    drop_closed();
    return opened_.empty() ? NO_EDGE : opened_.back();
}

EdgeRec EdgeTable::record(int edge) const {
    const auto [low, high] = sorted_ends(edge);
    const int face = face_of(edge);
    // Gives the direction after any flip, which may differ from the stored winding: ends 3 and 7
    // come out as 7 to 3 when `descending` is set.
    return states_[edge].descending ? EdgeRec{high, low, face} : EdgeRec{low, high, face};
}

TrackedVector<char> EdgeTable::used_vertices() const {
    TrackedVector<char> used(num_vertices_);
    for (int face = 0; face < num_faces(faces_); ++face) {
        // The first edge speaks for the whole face, since adding a face places all its edges or
        // leaves none.
        if (!states_[first_edge(face)].placed) continue;
        for (const int vertex : face_corners(faces_, face)) used[vertex] = true;
    }
    return used;
}

}  // namespace korvane
