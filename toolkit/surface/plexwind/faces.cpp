#include "toolkit/surface/plexwind/faces.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "toolkit/core/vec3.h"

namespace korvane::plexwind {
namespace {

/// Two corners of a quad are folded against each other when their normals' cosine is below this.
constexpr double FOLDED_COSINE = -0.99;

using Quad = std::array<const Plexwind_EV*, 4>;

void count_face(Counters& counters, bool cap) {
    ++counters.Face_count;
    if (cap) ++counters.Boundary_Face_count;
}

/// Emits the mean of some vertices.
Plexwind_EV emit_centre(Plexwind_Workspace& workspace,
                        std::initializer_list<const Plexwind_EV*> corners) {
    Plexwind_EV centre;
    for (int i = 0; i < 3; ++i) {
        for (const Plexwind_EV* corner : corners) {
            centre.position[i] += corner->position[i];
            centre.gradient[i] += corner->gradient[i];
        }
        centre.position[i] /= static_cast<double>(corners.size());
        centre.gradient[i] /= static_cast<double>(corners.size());
    }
    centre.index = workspace.output_vertex(centre.position, centre.gradient);
    return centre;
}

/// An edge's quad joins its ends to the centres of its two triangles, so it goes out with the
/// second of them. `rising` tells whether this triangle runs from `low` to `high`.
void match_half_quad(Plexwind_Workspace& workspace, int low, int high, bool rising, int centre,
                     bool cap) {
    const uint64_t edge = static_cast<uint64_t>(low) << 32 | static_cast<uint32_t>(high);
    const auto [entry, is_first] = workspace.half_quads.try_emplace(edge, centre);
    if (is_first) return;
    const int other_centre = entry->second;
    workspace.half_quads.erase(entry);
    const int quad[4] = {low, rising ? other_centre : centre, high, rising ? centre : other_centre};
    workspace.output_face(4, quad, cap);
}

void output_half_quads(Plexwind_Workspace& workspace, std::array<int, 3> corners, int centre,
                       bool cap) {
    std::rotate(corners.begin(), std::ranges::min_element(corners), corners.end());
    const bool ascending = corners[1] < corners[2];
    const int low = corners[0];
    const auto [middle, high] = std::minmax(corners[1], corners[2]);
    match_half_quad(workspace, low, middle, ascending, centre, cap);
    match_half_quad(workspace, low, high, !ascending, centre, cap);
    match_half_quad(workspace, middle, high, ascending, centre, cap);
}

/// Bit n is set if corner n is folded against the next.
Mask folded_sides(const Quad& quad) {
    Vec3 sides[4], normals[4];
    for (int n = 0; n < 4; ++n) {
        Vec3_Sub(quad[(n + 1) % 4]->position.data(), quad[n]->position.data(), sides[n].data());
    }
    for (int n = 0; n < 4; ++n) {
        Vec3_Cross(sides[n].data(), sides[(n + 3) % 4].data(), normals[n].data());
        Vec3_Normalize(normals[n].data(), normals[n].data());
    }
    Mask folded = 0;
    for (int n = 0; n < 4; ++n) {
        if (Vec3_Dot(normals[n].data(), normals[(n + 1) % 4].data()) < FOLDED_COSINE) {
            folded |= mask_of(n);
        }
    }
    return folded;
}

/// A quad becomes four triangles around its centre. But a corner that is folded against both of its
/// neighbours is a reflex one, which may hide the centre: the cut then goes through that corner.
void split_quad(Plexwind_Workspace& workspace, const Quad& quad, bool cap) {
    ++workspace.counters.Split_Quad_count;
    const auto [a, b, c, d] = quad;
    const Mask folded = folded_sides(quad);
    const auto reflex = [&](int n) { return has(folded, n) && has(folded, (n + 3) % 4); };
    if (reflex(1) || reflex(3)) {
        output_triangle(workspace, *a, *b, *d, cap);
        output_triangle(workspace, *b, *c, *d, cap);
    } else if (reflex(0) || reflex(2)) {
        output_triangle(workspace, *a, *b, *c, cap);
        output_triangle(workspace, *a, *c, *d, cap);
    } else {
        const Plexwind_EV centre = emit_centre(workspace, {a, b, c, d});
        for (int n = 0; n < 4; ++n) {
            output_triangle(workspace, *quad[n], *quad[(n + 1) % 4], centre, cap);
        }
    }
}

void output_quad(Plexwind_Workspace& workspace, const Quad& quad, bool cap) {
    if (workspace.options.Mesh_type != QUADS_AND_TRIANGLES) return split_quad(workspace, quad, cap);
    count_face(workspace.counters, cap);
    const int indices[4] = {quad[0]->index, quad[1]->index, quad[2]->index, quad[3]->index};
    workspace.output_face(4, indices, cap);
}

/// One tetrahedron at a node. Its other corners are numbered 0 to 2, and on from 3 cyclically.
/// Corner orders here are for a node below the surface, and are reversed for one above.
class Cell {
public:
    Cell(Plexwind_Workspace& workspace, const Plexwind_Node& node, int number)
        : workspace_(workspace), node_(node), corners_(TETRAHEDRA[number].corners) {
        const bool flat = workspace.lattice.on_x_face(node.index) &&
                          has(FLAT_TETRAHEDRA[parity(node.index)], number);
        cap_ = flat || !node.in_region || (node.outside & TETRAHEDRA[number].directions());
    }

