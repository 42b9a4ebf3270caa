/*
 * Takes numpy arrays in, checks them and turns them into the state in TovelMesh::Private that the
 * drawing and picking slots read. tovel_mesh_set() comes first: it validates its arrays, builds a
 * new geometry and only then lets replace_geometry() swap it in, together with buffers that point
 * at its vectors. Texture values and radii are matched to the vertices present at the time, so
 * they have to be set again after each successful tovel_mesh_set(). A setter that alters what the
 * cache was computed from also has to drop the part concerned.
 */
#include "lib/shapes/tovelmesh.h"

#include "lib/scene/tovelcontext.h"
#include "lib/shapes/shapeproperty.h"
#include "lib/shapes/tovelmeshprivate.h"

using tovel::ReadAs;

namespace {

bool check_vertex_arrays(const TovelNumpyArray* points, const TovelNumpyArray* normals) {
    TOVEL_RETURN_VAL_IF_FAIL(
        points == nullptr || (points->n_dims == 2 && points->dims[0] > 0 && points->dims[1] == 3),
        false);
    TOVEL_RETURN_VAL_IF_FAIL(normals == nullptr || (normals->n_dims == 2 && normals->dims[0] > 0 &&
                                                    normals->dims[1] == 3),
                             false);
    return TOVEL_CHECK_AS(
        normals == nullptr || (points != nullptr && normals->dims[0] == points->dims[0]),
        "normals == NULL || (normals->dims[0] == points->dims[0])");
}

// Shapes are checked before contents, since the range checks read the values as indices and
// lengths. With n_vertices at 0 no index is in range, so faces and polylines without points are
// refused. Polylines of 3 and 2 points need at least 5 vertices.
bool check_primitive_arrays(const TovelNumpyArray* tris, const TovelNumpyArray* quads,
                            const TovelNumpyArray* line_lengths, int n_vertices) {
    using tovel::indices_in_range, tovel::lengths_fit;
    TOVEL_RETURN_VAL_IF_FAIL(
        tris == nullptr || (tris->n_dims == 2 && tris->dims[0] > 0 && tris->dims[1] == 3), false);
    TOVEL_RETURN_VAL_IF_FAIL(
        quads == nullptr || (quads->n_dims == 2 && quads->dims[0] > 0 && quads->dims[1] == 4),
        false);
    TOVEL_RETURN_VAL_IF_FAIL(
        line_lengths == nullptr || (line_lengths->n_dims == 1 && line_lengths->dims[0] > 0), false);
    TOVEL_RETURN_VAL_IF_FAIL(tris == nullptr || indices_in_range(*tris, n_vertices), false);
    TOVEL_RETURN_VAL_IF_FAIL(quads == nullptr || indices_in_range(*quads, n_vertices), false);
    TOVEL_RETURN_VAL_IF_FAIL(line_lengths == nullptr || lengths_fit(*line_lengths, 1, n_vertices),
                             false);
    return true;
}

bool has_row_per_vertex(TovelMesh* mesh, const TovelNumpyArray& array, const char* name) {
    if (array.n_dims > 0 && array.dims[0] == mesh->priv->geometry.n_vertices()) return true;
    g_critical("%s->dims[0] does not match the number of vertices in mesh", name);
    return false;
}

// The buffer is given the vector's own address, so this has to be called again whenever the vector
// is replaced or reallocated. Values changed in place need only tovel_vbuffer_set_dirty(), as in
// tovel_mesh_set_texcoords().
template <typename T>
void point_buffer_at(TovelVBuffer* buffer, const std::vector<T>& data, bool is_static) {
    tovel_vbuffer_set_source(buffer, data.data(), data.size() * sizeof(T), is_static, FALSE);
}

// Puts in the new geometry and drops what was computed from the old one or indexed by its
// vertices. The highlight is left alone, as draw_highlight() looks up its vertices afresh each
// time.
void replace_geometry(TovelMesh::Private& priv, tovel::MeshGeometry geometry) {
    priv.geometry = std::move(geometry);
    priv.cache = {};
    priv.has_texcoords = false;
    priv.point_radii = std::vector<uint16_t>();
    point_buffer_at(priv.position_buffer, priv.geometry.positions, true);
    point_buffer_at(priv.normal_buffer, priv.geometry.normals, true);
    // Not static, unlike the two above, because tovel_mesh_set_texcoords() rewrites values in it.
    point_buffer_at(priv.pair_buffer, priv.geometry.vertex_pairs, false);
}

/// The selection box is drawn in the front pass.
void on_selected(TovelShape* /*shape*/, guint /*item*/, TovelContext* context,
                 gboolean /*selected*/) {
    tovel_context_changed_front(context);
}

}  // namespace

