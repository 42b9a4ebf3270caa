/*
 * Draws a teapot from Bezier patches with OpenGL's evaluators, and takes part in selection,
 * picking and mouse events as one single handle. Normal drawing, the highlight and picking each
 * set up their own GL state and then share one routine that sends the patches. The shape depends
 * on a size and an origin; the setters change one of them, rebuild the bounding box from both and
 * then announce the change. Selecting asks for a redraw of the front layer alone, where the
 * highlight is drawn.
 */
#include "lib/shapes/tovelteapot.h"

#include "lib/base/tovelproperty.h"
#include "lib/geometry/teapot.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelstyledraw.h"

G_DEFINE_TYPE(TovelTeapot, tovel_teapot, tovel_shape_get_type())

namespace {

constexpr double DEFAULT_SIZE = 1;
constexpr guint WHOLE_TEAPOT = 0;
constexpr TovelRgba SELECTED_COLOUR = {1, 1, 0, 1};

// In the units of the patches.
constexpr double BODY_RADIUS = 2;
constexpr double CENTRE_HEIGHT = 1.5;

constexpr int GRID_STEPS = 7;

void draw_patches(TovelShape* shape) {
    // GL_AUTO_NORMAL derives the normals from the patches, and GL_NORMALIZE brings them back to
    // unit length after the scaling below.
    for (const GLenum mode :
         {GL_AUTO_NORMAL, GL_NORMALIZE, GL_MAP2_VERTEX_3, GL_MAP2_TEXTURE_COORD_2}) {
        glEnable(mode);
    }
    glFrontFace(GL_CW);  // as the evaluators wind their grid

    const tovel::MatrixScope modelview;
    const double scale = TOVEL_TEAPOT(shape)->size / BODY_RADIUS;
    // OpenGL applies these to a point in reverse order: lower it, scale it, then turn the patches'
    // +z to +y. With size 3 the scale is 1.5, and the patch point (0, 0, 3.5) becomes (0, 0, 2),
    // (0, 0, 3) and at last (0, 3, 0).
    glRotated(-90, 1, 0, 0);
    glScaled(scale, scale, scale);
    glTranslated(0, 0, -CENTRE_HEIGHT);

    constexpr GLfloat TEXTURE_CORNERS[] = {0, 0, 1, 0, 0, 1, 1, 1};
    // A map of order 2 both ways is bilinear, so with these corners u and v themselves are the
    // texture coordinates.
    glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 2, 2, 0, 1, 4, 2, TEXTURE_CORNERS);
    glMapGrid2f(GRID_STEPS, 0, 1, GRID_STEPS, 0, 1);
    for (const tovel::BezierPatch& patch : tovel::teapot_patches()) {
        // Bicubic: a row has 4 points of 3 floats, so the next point is 3 floats on and the next
        // row 12. The patch must be one unbroken block of floats.
        glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 4, 0, 1, 12, 4, patch[0][0].data());
        glEvalMesh2(GL_FILL, 0, GRID_STEPS, 0, GRID_STEPS);
    }
}

void draw_styled(TovelShape* shape, const TovelDrawParams* params, bool as_highlight) {
    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_draw_general(style, params);
    if (tovel_style_draw_face(style, params)) {
        if (as_highlight) {
            // The highlight lies at the depths of the pot already drawn, so equal depths must
            // pass, which GL_LESS would refuse. The colour comes after the style's own face set-up
            // so that it is the one in force.
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_FALSE);
            tovel::gl_colour(SELECTED_COLOUR);
        }
        draw_patches(shape);
    }
    if (tovel_style_draw_vertex(style, params)) draw_patches(shape);
    if (tovel_style_draw_edge(style, params)) draw_patches(shape);
}

void draw(TovelShape* shape, const TovelDrawParams* params) { draw_styled(shape, params, false); }

void draw_front(TovelShape* shape, const TovelDrawParams* params) {
    if (tovel_selection_is_selected(params->selection, shape, WHOLE_TEAPOT)) {
        draw_styled(shape, params, true);
    }
}

