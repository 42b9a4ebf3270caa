/*
 * Draws cubic Bezier segments through a GLU NURBS renderer, and straight lines and points
 * directly. The GLU object is created with the instance and deleted in finalize(); between the
 * two, the tolerance has to be kept equal in the instance and in GLU. If GLU gives no object, the
 * instance still draws lines and points but skips curves. Colour and width are set in GL before
 * drawing and are left that way.
 */
#include "lib/renderers/tovelcurverenderer.h"

#include <algorithm>
#include <array>

#include "lib/base/tovelproperty.h"
#include "lib/renderers/drawing.h"

G_DEFINE_TYPE(TovelCurveRenderer, tovel_curve_renderer, G_TYPE_OBJECT)

namespace {

constexpr double DEFAULT_TOLERANCE = 0.5;

using ControlPoints = std::array<tovel::Vector3f, 4>;

void log_nurbs_error(GLenum code) { g_warning("GLU nurbs error: '%s'", gluErrorString(code)); }

void apply_tolerance(TovelCurveRenderer* renderer) {
    // GLU reads the parametric tolerance with the sampling method chosen at creation; the sampling
    // tolerance belongs to the path length method. Setting both keeps them equal.
    for (const GLenum name : {GLU_PARAMETRIC_TOLERANCE, GLU_SAMPLING_TOLERANCE}) {
        gluNurbsProperty(renderer->glu_nurbs_object, name,
                         static_cast<GLfloat>(renderer->tolerance));
    }
}

void apply_colour(const TovelRgba& colour) {
    // A negative red means that the current GL colour is kept.
    if (colour.red >= 0) tovel::gl_colour(colour);
}

void apply_line_style(const TovelRgba& colour, double width) {
    apply_colour(colour);
    // The test follows the narrowing to float, because a tiny positive double such as 1e-50
    // becomes 0, which glLineWidth() rejects. Zero or negative widths keep the current one.
    if (const auto gl_width = static_cast<GLfloat>(width); gl_width > 0) glLineWidth(gl_width);
}

// Takes the points by value because GLU wants pointers to mutable data.
void draw_bezier(GLUnurbs* nurbs, ControlPoints points) {
    // With all its knots at the two ends, a B-spline is a Bezier curve.
    std::array<GLfloat, 8> knots = {0, 0, 0, 0, 1, 1, 1, 1};
    gluBeginCurve(nurbs);
    // The stride is 3 floats for each point. The order equals the number of points, 4, and a curve
    // needs as many knots as both together, 8.
    gluNurbsCurve(nurbs, knots.size(), knots.data(), 3, points[0].data(), points.size(),
                  GL_MAP1_VERTEX_3);
    gluEndCurve(nurbs);
}

void finalize(GObject* object) {
    GLUnurbs* nurbs = TOVEL_CURVE_RENDERER(object)->glu_nurbs_object;
    // The pointer is null if creation failed. The parent's finalize must come last, as the object
    // may not be used after it.
    if (nurbs != nullptr) gluDeleteNurbsRenderer(nurbs);
    G_OBJECT_CLASS(tovel_curve_renderer_parent_class)->finalize(object);
}

}  // namespace

static void tovel_curve_renderer_init(TovelCurveRenderer* renderer) {
    renderer->tolerance = DEFAULT_TOLERANCE;
    GLUnurbs* nurbs = renderer->glu_nurbs_object = gluNewNurbsRenderer();
    if (nurbs == nullptr) {
        g_critical("gluNewNurbsObject() failed in creation of TovelCurveRenderer");
        // The null pointer stays in the instance, and drawing and the tolerance setter check for
        // it.
        return;
    }
    gluNurbsCallback(nurbs, GLU_NURBS_ERROR, reinterpret_cast<_GLUfuncptr>(log_nurbs_error));
    gluNurbsProperty(nurbs, GLU_SAMPLING_METHOD, GLU_PARAMETRIC_ERROR);
    // GLU fetches the matrices and viewport from GL for each curve, so a context must be current
    // when one is drawn.
    gluNurbsProperty(nurbs, GLU_AUTO_LOAD_MATRIX, GL_TRUE);
    apply_tolerance(renderer);
}

