// A rectangle placed in space. Its local frame has the origin at its centre, x along its width,
// y along its height and z along its normal.
#pragma once

#include <array>
#include <optional>

#include "lib/geometry/matrix.h"

namespace tovel {

struct Segment {
    Vector3d from, to;
};

struct Rectangle {
    Vector3d centre = {0, 0, 0};
    Matrix4 orient = Matrix4::identity();  ///< the rotation from the local frame into the scene
    double width = 1;
    double height = 1;

    Vector3d to_scene(const Vector3d& local) const {
        return centre + transform_point(orient, local);
    }
    Vector3d to_local(const Vector3d& point) const {
        return transform_point(transposed(orient), point - centre);
    }

    // All results below are in the local frame.

    /// The point that lies at `x` and `y` when the edges count as -1 and 1.
    Vector3d at(double x, double y) const { return {x * width / 2, y * height / 2, 0}; }

    /// Anticlockwise.
    std::array<Vector3d, 4> corners() const { return {at(1, 1), at(-1, 1), at(-1, -1), at(1, -1)}; }

    /// Where the ray from the centre meets the border; `bearing` is in degrees clockwise from +y.
    Vector3d border_point(double bearing) const;

    /// Where a plane of the scene cuts the rectangle. Corners on the plane count as in front of it.
    std::optional<Segment> cut(const Plane3d& plane) const;

    /// Where the line through a segment of the scene meets the rectangle's plane, if it does.
    std::optional<Vector3d> hit(const Segment& line) const;
};

}  // namespace tovel
