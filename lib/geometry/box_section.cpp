// Each face that the plane crosses gives one side of the section. Every edge is judged by the
// signed distances of its two corners alone, so faces that share an edge or a corner find exactly
// the same point there, and the outline closes whatever the rounding.
#include "lib/geometry/box_section.h"

#include <algorithm>
#include <optional>

namespace tovel {
namespace {

/// The corners around each face, as Box3::corner() numbers them.
constexpr int FACES[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {1, 3, 7, 5}, {2, 3, 7, 6}, {0, 2, 6, 4}};

/// Where the plane meets the edge from `a` to `b`, ends included; nowhere if it is parallel.
std::optional<Vector3d> edge_hit(const Vector3d& a, const Vector3d& b, const Plane3d& plane) {
    const double at_a = plane.distance(a);
    const double at_b = plane.distance(b);
    if (at_a == at_b) return std::nullopt;
    if (at_a == 0) return a;
    if (at_b == 0) return b;
    if ((at_a < 0) == (at_b < 0)) return std::nullopt;
    return a + (b - a) * (at_a / (at_a - at_b));
}

/// Joins the face's first two distinct hits: a corner in the plane is a hit of both its edges.
std::optional<Segment> face_segment(const Box3d& box, const int (&face)[4], const Plane3d& plane) {
    std::optional<Vector3d> first;
    for (int i = 0; i < 4; ++i) {
        const auto [low, high] = std::minmax(face[i], face[(i + 1) % 4]);
        const std::optional<Vector3d> hit = edge_hit(box.corner(low), box.corner(high), plane);
        if (!hit) continue;
        if (first && *hit != *first) return Segment{*first, *hit};
        first = hit;
    }
    return std::nullopt;
}

}  // namespace

std::vector<Segment> box_section(const Box3d& box, const Plane3d& plane) {
    std::vector<Segment> sides;
    for (const auto& face : FACES) {
        const std::optional<Segment> found = face_segment(box, face, plane);
        if (!found) continue;
        // An edge that lies in the plane is found from both of its faces.
        const auto is_same = [side = *found](const Segment& other) {
            return (other.from == side.from && other.to == side.to) ||
                   (other.from == side.to && other.to == side.from);
        };
        if (std::ranges::none_of(sides, is_same)) sides.push_back(*found);
    }
    return sides;
}

}  // namespace tovel
