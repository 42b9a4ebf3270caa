/*
 * Draws a slicer as the section that its plane cuts from the bounding box of the context: a dashed
 * outline and, if the style shows it, a translucent face. Each draw computes the section afresh
 * from the slicer and the context, so nothing is cached that could go stale. GL state is touched
 * only once there is a section to draw, and the style then decides which of the two parts appear.
 */
#include "lib/scene/tovelslicershape.h"

#include <vector>

#include "lib/base/tovelproperty.h"
#include "lib/geometry/box_section.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyle.h"

using tovel::gl_vertex;
using tovel::Segment;

struct TovelSlicerShape::Private {
    tovel::Ref<TovelSlicer> slicer;
};

G_DEFINE_TYPE(TovelSlicerShape, tovel_slicer_shape, tovel_shape_get_type())

namespace {

/// Late, as the shape is translucent.
constexpr double DRAW_ORDER = 499;
// This and the next colour are only the style's initial values, and can be changed there; the line
// width and the dashes are fixed.
constexpr TovelRgba FACE_COLOUR = {0.5, 0.5, 0.5, 0.25};
constexpr TovelRgba EDGE_COLOUR = {1, 1, 0, 0.75};
constexpr GLfloat LINE_WIDTH = 1.5;
constexpr TovelLineStipple DASHES = {5, 0x5555};

/// The section of the context's box, relative to the pass's origin.
std::vector<Segment> find_section(TovelSlicer* slicer, const TovelDrawParams& params) {
    TovelBoundingBox box = TOVEL_BOUNDING_BOX_DEFAULT;
    TovelVector centre;
    TovelVector normal;
    tovel_context_get_bbox(params.context, &box);
    tovel_slicer_get_centre(slicer, &centre);
    tovel_slicer_get_normal_vector(slicer, &normal);
    // Box and centre are shifted by the same origin, which leaves the section's shape unchanged.
    // The normal is a direction and needs no shift.
    return tovel::box_section({box.min - params.origin, box.max - params.origin},
                              tovel::Plane3d::through(centre - params.origin, normal));
}

void set_gl_state(const TovelDrawParams& params) {
    // Turns all clip planes off, as the slicer could otherwise cut away its own section, which
    // lies exactly in the plane.
    tovel_slicer_draw(nullptr, FALSE, TOVEL_SLICE_OFF, &params);
    glLineWidth(LINE_WIDTH);
    glEnable(GL_LINE_SMOOTH);
    tovel::enable_alpha_blending();
    glEnable(GL_LINE_STIPPLE);
    // The pattern's bits alternate and each is repeated five times, which gives dashes and gaps of
    // five pixels.
    glLineStipple(DASHES.factor, DASHES.pattern);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    // A translucent face must not write depth, or it would hide what is drawn behind it later.
    glDepthMask(GL_FALSE);
    // The section has to show from both sides, and its triangles are not put into any particular
    // winding.
    glDisable(GL_CULL_FACE);
}

// Makes one triangle of each side and the centroid. As the section of a box is convex, they cover
// it without overlapping, so no part is blended twice. The sides may come in any order.
void draw_face(const std::vector<Segment>& sides) {
    TovelVector sum = {0, 0, 0};
    for (const Segment& side : sides) sum += side.from + side.to;
    // Each corner ends one side and starts another, hence the 2: a unit square sums to (4, 4), and
    // dividing by 8 gives (0.5, 0.5). `sides` must not be empty, which draw() ensures.
    const TovelVector centroid = sum / (2.0 * sides.size());

    const tovel::PrimitiveScope triangles(GL_TRIANGLES);
    for (const Segment& side : sides) {
        for (const TovelVector& corner : {centroid, side.from, side.to}) gl_vertex(corner);
    }
}

void draw_outline(const std::vector<Segment>& sides) {
    const tovel::PrimitiveScope lines(GL_LINES);
    for (const Segment& side : sides) {
        gl_vertex(side.from);
        gl_vertex(side.to);
    }
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelSlicer* slicer = TOVEL_SLICER_SHAPE(shape)->priv->slicer;
    // A shape without a slicer draws nothing; find_section relies on this check.
    if (slicer == nullptr) return;
    const std::vector<Segment> sides = find_section(slicer, *params);
    if (sides.empty()) return;

    const tovel::MatrixScope modelview;
    if (shape->has_pose) glMultMatrixd(shape->pose.m);
    // Follows the pose, so the shape's origin is a shift within the posed frame.
    tovel::gl_translate(shape->origin);
    set_gl_state(*params);

    TovelStyle* style = tovel_shape_get_style(shape);
    if (tovel_style_get_face_visible(style, params->context)) {
        tovel::gl_colour(tovel_style_get_face_colour(style, params->context));
        draw_face(sides);
    }
    if (tovel_style_get_edge_visible(style, params->context)) {
        tovel::gl_colour(tovel_style_get_edge_colour(style, params->context));
        draw_outline(sides);
    }
}

}  // namespace

static void tovel_slicer_shape_init(TovelSlicerShape* slicer_shape) {
    slicer_shape->priv = new TovelSlicerShape::Private;
    // Set on each new shape along with its style: the face starts hidden and the edges shown, so
    // only the outline appears until the style is changed.
    tovel_shape_set_draw_order(&slicer_shape->parent, DRAW_ORDER);
    TovelStyle* style = tovel_shape_get_style(&slicer_shape->parent);
    tovel_style_set_face_visible(style, false);
    tovel_style_set_face_colour(style, FACE_COLOUR);
    tovel_style_set_edge_visible(style, true);
    tovel_style_set_edge_colour(style, EDGE_COLOUR);
}

static void tovel_slicer_shape_class_init(TovelSlicerShapeClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelSlicerShape>;
    klass->parent_class.draw = draw;
    // The pass's origin is subtracted here, in double precision, and not by GL's float matrices.
    klass->parent_class.push_transform = FALSE;
    tovel::install_properties<TovelSlicerShape>(
        klass, {tovel::property<tovel_slicer_shape_get_slicer, tovel_slicer_shape_set_slicer>(
                   "slicer", "Slicer", "The TovelSlicer drawn by the shape, or NULL")});
}

TovelSlicerShape* tovel_slicer_shape_new() { return tovel::new_object<TovelSlicerShape>(); }

void tovel_slicer_shape_set_slicer(TovelSlicerShape* slicer_shape, TovelSlicer* slicer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER_SHAPE(slicer_shape));
    TOVEL_RETURN_IF_FAIL(slicer == nullptr || TOVEL_IS_SLICER(slicer));
    // Holding a reference keeps the slicer alive while the shape shows it; null lets go of it.
    slicer_shape->priv->slicer.reset(slicer);
}

TovelSlicer* tovel_slicer_shape_get_slicer(TovelSlicerShape* slicer_shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER_SHAPE(slicer_shape), nullptr);
    return slicer_shape->priv->slicer;
}
