/*
 * Carries view directions and slicer planes from the scene back to the stored vertices without
 * inverting the pose. Both go through gradient_in_shape() if the shape has a pose, and keep their
 * scene direction if it has none.
 */
#include "lib/shapes/shapeframe.h"

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelslicer.h"

namespace tovel {
namespace {

/// The g for which g . p grows as direction . scene_point(p) does.
Vector3d gradient_in_shape(const TovelShape& shape, const Vector3d& direction) {
    const Matrix4& pose = shape.pose;
    return pose.row(0) * direction.x + pose.row(1) * direction.y + pose.row(2) * direction.z;
}

}  // namespace

Vector3d scene_point(const TovelShape& shape, const Vector3f& vertex) {
    const Vector3d point = shape.origin + vector_cast<double>(vertex);
    return shape.has_pose ? transform_point(shape.pose, point) : point;
}

Vector3d view_in_shape(const TovelShape& shape, const TovelDrawParams& params) {
    Vector3d view{};
    tovel_camera_get_view_vector(params.camera, &view);
    return shape.has_pose ? normalised(gradient_in_shape(shape, view)) : view;
}

Plane3d slicer_plane_in_shape(const TovelShape& shape, const TovelDrawParams& params) {
    Vector3d centre{}, normal{};
    tovel_slicer_get_centre(params.slicer, &centre);
    tovel_slicer_get_normal_vector(params.slicer, &normal);
    // How far vertex zero lies from the slicer along its normal, with origin and pose already
    // applied.
    const double offset = dot(normal, scene_point(shape, {}) - centre);
    if (!shape.has_pose) return {normal, offset};

    const Vector3d gradient = gradient_in_shape(shape, normal);
    const double slope = length(gradient);
    // Dividing both parts keeps the normal at unit length: a pose that doubles sizes turns an
    // offset of 6 into 3. With a zero slope the offset is the same for every vertex, so it stays
    // undivided.
    return slope > 0 ? Plane3d{gradient / slope, offset / slope} : Plane3d{gradient, offset};
}

}  // namespace tovel
