/*
 * Draws a triangle mesh over the vertex data of its parent: faces, edges and points, and a cut
 * where the slicer plane meets it. Drawing first makes sure of normals, then picks a colouring,
 * sorts the faces if the colours can be translucent, and runs one pass for each style element.
 * Normals, depth orders and slices are derived on demand and kept; the change handlers drop what a
 * new array or count makes stale, so a change to the data has to reach them.
 */
#include "lib/shapes/toveltris.h"

#include <string_view>
#include <vector>

#include "lib/geometry/ordering.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/shapedata.h"
#include "lib/shapes/shapeframe.h"
#include "lib/shapes/shapeproperty.h"
#include "lib/shapes/tovelmeshslice.h"
#include "lib/shapes/vshapeparts.h"

using tovel::announce_if;
using tovel::Colouring;
using tovel::Vector3f;

namespace {

// Slots of the array holder. tovel_tris_init() ties each to its field, and N_SLOTS sizes the
// holder, so it must stay last.
enum FaceSlot { FACES, FACE_NORMALS, FACE_TEXCOORDS, FACE_COLOURS, N_SLOTS };

guint n_faces_changed_signal;

}  // namespace

struct TovelTris::Private {
    tovel::OwnedArrays arrays{tovel_arrays_new(N_SLOTS)};
};

G_DEFINE_TYPE(TovelTris, tovel_tris, tovel_vshape_get_type())

