// The slots of TovelMesh that find single primitives; tovelmesh.h describes the numbers.
#include <algorithm>
#include <cmath>

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelslicer.h"
#include "lib/shapes/meshpainter.h"
#include "lib/shapes/shapeframe.h"

namespace tovel {
namespace {

// Narrows a find down to one primitive in passes. The block pass draws the kinds that the style
// shows, BLOCK_SIZE to a name; the primitive pass redraws one such block with a name for each
// member; the edge pass draws the edges of one face. The numbers from one pass come back to the
// next in a TovelFindItem. Square marks are not drawn for this: tovel_mesh_find_point() tests them
// on the screen instead.
enum FindLevel { FIND_BLOCK, FIND_PRIMITIVE, FIND_EDGE };

// The primitive pass must use the same size as the block pass, since a block is known only by its
// first index.
constexpr int BLOCK_SIZE = 1000;

/// Consecutive primitives of one kind, to be drawn `group` at a time. Each group is named by the
/// index of its first primitive.
struct Run {
    int first;
    int count;
    int group;
};

/// Calls `draw(first, count)` for each group of the run, under its name.
template <typename Draw>
void draw_named_groups(TovelMeshPrimitive kind, const Run& run, Draw draw) {
    tovel_draw_find_numbers(2, guint(kind), 0U);
    for (int done = 0, count = 0; done < run.count; done += count) {
        // The run {0, 2500, 1000} makes three draws, named 0, 1000 and 2000, the last of 500;
        // {2000, 500, 1} makes 500 draws, named 2000 to 2499.
        count = std::min(run.group, run.count - done);
        tovel_draw_find_replace_last_number(run.first + done);
        draw(run.first + done, count);
    }
}

class MeshFinder {
public:
    MeshFinder(TovelMesh* mesh, const TovelDrawParams* params)
        : painter_(mesh, params, MeshPainter::FOR_PICKING),
          geometry_(mesh->priv->geometry),
          style_(tovel_shape_get_style(&mesh->parent)),
          params_(params) {
        // A hit depends on positions alone. Filling is set before any style is applied, so a
        // polygon mode left by earlier drawing does not carry over.
        gl_enable_only_arrays({GL_VERTEX_ARRAY});
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }

    void draw_blocks() {
        for (TovelMeshPrimitive kind :
             {TOVEL_MESH_PRIMITIVE_TRIANGLE, TOVEL_MESH_PRIMITIVE_QUAD,
              TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE, TOVEL_MESH_PRIMITIVE_QUAD_EDGE,
              TOVEL_MESH_PRIMITIVE_POINT}) {
            const int count = count_of(kind);
            // An edge kind is drawn here by whole faces, so a mesh whose style shows both faces
            // and edges is drawn twice, under different kinds.
            if (count > 0 && apply_style(kind)) draw_run(kind, {0, count, BLOCK_SIZE});
        }
    }

    /// These two return false, having drawn nothing, if the mesh has no such block or face.
    bool draw_block(TovelMeshPrimitive kind, int first) {
        // count_of() is 0 for a kind it does not know, so a stray kind number is refused here too.
        if (first < 0 || first >= count_of(kind)) return false;
        apply_style(kind);
        // Block 2000 of 2500 is cut to min(1000, 500) = 500, which keeps the run inside the
        // arrays.
        draw_run(kind, {first, std::min(BLOCK_SIZE, count_of(kind) - first), 1});
        return true;
    }

    bool draw_edges_of(TovelMeshPrimitive kind, int face) {
        // The primitive pass names an edge kind by its face, and that name is `face` here. Other
        // kinds have no edge pass.
        if (!is_edge_kind(kind) || face < 0 || face >= count_of(kind)) return false;
        apply_style(kind);
        tovel_draw_find_numbers(3, guint(kind), guint(face), 0U);
        const int n_edges = kind == TOVEL_MESH_PRIMITIVE_QUAD_EDGE ? 4 : 3;
        for (int edge = 0; edge < n_edges; ++edge) {
            tovel_draw_find_replace_last_number(edge);
            gl_draw_indexed(GL_LINES, geometry_.vertices_of({kind, face, edge}));
        }
        return true;
    }

private:
    /// How many primitives of this kind a find can reach.
    int count_of(TovelMeshPrimitive kind) const {
        // An edge kind counts faces, not edges, because its blocks are numbered by face. A mesh
        // that is not a point cloud has 0 points here; its vertices are left to
        // tovel_mesh_find_point().
        switch (kind) {
            case TOVEL_MESH_PRIMITIVE_TRIANGLE:
            case TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE: return geometry_.tris.size();
            case TOVEL_MESH_PRIMITIVE_QUAD:
            case TOVEL_MESH_PRIMITIVE_QUAD_EDGE: return geometry_.quads.size();
            case TOVEL_MESH_PRIMITIVE_POINT:
                return geometry_.is_point_cloud() ? geometry_.n_vertices() : 0;
            default: return 0;
        }
    }

