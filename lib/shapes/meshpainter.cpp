/*
 * Draws a mesh in passes, one for each kind of thing that can be seen: polylines, points, faces,
 * vertices, edges and the line where a slicer cuts the surface. The constructor sets up the state
 * and arrays that the passes share. A pass then typically opens its own attribute scope, lets the
 * style set up its kind or decline, picks a colour or the colourmap with apply_paint(), and
 * settles blending and depth order with apply_translucency(). That order counts, since
 * translucency is judged from the chosen paint, and sorting from translucency.
 */
#include "lib/shapes/meshpainter.h"

#include <algorithm>
#include <cmath>

#include "lib/gl/clientarrays.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelslicer.h"
#include "lib/shapes/shapeframe.h"

namespace tovel {
namespace {

template <size_t N>
void draw_indexed(const Primitives<N>& primitives) {
    gl_draw_indexed(GL_PRIMITIVE_OF<N>, primitives.corners);
}

// Sends one normal ahead of each face's corners. The normal array must be disabled by then, or
// glArrayElement() would replace it with the vertex's own.
template <size_t N>
void draw_with_face_normals(const Primitives<N>& faces) {
    const PrimitiveScope primitive(GL_PRIMITIVE_OF<N>);
    for (int i = 0; i < faces.size(); ++i) {
        glNormal3sv(faces.normals[i].data());
        for (int32_t vertex : faces.corners[i]) glArrayElement(vertex);
    }
}

/// Both faces at an edge send it in the same direction, so it covers the same pixels at the same
/// depths both times and the depth test can keep it from being blended twice.
template <size_t N>
void draw_edges_as_lines(const Primitives<N>& faces) {
    const PrimitiveScope lines(GL_LINES);
    for (const Corners<N>& face : faces.corners) {
        for (size_t k = 0; k < N; ++k) {
            // Triangle {7, 2, 5} sends 2-7, 2-5 and 5-7. A neighbour that runs along the first
            // edge from 2 to 7 also sends 2 first.
            const auto [low, high] = std::minmax(face[k], face[(k + 1) % N]);
            glArrayElement(low);
            glArrayElement(high);
        }
    }
}

void disable_texturing() {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

// The two scope members are built before this body runs, so they save the state before anything
// here changes it. Members die in reverse order, so the colourmap is released before that state
// comes back.
MeshPainter::MeshPainter(TovelMesh* mesh, const TovelDrawParams* params, Purpose purpose)
    : self_(mesh),
      shape_(mesh->parent),
      mesh_(*mesh->priv),
      geometry_(mesh_.geometry),
      params_(params),
      context_(params->context),
      style_(tovel_shape_get_style(&mesh->parent)),
      purpose_(purpose),
      quality_(tovel_style_get_current_quality(style_, params)),
      view_(view_in_shape(shape_, *params)),
      style_radius_(tovel_style_get_point_sphere_radius(style_, context_)) {
    gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY});
    tovel_vbuffer_vertex_pointer(mesh_.position_buffer, 3, GL_FLOAT, 0, 0, params);
    tovel_vbuffer_normal_pointer(mesh_.normal_buffer, GL_FLOAT, 0, 0, params);
    // If this does not hold, or when picking, colourmap_ stays empty and pairs_ null, and
    // apply_paint() then falls back to plain colours.
    const bool has_values = mesh_.has_texcoords || mesh_.texgen != TOVEL_TEXGEN_NONE;
    if (has_values && purpose == FOR_DISPLAY) bind_colourmap();
    tovel_style_draw_general(style_, params);
    // This switches depth writing off for the whole life of the painter; TOVEL_DEPTH_IF_OPAQUE is
    // dealt with in each pass by apply_translucency().
    if (shape_.depth_writing == TOVEL_DEPTH_NEVER) glDepthMask(GL_FALSE);
}

// Chooses between the caller's texture values and ones generated from the geometry and the view,
// uploads them and makes the colourmap current. The raw pointer is kept as well, for code that
// sends or slices values itself.
void MeshPainter::bind_colourmap() {
    const std::vector<VertexPair>& pairs =
        mesh_.texgen == TOVEL_TEXGEN_NONE
            ? geometry_.vertex_pairs
            : mesh_.cache.generated_pairs(geometry_, mesh_.texgen, view_);
    pairs_ = pairs.data();
    tovel_vbuffer_set_source(mesh_.pair_buffer, pairs_, pairs.size() * sizeof(VertexPair), FALSE,
                             FALSE);

    // Colouring by normals leaves the vertices whose normal is only an estimate plain.
    std::optional<TovelRgba> plain;
    if (mesh_.texgen == TOVEL_TEXGEN_NORMALS) {
        plain = TovelRgba{1, 1, 1, tovel_style_get_face_colour(style_, context_).alpha};
    }
    // With a plain colour, both halves of a pair are sent, so that is_estimated becomes the second
    // texture coordinate and tells estimated vertices apart. Otherwise only the value is read, and
    // the stride steps over the flag.
    tovel_vbuffer_tex_coord_pointer(mesh_.pair_buffer, plain ? 2 : 1, GL_SHORT, sizeof(VertexPair),
                                    0, params_);
    colourmap_.emplace(tovel_style_get_colourmap(style_, context_), params_, plain)
        .use_packed_values();
}

// Must run inside the pass's attribute scope: texturing that is switched off here is not switched
// on again by the next call, but by the end of that scope. The returned paint says what was really
// used, which may be the plain colour although the style wants the colourmap.
MeshPainter::Paint MeshPainter::apply_paint(TovelRgba colour, bool wants_colourmap) const {
    const Paint paint{colour, wants_colourmap && colourmap_.has_value()};
    // White keeps the style's colour from tinting the colourmap.
    gl_colour(paint.uses_colourmap ? OPAQUE_WHITE : colour);
    if (paint.uses_colourmap) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        disable_texturing();
    }
    return paint;
}

