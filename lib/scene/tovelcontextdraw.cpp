// A frame has two layers. The scene is drawn into the back buffer and shown; the front layer
// (handles, rubber bands) is then drawn straight into the front buffer. The back and depth buffers
// keep the scene, so the front layer can be redrawn at a cost that does not depend on it.

#include <GL/gl.h>

#include <mutex>

#include "lib/gl/framebuffer.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/gl/tovelglqueue.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontextprivate.h"
#include "lib/scene/toveldrawable.h"
#include "lib/scene/tovelshape.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyle.h"

namespace {

/// Complementary dashes of black and white, which show on any background.
constexpr struct {
    // GL uses a stipple's lowest bit first, so 0x5555 colours the even pixels along a line and
    // 0xAAAA the odd ones. Drawn one after the other, the two rows cover each pixel once.
    GLushort pattern;
    GLfloat grey;
} OVERLAY_DASHES[] = {{0x5555, 0}, {0xAAAA, 1}};

enum class Layer { SCENE, FRONT };

/// Intel's drivers exchange the buffers, which loses the scene kept in the back one.
void apply_vendor_rule(TovelContext* context) {
    // Runs when a context first reads its GL information. From then on show_back_buffer copies
    // instead of swapping. The message appears once per process, but the setting is made for each
    // context.
    if (!g_str_equal(context->priv->glinfo->vendor, "Intel")) return;
    static std::once_flag once;
    std::call_once(once, [] { g_message("Intel card detected; assuming swap-exchange"); });
    tovel_context_set_use_swap_buffers(context, FALSE);
}

/// Poses are not part of the boxes, so with one in view the boxes say nothing about where to look.
TovelVector drawing_origin(TovelContext* context) {
    for (const tovel::ShapeEntry& entry : context->priv->shapes) {
        if (entry.shape->is_visible && entry.shape->has_pose) return {};
    }
    TovelVector centre = {};
    tovel_context_get_bbox_centre(context, centre.data());
    return centre;
}

void clear_to_background(TovelContext* context) {
    const TovelRgba colour = tovel_style_get_background_colour(context->priv->style, context);
    glClearColor(colour.red, colour.green, colour.blue, 0);
    // Depth 1 is the far end of the range, so tovel_context_read_depth can take a pixel that is
    // still at 1 as empty.
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Both layers call this with their matrices already loaded, because GL transforms a light's
// position by the modelview matrix that is current when the position is set.
void set_initial_state(TovelContext* context, const TovelDrawParams& params) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHT0);
    tovel::position_headlight();
    if (params.slicer != nullptr) tovel_slicer_draw_setup(params.slicer, &params);
    if (tovel_glinfo_at_least_version(context->priv->glinfo, 1, 2, 0)) {
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    }
    tovel_gl_check_error("setting initial parameters");
}

void draw_scene(TovelContext* context, const TovelDrawParams& params, TovelLastUsed& view) {
    tovel_camera_draw(params.camera, &params);
    set_initial_state(context, params);

    // The matrices are read back after the camera has set them and before the shapes run, which
    // may change them for their own use. The front layer and the conversions between window and
    // object coordinates work from this record, so the origin is stored with them.
    glGetDoublev(GL_MODELVIEW_MATRIX, view.modelview.m);
    glGetDoublev(GL_PROJECTION_MATRIX, view.projection.m);
    glGetIntegerv(GL_VIEWPORT, view.viewport);
    view.origin = params.origin;
    tovel_gl_check_error("setting up view");

    tovel::draw_shapes(context, tovel_shape_draw, params);
}