G_DEFINE_TYPE(TovelMesh, tovel_mesh, tovel_shape_get_type())

static void tovel_mesh_init(TovelMesh* mesh) { mesh->priv = new TovelMesh::Private; }

static void tovel_mesh_class_init(TovelMeshClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelMesh>;

    TovelShapeClass* shape_class = TOVEL_SHAPE_CLASS(klass);
    shape_class->draw = tovel_mesh_draw;
    shape_class->draw_front = tovel_mesh_draw_front;
    shape_class->draw_for_select = tovel_mesh_draw_for_select;
    shape_class->draw_for_find = tovel_mesh_draw_for_find;
    shape_class->is_find_sliced = tovel_mesh_is_find_sliced;
    shape_class->find_point = tovel_mesh_find_point;
    shape_class->selected = on_selected;
    shape_class->push_attrib = 0;  // the slots save what they change
    shape_class->push_client_attrib = 0;

    using tovel::property;
    tovel::install_properties<TovelMesh>(
        klass,
        {
            property<tovel_mesh_get_texgen, tovel_mesh_set_texgen>(
                "texgen", "Texture Generator", "Texture generator used for mesh",
                TOVEL_TEXGEN_NONE),
            property<tovel_mesh_get_sort_if_transparent, tovel_mesh_set_sort_if_transparent>(
                "sort_if_transparent", "Sort if transparent",
                "Sort the mesh faces by depth if they are transparent", false),
            property<tovel_mesh_get_depth_if_transparent, tovel_mesh_set_depth_if_transparent>(
                "depth_if_transparent", "Depth if transparent",
                "Replaced by TovelShape::depth_writing", true),
        });
}

TovelMesh* tovel_mesh_new() { return tovel::new_object<TovelMesh>(); }

TovelMesh* tovel_mesh_new_from_arrays(const TovelNumpyArray* vertices,
                                      const TovelNumpyArray* normals, const TovelNumpyArray* tris,
                                      const TovelNumpyArray* quads,
                                      const TovelNumpyArray* line_lengths) {
    // tovel_mesh_set() accepts null points, so the demand for vertices has to be made here.
    TOVEL_RETURN_VAL_IF_FAIL(vertices != nullptr, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(
        vertices->n_dims == 2 && vertices->dims[0] > 0 && vertices->dims[1] == 3, nullptr);
    if (normals != nullptr) {
        TOVEL_RETURN_VAL_IF_FAIL(
            normals->n_dims == 2 && normals->dims[0] > 0 && normals->dims[1] == 3, nullptr);
        TOVEL_RETURN_VAL_IF_FAIL(normals->dims[0] == vertices->dims[0], nullptr);
    }
    // Held by an owner, so that the early return below drops the new mesh, while release() passes
    // it on to the caller.
    auto mesh = tovel::adopt(tovel_mesh_new());
    if (!tovel_mesh_set(mesh, vertices, normals, tris, quads, line_lengths)) return nullptr;
    return mesh.release();
}

gboolean tovel_mesh_set(TovelMesh* mesh, const TovelNumpyArray* points,
                        const TovelNumpyArray* normals, const TovelNumpyArray* tris,
                        const TovelNumpyArray* quads, const TovelNumpyArray* line_lengths) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), FALSE);
    if (!check_vertex_arrays(points, normals)) return FALSE;
    const int n_vertices = points != nullptr ? points->dims[0] : 0;
    if (!check_primitive_arrays(tris, quads, line_lengths, n_vertices)) return FALSE;

    // The last step that can fail; up to here the mesh is untouched.
    auto geometry = tovel::build_mesh_geometry({points, normals, tris, quads, line_lengths});
    if (!geometry) return FALSE;
    // Copied out before the geometry that holds it is moved away.
    const tovel::Placement placement = geometry->placement;
    replace_geometry(*mesh->priv, std::move(*geometry));
    // The stored positions are relative to a centre, so the shape has to be put in the matching
    // place before "changed" leads to a redraw.
    tovel::place(&mesh->parent, placement);
    tovel_shape_changed(&mesh->parent);
    return TRUE;
}

