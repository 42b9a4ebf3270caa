/*
 * An arrow is built as two cones, shaft and head, set along a spine that is straight or a circular
 * arc. Each cone is a run of rings of RING_SIZE vertices, and each ring after the first is joined
 * by quads to the one before it. The head starts with a ring of its own, so its normals are
 * separate from the shaft's.
 */
#include "lib/geometry/arrow.h"

#include <numbers>

#include "lib/geometry/matrix.h"

namespace tovel {
namespace {

constexpr int MIN_RINGS = 2;
constexpr int STRAIGHT_HEAD_RINGS = 6;
constexpr double RINGS_PER_DEGREE = 0.2;
constexpr double RINGS_OF_FULL_TAPER = 10;

/// The shaft or the head: a cone about a stretch of the spine.
struct Cone {
    double start, length;  ///< along the spine
    double start_radius, end_radius;
    double axial_normal, radial_normal;  ///< the direction of its normals, of any length
    int n_rings;
};

/// `wanted` as a count of at least `least`; the comparison also keeps NaN from the cast.
int ring_count(double wanted, int least) {
    return wanted > least ? static_cast<int>(wanted) : least;
}

class Spine {
public:
    // Without a positive, finite length the spine counts as straight, and the divisions by the
    // length and the turn are not reached.
    explicit Spine(const ArrowShape& shape)
        : length_(shape.shaft_length + shape.head_length),
          turn_(length_ > 0 && std::isfinite(length_) ? shape.curvature : 0) {}

    bool is_straight() const { return turn_ == 0; }

    /// The degrees that it turns through in `distance`.
    double turn(double distance) const { return is_straight() ? 0 : distance / length_ * turn_; }

    Vector3d point(double distance) const {
        if (is_straight()) return {distance, 0, 0};
        // A length of 1 and a turn of 90 degrees give a radius of 0.637 and an end at (0.637,
        // 0.637). A negative turn makes the radius negative, which bends the arc to the other
        // side.
        const double radius = length_ / (turn_ * RADIANS_PER_DEGREE);
        const double angle = turn(distance) * RADIANS_PER_DEGREE;
        return {radius * std::sin(angle), radius * (1 - std::cos(angle)), 0};
    }

    /// Turns the frame of the tail into the frame at `distance`.
    Matrix4 frame(double distance) const { return Matrix4::rotation_z(turn(distance)); }

private:
    double length_;
    double turn_;
};

void add_ring(ArrowMesh& mesh, const Spine& spine, const Cone& cone, double fraction) {
    const double distance = cone.start + fraction * cone.length;
    const double radius = std::lerp(cone.start_radius, cone.end_radius, fraction);
    const Vector3d centre = spine.point(distance);
    const Matrix4 frame = spine.frame(distance);
    for (int j = 0; j < ArrowMesh::RING_SIZE; ++j) {
        const double angle = 2 * std::numbers::pi * j / ArrowMesh::RING_SIZE;
        const Vector3d outward = {0, std::sin(angle), std::cos(angle)};
        const Vector3d normal = Vector3d{cone.axial_normal, 0, 0} + cone.radial_normal * outward;
        mesh.vertices.push_back(centre + transform_point(frame, radius * outward));
        // The frame is a pure rotation, so it turns normals just as it does points.
        mesh.normals.push_back(transform_point(frame, normalised(normal)));
    }
}

void join_last_two_rings(ArrowMesh& mesh) {
    constexpr unsigned N = ArrowMesh::RING_SIZE;
    const unsigned ahead = mesh.vertices.size() - N;
    const unsigned behind = ahead - N;
    for (unsigned j = 0; j < N; ++j) {
        // Wraps round, so that the last vertex of a ring is joined to its first.
        const unsigned next = (j + 1) % N;
        mesh.quads.insert(mesh.quads.end(), {behind + j, ahead + j, ahead + next, behind + next});
    }
}

void add_cone(ArrowMesh& mesh, const Spine& spine, const Cone& cone) {
    for (int i = 0; i < cone.n_rings; ++i) {
        // Ring counts are at least 2, so the divisor is never 0; six rings fall at 0, 0.2 and so
        // on up to 1.
        add_ring(mesh, spine, cone, i / (cone.n_rings - 1.0));
        if (i > 0) join_last_two_rings(mesh);
    }
}

int rings_for_turn(const Spine& spine, double distance, int least) {
    constexpr double ROUNDING_ALLOWANCE = 1e-9;
    // The allowance keeps a product that rounding leaves just below a whole number from losing a
    // ring. A turn of 72 degrees asks for 14 rings.
    return ring_count(RINGS_PER_DEGREE * std::abs(spine.turn(distance)) + ROUNDING_ALLOWANCE,
                      least);
}

Cone shaft_of(const ArrowShape& shape, const Spine& spine) {
    // Two radii of 0 make this NaN, which ring_count() turns into its least value. A pointed tail
    // on a shaft of positive radius has a taper of 1, and so at least 12 rings.
    const double taper = std::abs(shape.shaft_radius - shape.tail_radius) /
                         std::max(shape.shaft_radius, shape.tail_radius);
    const int least_rings = MIN_RINGS + ring_count(RINGS_OF_FULL_TAPER * taper, 0);
    return {.start = 0,
            .length = shape.shaft_length,
            .start_radius = spine.is_straight() ? shape.tail_radius : shape.shaft_radius,
            .end_radius = shape.shaft_radius,
            .axial_normal = 0,
            .radial_normal = 1,
            .n_rings = rings_for_turn(spine, shape.shaft_length, least_rings)};
}

// The side falls by `radius` over `head_length`, so its normal has `radius` as its part along the
// axis and `head_length` as its part outwards.
Cone head_of(const ArrowShape& shape, const Spine& spine) {
    const double radius = shape.shaft_radius + shape.head_extra_radius;
    const int least_rings = spine.is_straight() ? STRAIGHT_HEAD_RINGS : MIN_RINGS;
    return {.start = shape.shaft_length,
            .length = shape.head_length,
            .start_radius = radius,
            .end_radius = 0,
            .axial_normal = radius,
            .radial_normal = shape.head_length,
            .n_rings = rings_for_turn(spine, shape.head_length, least_rings)};
}

}  // namespace

ArrowMesh make_arrow_mesh(const ArrowShape& shape) {
    const Spine spine(shape);
    ArrowMesh mesh{};
    add_cone(mesh, spine, shaft_of(shape, spine));
    // Taken between the two cones, so it is the index of the head's first vertex.
    mesh.head_start = static_cast<int>(mesh.vertices.size());
    mesh.head_base_normal = transform_point(spine.frame(shape.shaft_length), {-1, 0, 0});
    add_cone(mesh, spine, head_of(shape, spine));
    return mesh;
}

}  // namespace tovel
