#include "toolkit/surface/plexwind/vertices.h"

#include <bit>
#include <utility>

#include "toolkit/core/vec3.h"
#include "toolkit/surface/plexwind/faces.h"
#include "toolkit/surface/plexwind/nodes.h"

namespace korvane::plexwind {
namespace {

/// Fewer uncrossed edges than this leave a node through a hole that merging would close.
constexpr int SMALLEST_SAFE_HOLE = 3;

Mask unemitted(const Plexwind_Node& node) { return node.owned & ~node.emitted; }
Mask candidates(const Plexwind_Node& node) { return unemitted(node) & node.expanded; }

// Emitting and merging.

void emit_vertex(Plexwind_Workspace& workspace, Plexwind_Node& node, int direction) {
    Plexwind_EV& vertex = vertex_on(node, direction);
    if (vertex.index == NOT_EMITTED) {
        vertex.index = workspace.output_vertex(vertex.position, vertex.gradient);
    }
    node.emitted |= mask_of(direction);
    if (Plexwind_Node* const neighbour = node.neighbours[direction]) {
        neighbour->emitted |= mask_of(opposite(direction));
    }
}

void emit_separately(Plexwind_Workspace& workspace, Plexwind_Node& node, Mask directions) {
    for (const int direction : Members{directions}) emit_vertex(workspace, node, direction);
}

/// Emits the vertex in direction `kept` as that of all `members`.
void emit_as_one(Plexwind_Workspace& workspace, Plexwind_Node& node, Mask members, int kept) {
    for (const int member : Members{members}) {
        set_edge_vertex(workspace, node, member, node.vertices[kept]);
    }
    emit_separately(workspace, node, members | mask_of(kept));
}

/// Emits one vertex for a cluster, at the mean of those of its members that are `averaged`.
void emit_mean(Plexwind_Workspace& workspace, Plexwind_Node& node, Mask cluster, Mask averaged) {
    const int anchor = lowest(averaged);
    Plexwind_EV& mean = *node.vertices[anchor];
    for (const int member : Members{averaged & ~mask_of(anchor)}) {
        const Plexwind_EV& vertex = *node.vertices[member];
        Vec3_Add(mean.position.data(), vertex.position.data(), mean.position.data());
        Vec3_Add(mean.gradient.data(), vertex.gradient.data(), mean.gradient.data());
    }
    for (int i = 0; i < 3; ++i) {
        mean.position[i] /= std::popcount(averaged);
        mean.gradient[i] /= std::popcount(averaged);
    }
    emit_as_one(workspace, node, cluster, anchor);
}

/// The vertices on a node's edges out of the region all lie on the node.
void merge_outside(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    const Mask outward = candidates(node) & node.outside;
    if (outward) emit_as_one(workspace, node, outward, lowest(outward));
}

// Clustering.

/// Emits separately what the shape of the surface around the node forbids to merge, and returns
/// whether the rest may be clustered.
bool analyse_rings(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    const Mask own = candidates(node);
    if (!own) return false;

    if (!node.no_crossing) {
        // The surface closes around this one node.
        ++workspace.counters.Nugget_count;
        emit_separately(workspace, node, own);
        if (own == ALL_DIRECTIONS) return false;
    }
    if (!connected(ALL_DIRECTIONS & ~own) || !connected(node.no_crossing)) {
        ++workspace.counters.Multi_hole_count;
        emit_separately(workspace, node, own);
        return false;
    }
    if (std::popcount(node.no_crossing) < SMALLEST_SAFE_HOLE) {
        ++workspace.counters.Small_hole_count;
        emit_separately(workspace, node, unemitted(node) & border_of(node.no_crossing));
    }
    return true;
}

/// Whether the neighbour in `direction` might merge its vertices on two of `arcs`, which are parts
/// of the ring around that direction.
bool neighbour_may_join(const Plexwind_Workspace& workspace, const Plexwind_Node& node,
                        int direction, Mask arcs) {
    const Plexwind_Node* const neighbour = node.neighbours[direction];
    // On an x face vertices merge whoever owns them; see `collapse_diagonal`.
    if (!neighbour || workspace.lattice.on_x_face(neighbour->index)) return true;
    while (arcs) {
        const Mask arc = first_component(arcs);
        arcs &= ~arc;
        const Mask patch = flood(seen_from(direction, arc), neighbour->owned);
        if (patch & seen_from(direction, arcs)) return true;
    }
    return false;
}

/// Whether merging the cluster is safe. It is not if it touches one other vertex, or what may
/// become one, in two separate places: the two edges would fall together.
bool passes_link_test(const Plexwind_Workspace& workspace, const Plexwind_Node& node,
                      Mask cluster) {
    for (const int direction : Members{border_of(cluster)}) {
        const Mask arcs = ADJACENT[direction] & cluster;
        if (connected(arcs)) continue;
        if (!has(node.no_crossing, direction)) return false;
        if (neighbour_may_join(workspace, node, direction, arcs)) return false;
    }
    return true;
}

/// Merges each patch of candidates at the mean of its `preferred` members, or of all if it has
/// none.
void emit_clusters(Plexwind_Workspace& workspace, Plexwind_Node& node, Mask preferred) {
    if (!analyse_rings(workspace, node)) return;
    if (!connected(candidates(node))) ++workspace.counters.Multi_surface_count;
    while (const Mask cluster = first_component(candidates(node))) {
        if (passes_link_test(workspace, node, cluster)) {
            const Mask averaged = cluster & preferred;
            emit_mean(workspace, node, cluster, averaged ? averaged : cluster);
        } else {
            ++workspace.counters.Vertex_collapse_count;
            emit_separately(workspace, node, cluster);
        }
    }
}

void facet_optimal(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    emit_clusters(workspace, node, ALL_DIRECTIONS);
}

void facet_z_grid(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    emit_clusters(workspace, node, LEVEL_DIRECTIONS);
}

void facet_none(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    emit_separately(workspace, node, candidates(node));
}

/// By `Optimisation`.
constexpr void (*STRATEGIES[])(Plexwind_Workspace&, Plexwind_Node&) = {facet_optimal, facet_z_grid,
                                                                       facet_none};

// The x faces. Their nodes are of two layers, which the lattice has pressed into one plane.

/// Whether the node is of the layer that lay farther out, and the surface caps the region there.
bool carries_cap(const Plexwind_Workspace& workspace, const Plexwind_Node& node) {
    const bool at_high_x = node.index[0] == workspace.lattice.last[0];
    return !workspace.open() && parity(node.index) == at_high_x &&
           node.sample.above() != workspace.outside_sample().above();
}

/// The node and its diagonal neighbour are capped and the square's other two corners are not. The
/// tetrahedra would join the two by a band twice over, once facing each way; in place of that, each
/// of the two closes its own corner with a triangle.
void cap_corner(Plexwind_Workspace& workspace, Plexwind_Node& node, const FaceSquare& square) {
    ++workspace.counters.Flat_boundary_quad_count;
    const Mask flat = square.flat_tetrahedron();
    if (node.tetrahedra_done & flat) return;

    const int outward = parity(node.index) ? PLUS_X : MINUS_X;
    for (const int direction : {square.side_a, square.side_b, outward}) {
        emit_vertex(workspace, node, direction);
    }
    const Plexwind_EV* first = node.vertices[square.side_a];
    const Plexwind_EV* second = node.vertices[square.side_b];
    if (workspace.outside_sample().above()) std::swap(first, second);
    output_triangle(workspace, *first, *second, *node.vertices[outward], true);

    const Mask at_sides = TETRAHEDRA_ALONG[square.side_a] | TETRAHEDRA_ALONG[square.side_b];
    for (const int number : Members{TETRAHEDRA_ALONG[square.diagonal] & at_sides & ~flat}) {
        mark_tetrahedron_done(node, number);
    }
    // The diagonal neighbour takes its mark on the flat tetrahedron to mean that its own triangle
    // is out, so that mark is left to it.
    mark_tetrahedron_done(node, lowest(flat), square.sides());
}

/// The two diagonals of a square cross in the plane, so a vertex on one is moved to a side of the
/// square. That leaves the flat tetrahedron without a face.
void collapse_diagonal(Plexwind_Workspace& workspace, Plexwind_Node& node,
                       const FaceSquare& square) {
    const Mask sides = node.crossing & square.sides();
    // Otherwise the other end of the diagonal does it.
    if (sides != square.sides() && !(sides && has(node.owned, square.diagonal))) return;

    const Mask owned_sides = sides & node.owned;
    const bool take_a = has(owned_sides ? owned_sides : sides, square.side_a);
    emit_as_one(workspace, node, mask_of(square.diagonal), take_a ? square.side_a : square.side_b);
}

void output_x_face_vertices(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    merge_outside(workspace, node);
    emit_separately(workspace, node, candidates(node) & ~DIAGONALS);
    for (const FaceSquare& square : FACE_SQUARES[parity(node.index)]) {
        if (has(node.expanded & ~node.emitted, square.diagonal)) {
            collapse_diagonal(workspace, node, square);
        } else if ((node.expanded & square.sides()) == square.sides() &&
                   !has(node.crossing, square.diagonal) && carries_cap(workspace, node)) {
            cap_corner(workspace, node, square);
        }
    }
}

}  // namespace

void output_vertices(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    if (workspace.lattice.on_x_face(node.index)) return output_x_face_vertices(workspace, node);
    if (node.outside) {
        // Vertices in a face of the region stay in it.
        if (workspace.open()) return facet_none(workspace, node);
        emit_separately(workspace, node, unemitted(node) & border_of(node.outside));
        merge_outside(workspace, node);
    }
    STRATEGIES[workspace.options.Triangulation_optimisation](workspace, node);
}

}  // namespace korvane::plexwind