void draw_for_picking(TovelShape* shape, const TovelDrawParams*) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glDisable(GL_CULL_FACE);
    tovel_draw_handle_number(WHOLE_TEAPOT);
    draw_patches(shape);
}

gboolean report(const char* event) {
    g_print("teapot %s\n", event);
    return TRUE;
}

void install_handle_slots(TovelShapeClass& slots) {
    slots.handle_click = [](TovelShape*, guint handle, const TovelMouseCommand*) {
        return handle == WHOLE_TEAPOT ? report("clicked") : FALSE;
    };
    slots.handle_drag_start = [](TovelShape*, guint handle, const TovelMouseCommand*) {
        return handle == WHOLE_TEAPOT ? report("drag start") : FALSE;
    };
    slots.handle_drag_move = [](TovelShape*, guint, const TovelMouseCommand*) {
        return report("drag move");
    };
    slots.handle_drag_end = [](TovelShape*, guint, const TovelMouseCommand*) {
        return report("drag end");
    };
}

// Size 2 around (1, 0, 0) gives the box from (-1, -2, -2) to (3, 2, 2). It depends on size and
// origin alike, so it must be rebuilt when either changes.
void update_bbox(TovelTeapot* teapot) {
    const TovelVector reach = {teapot->size, teapot->size, teapot->size};
    const TovelBoundingBox box = {teapot->parent.origin - reach, teapot->parent.origin + reach};
    tovel_shape_set_bbox(&teapot->parent, &box);
}

}  // namespace

static void tovel_teapot_init(TovelTeapot* teapot) {
    teapot->size = DEFAULT_SIZE;
    // tovel_teapot_set_size() returns early when the size is unchanged, so the default size needs
    // its box here.
    update_bbox(teapot);
}

static void tovel_teapot_class_init(TovelTeapotClass* klass) {
    TovelShapeClass& slots = klass->parent_class;
    slots.draw = draw;
    slots.draw_front = draw_front;
    slots.draw_handles = draw_for_picking;
    slots.draw_for_select = draw_for_picking;
    slots.selected = [](TovelShape*, guint, TovelContext* context, gboolean) {
        tovel_context_changed_front(context);
    };
    install_handle_slots(slots);

    using tovel::property;
    tovel::install_properties<TovelTeapot>(
        klass, {
                   property<tovel_teapot_get_size, tovel_teapot_set_size>(
                       "size", "Teapot size", "Radius of the teapot, default is 1.0", 0,
                       G_MAXDOUBLE, DEFAULT_SIZE),
                   property<tovel_teapot_get_centre, tovel_teapot_set_centre>(
                       "centre", "Teapot centre", "Centre of the teapot, default is (0,0,0)"),
               });
}

void tovel_teapot_set_size(TovelTeapot* teapot, double size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TEAPOT(teapot));
    if (!tovel::update_property(teapot, "size", teapot->size, size)) return;
    // Listeners to the change may ask for the box, so it is rebuilt first.
    update_bbox(teapot);
    tovel_shape_changed(&teapot->parent);
}

double tovel_teapot_get_size(TovelTeapot* teapot) {
    return TOVEL_IS_TEAPOT(teapot) ? teapot->size : DEFAULT_SIZE;
}

void tovel_teapot_set_centre(TovelTeapot* teapot, const TovelVector* centre) {
    if (!TOVEL_IS_TEAPOT(teapot)) return;
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    tovel_shape_set_origin(&teapot->parent, centre);
    g_object_notify(G_OBJECT(teapot), "centre");
    update_bbox(teapot);
    tovel_shape_changed(&teapot->parent);
}

// For anything but a teapot, `centre` is left as it was.
void tovel_teapot_get_centre(TovelTeapot* teapot, TovelVector* centre) {
    if (TOVEL_IS_TEAPOT(teapot)) tovel_shape_get_origin(&teapot->parent, centre);
}