namespace {

// Slices and depth orders are kept per context, so that several views do not undo each other's.

GQuark slice_id() { return g_quark_from_static_string("tris_mesh_slice"); }
GQuark depth_sort_id() { return g_quark_from_static_string("tris_depth_sort"); }

// One context's latest order, with the view direction it was made for. An empty order while there
// are faces means that none has been made yet or that memory ran out.
struct TovelTrisDepthSort {
    TovelVector view{};
    std::vector<uint32_t> order;
};

// Needed when vertices, faces or their data change, since current_slice() compares the plane
// alone, and back_to_front() just the view and the number of faces.
void forget_per_context_data(TovelTris* tris) {
    tovel_shape_per_context_remove_id(TOVEL_SHAPE(tris), slice_id());
    tovel_shape_per_context_remove_id(TOVEL_SHAPE(tris), depth_sort_id());
}

// Faces can name vertices that do not exist, such as {0, 1, 5} with 5 vertices. Drawing passes
// over them, and area_vector() relies on this having been asked first, as it reads the locations
// unchecked.
bool is_drawable(const TovelTris& tris, guint face) {
    return tovel::has_vertices_of(tris.faces[face], tris.parent.n_vertices);
}

/// Twice the area, along the normal.
Vector3f area_vector(const TovelTris& tris, guint face) {
    const Vector3f* locations = tris.parent.locations;
    const auto [a, b, c] = tris.faces[face];
    // For (0, 0, 0), (2, 0, 0) and (0, 3, 0) this is (0, 0, 6), twice the area of 3. It points to
    // the side from which the vertices run anticlockwise.
    return cross(locations[b] - locations[a], locations[c] - locations[a]);
}

void ensure_face_normals(TovelTris* tris) {
    // An array that is there counts as current, so whatever moves vertices or faces has to remove
    // it.
    if (tris->face_normals != nullptr) return;
    if (!tovel_arrays_ensure(tris->priv->arrays.get(), FACE_NORMALS)) return;
    for (guint face = 0; face < tris->n_faces; ++face) {
        if (!is_drawable(*tris, face)) continue;
        tris->face_normals[face] = tovel::pack_normal(normalised(area_vector(*tris, face)));
    }
}

void ensure_vertex_normals(TovelTris* tris) {
    TovelVShape* vshape = &tris->parent;
    if (vshape->normals != nullptr || vshape->estimated_normals != nullptr) return;
    std::vector<Vector3f> sums;
    if (!tovel::try_allocating("out of memory", [&] { sums.resize(vshape->n_vertices); })) return;
    for (guint face = 0; face < tris->n_faces; ++face) {
        if (!is_drawable(*tris, face)) continue;
        const Vector3f area = area_vector(*tris, face);
        // Not normalised yet, so large faces weigh more: one of area 3 adds a vector of length 6,
        // one of area 0.5 a vector of length 1.
        for (int32_t vertex : tris->faces[face]) sums[vertex] += area;
    }
    for (Vector3f& sum : sums) sum = normalised(sum);
    tovel_vshape_set_estimated_normals_from_floats(vshape, sums.front().data());
}

/// All the faces, by the depth of their first vertices; none if memory runs out.
std::span<const uint32_t> back_to_front(TovelTris* tris, const TovelDrawParams& params) {
    TovelShape* shape = TOVEL_SHAPE(tris);
    auto* sort = static_cast<TovelTrisDepthSort*>(
        tovel_shape_per_context_get(shape, params.context, depth_sort_id()));
    // The context's entry owns the order and deletes it when it is removed, so the span returned
    // here holds only until then or until the next sort.
    if (sort == nullptr) {
        sort = new TovelTrisDepthSort;
        tovel_shape_per_context_set(shape, params.context, depth_sort_id(), sort, [](gpointer old) {
            delete static_cast<TovelTrisDepthSort*>(old);
        });
    }

    const TovelVector view = tovel::view_in_shape(*shape, params);
    // Changed data drops the entry, which leaves the view to compare. The size tells a finished
    // order from the empty one of a new entry or a failed sort, which is then tried again.
    if (sort->view == view && sort->order.size() == tris->n_faces) return sort->order;
    const auto nearness = [&](guint face) {
        // Drawing skips these, so their place does not matter, but their vertices must not be
        // read.
        if (!is_drawable(*tris, face)) return 0.0;
        const Vector3f& first = tris->parent.locations[tris->faces[face].front()];
        // The smallest value comes first and is the farthest along `view`: with view (0, 0, -1), a
        // vertex at z = -5 gives -5 and one at z = 2 gives 2, so the face at -5 is drawn first.
        return -dot(view, tovel::vector_cast<double>(first));
    };
    *sort = {view, {}};
    tovel::try_allocating("out of memory",
                          [&] { sort->order = tovel::ascending_order(tris->n_faces, nearness); });
    return sort->order;
}

// Asks whichever source the colours come from. A colour map counts as a whole, even if the mesh
// uses just opaque parts of it; for a plain style colour, an alpha of 0.5 is enough to turn on
// blending and sorting.
bool is_translucent(const TovelTris& tris, const Colouring& colouring, TovelStyle* style,
                    TovelContext* context) {
    if (colouring.uses_colourmap()) {
        return tovel_colourmap_get_has_alpha(tovel_style_get_colourmap(style, context));
    }
    if (colouring.mode() == TOVEL_COLOUR_VERTEX_RGBA) return tris.parent.has_alpha;
    if (colouring.mode() == TOVEL_COLOUR_PRIMITIVE_RGBA) return tris.face_has_alpha;
    return tovel_style_get_face_colour(style, context).alpha < 1;
}

void draw_indexed(const TovelTris& tris) {
    tovel::draw_valid_primitives<3>(GL_TRIANGLES, {tris.faces, tris.n_faces},
                                    tris.parent.n_vertices);
}

/// An empty `order` is the faces' own.
void draw_faces(const TovelTris& tris, const Colouring& colouring, bool is_smooth,
                std::span<const uint32_t> order) {
    // Indexed drawing keeps the faces' own order and takes its data per vertex, so flat normals,
    // sorted faces and colours per face need the loop below.
    if (is_smooth && order.empty() && !colouring.is_per_primitive()) return draw_indexed(tris);

    const tovel::PrimitiveScope triangles(GL_TRIANGLES);
    for (guint i = 0; i < tris.n_faces; ++i) {
        // With `order` {2, 0, 1}, face 2 is sent first. After a failed sort it is empty, and
        // translucent faces go out unsorted.
        const guint face = order.empty() ? i : order[i];
        if (!is_drawable(tris, face)) continue;
        // Colour and normal are current state that the vertices take up as they are sent, so both
        // come first.
        colouring.send_primitive(face, Colouring::WITH_ALPHA);
        if (!is_smooth && tris.face_normals != nullptr) glNormal3sv(tris.face_normals[face].data());
        for (int32_t vertex : tris.faces[face]) glArrayElement(vertex);
    }
}

void draw_surface(TovelTris* tris, TovelStyle* style, bool is_smooth,
                  const TovelDrawParams* params) {
    const Colouring colouring(tris->colour_mode, tris->parent, tris->face_texcoords,
                              tris->face_colours);
    const auto colourmap = colouring.bind_colourmap(style, params);
    std::span<const uint32_t> order;
    if (is_translucent(*tris, colouring, style, params->context)) {
        tovel::enable_alpha_blending();
        order = back_to_front(tris, *params);
    }
    const tovel::VertexArraysScope arrays(&tris->parent, colouring, is_smooth, params);
    if (!arrays) return;

    bool shows_faces = false;
    // Each pass has its own scope, so that its style settings do not leak into the next.
    if (const tovel::AttribScope attributes; tovel_style_draw_face(style, params)) {
        draw_faces(*tris, colouring, is_smooth, order);
        shows_faces = true;
    }
    if (const tovel::AttribScope attributes; tovel_style_draw_edge(style, params)) {
        // With no faces drawn one sees through the mesh, so the edges of triangles facing away
        // must show too.
        if (!shows_faces) glDisable(GL_CULL_FACE);
        draw_indexed(*tris);
    }
    if (const tovel::AttribScope attributes; tovel_style_draw_vertex(style, params)) {
        tovel::gl_draw_points(tris->parent.n_vertices);
    }
}

TovelMeshSlice* current_slice(TovelTris* tris, const TovelDrawParams& params) {
    TovelShape* shape = TOVEL_SHAPE(tris);
    const auto [normal, offset] = tovel::slicer_plane_in_shape(*shape, params);
    const double plane[4] = {normal.x, normal.y, normal.z, offset};
    auto* slice = static_cast<TovelMeshSlice*>(
        tovel_shape_per_context_get(shape, params.context, slice_id()));
    if (slice == nullptr) {
        slice = tovel_mesh_slice_new();
        // The context's entry takes over the reference from tovel_mesh_slice_new() and drops it
        // with g_object_unref().
        tovel_shape_per_context_set(shape, params.context, slice_id(), slice, g_object_unref);
    } else if (tovel_mesh_slice_plane_equal(slice, plane)) {
        return slice;
    }

    const TovelVShape& vshape = tris->parent;
    // The old mesh and cut go first; the arrays and the plane must be in place before the new cut
    // is made.
    tovel_mesh_slice_reset(slice);
    tovel_mesh_slice_set_vertices(slice, vshape.n_vertices, vshape.locations, vshape.texcoords);
    tovel_mesh_slice_set_triangles(slice, tris->n_faces, tris->faces);
    tovel_mesh_slice_set_plane(slice, plane);
    tovel_mesh_slice_generate(slice);
    return slice;
}

void draw_slice(TovelTris* tris, TovelStyle* style, const TovelDrawParams* params) {
    const bool show_line = tovel_style_get_slice_show_line(style, params->context);
    const bool show_face = tovel_style_get_slice_show_face(style, params->context);
    if (!show_line && !show_face) return;

    TovelMeshSlice* slice = current_slice(tris, *params);
    // Only on demand: a cut that crosses itself often takes far longer to fill than to find.
    if (show_face) tovel_mesh_slice_generate_face(slice);
    const tovel::AttribScope attributes;
    tovel_mesh_slice_draw_begin(slice, params);
    if (show_face && tovel_mesh_slice_has_face(slice)) {
        tovel_style_draw_slice_face(style, params);
        tovel_mesh_slice_draw_face(slice);
    }
    if (show_line && tovel_mesh_slice_has_lines(slice)) {
        // The outline can show the vertices' values whatever colours the faces.
        const Colouring by_values(TOVEL_COLOUR_VERTEX_TEXTURE, tris->parent);
        const auto colourmap = by_values.bind_colourmap(style, params);
        tovel_style_draw_slice_line(style, by_values.uses_colourmap(), params);
        tovel_mesh_slice_draw_lines(slice, TRUE);
    }
    tovel_mesh_slice_draw_end(slice, params);
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelTris* tris = TOVEL_TRIS(shape);
    // Also guards ensure_vertex_normals(), whose front() needs a vector that is not empty.
    if (tris->parent.n_vertices == 0) return;

    // Estimating normals runs signal handlers, which may change anything, so it comes first.
    const bool is_smooth =
        tovel_style_get_face_smooth(tovel_shape_get_style(shape), params->context);
    is_smooth ? ensure_vertex_normals(tris) : ensure_face_normals(tris);

    // Fetched again, as a handler may have replaced the style.
    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_draw_general(style, params);
    draw_surface(tris, style, is_smooth, params);
    if (params->slicer != nullptr) draw_slice(tris, style, params);
}

void on_data_changed(TovelVShape* vshape, const char* array_name) {
    TovelTris* tris = TOVEL_TRIS(vshape);
    // A string_view must not be made from a null pointer. A null name matches no array below, so
    // it drops just the per-context data before the parent is told.
    const std::string_view name = array_name != nullptr ? array_name : "";
    const bool moved = name == "locations" || name == "faces";
    if (moved) tovel_arrays_remove(tris->priv->arrays.get(), FACE_NORMALS);
    // Estimates depend on locations and faces, and give way to normals that were set.
    if (moved || name == "normals") tovel_vshape_remove_estimated_normals(vshape);
    if (name == "face_colours") {
        tris->face_has_alpha = tovel::any_translucent(tris->face_colours, tris->n_faces);
    }
    // Not limited to moved vertices: slices are also given the texture coordinates.
    forget_per_context_data(tris);
    TOVEL_VSHAPE_CLASS(tovel_tris_parent_class)->data_changed(vshape, array_name);
}

/// Other faces may now have all their vertices.
void on_n_vertices_changed(TovelVShape* vshape) {
    TovelTris* tris = TOVEL_TRIS(vshape);
    tovel_arrays_remove(tris->priv->arrays.get(), FACE_NORMALS);
    forget_per_context_data(tris);
}

}  // namespace

