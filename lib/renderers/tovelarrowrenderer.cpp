/*
 * Keeps the dimensions of an arrow and draws it from a cached mesh. The setters for dimensions go
 * through set_dimension(), which drops the mesh when a value changes; the next draw builds it
 * again from the shape. Drawing places the mesh with the modelview matrix, so position,
 * orientation and scale never cause a rebuild. The sides are drawn from indexed arrays, and the
 * flat ends as separate polygons.
 */
#include "lib/renderers/tovelarrowrenderer.h"

#include <optional>

#include "lib/base/tovelproperty.h"
#include "lib/geometry/arrow.h"
#include "lib/gl/clientarrays.h"
#include "lib/renderers/drawing.h"

using tovel::ArrowMesh;
using tovel::ArrowShape;

// Every change to `shape` has to reset `mesh`, since drawing checks only whether a mesh exists.
// `show_tail_cap` is read at drawing time and needs no reset.
struct TovelArrowRenderer::Private {
    ArrowShape shape;
    bool show_tail_cap = true;
    std::optional<ArrowMesh> mesh;  ///< of `shape`, once it has been drawn
};

G_DEFINE_TYPE(TovelArrowRenderer, tovel_arrow_renderer, G_TYPE_OBJECT)

namespace {

// In degrees. Smaller curvatures are treated as straight.
constexpr double LEAST_CURVATURE = 0.01;

void set_dimension(TovelArrowRenderer* arrow, const char* name, double ArrowShape::*dimension,
                   double value) {
    // The comparison must come before the update, because afterwards the stored value no longer
    // differs and the old mesh would stay in use.
    if (arrow->priv->shape.*dimension != value) arrow->priv->mesh.reset();
    tovel::update_property(arrow, name, arrow->priv->shape.*dimension, value);
}

double get_dimension(TovelArrowRenderer* arrow, double ArrowShape::*dimension) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow), 0);
    return arrow->priv->shape.*dimension;
}

// Draws one ring of the mesh as a flat polygon. The vertex array must be enabled and the normal
// array disabled; otherwise the array's normals would replace the single one set here.
void draw_disc(int ring_start, const TovelVector& normal) {
    tovel::gl_normal(normal);
    glDrawArrays(GL_POLYGON, ring_start, ArrowMesh::RING_SIZE);
}

void draw_mesh(const ArrowMesh& mesh, bool show_tail_cap) {
    // The scope gives the caller's vertex array settings back on return, so the pointers into the
    // mesh do not remain in GL state after it.
    const tovel::ClientAttribScope arrays(GL_CLIENT_VERTEX_ARRAY_BIT);
    // GL reads client memory during the draw calls, so the mesh must stay alive and unchanged
    // until the last of them.
    glVertexPointer(3, GL_DOUBLE, 0, mesh.vertices.data());
    glNormalPointer(GL_DOUBLE, 0, mesh.normals.data());
    tovel::gl_enable_only_arrays({GL_VERTEX_ARRAY, GL_NORMAL_ARRAY});
    tovel::gl_draw_indexed(GL_QUADS, mesh.quads);

    // The vertex array stays enabled, as both discs still take their corners from it.
    glDisableClientState(GL_NORMAL_ARRAY);
    // The tail's ring starts at vertex 0. The arrow leaves its tail along positive x, so the cap
    // faces the other way; the normal of the head's base comes from the mesh instead.
    if (show_tail_cap) draw_disc(0, {-1, 0, 0});
    draw_disc(mesh.head_start, mesh.head_base_normal);
}

}  // namespace

static void tovel_arrow_renderer_init(TovelArrowRenderer* arrow) {
    // GObject only zero-fills the instance, which would not run the C++ initializers of these
    // members. The finalizer set in class_init is the counterpart.
    arrow->priv = new TovelArrowRenderer::Private;
}

static void tovel_arrow_renderer_class_init(TovelArrowRendererClass* klass) {
    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelArrowRenderer>;
    // These names must match the ones that the setters pass on, because changes are notified by
    // name.
    tovel::install_properties<TovelArrowRenderer>(
        klass,
        {
            property<tovel_arrow_renderer_get_tail_radius, tovel_arrow_renderer_set_tail_radius>(
                "tail_radius", "Tail Radius", "Radius of the tail of the arrow", 0, G_MAXDOUBLE,
                0.075),
            property<tovel_arrow_renderer_get_shaft_length, tovel_arrow_renderer_set_shaft_length>(
                "shaft_length", "Shaft Length", "Length of the shaft on arrows", 0, G_MAXDOUBLE,
                0.6),
            property<tovel_arrow_renderer_get_shaft_radius, tovel_arrow_renderer_set_shaft_radius>(
                "shaft_radius", "Shaft Radius", "Radius of the shaft on arrows", 0, G_MAXDOUBLE,
                0.075),
            property<tovel_arrow_renderer_get_head_length, tovel_arrow_renderer_set_head_length>(
                "head_length", "Head Length", "Length of the head on arrows", 0, G_MAXDOUBLE, 0.4),
            // The declared default is not the value of a new renderer; callers may know either.
            property<tovel_arrow_renderer_get_head_extra_radius,
                     tovel_arrow_renderer_set_head_extra_radius>(
                "head_extra_radius", "Head Extra Radius",
                "Radius of the head on arrows, above the radius of the shaft", 0, G_MAXDOUBLE, 0.2),
            property<tovel_arrow_renderer_get_curvature, tovel_arrow_renderer_set_curvature>(
                "curvature", "Curvature", "Curvature of the arrow", -360, 360, 0),
            property<tovel_arrow_renderer_get_show_tail_cap,
                     tovel_arrow_renderer_set_show_tail_cap>(
                "show_tail_cap", "Show tail cap",
                "Whether a polygon covering the end of the tail is shown", true),
        });
}