// The rubber band runs from the press at (u0, v0) to the last motion at (u1, v1), which the input
// code keeps in mouse.command. It is drawn last, over the handles.
void draw_drag_overlay(TovelContext* context, const TovelDrawParams& params) {
    const tovel::DragState& drag = context->priv->drag;
    if (!drag.has_overlay()) return;
    const TovelMouseCommand& at = context->priv->mouse.command;

    const tovel::AttribScope attributes(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    const tovel::ScreenRelativeScope in_pixels(&params);
    glLineWidth(1);
    // Without a depth test the scene cannot hide the band. With lighting or texturing on,
    // glColor3f would not decide its colour by itself.
    for (const GLenum capability : {GL_DEPTH_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_LIGHTING}) {
        glDisable(capability);
    }
    glEnable(GL_LINE_STIPPLE);
    for (const auto& [pattern, grey] : OVERLAY_DASHES) {
        glLineStipple(1, pattern);
        glColor3f(grey, grey, grey);
        if (drag.draws_line) {
            const tovel::PrimitiveScope line(GL_LINES);
            glVertex2i(at.u0, at.v0);
            glVertex2i(at.u1, at.v1);
        }
        if (drag.draws_rect) {
            const tovel::PrimitiveScope rectangle(GL_LINE_LOOP);
            // The corners go round from the press, so any direction of drag works: a press at (10,
            // 20) dragged to (4, 30) gives (10, 20), (4, 20), (4, 30) and (10, 30), and the loop
            // closes the last side.
            glVertex2i(at.u0, at.v0);
            glVertex2i(at.u1, at.v0);
            glVertex2i(at.u1, at.v1);
            glVertex2i(at.u0, at.v1);
        }
    }
    tovel_gl_check_error("drawing drag line/rect");
}

void draw_front_layer(TovelContext* context, TovelDrawParams params, const TovelLastUsed& view) {
    params.origin = view.origin;  // which the matrices belong to, even if the boxes have moved on
    // The camera is not asked again. The matrices of the scene pass are reloaded, so handles line
    // up with the picture on the screen even if the camera has moved since.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(view.projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(view.modelview.m);
    glViewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
    // A front-only redraw follows no scene pass, so the state that the scene left is not there.
    set_initial_state(context, params);

    tovel::draw_shapes(context, tovel_shape_draw_front, params);
    draw_drag_overlay(context, params);
}

/// Draws one layer for each eye of the context's stereo mode.
void draw_layer(TovelContext* context, Layer layer, TovelDrawParams params) {
    auto& [first_view, second_view] = context->priv->last_used;
    const auto draw_eye = [&](TovelEye eye, TovelLastUsed& view) {
        params.eye = eye;
        layer == Layer::SCENE ? draw_scene(context, params, view)
                              : draw_front_layer(context, params, view);
        // Waits until GL has finished, so that tovel_context_benchmark times the rendering and not
        // just the queueing of commands.
        glFinish();
    };

    switch (context->priv->stereo_mode) {
        case TOVEL_STEREO_OFF: return draw_eye(params.eye, first_view);
        case TOVEL_STEREO_LEFT_EYE_ONLY: return draw_eye(TOVEL_EYE_LEFT, first_view);
        case TOVEL_STEREO_RIGHT_EYE_ONLY: return draw_eye(TOVEL_EYE_RIGHT, first_view);
        case TOVEL_STEREO_RED_CYAN:
            // The left image goes into red alone and the right one into green and blue. The depths
            // are cleared in between, or the left eye's surfaces would hide parts of the right
            // image. The colours stay, since both images share the buffer.
            glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
            draw_eye(TOVEL_EYE_LEFT, first_view);
            glClear(GL_DEPTH_BUFFER_BIT);
            glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
            return draw_eye(TOVEL_EYE_RIGHT, second_view);
        case TOVEL_STEREO_QUAD_BUFFER: {
            const bool into_back = layer == Layer::SCENE && context->priv->glinfo->double_buffer;
            glDrawBuffer(into_back ? GL_BACK_LEFT : GL_FRONT_LEFT);
            draw_eye(TOVEL_EYE_LEFT, first_view);
            glClear(GL_DEPTH_BUFFER_BIT);  // the eyes share it
            glDrawBuffer(into_back ? GL_BACK_RIGHT : GL_FRONT_RIGHT);
            return draw_eye(TOVEL_EYE_RIGHT, second_view);
        }
    }
}

void show_back_buffer(TovelContext* context) {
    // If a callback destroyed the drawable during the scene pass, the other branch is taken, with
    // a size of 0 by 0 and so nothing to copy.
    if (context->priv->use_swap_buffers && context->priv->drawable) {
        tovel_drawable_swap_buffers(context->priv->drawable);
    } else {
        int width = 0;
        int height = 0;
        tovel_context_get_size(context, &width, &height);
        tovel::copy_back_to_front(width, height);
    }
}

/// Marks the context as drawing for a scope, which may see the context disposed of.
class DrawingMark {
public:
    explicit DrawingMark(TovelContext* context) : context_(context) {
        context_->priv->is_drawing = true;
    }
    DrawingMark(const DrawingMark&) = delete;
    DrawingMark& operator=(const DrawingMark&) = delete;
    // The reference keeps priv valid for this write. Marks do not nest, as
    // tovel_context_draw_internal refuses a second frame before it makes one, so there is no
    // earlier value to restore.
    ~DrawingMark() { context_->priv->is_drawing = false; }

private:
    tovel::Ref<TovelContext> context_;
};

void tovel_context_draw_internal(TovelContext* context, bool front_only,
                                 const TovelDrawParams* given) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(!tovel::is_drawing(context));
    // The session comes first because the first one that succeeds creates glinfo, which is read
    // below. It is also destroyed last, and so keeps GL current while the attribute scopes restore
    // their state.
    const tovel::GlSession gl(context);
    if (!gl) return;
    const DrawingMark drawing(context);
    const tovel::HeldDrawParams params(context, given);
    tovel_gl_queue_run(context);

    const tovel::AttribScope attributes;
    const tovel::ClientAttribScope client_attributes;
    const bool is_double_buffered = context->priv->glinfo->double_buffer;
    // A front-only call skips the scene. With two buffers it still shows the back buffer, which
    // wipes the old handles and rubber band off the front one before the new ones are drawn.
    if (!front_only) {
        if (is_double_buffered) glDrawBuffer(GL_BACK);
        clear_to_background(context);
        draw_layer(context, Layer::SCENE, params);
    }
    if (is_double_buffered) {
        show_back_buffer(context);
        glDrawBuffer(GL_FRONT);
    }
    // With depth writes off, the front layer is tested against the scene's depths but leaves them
    // intact for the next front-only redraw. The mask applies to glClear too, so the depth clears
    // between two eyes in draw_layer have no effect here.
    glDepthMask(GL_FALSE);
    draw_layer(context, Layer::FRONT, params);
    tovel_gl_check_error("drawing view");
}

}  // namespace

