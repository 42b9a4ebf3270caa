// Vectors, planes and the axis about which radii and angles are measured.
//
// Nothing here checks its input: zero-length vectors and parallel directions give non-finite
// numbers, which createAaopObject then refuses.
#pragma once

#include <array>

namespace radiform {

using Vec3 = std::array<double, 3>;

Vec3 vecAdd(const Vec3& a, const Vec3& b);
Vec3 vecSubtract(const Vec3& a, const Vec3& b);
Vec3 vecScale(const Vec3& v, double factor);
Vec3 vecNormalise(const Vec3& v);
double vecDot(const Vec3& a, const Vec3& b);
double vecLength(const Vec3& v);
double vecDistance(const Vec3& p, const Vec3& q);

/// The angle between two directions, from 0 to 180.
double vecAngleDegrees(const Vec3& u, const Vec3& w);

/// Where the line p + t d meets the line q + s e. For skew lines, a point of the first line.
Vec3 lineLineIntersection(const Vec3& p, const Vec3& d, const Vec3& q, const Vec3& e);

struct AaopPlane {
    std::array<double, 4> eqtn;  ///< a x + b y + c z + d = 0, with (a, b, c) of unit length
};

AaopPlane createPlane(const Vec3& point, const Vec3& normal);

/// Moves a plane by `distance` against its normal.
void movePlane(AaopPlane& plane, double distance);

/// The signed distance of `p`, positive on the side to which the normal points.
double planeDistance(const Vec3& p, const AaopPlane& plane);

struct AaopAxis {
    Vec3 start;  ///< where slicing and heights begin
    Vec3 end;
    Vec3 dir;  ///< unit vector from `end` toward `start`
    double length;
    Vec3 ref;             ///< direction of angle 0
    AaopPlane sidePlane;  ///< through `start`; angles in front of it run from 180 to 360
};

/// The axis from where the lines a + t u and b + s v meet to where c + t u and e + s v meet.
/// Angle 0 lies along `v`, and `a` is on the side of the angles above 180.
AaopAxis createAxis(const Vec3& u, const Vec3& v, const Vec3& a, const Vec3& b, const Vec3& c,
                    const Vec3& e);

/// The point at `distance` from the axis' start toward its end.
Vec3 getAxisPoint(const AaopAxis& axis, double distance);

/// The angle of `p` about the axis point `foot`, from 0 to 360 degrees; NaN when they coincide.
double angle_about_axis(const AaopAxis& axis, const Vec3& foot, const Vec3& p);

}  // namespace radiform
