/// The inside of TovelCamera, for the files that implement it.
#pragma once

#include <numbers>

#include "lib/scene/movingstate.h"
#include "lib/scene/tovelcamera.h"

namespace tovel {

inline constexpr double DEFAULT_CAMERA_RADIUS = std::numbers::sqrt3;
inline constexpr double DEFAULT_CAMERA_ANGLE = 20;
inline constexpr double DEFAULT_INTEROCULAR_DISTANCE = 6.35;

/// Begins the animation that removes the camera's twist.
void start_untwisting(TovelCamera* camera);

}  // namespace tovel

struct TovelCamera::Private {
    explicit Private(TovelCamera* camera) : moving(camera, tovel_camera_changed) {}

    TovelUp up = TOVEL_UP_Y;
    TovelRotate rotate = TOVEL_ROTATE_AXIS;
    TovelVector centre = {0, 0, 0};
    double radius = tovel::DEFAULT_CAMERA_RADIUS;
    double angle = tovel::DEFAULT_CAMERA_ANGLE;
    bool is_perspective = true;
    double interocular_distance = tovel::DEFAULT_INTEROCULAR_DISTANCE;
    TovelCameraOrient default_orient = tovel::orient_from_angles(30, 20);
    TovelCameraOrient orient = default_orient;

    /// The view at the start of the latest drag, which every move of that drag is relative to.
    struct {
        TovelCameraOrient orient;
        TovelVector centre;
        double radius;
    } drag_start = {orient, centre, radius};
    bool is_dragging = false;

    tovel::MovingState<TovelCamera> moving;
    tovel::Timeout untwist_timer;
    bool changed_suppressed = false;  ///< while one command runs several setters

    const TovelMatrix& matrix() { return tovel::with_matrix(orient, up).matrix; }
    const TovelCameraOrient& angles() { return tovel::with_angles(orient, up); }
};
