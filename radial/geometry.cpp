/*
 * Computes the vectors, planes and angles from which the slicing axis is built and points are
 * measured about it. `createAxis` finds both ends by `lineLineIntersection` and adds a plane
 * through the start; `angle_about_axis` uses that plane to extend an angle of at most 180 degrees
 * to the full circle. The functions share no state, and `movePlane` alone changes its argument.
 */
#include "radial/geometry.h"

#include <algorithm>
#include <cmath>

namespace radiform {
namespace {

constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

Vec3 vecAdd(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

Vec3 vecSubtract(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 vecScale(const Vec3& v, double factor) {
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

Vec3 vecNormalise(const Vec3& v) {
    const double length = vecLength(v);
    return {v[0] / length, v[1] / length, v[2] / length};
}

double vecDot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double vecLength(const Vec3& v) { return std::sqrt(vecDot(v, v)); }

double vecDistance(const Vec3& p, const Vec3& q) { return vecLength(vecSubtract(p, q)); }

// A zero-length direction gives NaN, which `clamp` and `acos` pass on.
double vecAngleDegrees(const Vec3& u, const Vec3& w) {
    // Rounding takes the product of parallel unit vectors just past 1.
    const double cosine = std::clamp(vecDot(vecNormalise(u), vecNormalise(w)), -1.0, 1.0);
    return std::acos(cosine) * DEGREES_PER_RADIAN;
}

Vec3 lineLineIntersection(const Vec3& p, const Vec3& d, const Vec3& q, const Vec3& e) {
    // Crossing p + t d = q + s e with e leaves t (d x e) = (q - p) x e.
    const Vec3 w = cross(vecSubtract(q, p), e);
    // With p = (0, 0, 0), d = (1, 0, 0), q = (2, -1, 0) and e = (0, 1, 0), w is (0, 0, 2) and n is
    // (0, 0, 1), so t = 2 and the lines meet at (2, 0, 0). The lengths lose the sign of t; the dot
    // product restores it.
    const Vec3 n = cross(d, e);
    const double t = vecLength(w) / vecLength(n);
    return vecAdd(p, vecScale(d, vecDot(w, n) < 0 ? -t : t));
}

AaopPlane createPlane(const Vec3& point, const Vec3& normal) {
    const Vec3 unit = vecNormalise(normal);
    return {{unit[0], unit[1], unit[2], -vecDot(unit, point)}};
}

// Adding to d lowers the plane: z - 5 = 0 moved by 2 becomes z - 3 = 0.
void movePlane(AaopPlane& plane, double distance) { plane.eqtn[3] += distance; }

double planeDistance(const Vec3& p, const AaopPlane& plane) {
    const auto& [a, b, c, d] = plane.eqtn;
    return vecDot({a, b, c}, p) + d;
}

AaopAxis createAxis(const Vec3& u, const Vec3& v, const Vec3& a, const Vec3& b, const Vec3& c,
                    const Vec3& e) {
    const Vec3 start = lineLineIntersection(a, u, b, v);
    const Vec3 end = lineLineIntersection(c, u, e, v);
    return {.start = start,
            .end = end,
            .dir = vecNormalise(vecSubtract(start, end)),
            .length = vecDistance(start, end),
            .ref = v,
            .sidePlane = createPlane(start, vecSubtract(a, start))};
}

Vec3 getAxisPoint(const AaopAxis& axis, double distance) {
    // Subtracts because `dir` points from the end back to the start.
    return vecSubtract(axis.start, vecScale(axis.dir, distance));
}

double angle_about_axis(const AaopAxis& axis, const Vec3& foot, const Vec3& p) {
    const double theta = vecAngleDegrees(axis.ref, vecSubtract(p, foot));
    return planeDistance(p, axis.sidePlane) > 0 ? 360 - theta : theta;
}

}  // namespace radiform