// Back faces may have a colour of their own, so a face pass can need blending although the front
// colour is opaque.
bool MeshPainter::has_translucent_back_faces() const {
    switch (tovel_style_get_backface_mode(style_, context_)) {
        case TOVEL_BACKFACE_HIGHLIGHT:
            return tovel_style_get_backface_highlight_colour(style_, context_).alpha < 1;
        case TOVEL_BACKFACE_SEPARATE:
            return tovel_style_get_backface_separate_colour(style_, context_).alpha < 1;
        default: return false;
    }
}

/// Returns whether the pass is translucent. An alpha test takes the place of blending.
bool MeshPainter::apply_translucency(const Paint& paint, bool is_translucent_anyway) const {
    // With the colourmap in use, the alpha of the plain colour has no say.
    const bool has_alpha =
        paint.uses_colourmap
            ? tovel_colourmap_get_has_alpha(tovel_style_get_colourmap(style_, context_)) != FALSE
            : paint.colour.alpha < 1;
    // Picking counts as opaque whatever the colours, which also rules out sorting in the passes
    // that ask wants_sorting().
    if (purpose_ == FOR_PICKING || !(has_alpha || is_translucent_anyway)) return false;

    if (tovel_style_get_alphatest_func(style_, context_) != TOVEL_TEST_ALWAYS) {
        glDisable(GL_BLEND);
        // Still reported as translucent, so the pass may be sorted, but depth writing stays as it
        // was.
        return true;
    }
    enable_alpha_blending();
    if (shape_.depth_writing == TOVEL_DEPTH_IF_OPAQUE) glDepthMask(GL_FALSE);
    return true;
}

bool MeshPainter::wants_sorting(bool is_translucent) const {
    return is_translucent && mesh_.sort_if_transparent;
}

TovelMeshFaceOrder MeshPainter::faces_in_order(bool sorted) {
    if (sorted) return tovel_mesh_depth_sort(self_, view_);
    return {geometry_.tris, geometry_.quads};
}

/// Empty for index order.
std::span<const uint32_t> MeshPainter::point_order(bool sorted) {
    if (!sorted) return {};
    return mesh_.cache.points_back_to_front(geometry_, view_);
}