int tovel_mesh_get_n_vertices(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), 0);
    return mesh->priv->geometry.n_vertices();
}

int tovel_mesh_get_n_tris(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), 0);
    return mesh->priv->geometry.tris.size();
}

int tovel_mesh_get_n_quads(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), 0);
    return mesh->priv->geometry.quads.size();
}

// A polyline of n points has n - 1 segments: lengths of 4 and 1 give 3 and 0, so 3 in all.
int tovel_mesh_get_n_lines(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), 0);
    return mesh->priv->geometry.segments.size();
}

void tovel_mesh_set_texcoords(TovelMesh* mesh, const TovelNumpyArray* texcoords,
                              gboolean normalise) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    TOVEL_RETURN_IF_FAIL(texcoords != nullptr);
    if (!has_row_per_vertex(mesh, *texcoords, "texcoords")) return;

    TovelMesh::Private& priv = *mesh->priv;
    // The range 0 to 1 leaves the values as they are. With `normalise`, the values 2, 3 and 6 have
    // the range 2 to 6 and become 0, 0.25 and 1.
    const tovel::ValueRange range =
        normalise ? tovel::range_of(*texcoords, ReadAs::NUMBERS) : tovel::ValueRange{0, 1};
    tovel::for_each_row<1>(*texcoords, ReadAs::NUMBERS, [&](int i, const double* value) {
        priv.geometry.vertex_pairs[i].value = tovel::pack_texture_value(range.ratio(*value));
    });
    tovel_vbuffer_set_dirty(priv.pair_buffer);
    // Values kept with the cached slices come from the old ones. The slices' shape still holds, as
    // no vertex has moved.
    priv.cache.forget_slice_values();
    priv.has_texcoords = true;
}

void tovel_mesh_clear_texcoords(TovelMesh* mesh) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    mesh->priv->has_texcoords = false;
}

void tovel_mesh_set_per_point_radius(TovelMesh* mesh, const TovelNumpyArray* per_point_radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    TOVEL_RETURN_IF_FAIL(per_point_radius != nullptr);
    if (!has_row_per_vertex(mesh, *per_point_radius, "per_point_radius")) return;

    TovelMesh::Private& priv = *mesh->priv;
    // Comes before the range is replaced, so that if memory runs out, the old radii keep the range
    // they were packed with.
    if (!tovel::try_resize(priv.point_radii, priv.geometry.positions.size())) return;
    priv.radius_range = tovel::range_of(*per_point_radius, ReadAs::NUMBERS);
    tovel::for_each_row<1>(*per_point_radius, ReadAs::NUMBERS, [&](int i, const double* radius) {
        // Limited first, because converting a double outside the range of uint16_t is undefined.
        // With radii from 1 to 3, a radius of 2 has the ratio 0.5 and is cut to step 32767 of
        // 65535, which stands for slightly less than 2.
        const double ratio = tovel::limited(priv.radius_range.ratio(*radius), 0, 1);
        priv.point_radii[i] = static_cast<uint16_t>(ratio * tovel::PACKED_STEPS);
    });
}

void tovel_mesh_clear_per_point_radius(TovelMesh* mesh) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    // Assigning a fresh vector gives the memory back, which clear() would not.
    mesh->priv->point_radii = std::vector<uint16_t>();
}