    /// Returns whether the style shows this kind in a form that a find can hit.
    bool apply_style(TovelMeshPrimitive kind) const {
        if (kind == TOVEL_MESH_PRIMITIVE_POINT) {
            // Points shown as squares give false, which keeps them out of the block pass.
            // visible_marks() takes up just that case, so a point is not found in both ways.
            return tovel_style_draw_point(style_, params_) && painter_.has_spherical_points();
        }
        return is_edge_kind(kind) ? tovel_style_draw_edge(style_, params_)
                                  : tovel_style_draw_face(style_, params_);
    }

    void draw_run(TovelMeshPrimitive kind, const Run& run) const {
        switch (kind) {
            case TOVEL_MESH_PRIMITIVE_POINT: return draw_spheres(run);
            case TOVEL_MESH_PRIMITIVE_QUAD:
            case TOVEL_MESH_PRIMITIVE_QUAD_EDGE: return draw_faces(kind, geometry_.quads, run);
            default: return draw_faces(kind, geometry_.tris, run);
        }
    }

    template <size_t N>
    static void draw_faces(TovelMeshPrimitive kind, const Primitives<N>& faces, const Run& run) {
        draw_named_groups(kind, run, [&](int first, int count) {
            gl_draw_indexed(GL_PRIMITIVE_OF<N>, std::span(faces.corners).subspan(first, count));
        });
    }

    void draw_spheres(const Run& run) const {
        const SphereScope spheres = painter_.begin_spheres();
        draw_named_groups(TOVEL_MESH_PRIMITIVE_POINT, run, [&](int first, int count) {
            for (int i = 0; i < count; ++i) painter_.draw_sphere(spheres, first + i);
        });
    }

    MeshPainter painter_;
    const MeshGeometry& geometry_;
    TovelStyle* style_;
    const TovelDrawParams* params_;
};

/// The item that a find of two or three numbers names. An edge kind without an edge stands for all
/// the edges of its face.
MeshItem item_of(const TovelFindItem& find) {
    const auto kind = static_cast<TovelMeshPrimitive>(find.numbers[0]);
    if (!is_edge_kind(kind)) return {kind, find.numbers[1]};
    if (find.n_numbers == 3) return {kind, find.numbers[1], find.numbers[2]};
    const bool is_quad = kind == TOVEL_MESH_PRIMITIVE_QUAD_EDGE;
    // {TRIANGLE_EDGE, 7} becomes triangle 7, whose corners stand for its three edges together;
    // {TRIANGLE_EDGE, 7, 1} stays edge 1 alone.
    return {is_quad ? TOVEL_MESH_PRIMITIVE_QUAD : TOVEL_MESH_PRIMITIVE_TRIANGLE, find.numbers[1]};
}

/// The squares as which a mesh shows its vertices.
struct VertexMarks {
    TovelMeshPrimitive kind;
    double size;

    /// Whether the pixels of the square around `screen` meet `rect`.
    bool meets(const Vector3d& screen, const GdkRectangle& rect) const {
        // The square is at least one pixel wide and its end is exclusive. Size 5 at centre 10
        // starts at trunc(7.5) = 7 and covers 7 to 11, so a rectangle starting at 11 meets it and
        // one starting at 12 does not. An empty rectangle meets nothing.
        const double side = std::max(1.0, std::trunc(size));
        const auto overlaps = [&](double centre, double start, double extent) {
            const double low = std::trunc(centre - size / 2);
            return extent > 0 && low < start + extent && low + side > start;
        };
        return overlaps(screen.x, rect.x, rect.width) && overlaps(screen.y, rect.y, rect.height);
    }
};

// The slice mode is asked first, as it overrides the visibility settings. The kind in the marks
// later tells a find in a point cloud from one on a vertex of a mesh with faces.
std::optional<VertexMarks> visible_marks(const MeshGeometry& geometry, TovelStyle* style,
                                         TovelContext* context) {
    if (tovel_style_get_slice_mode(style, context) == TOVEL_SLICE_REMOVE_ALL) return std::nullopt;
    if (geometry.is_point_cloud() && !tovel_style_get_point_spherical(style, context) &&
        tovel_style_get_point_visible(style, context)) {
        return VertexMarks{TOVEL_MESH_PRIMITIVE_POINT, tovel_style_get_point_size(style, context)};
    }
    if (geometry.has_faces() && tovel_style_get_vertex_visible(style, context)) {
        return VertexMarks{TOVEL_MESH_PRIMITIVE_VERTEX,
                           tovel_style_get_vertex_size(style, context)};
    }
    return std::nullopt;
}

}  // namespace
}  // namespace tovel

