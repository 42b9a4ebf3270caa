// The camera's GL set-up. The eye stands where the larger of the camera's circle and the scene's
// bounding sphere fills the viewing angle, so zooming in narrows the view and never enters the
// scene. Matrices are composed in double precision and rounded to GL's floats only once.
#include <algorithm>
#include <cmath>

#include "lib/gl/tovelopengl.h"
#include "lib/gl/toveltilegrid.h"
#include "lib/scene/tovelcameraprivate.h"
#include "lib/scene/tovelcontext.h"

namespace {

/// The depth range reaches this many scene radii to either side of the scene's centre.
constexpr double DEPTH_MARGIN = 1.1;

/// Where the near plane goes, relative to the far one, when the scene reaches behind the eye.
constexpr double FALLBACK_NEAR_RATIO = 1e-3;

/// The camera's settings and the scene's extent, with usable values in place of degenerate ones.
struct Framing {
    TovelVector scene_centre;
    double scene_radius;
    double view_radius;
    bool is_perspective;
    double eye_distance;  ///< from the camera's centre, as in perspective
};

Framing frame_scene(const TovelCamera::Private& camera, TovelContext* context) {
    TovelBoundingBox bbox = TOVEL_BOUNDING_BOX_DEFAULT;
    tovel_context_get_bbox(context, &bbox);
    const double scene_radius = bbox.radius() > 0 ? bbox.radius() : 1;
    const double view_radius = camera.radius != 0 ? camera.radius : scene_radius;

    // As the angle shrinks to 0, perspective becomes orthographic.
    const bool has_angle = camera.angle > 0 && camera.angle < 180;
    const double angle = has_angle ? camera.angle : tovel::DEFAULT_CAMERA_ANGLE;
    const double slope = std::tan(angle * tovel::RADIANS_PER_DEGREE / 2);
    return {bbox.centre(), scene_radius, view_radius, camera.is_perspective && has_angle,
            std::max(view_radius, scene_radius) / slope};
}

/// How far the scene turns about the centre for one eye of a stereo pair, in degrees.
double eye_angle(TovelEye eye, double interocular_distance, double eye_distance) {
    const double side = eye == TOVEL_EYE_LEFT ? 1 : eye == TOVEL_EYE_RIGHT ? -1 : 0;
    return std::atan2(side * interocular_distance / 2, eye_distance) * tovel::DEGREES_PER_RADIAN;
}

TovelMatrix modelview_matrix(TovelCamera::Private& camera, const Framing& framing,
                             const TovelDrawParams& params) {
    const double turn = eye_angle(params.eye, camera.interocular_distance, framing.eye_distance);
    return TovelMatrix::translation({0, 0, framing.is_perspective ? -framing.eye_distance : 0}) *
           TovelMatrix::rotation_y(turn) * camera.matrix() *
           TovelMatrix::translation(params.origin - camera.centre);
}

tovel::ViewVolume view_volume(const Framing& framing, const TovelMatrix& modelview,
                              const TovelDrawParams& params) {
    const double depth = -transform_point(modelview, framing.scene_centre - params.origin).z;
    const double reach = DEPTH_MARGIN * framing.scene_radius;
    double near = depth - reach;
    double far = depth + reach;
    double top = framing.view_radius;
    if (framing.is_perspective) {
        if (far <= 0) far = reach;  // the whole scene is behind the eye, and any range will do
        if (near <= 0) near = far * FALLBACK_NEAR_RATIO;
        top *= near / framing.eye_distance;
    }
    const double right = top * std::max(params.widget_width, 1) / std::max(params.widget_height, 1);
    return {framing.is_perspective, -right, right, -top, top, near, far};
}

/// Shifts the picture by the params' fraction of a pixel.
tovel::ViewVolume jittered(tovel::ViewVolume volume, const TovelDrawParams& params) {
    const double pixel = (volume.top - volume.bottom) / std::max(params.widget_height, 1);
    volume.left -= params.antialias_jitter_x * pixel;
    volume.right -= params.antialias_jitter_x * pixel;
    volume.bottom -= params.antialias_jitter_y * pixel;
    volume.top -= params.antialias_jitter_y * pixel;
    return volume;
}

void set_projection(const tovel::ViewVolume& volume, const TovelDrawParams& params) {
    if (params.is_tile_render_setup && params.tile_render_context != nullptr) {
        params.tile_render_context->set_volume(volume);
        return;
    }
    const bool jitter = params.antialias != TOVEL_ANTIALIAS_OFF;
    tovel::load_projection(projection_matrix(jitter ? jittered(volume, params) : volume), params);
}

}  // namespace

void tovel_camera_draw(TovelCamera* camera, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    if (params->is_tile_render && !params->is_tile_render_setup) return;

    glViewport(0, 0, params->widget_width, params->widget_height);
    tovel_gl_check_error("camera viewport setup");

    const Framing framing = frame_scene(*camera->priv, params->context);
    const TovelMatrix modelview = modelview_matrix(*camera->priv, framing, *params);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelview.m);
    tovel_gl_check_error("camera modelview setup");

    set_projection(view_volume(framing, modelview, *params), *params);
    tovel_gl_check_error("camera projection setup");
    glMatrixMode(GL_MODELVIEW);
}