    void output() const {
        Mask far = 0;
        for (int n = 0; n < 3; ++n) far |= has(node_.crossing, corners_[n]) << n;
        switch (std::popcount(far)) {
            case 3: return triangle(spoke(0), spoke(1), spoke(2));
            case 2: return pair(lowest(~far));
            case 1:
                const int lone = lowest(far);
                return triangle(spoke(lone), rim(lone, lone + 1), rim(lone, lone + 2));
        }
    }

private:
    /// The vertex between the node and a corner.
    const Plexwind_EV* spoke(int corner) const { return &vertex_on(node_, corners_[corner % 3]); }

    /// The vertex between two corners.
    const Plexwind_EV* rim(int from, int to) const {
        const int direction = corners_[from % 3];
        return &vertex_on(*node_.neighbours[direction], TOWARD[direction][corners_[to % 3]]);
    }

    void triangle(const Plexwind_EV* a, const Plexwind_EV* b, const Plexwind_EV* c) const {
        if (a == b || b == c || c == a) return;
        if (node_.sample.above()) std::swap(b, c);
        output_triangle(workspace_, *a, *b, *c, cap_);
    }

    /// The corner `near` is on the node's side and the other two are beyond the surface.
    void pair(int near) const {
        Quad quad = {spoke(near + 1), spoke(near + 2), rim(near + 2, near), rim(near + 1, near)};
        int count = 0;
        for (auto at = quad.begin(); at != quad.end(); ++at) {
            if (std::find(at + 1, quad.end(), *at) == quad.end()) quad[count++] = *at;
        }
        if (count == 4) {
            if (node_.sample.above()) std::swap(quad[1], quad[3]);
            output_quad(workspace_, quad, cap_);
        } else if (count == 3) {
            if (node_.sample.above()) std::swap(quad[0], quad[1]);
            output_triangle(workspace_, *quad[0], *quad[1], *quad[2], cap_);
        }
    }

    Plexwind_Workspace& workspace_;
    const Plexwind_Node& node_;
    const std::array<int, 3>& corners_;
    bool cap_;
};

}  // namespace

void output_triangle(Plexwind_Workspace& workspace, const Plexwind_EV& a, const Plexwind_EV& b,
                     const Plexwind_EV& c, bool cap) {
    count_face(workspace.counters, cap);
    const std::array<int, 3> indices = {a.index, b.index, c.index};
    if (workspace.options.Mesh_type == ALL_QUADS) {
        output_half_quads(workspace, indices, emit_centre(workspace, {&a, &b, &c}).index, cap);
    } else {
        workspace.output_face(3, indices.data(), cap);
    }
}

void mark_tetrahedron_done(Plexwind_Node& node, int number, Mask directions) {
    node.tetrahedra_done |= mask_of(number);
    const Tetrahedron& tetrahedron = TETRAHEDRA[number];
    for (int n = 0; n < 3; ++n) {
        const int corner = tetrahedron.corners[n];
        if (!has(node.linked & directions, corner)) continue;
        node.neighbours[corner]->tetrahedra_done |= mask_of(tetrahedron.number_at[n]);
    }
}

void output_faces(Plexwind_Workspace& workspace, Plexwind_Node& node) {
    Mask crossed = 0;
    for (const int direction : Members{node.crossing}) crossed |= TETRAHEDRA_ALONG[direction];
    for (const int number : Members{crossed & ~node.tetrahedra_done}) {
        if (TETRAHEDRA[number].directions() & ~node.linked) continue;
        Cell(workspace, node, number).output();
        mark_tetrahedron_done(node, number);
    }
}

}  // namespace korvane::plexwind
