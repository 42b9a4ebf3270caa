/// Between the scene and the frame of a shape's stored vertices: a vertex p appears at
/// pose (origin + p). Directions and planes come back through the pose's transpose, so they are
/// right for any pose, even one that scales or has no inverse.
#pragma once

#include "lib/scene/tovelshape.h"

namespace tovel {

/// Where a stored vertex lies in the scene.
Vector3d scene_point(const TovelShape& shape, const Vector3f& vertex);

/// The unit direction along which the depth of stored vertices grows for the params' camera.
Vector3d view_in_shape(const TovelShape& shape, const TovelDrawParams& params);

/// The plane of the params' slicer, which must be present.
Plane3d slicer_plane_in_shape(const TovelShape& shape, const TovelDrawParams& params);

}  // namespace tovel