// Polylines are drawn as whole strips, unless translucency calls for a depth order; then they are
// broken into segments that can be sorted singly.
void MeshPainter::draw_polylines() {
    if (geometry_.segments.size() == 0) return;
    const AttribScope attributes;
    if (!tovel_style_draw_line(style_, params_)) return;
    const Paint paint = apply_paint(tovel_style_get_line_colour(style_, context_),
                                    tovel_style_get_line_use_colourmap(style_, context_));
    // Never taken when picking, since apply_translucency() then returns false. The item numbers
    // below therefore always belong to whole polylines.
    if (wants_sorting(apply_translucency(paint))) {
        return draw_indexed(mesh_.cache.back_to_front(geometry_, geometry_.segments, view_));
    }
    int start = 0;
    guint line = 0;
    // The vertices of one polyline follow those of the one before: lengths 3 and 2 give strips
    // that start at 0 and 3.
    for (int length : geometry_.line_lengths) {
        if (purpose_ == FOR_PICKING) tovel_draw_handle_number(line++);
        glDrawArrays(GL_LINE_STRIP, start, length);
        start += length;
    }
}

// Applies only to a mesh with neither faces nor segments. The points become spheres if style and
// quality allow it, and plain GL points otherwise.
void MeshPainter::draw_point_cloud() {
    if (!geometry_.is_point_cloud()) return;
    const AttribScope attributes;
    if (!tovel_style_draw_point(style_, params_)) return;
    const Paint paint = apply_paint(tovel_style_get_point_colour(style_, context_),
                                    tovel_style_get_point_use_colourmap(style_, context_));
    const std::span<const uint32_t> order = point_order(wants_sorting(apply_translucency(paint)));
    if (!has_spherical_points()) return gl_draw_points(geometry_.n_vertices(), order);

    const SphereScope spheres = begin_spheres();
    for (int i = 0; i < geometry_.n_vertices(); ++i) {
        const uint32_t vertex = order.empty() ? i : order[i];
        // Spheres do not go through the client arrays, so the vertex's pair is sent by hand, in
        // the same two parts as the array would supply.
        if (paint.uses_colourmap) glTexCoord2s(pairs_[vertex].value, pairs_[vertex].is_estimated);
        draw_sphere(spheres, vertex);
    }
}

bool MeshPainter::has_spherical_points() const {
    return quality_ >= TOVEL_QUALITY_NORMAL && tovel_style_get_point_spherical(style_, context_);
}

SphereScope MeshPainter::begin_spheres() const {
    const int frequency = quality_ >= TOVEL_QUALITY_BEST   ? 3
                          : quality_ == TOVEL_QUALITY_HIGH ? 2
                                                           : 1;
    return {frequency, params_};
}

void MeshPainter::draw_sphere(const SphereScope& spheres, uint32_t vertex) const {
    // Radii given for single points are stored as steps within the mesh's radius range; dividing
    // by a double keeps the fraction. Without them, each sphere has the style's radius.
    const double radius =
        mesh_.point_radii.empty()
            ? style_radius_
            : mesh_.radius_range.at(mesh_.point_radii[vertex] / double{PACKED_STEPS});
    spheres.draw(vector_cast<double>(geometry_.positions[vertex]), radius);
}

void MeshPainter::draw_faces() {
    if (!geometry_.has_faces()) return;
    const AttribScope attributes;
    if (!tovel_style_draw_face(style_, params_)) return;
    const Paint paint = apply_paint(tovel_style_get_face_colour(style_, context_),
                                    tovel_style_get_face_use_colourmap(style_, context_));
    // Translucent back faces alone are enough to make the whole pass blended and sorted.
    const bool sorted = wants_sorting(apply_translucency(paint, has_translucent_back_faces()));
    const auto [tris, quads] = faces_in_order(sorted);
    // Picking takes no notice of shading, so it can use the indexed arrays even for a flat style.
    if (purpose_ == FOR_PICKING || tovel_style_get_face_smooth(style_, context_)) {
        draw_indexed(tris);
        draw_indexed(quads);
    } else {
        glDisableClientState(GL_NORMAL_ARRAY);
        draw_with_face_normals(tris);
        draw_with_face_normals(quads);
    }
}

void MeshPainter::draw_vertices() {
    const AttribScope attributes;
    if (!tovel_style_draw_vertex(style_, params_)) return;
    const Paint paint = apply_paint(tovel_style_get_vertex_colour(style_, context_),
                                    tovel_style_get_vertex_use_colourmap(style_, context_));
    gl_draw_points(geometry_.n_vertices(), point_order(wants_sorting(apply_translucency(paint))));
}

