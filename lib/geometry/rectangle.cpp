#include "lib/geometry/rectangle.h"

namespace tovel {

Vector3d Rectangle::border_point(double bearing) const {
    const double angle = bearing * RADIANS_PER_DEGREE;
    const Vector3d direction = {std::sin(angle), std::cos(angle), 0};
    // fmin passes over the 0 / 0 of a ray along a rectangle without width.
    return direction *
           std::fmin(width / 2 / std::abs(direction.x), height / 2 / std::abs(direction.y));
}

std::optional<Segment> Rectangle::cut(const Plane3d& plane) const {
    const std::array corner = corners();
    std::optional<Vector3d> first_crossing;
    for (size_t i = 0; i < corner.size(); ++i) {
        const Vector3d& from = corner[i];
        const Vector3d& to = corner[(i + 1) % corner.size()];
        const double from_distance = plane.distance(to_scene(from));
        const double to_distance = plane.distance(to_scene(to));
        if ((from_distance >= 0) == (to_distance >= 0)) continue;

        const Vector3d crossing =
            from + (to - from) * (from_distance / (from_distance - to_distance));
        if (first_crossing) return Segment{*first_crossing, crossing};
        first_crossing = crossing;
    }
    return std::nullopt;
}

std::optional<Vector3d> Rectangle::hit(const Segment& line) const {
    // A line that is closer to parallel than this meets the plane where rounding errors put it.
    constexpr double LEAST_SLOPE = 1e-9;
    const Vector3d start = to_local(line.from);
    const Vector3d direction = to_local(line.to) - start;
    if (!(std::abs(direction.z) > LEAST_SLOPE * length(direction))) return std::nullopt;
    return start - direction * (start.z / direction.z);
}

}  // namespace tovel