void tovel::draw_shapes(TovelContext* context, void (*draw)(TovelShape*, const TovelDrawParams*),
                        const TovelDrawParams& params) {
    for (TovelShape* shape : list_shapes(context, ShapeOrder::AS_DRAWN, ShapeFilter::VISIBLE)) {
        if (!context->priv->drawable) return;  // a callback destroyed it, and its GL context too
        draw(shape, &params);
    }
}

bool tovel::is_drawing(const TovelContext* context) { return context->priv->is_drawing; }

tovel::HeldDrawParams::HeldDrawParams(TovelContext* owner, const TovelDrawParams* params)
    : TovelDrawParams(params ? *params : TovelDrawParams{}) {
    if (params == nullptr) tovel_context_init_draw_params(owner, this);
    held_camera_.reset(camera);
    held_selection_.reset(selection);
    held_slicer_.reset(slicer);
}

gboolean tovel_context_gl_begin(TovelContext* context) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), FALSE);
    auto* priv = context->priv;
    if (!priv->drawable || !tovel_drawable_gl_begin(priv->drawable)) return FALSE;
    // The information is read from the current GL context, hence only after the begin has
    // succeeded, and is kept for later calls.
    if (!priv->glinfo) {
        priv->glinfo = tovel::adopt(tovel_glinfo_new());
        apply_vendor_rule(context);
    }
    return TRUE;
}

void tovel_context_gl_end(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // A drawable destroyed within the session took its GL context with it, so there is nothing
    // left to release.
    if (context->priv->drawable) tovel_drawable_gl_end(context->priv->drawable);
}

void tovel_context_init_draw_params(TovelContext* context, TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    *params = {};
    tovel_context_get_size(context, &params->widget_width, &params->widget_height);
    params->interest_rect = {0, 0, params->widget_width, params->widget_height};
    params->tile_rect = params->interest_rect;
    params->tile_scale = 1;
    params->origin = drawing_origin(context);
    params->draw_level =
        tovel_context_get_is_moving(context) ? TOVEL_DRAW_LEVEL_MOVING : TOVEL_DRAW_LEVEL_NORMAL;
    params->context = context;
    params->glinfo = tovel_context_get_glinfo(context);
    params->camera = context->priv->camera;
    params->selection = context->priv->selection;
    params->slicer = context->priv->slicer;
}

void tovel_context_draw(TovelContext* context, const TovelDrawParams* params) {
    tovel_context_draw_internal(context, false, params);
}

void tovel_context_draw_front(TovelContext* context, const TovelDrawParams* params) {
    tovel_context_draw_internal(context, true, params);
}

void tovel_context_event_expose(TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    // Callbacks during the draw may drop the last other reference, and priv is written after it.
    const tovel::Ref keep_alive(context);
    auto* priv = context->priv;
    int width = 0;
    int height = 0;
    tovel_context_get_size(context, &width, &height);
    const bool is_resized = width != priv->exposed_width || height != priv->exposed_height;
    priv->exposed_width = width;
    priv->exposed_height = height;

    // A pending redraw of the front layer needs no test of its own, because either kind of frame
    // ends with that layer.
    const bool is_scene_stale = priv->redraw_pending || is_resized || priv->redraw_on_expose;
    tovel_context_draw_internal(context, !is_scene_stale, nullptr);
    // Only now, or a shape that changes itself while it draws would be redrawn for ever.
    priv->redraw_pending = priv->front_redraw_pending = false;
}

double tovel_context_benchmark(TovelContext* context, double seconds_to_run) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CONTEXT(context), 0.0);
    TOVEL_RETURN_VAL_IF_FAIL(seconds_to_run > 0, 0.0);
    TOVEL_RETURN_VAL_IF_FAIL(!tovel::is_drawing(context), 0.0);  // every frame would be refused
    // Only a probe, released at once. Without GL each tovel_context_draw would return without
    // drawing, and the empty frames would be counted.
    if (!tovel::GlSession(context)) return 0.0;
    const tovel::HeldDrawParams params(context);
    const tovel::Owned<GTimer, g_timer_destroy> timer(g_timer_new());
    // At least one frame is drawn. With 1 second asked for and 0.4 seconds a frame, the loop ends
    // after the third frame at 1.2 seconds and returns 3 / 1.2 = 2.5.
    for (double frames = 1;; ++frames) {
        tovel_context_draw(context, &params);
        const double elapsed = g_timer_elapsed(timer.get(), nullptr);
        if (elapsed >= seconds_to_run) return frames / elapsed;
    }
}