static void tovel_tris_init(TovelTris* tris) {
    tris->priv = new TovelTris::Private;
    TovelArrays* arrays = tris->priv->arrays.get();
    tovel_arrays_add(arrays, FACES, &tris->faces, TOVEL_ARRAYS_REQUIRED);
    tovel_arrays_add(arrays, FACE_NORMALS, &tris->face_normals, TOVEL_ARRAYS_DISCARD);
    tovel_arrays_add(arrays, FACE_TEXCOORDS, &tris->face_texcoords);
    tovel_arrays_add(arrays, FACE_COLOURS, &tris->face_colours);
}

static void tovel_tris_class_init(TovelTrisClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelTris>;
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    klass->parent_class.data_changed = on_data_changed;
    klass->parent_class.n_vertices_changed = on_n_vertices_changed;
    klass->n_faces_changed = tovel_tris_real_n_faces_changed;

    using tovel::property;
    tovel::install_properties<TovelTris>(
        klass, {
                   property<tovel_tris_get_n_faces, tovel_tris_set_n_faces>(
                       "n-faces", "Number of faces", "Number of triangle faces in the shape", 0,
                       G_MAXUINT, 0),
                   property<tovel_tris_get_colour_mode, tovel_tris_set_colour_mode>(
                       "colour-mode", "Colour mode", "Mode used for colouring the tris",
                       TOVEL_COLOUR_AUTO),
               });

    n_faces_changed_signal =
        g_signal_new("n-faces-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                     G_STRUCT_OFFSET(TovelTrisClass, n_faces_changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
}

// Default handler of "n-faces-changed". A subclass that puts its own function in the slot has to
// call this one, or depth orders and slices of the old faces stay in use.
void tovel_tris_real_n_faces_changed(TovelTris* tris) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TRIS(tris));
    forget_per_context_data(tris);
}