// Draws the outlines of the faces, so an edge shared by two faces is sent twice. Which branch is
// used depends on whether that would show.
void MeshPainter::draw_edges() {
    if (!geometry_.has_faces()) return;
    const AttribScope attributes;
    if (!tovel_style_draw_edge(style_, params_)) return;
    const Paint paint = apply_paint(tovel_style_get_edge_colour(style_, context_),
                                    tovel_style_get_edge_use_colourmap(style_, context_));
    // Culling also removes polygons drawn as outlines, which would take away the edges of faces
    // seen from behind.
    glDisable(GL_CULL_FACE);
    const bool is_translucent = apply_translucency(paint);
    const auto [tris, quads] = faces_in_order(is_translucent);
    // Only the outlines of polygons are lifted above visible faces; lines would sink into them.
    if (is_translucent && !tovel_style_get_face_visible(style_, context_)) {
        // At equal depth GL_LESS rejects the second copy of a shared edge, wherever the first has
        // written its depth.
        glDepthFunc(GL_LESS);
        draw_edges_as_lines(tris);
        draw_edges_as_lines(quads);
    } else {
        draw_indexed(tris);
        draw_indexed(quads);
    }
}

void MeshPainter::draw_surface_as_points() {
    if (!geometry_.has_faces()) return;
    const AttribScope attributes;
    // The first visible kind in the order faces, edges, vertices lends its look. What the style
    // functions return is ignored, so that a style which declines the pass still gets its points.
    if (tovel_style_get_face_visible(style_, context_)) {
        tovel_style_draw_face(style_, params_);
        apply_paint(tovel_style_get_face_colour(style_, context_),
                    tovel_style_get_face_use_colourmap(style_, context_));
    } else if (tovel_style_get_edge_visible(style_, context_)) {
        tovel_style_draw_edge(style_, params_);
        apply_paint(tovel_style_get_edge_colour(style_, context_), false);
    } else if (tovel_style_get_vertex_visible(style_, context_)) {
        tovel_style_draw_vertex(style_, params_);
        apply_paint(tovel_style_get_vertex_colour(style_, context_), false);
    } else {
        return;
    }
    // The size is that of vertices whichever kind supplied the colour, so it is set after the
    // style's own setup.
    gl_point_size(tovel_style_get_vertex_size(style_, context_), *params_);
    gl_draw_points(geometry_.n_vertices());
}

// Asks for the mesh's cut with the slicer's plane, in the shape's own coordinates, and draws it as
// line strips. Without a slicer, without a cut, or if the style hides the line, no state is
// touched.
void MeshPainter::draw_slice_line() {
    if (params_->slicer == nullptr || !tovel_style_get_slice_show_line(style_, context_)) return;
    const bool with_values =
        mesh_.has_texcoords && tovel_style_get_line_use_colourmap(style_, context_);
    const PlaneSlice<float>* slice = tovel_mesh_get_slice(
        self_, slicer_plane_in_shape(shape_, *params_), with_values ? pairs_ : nullptr);
    if (slice == nullptr || slice->points.empty()) return;

    const AttribScope attributes;
    // The array pointers are about to be aimed at the slice's own points, so the mesh's must be
    // saved for later passes.
    const ClientAttribScope arrays(GL_CLIENT_VERTEX_ARRAY_BIT);
    tovel_style_draw_line(style_, params_);
    // The line lies in the slicer's plane, where rounding would decide which pieces are clipped.
    tovel_slicer_draw(nullptr, FALSE, TOVEL_SLICE_OFF, params_);
    gl_enable_only_arrays({GL_VERTEX_ARRAY});
    glVertexPointer(3, GL_FLOAT, 0, slice->points.data());
    glTexCoordPointer(1, GL_SHORT, 0, slice->values.data());
    // Comes after the arrays are reset, since it may enable the texture coordinates again.
    apply_paint(tovel_style_get_line_colour(style_, context_), with_values);
    // The line lies in the surface it cuts, so it would compete with the faces for depth. Where no
    // faces are left to see, no shift is needed.
    if (tovel_style_get_face_visible(style_, context_) &&
        tovel_style_get_slice_mode(style_, context_) != TOVEL_SLICE_REMOVE_ALL) {
        shift_depths_towards_viewer(*params_);
    }

    int start = 0;
    for (int length : slice->lengths) {
        glDrawArrays(GL_LINE_STRIP, start, length);
        start += length;
    }
    tovel_gl_check_error("drawing slice intersection line");
}

}  // namespace tovel
