/// A camera's orientation, in two forms that are converted on demand.
///
/// With Y up the matrix is Rz(twist) Rx(elevation) Ry(azimuth); with Z up it is
/// Rz(twist) Rx(elevation - 90) Rz(azimuth). All angles are in degrees.
#pragma once

#include "lib/base/toveltypes.h"

/// At least one of the two forms is set.
struct TovelCameraOrient {
    gboolean matrix_set;
    gboolean azel_set;
    TovelMatrix matrix;  ///< the rotation from world to eye coordinates
    double azimuth;
    double elevation;
    double twist;  ///< about the viewing axis
};
TOVEL_DECLARE_GTYPE(TovelCameraOrient, tovel_camera_orient)
TovelCameraOrient* tovel_camera_orient_copy(const TovelCameraOrient* record);

namespace tovel {

/// An orientation in angle form, each angle brought into (-180, 180].
TovelCameraOrient orient_from_angles(double azimuth, double elevation, double twist = 0);

/// An orientation in matrix form.
TovelCameraOrient orient_from_matrix(const TovelMatrix& matrix);

/// Each computes one form from the other, unless it is set already, and returns `orient`.
const TovelCameraOrient& with_matrix(TovelCameraOrient& orient, TovelUp up);
const TovelCameraOrient& with_angles(TovelCameraOrient& orient, TovelUp up);

}  // namespace tovel