static void tovel_curve_renderer_class_init(TovelCurveRendererClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    tovel::install_properties<TovelCurveRenderer>(
        klass,
        {tovel::property<tovel_curve_renderer_get_tolerance, tovel_curve_renderer_set_tolerance>(
            "tolerance", "Tolerance",
            "Maximum distance, in pixels, between the curve_renderer and the lines that are "
            "actually drawn",
            0, G_MAXDOUBLE, DEFAULT_TOLERANCE)});
}

void tovel_curve_renderer_set_tolerance(TovelCurveRenderer* curve_renderer, double tolerance) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CURVE_RENDERER(curve_renderer));
    TOVEL_RETURN_IF_FAIL(curve_renderer->glu_nurbs_object != nullptr);
    TOVEL_RETURN_IF_FAIL(tolerance > 0);
    // An unchanged value ends here, so listeners are not notified.
    if (tolerance == curve_renderer->tolerance) return;
    curve_renderer->tolerance = tolerance;
    apply_tolerance(curve_renderer);
    g_object_notify(G_OBJECT(curve_renderer), "tolerance");
}

double tovel_curve_renderer_get_tolerance(TovelCurveRenderer* curve_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CURVE_RENDERER(curve_renderer), DEFAULT_TOLERANCE);
    return curve_renderer->tolerance;
}

void tovel_curve_renderer_draw_segment(TovelCurveRenderer* curve_renderer,
                                       const TovelVector* point0, const TovelVector* point1,
                                       const TovelVector* point2, const TovelVector* point3,
                                       TovelRgba colour, double width) {
    TOVEL_RETURN_IF_FAIL(point0 != nullptr || point1 != nullptr);
    TOVEL_RETURN_IF_FAIL(point2 != nullptr || point3 != nullptr);
    // The ends are point0 and point3. If one is null, its neighbouring control point takes its
    // place.
    const TovelVector& start = point0 ? *point0 : *point1;
    const TovelVector& end = point3 ? *point3 : *point2;
    const auto narrowed = tovel::vector_cast<float, double>;
    // A missing inner point collapses onto its end. If both are missing, the test below finds two
    // equal pairs and draws a straight line without GLU.
    const ControlPoints points = {narrowed(start), narrowed(point1 ? *point1 : start),
                                  narrowed(point2 ? *point2 : end), narrowed(end)};

    apply_line_style(colour, width);
    if (points[0] == points[1] && points[2] == points[3]) {
        tovel::draw_line(start, end);
    } else if (curve_renderer->glu_nurbs_object != nullptr &&
               std::ranges::all_of(points, tovel::is_finite<float>)) {
        draw_bezier(curve_renderer->glu_nurbs_object, points);
    }
}

// Uses no state of the renderer, so its first argument is ignored.
void tovel_curve_renderer_draw_line(TovelCurveRenderer*, const TovelVector* point0,
                                    const TovelVector* point1, TovelRgba colour, double width) {
    TOVEL_RETURN_IF_FAIL(point0 != nullptr && point1 != nullptr);
    apply_line_style(colour, width);
    tovel::draw_line(*point0, *point1);
}

void tovel_curve_renderer_draw_point(TovelCurveRenderer*, const TovelVector* point,
                                     TovelRgba colour, double size) {
    TOVEL_RETURN_IF_FAIL(point != nullptr);
    apply_colour(colour);
    // As with line widths, a size that is not positive as a float keeps the current point size.
    if (const auto gl_size = static_cast<GLfloat>(size); gl_size > 0) glPointSize(gl_size);
    tovel::draw_primitive(GL_POINTS, {point, 1});
}