TovelTris* tovel_tris_new(guint n_vertices, guint n_faces) {
    return tovel::new_object<TovelTris>("n-vertices", n_vertices, "n-faces", n_faces);
}

gboolean tovel_tris_set_n_faces(TovelTris* tris, guint n_faces) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), FALSE);
    if (n_faces == tris->n_faces) return TRUE;
    if (!tovel_arrays_set_length(tris->priv->arrays.get(), n_faces)) return FALSE;
    // Set before the signal, so that handlers see the new count. If the arrays could not be
    // resized, this is not reached and the old count stays.
    tris->n_faces = n_faces;
    g_signal_emit(tris, n_faces_changed_signal, 0);
    g_object_notify(G_OBJECT(tris), "n-faces");
    return TRUE;
}

guint tovel_tris_get_n_faces(TovelTris* tris) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), 0);
    return tris->n_faces;
}

void tovel_tris_set_colour_mode(TovelTris* tris, TovelColourMode colour_mode) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TRIS(tris));
    tovel::update_shape(tris, "colour-mode", tris->colour_mode, colour_mode);
}

TovelColourMode tovel_tris_get_colour_mode(TovelTris* tris) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), TOVEL_COLOUR_AUTO);
    return tris->colour_mode;
}

gboolean tovel_tris_set_faces(TovelTris* tris, const TovelNumpyArray* faces, GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), FALSE);
    // on_data_changed() tests for this very name to drop the normals, so the spelling matters.
    return announce_if(tovel_arrays_set_tris(tris->priv->arrays.get(), FACES, faces, error),
                       &tris->parent, "faces");
}

gboolean tovel_tris_set_face_texcoords(TovelTris* tris, const TovelNumpyArray* texcoords,
                                       gboolean normalise, GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), FALSE);
    return announce_if(tovel_arrays_set_texcoords(tris->priv->arrays.get(), FACE_TEXCOORDS,
                                                  texcoords, normalise, error),
                       &tris->parent, "face_texcoords");
}

gboolean tovel_tris_set_face_colours(TovelTris* tris, const TovelNumpyArray* colours,
                                     GError** error) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TRIS(tris), FALSE);
    // This name makes on_data_changed() work out face_has_alpha again, which is_translucent()
    // reads.
    return announce_if(
        tovel_arrays_set_colours(tris->priv->arrays.get(), FACE_COLOURS, colours, error),
        &tris->parent, "face_colours");
}