void tovel_mesh_set_texgen(TovelMesh* mesh, TovelTexgen texgen) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    TOVEL_RETURN_IF_FAIL(texgen >= TOVEL_TEXGEN_NONE && texgen <= TOVEL_TEXGEN_NORMALS);
    if (texgen == mesh->priv->texgen) return;
    // Slice values depend on the mode. They go before the update, so that nothing reacting to it
    // meets the old ones.
    mesh->priv->cache.forget_slice_values();
    tovel::update_shape(mesh, "texgen", mesh->priv->texgen, texgen);
}

TovelTexgen tovel_mesh_get_texgen(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), TOVEL_TEXGEN_NONE);
    return mesh->priv->texgen;
}

void tovel_mesh_set_sort_if_transparent(TovelMesh* mesh, gboolean sort_transparent) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    TovelMesh::Private& priv = *mesh->priv;
    const bool sorts = sort_transparent != FALSE;
    if (sorts == priv.sort_if_transparent) return;
    // Triangles and quads are put in depth order as two separate lists, as tovel_mesh_depth_sort()
    // shows, which gives no order between a triangle and a quad. Turning sorting off is not
    // refused.
    if (sorts && priv.geometry.tris.size() > 0 && priv.geometry.quads.size() > 0) {
        g_critical("sort_if_transparent is impossible for meshes with both tris and quads");
        return;
    }
    if (!sorts) priv.cache.forget_depth_orders();
    tovel::update_shape(mesh, "sort_if_transparent", priv.sort_if_transparent, sorts);
}

gboolean tovel_mesh_get_sort_if_transparent(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), FALSE);
    return mesh->priv->sort_if_transparent;
}

void tovel_mesh_set_depth_if_transparent(TovelMesh* mesh, gboolean depth_if_transparent) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    // The flag has no field in Private: it lives in the parent shape, so
    // tovel_shape_set_depth_writing() changes it as well.
    tovel_shape_set_depth_writing(
        &mesh->parent, depth_if_transparent ? TOVEL_DEPTH_ALWAYS : TOVEL_DEPTH_IF_OPAQUE);
}

gboolean tovel_mesh_get_depth_if_transparent(TovelMesh* mesh) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_MESH(mesh), FALSE);
    return mesh->parent.depth_writing == TOVEL_DEPTH_ALWAYS;
}

void tovel_mesh_set_highlight(TovelMesh* mesh, TovelMeshPrimitive primitive, int index,
                              int edge_index) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    mesh->priv->highlight = {primitive, index, edge_index};
    // The highlight is drawn by tovel_mesh_draw_front(), so the main picture need not be drawn
    // again.
    tovel_shape_changed_front(&mesh->parent);
}

void tovel_mesh_set_highlight_from_find(TovelMesh* mesh, const TovelFindItem* find) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    TOVEL_RETURN_IF_FAIL(find != nullptr);
    TOVEL_RETURN_IF_FAIL(find->shape == TOVEL_SHAPE(mesh));
    TOVEL_RETURN_IF_FAIL(find->n_numbers >= 2);
    const auto kind = static_cast<TovelMeshPrimitive>(find->numbers[0]);
    // The numbers are the kind, the index and, at the finest level of the edge kinds, the edge: an
    // edge kind followed by 12 and 2 highlights edge 2 of face 12. Without a named edge, -1 is
    // stored. A find at level 0 highlights the first primitive of its block, such as 2000.
    const bool names_edge = tovel::is_edge_kind(kind) && find->n_numbers == 3;
    tovel_mesh_set_highlight(mesh, kind, find->numbers[1], names_edge ? find->numbers[2] : -1);
}

void tovel_mesh_get_highlight(TovelMesh* mesh, TovelMeshPrimitive* primitive, int* index,
                              int* edge_index) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MESH(mesh));
    // These two are written without a null test further down, so unlike `edge_index` they are
    // required.
    TOVEL_RETURN_IF_FAIL(primitive != nullptr && index != nullptr);
    const tovel::MeshItem& highlight = mesh->priv->highlight;
    *primitive = highlight.kind;
    *index = highlight.index;
    tovel::set_optional(edge_index, highlight.edge);
}
