/*
 * Grows and gives up the band of live lattice nodes around the front of the walk. Expanding a node
 * tests its edges outward from a crossing one; each test finds or creates the neighbour, links the
 * pair both ways and places a vertex where their samples lie on different sides. The nodes at the
 * two ends share that vertex and count it in `holders`, so it outlives whichever is retired first.
 * Neighbours that had something to expand are queued in turn, and `retire_head` comes last for a
 * node because it deletes the record.
 */
#include "toolkit/surface/plexwind/nodes.h"

#include <utility>

namespace korvane::plexwind {
namespace {

void release(Plexwind_Workspace& workspace, Plexwind_EV* vertex) {
    if (vertex && --vertex->holders == 0) workspace.edge_vertices.give_back(vertex);
}

void hold(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction, Plexwind_EV* vertex) {
    // The count goes up before the old vertex is released because both may be the same one, as
    // when `create_edge_vertex` sets a vertex that the neighbour already holds. For a sole holder
    // the count runs 1, 2, 1; releasing first would reach 0 and return a vertex in use to the
    // pool.
    ++vertex->holders;
    release(workspace, std::exchange(node.vertices[direction], vertex));
    node.crossing |= mask_of(direction);
}

void link_one_way(Plexwind_Node& from, int direction, Plexwind_Node& to) {
    from.neighbours[direction] = &to;
    from.linked |= mask_of(direction);
    if (!to.in_region) from.outside |= mask_of(direction);
}

/// Null where an open surface leaves the region.
Plexwind_Node* link_neighbour(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction) {
    const Index3 index = neighbour_index(node.index, direction);
    if (workspace.open() && !workspace.lattice.contains(index)) {
        node.outside |= mask_of(direction);
        return nullptr;
    }
    Plexwind_Node* neighbour = Octree_find(workspace.tree, index);
    if (!neighbour) neighbour = &create_node(workspace, index);
    link_one_way(node, direction, *neighbour);
    link_one_way(*neighbour, opposite(direction), node);
    return neighbour;
}

/// In this form, unlike in a + t (b - a), t = 1 gives exactly b.
Vec3 blend(const Vec3& a, const Vec3& b, double t) {
    Vec3 blended;
    for (int i = 0; i < 3; ++i) blended[i] = t * b[i] + (1 - t) * a[i];
    return blended;
}

void place_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction) {
    Plexwind_Node& neighbour = *node.neighbours[direction];
    // The zero of the straight line between the two samples. Values of 1 and -3 give t = 1/4, a
    // quarter of the way to the neighbour, so this node owns the vertex. At exactly 0.5 the
    // neighbour does, which leaves one owner.
    const double t = node.sample.value / (node.sample.value - neighbour.sample.value);
    Plexwind_EV* const vertex = workspace.edge_vertices.take();
    vertex->position = blend(node.position, neighbour.position, t);
    vertex->gradient = blend(node.sample.gradient, neighbour.sample.gradient, t);
    set_edge_vertex(workspace, node, direction, vertex);
    if (t >= 0.5) {
        neighbour.owned |= mask_of(opposite(direction));
    } else {
        node.owned |= mask_of(direction);
    }
}

/// Expands those of `directions` that are crossing; returns whether any was new.
bool expand_each(Plexwind_Workspace& workspace, Plexwind_Node& node, Mask directions) {
    const Mask pending = directions & node.crossing & ~node.expanded;
    for (const int direction : Members{pending}) expand(workspace, node, direction);
    return pending != 0;
}

/// Expands each neighbour where the surface passes through a tetrahedron that it shares with
/// `node`.
bool expand_neighbours(Plexwind_Workspace& workspace, const Plexwind_Node& node) {
    bool changed = false;
    for (int direction = 0; direction < NUM_DIRECTIONS; ++direction) {
        Plexwind_Node* const neighbour = node.neighbours[direction];
        if (!neighbour || neighbour->crossing == neighbour->expanded) continue;
        const int back = opposite(direction);
        // If the edge between the two is crossed, the flood starts from it. If not, the surface
        // can still cut a shared tetrahedron through the neighbour's edges adjacent to it, so
        // those are tried instead.
        const Mask shared = has(node.crossing, direction) ? mask_of(back) : ADJACENT[back];
        if (expand_each(workspace, *neighbour, shared)) {
            enqueue(workspace, *neighbour);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

Plexwind_Node& create_node(Plexwind_Workspace& workspace, const Index3& index,
                           const Sample* known) {
    // The place must be empty: the insert returns a leaf that is already there, which would then
    // be overwritten and counted twice. Null means that the octree may grow no deeper.
    Plexwind_Node* const node = Octree_insert(workspace.tree, index);
    if (!node) throw Stop{NO_MEMORY};
    ++workspace.counters.Vertex_stack_size;

    node->index = index;
    node->position = workspace.lattice.position(index);
    node->in_region = workspace.lattice.contains(index);
    if (workspace.open() && workspace.lattice.on_x_face(index)) {
        // Faces in these would lie in the region's boundary.
        node->tetrahedra_done = FLAT_TETRAHEDRA[parity(index)];
    }

    if (!node->in_region) {
        node->sample = workspace.outside_sample();
    } else if (known) {
        node->sample = *known;
    } else {
        ++workspace.counters.EV_count;
        node->sample = workspace.evaluate(node->position, workspace.options.Use_gradient);
    }
    return *node;
}

bool create_edge_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction) {
    if (has(node.linked, direction)) return has(node.crossing, direction);
    Plexwind_Node* const neighbour = link_neighbour(workspace, node, direction);
    if (!neighbour) return false;

    const int back = opposite(direction);
    if (Plexwind_EV* const vertex = neighbour->vertices[back]) {
        // The neighbour has kept it from an earlier node in this place.
        set_edge_vertex(workspace, node, direction, vertex);
        // The neighbour's `owned` bit has outlived the earlier node. If it is clear, that node was
        // the owner and this one takes its place.
        if (!has(neighbour->owned, back)) node.owned |= mask_of(direction);
        if (vertex->index != NOT_EMITTED) node.emitted |= mask_of(direction);
    } else if (!has(node.crossing, direction)) {
        if (node.sample.above() != neighbour->sample.above()) {
            place_vertex(workspace, node, direction);
        } else {
            node.no_crossing |= mask_of(direction);
            neighbour->no_crossing |= mask_of(back);
        }
    }
    return has(node.crossing, direction);
}

bool expand(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction) {
    if (has(node.expanded, direction)) return false;
    if (!create_edge_vertex(workspace, node, direction)) {
        log_of(workspace.callbacks)("expand: Base not an edge");
        return false;
    }

    Mask tested = mask_of(direction);
    // Floods over the node's crossing edges. Each one taken from `pending` has its untested
    // adjacent edges tested, and only those with a vertex go back in, so the flood stops at
    // uncrossed edges and does not jump to another sheet through the same node.
    for (Mask pending = tested; pending != 0;) {
        const int current = lowest(pending);
        pending &= ~mask_of(current);
        node.expanded |= mask_of(current);
        for (const int next : Members{ADJACENT[current] & ~tested}) {
            if (create_edge_vertex(workspace, node, next)) pending |= mask_of(next);
        }
        tested |= ADJACENT[current];
    }
    return true;
}

void expand_surroundings(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    // A vertex placed for one node also gives the node at the other end a crossing to expand, so
    // passes repeat until one finds nothing new.
    for (bool changed = true; changed;) {
        changed = expand_each(workspace, node, ALL_DIRECTIONS);
        changed |= expand_neighbours(workspace, node);
        for (const Plexwind_Node* neighbour : node.neighbours) {
            if (neighbour) changed |= expand_neighbours(workspace, *neighbour);
        }
    }
}

void set_edge_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction,
                     Plexwind_EV* vertex) {
    hold(workspace, node, direction, vertex);
    if (Plexwind_Node* const neighbour = node.neighbours[direction]) {
        hold(workspace, *neighbour, opposite(direction), vertex);
    }
}

void enqueue(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    // The flag stays set until the record is deleted, so a node is queued once in its life. The
    // test below reads `queue_head` because `queue_tail` may still point to a deleted record once
    // the queue has run empty.
    if (std::exchange(node.queued, true)) return;
    (workspace.queue_head ? workspace.queue_tail->next : workspace.queue_head) = &node;
    workspace.queue_tail = &node;
}

void retire_head(Plexwind_Workspace& workspace) {
    const Plexwind_Node& node = *workspace.queue_head;
    workspace.queue_head = node.next;
    for (const int direction : Members{node.linked}) {
        Plexwind_Node& neighbour = *node.neighbours[direction];
        // The neighbour loses the link but keeps its vertex and its crossing and `owned` bits,
        // from which `create_edge_vertex` restores the edge if a node is made here again.
        neighbour.neighbours[opposite(direction)] = nullptr;
        neighbour.linked &= ~mask_of(opposite(direction));
    }
    for (const int direction : Members{node.crossing}) release(workspace, node.vertices[direction]);
    Octree_delete_leaf(workspace.tree, Index3(node.index));
    --workspace.counters.Vertex_stack_size;
}

}  // namespace korvane::plexwind