// FALSE means that there are no vertices, that the level is unknown, or that the find names no
// block or face. The block pass returns TRUE even if the style hid every kind.
gboolean tovel_mesh_draw_for_find(TovelShape* shape, int level, const TovelFindItem* find,
                                  const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(shape), FALSE);
    TovelMesh* mesh = TOVEL_MESH(shape);
    if (mesh->priv->geometry.n_vertices() == 0) return FALSE;
    if (level == tovel::FIND_BLOCK) {
        tovel::MeshFinder(mesh, params).draw_blocks();
        return TRUE;
    }

    if (level != tovel::FIND_PRIMITIVE && level != tovel::FIND_EDGE) return FALSE;
    if (find == nullptr || find->n_numbers < 2) return FALSE;
    const auto kind = static_cast<TovelMeshPrimitive>(find->numbers[0]);
    tovel::MeshFinder finder(mesh, params);
    return level == tovel::FIND_PRIMITIVE ? finder.draw_block(kind, find->numbers[1])
                                          : finder.draw_edges_of(kind, find->numbers[1]);
}

gboolean tovel_mesh_is_find_sliced(TovelShape* shape, const TovelFindItem* find,
                                   const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(shape), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(find->n_numbers == 2 || find->n_numbers == 3, FALSE);
    if (params->slicer == nullptr) return FALSE;

    const TovelSliceMode mode =
        tovel_style_get_slice_mode(tovel_shape_get_style(shape), params->context);
    const tovel::MeshGeometry& geometry = TOVEL_MESH(shape)->priv->geometry;
    const tovel::ItemVertices vertices = geometry.vertices_of(tovel::item_of(*find));
    // One visible vertex is enough to keep the find. none_of() is true of an empty range, so
    // without the count an item with no vertices would pass for sliced.
    return vertices.count > 0 && std::ranges::none_of(vertices, [&](int32_t vertex) {
               const TovelVector point = tovel::scene_point(*shape, geometry.positions[vertex]);
               return tovel_slicer_is_point_visible(params->slicer, mode, &point);
           });
}

// Reports every mark that meets the rectangle, in vertex order and not just the nearest, with its
// screen depth for the caller to compare.
gboolean tovel_mesh_find_point(TovelShape* shape, const GdkRectangle* rect,
                               const TovelDrawParams* params, TovelFindFunc func, gpointer data) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(shape), FALSE);
    TovelStyle* style = tovel_shape_get_style(shape);
    TovelContext* context = params->context;
    const tovel::MeshGeometry& geometry = TOVEL_MESH(shape)->priv->geometry;
    const auto marks = tovel::visible_marks(geometry, style, context);
    if (!marks) return FALSE;
    const bool is_sliced =
        params->slicer != nullptr && tovel_style_get_slice_enabled(style, context);
    const TovelSliceMode mode = tovel_style_get_slice_mode(style, context);

    gboolean found = FALSE;
    // The count is read again on each round, and `geometry` refers to the mesh's own member, so a
    // smaller replacement ends the loop instead of being read past its end.
    for (int i = 0; i < geometry.n_vertices(); ++i) {  // `func` may replace the geometry
        const TovelVector point = tovel::scene_point(*shape, geometry.positions[i]);
        TovelVector screen{};
        if (!tovel_context_object_to_screen(context, point.data(), screen.data())) continue;
        if (!marks->meets(screen, *rect)) continue;
        if (is_sliced && !tovel_slicer_is_point_visible(params->slicer, mode, &point)) continue;
        // The item lives for this round alone, so a callback that wants to keep it must copy it.
        const TovelFindItem item{shape, 2, {marks->kind, i}, screen.z};
        func(&item, data);
        found = TRUE;
    }
    return found;
}
