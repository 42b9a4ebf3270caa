// The slots of TovelMesh that draw it whole: for display, for the front layer and for picking.
#include <span>

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelselection.h"
#include "lib/shapes/meshpainter.h"

using tovel::MeshPainter;

namespace {

constexpr double HIGHLIGHT_EXTRA_PIXELS = 2;
constexpr GLfloat HIGHLIGHT_OFFSET_SLOPES = -1;
constexpr GLfloat HIGHLIGHT_OFFSET_UNITS = -2;

void draw_selection_box(const tovel::Placement& placement) {
    if (!placement.box) return;
    const tovel::Box3d box{placement.box->min - placement.origin,
                           placement.box->max - placement.origin};
    const tovel::AttribScope attributes;
    glDisable(GL_LIGHTING);
    glLineWidth(1);
    glColor3f(1, 1, 1);
    const tovel::PrimitiveScope lines(GL_LINES);
    for (int corner = 0; corner < tovel::Box3d::N_CORNERS; ++corner) {
        for (int axis_bit : {1, 2, 4}) {
            if ((corner & axis_bit) != 0) continue;
            tovel::gl_vertex(box.corner(corner));
            tovel::gl_vertex(box.corner(corner | axis_bit));
        }
    }
}

constexpr bool is_face_kind(TovelMeshPrimitive kind) {
    return kind == TOVEL_MESH_PRIMITIVE_TRIANGLE || kind == TOVEL_MESH_PRIMITIVE_QUAD;
}

/// Sets the state that makes this kind stand out, and returns the GL primitive to send it as. A
/// face meets the depths that it left in the scene, offset towards the eye by its slope, since
/// the rounding of depths along a steep face differs from one draw of it to the next. A point or
/// an edge lies on faces, or on the point drawn for it, and is lifted above them.
GLenum prepare_highlight(TovelMeshPrimitive kind, TovelStyle* style,
                         const TovelDrawParams& params) {
    glDepthFunc(GL_LEQUAL);
    if (is_face_kind(kind)) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(HIGHLIGHT_OFFSET_SLOPES, HIGHLIGHT_OFFSET_UNITS);
        return kind == TOVEL_MESH_PRIMITIVE_QUAD ? GL_QUADS : GL_TRIANGLES;
    }
    tovel::shift_depths_towards_viewer(params);
    if (tovel::is_edge_kind(kind)) {
        const double width = tovel_style_get_edge_width(style, params.context);
        tovel::gl_line_width(width + HIGHLIGHT_EXTRA_PIXELS, params);
        return GL_LINES;
    }
    const double size = kind == TOVEL_MESH_PRIMITIVE_VERTEX
                            ? tovel_style_get_vertex_size(style, params.context)
                            : tovel_style_get_point_size(style, params.context);
    tovel::gl_point_size(size + HIGHLIGHT_EXTRA_PIXELS, params);
    return GL_POINTS;
}

/// GL leaves open which diagonal splits a quad, and drivers split one drawn from indexed arrays
/// otherwise than one sent corner by corner. So a face is sent as the faces pass sends it, from the
/// same vertex array, and a quad is split as its face was, even where its corners are not in one
/// plane.
void send_face(GLenum primitive, const tovel::ItemVertices& vertices, bool is_smooth) {
    if (is_smooth) {
        tovel::gl_draw_indexed(primitive, std::span(vertices.begin(), vertices.end()));
        return;
    }
    const tovel::PrimitiveScope face(primitive);
    for (int32_t vertex : vertices) glArrayElement(vertex);
}

void draw_highlight(TovelMesh* mesh, const TovelDrawParams& params) {
    TovelStyle* style = tovel_shape_get_style(&mesh->parent);
    const TovelMesh::Private& priv = *mesh->priv;
    const tovel::ItemVertices vertices = priv.geometry.vertices_of(priv.highlight);
    if (vertices.count == 0) return;

    const tovel::AttribScope attributes;
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor3f(1, 1, 0);
    const GLenum primitive = prepare_highlight(priv.highlight.kind, style, params);
    if (is_face_kind(priv.highlight.kind)) {
        const tovel::ClientAttribScope arrays(GL_CLIENT_VERTEX_ARRAY_BIT);
        tovel::gl_enable_only_arrays({GL_VERTEX_ARRAY});
        glVertexPointer(3, GL_FLOAT, 0, priv.geometry.positions.data());
        send_face(primitive, vertices, tovel_style_get_face_smooth(style, params.context));
        return;
    }
    const tovel::PrimitiveScope items(primitive);
    for (int32_t vertex : vertices) tovel::gl_vertex(priv.geometry.positions[vertex]);
}

}  // namespace

TovelMeshFaceOrder tovel_mesh_depth_sort(TovelMesh* mesh, const tovel::Vector3d& view) {
    TovelMesh::Private& priv = *mesh->priv;
    return {priv.cache.back_to_front(priv.geometry, priv.geometry.tris, view),
            priv.cache.back_to_front(priv.geometry, priv.geometry.quads, view)};
}

const tovel::PlaneSlice<float>* tovel_mesh_get_slice(TovelMesh* mesh, const tovel::Plane3d& plane,
                                                     const tovel::VertexPair* values) {
    return mesh->priv->cache.slice(mesh->priv->geometry, plane, values);
}

void tovel_mesh_draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelMesh* mesh = TOVEL_MESH(shape);
    if (mesh->priv->geometry.n_vertices() == 0) return;

    MeshPainter painter(mesh, params, MeshPainter::FOR_DISPLAY);
    painter.draw_polylines();
    painter.draw_point_cloud();
    if (painter.quality() < TOVEL_QUALITY_NORMAL) {
        painter.draw_surface_as_points();
    } else {
        painter.draw_faces();
        painter.draw_vertices();
        painter.draw_edges();
    }
    painter.draw_slice_line();
}

void tovel_mesh_draw_front(TovelShape* shape, const TovelDrawParams* params) {
    TovelMesh* mesh = TOVEL_MESH(shape);
    if (tovel_selection_is_selected(params->selection, shape, TOVEL_MESH_WHOLE_ITEM)) {
        draw_selection_box(mesh->priv->geometry.placement);
    }
    draw_highlight(mesh, *params);
}

void tovel_mesh_draw_for_select(TovelShape* shape, const TovelDrawParams* params) {
    TovelMesh* mesh = TOVEL_MESH(shape);
    if (mesh->priv->geometry.n_vertices() == 0) return;

    MeshPainter painter(mesh, params, MeshPainter::FOR_PICKING);
    painter.draw_polylines();
    tovel_draw_handle_number(TOVEL_MESH_WHOLE_ITEM);
    painter.draw_point_cloud();
    if (tovel_style_get_face_visible(tovel_shape_get_style(shape), params->context)) {
        painter.draw_faces();
    } else {
        painter.draw_vertices();
        painter.draw_edges();
    }
}