TovelArrowRenderer* tovel_arrow_renderer_new() { return tovel::new_object<TovelArrowRenderer>(); }

void tovel_arrow_renderer_set_tail_radius(TovelArrowRenderer* arrow, double tail_radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    // NaN fails this comparison too, as it does in the other range checks. Once stored, it would
    // differ from itself and drop the mesh on each later call.
    TOVEL_RETURN_IF_FAIL(tail_radius >= 0);
    set_dimension(arrow, "tail_radius", &ArrowShape::tail_radius, tail_radius);
}

double tovel_arrow_renderer_get_tail_radius(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::tail_radius);
}

void tovel_arrow_renderer_set_shaft_length(TovelArrowRenderer* arrow, double shaft_length) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    TOVEL_RETURN_IF_FAIL(shaft_length >= 0);
    set_dimension(arrow, "shaft_length", &ArrowShape::shaft_length, shaft_length);
}

double tovel_arrow_renderer_get_shaft_length(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::shaft_length);
}

void tovel_arrow_renderer_set_shaft_radius(TovelArrowRenderer* arrow, double shaft_radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    TOVEL_RETURN_IF_FAIL(shaft_radius >= 0);
    set_dimension(arrow, "shaft_radius", &ArrowShape::shaft_radius, shaft_radius);
}

double tovel_arrow_renderer_get_shaft_radius(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::shaft_radius);
}

void tovel_arrow_renderer_set_head_length(TovelArrowRenderer* arrow, double head_length) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    TOVEL_RETURN_IF_FAIL(head_length >= 0);
    set_dimension(arrow, "head_length", &ArrowShape::head_length, head_length);
}

double tovel_arrow_renderer_get_head_length(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::head_length);
}

void tovel_arrow_renderer_set_head_extra_radius(TovelArrowRenderer* arrow,
                                                double head_extra_radius) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    TOVEL_RETURN_IF_FAIL(head_extra_radius >= 0);
    set_dimension(arrow, "head_extra_radius", &ArrowShape::head_extra_radius, head_extra_radius);
}

double tovel_arrow_renderer_get_head_extra_radius(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::head_extra_radius);
}

void tovel_arrow_renderer_set_curvature(TovelArrowRenderer* arrow, double curvature) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    TOVEL_RETURN_IF_FAIL(curvature >= -360 && curvature <= 360);
    // The value is flattened before it is compared, so setting 0.005 on a straight arrow stores 0
    // again and keeps the mesh.
    set_dimension(arrow, "curvature", &ArrowShape::curvature,
                  std::abs(curvature) < LEAST_CURVATURE ? 0 : curvature);
}

double tovel_arrow_renderer_get_curvature(TovelArrowRenderer* arrow) {
    return get_dimension(arrow, &ArrowShape::curvature);
}

void tovel_arrow_renderer_set_show_tail_cap(TovelArrowRenderer* arrow, gboolean show_tail_cap) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    // A gboolean is an int, so any nonzero value, such as 2, is first reduced to true; comparing
    // it directly could see a change where there is none.
    tovel::update_property(arrow, "show_tail_cap", arrow->priv->show_tail_cap,
                           show_tail_cap != FALSE);
}

gboolean tovel_arrow_renderer_get_show_tail_cap(TovelArrowRenderer* arrow) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow), FALSE);
    return arrow->priv->show_tail_cap;
}

void tovel_arrow_renderer_draw(TovelArrowRenderer* arrow, const TovelVector* tail,
                               const TovelMatrix* orientation, const TovelDrawParams* params) {
    // With a scale of 1 the params are not read, so they may be null here.
    tovel_arrow_renderer_draw_scale(arrow, tail, orientation, 1, params);
}

void tovel_arrow_renderer_draw_scale(TovelArrowRenderer* arrow, const TovelVector* tail,
                                     const TovelMatrix* orientation, double scale,
                                     const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_ARROW_RENDERER(arrow));
    // The params are needed only to choose how normals are rescaled, which an unscaled arrow does
    // without.
    TOVEL_RETURN_IF_FAIL(scale == 1 || params != nullptr);
    TovelArrowRenderer::Private& self = *arrow->priv;
    // The mesh is built at scale 1, and the same one serves draws at different scales.
    if (!self.mesh) self.mesh = make_arrow_mesh(self.shape);
    const bool is_scaled = scale != 1;

    std::optional<tovel::MatrixScope> modelview;
    // The matrix is saved only if something will change it. The scope lasts until the function
    // returns, so the early return below restores it as well.
    if (tail != nullptr || orientation != nullptr || is_scaled) modelview.emplace();
    // GL applies the last matrix first: vertices are scaled, then turned, then moved. With scale
    // 2, a quarter turn about z and a tail at (5, 0, 0), the vertex (1, 0, 0) goes to (2, 0, 0),
    // (0, 2, 0) and finally (5, 2, 0).
    if (tail != nullptr) tovel::gl_translate(*tail);
    if (orientation != nullptr) glMultMatrixd(orientation->m);

    if (!is_scaled) return draw_mesh(*self.mesh, self.show_tail_cap);

    // GL transforms normals by the inverse matrix, so a scale of 2 would halve their length and
    // falsify the lighting unless they are rescaled.
    const GLenum rescaling = tovel::normal_rescaling_mode(*params);
    const bool was_rescaling = glIsEnabled(rescaling);
    glScaled(scale, scale, scale);
    glEnable(rescaling);
    draw_mesh(*self.mesh, self.show_tail_cap);
    // Rescaling is switched off only if it was off before, so a caller that relies on it keeps it.
    tovel::gl_set_enabled(rescaling, was_rescaling);
}
