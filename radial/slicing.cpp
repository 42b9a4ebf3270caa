/*
 * Cuts a mesh with a plane that steps along an axis and stores one distance from the axis per
 * slice and angle. createAaopObject checks the numbers and allocates a zeroed table;
 * processAaopObject then fills it row by row, testing each cut for continuity before measuring it.
 * The plane and the axis point of the current slice must advance together in that loop.
 * convertLandmark needs just the axis.
 */
#include "radial/slicing.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "lib/geometry/plane_slicer.h"

namespace radiform {
namespace {

using Points = std::vector<Vec3>;

constexpr double TOLERANCES_PER_STEP = 4;

void log_to_stderr(tovel::SliceLogLevel level, const char* message) {
    const char* name = level == tovel::SliceLogLevel::WARNING ? "WARNING" : "CRITICAL";
    std::fprintf(stderr, "** %s **: %s\n", name, message);
}

/// The points of all polylines, one after another.
Points sliceMesh(const Mesh& mesh, const AaopPlane& plane) {
    // Hands over pointers into the mesh's own arrays. Of the result only the points are kept, so
    // callers can't tell where one polyline ends.
    const tovel::SliceInput<double> input{.n_vertices = mesh.nvertices,
                                          .n_triangles = mesh.ntris,
                                          .vertices = mesh.vertices.data.get(),
                                          .triangles = mesh.tris.data.get()};
    return tovel::slice_triangles(input, plane.eqtn, log_to_stderr).points;
}

/// The test is signed on purpose: limiting falls too would refuse meshes that pass today.
bool checkSliceContinuity(const Points& points, double tolerance) {
    if (points.empty()) return false;
    const double largest_rise = TOLERANCES_PER_STEP * tolerance;
    // Starting from the last point also tests the step from the end back to the start. With a
    // tolerance of 0.5 a coordinate may rise by 2 but not by 2.1, while a fall of 100 passes.
    const Vec3* previous = &points.back();
    for (const Vec3& point : points) {
        for (double rise : vecSubtract(point, *previous)) {
            if (rise > largest_rise) return false;
        }
        previous = &point;
    }
    return true;
}

/// The angle of the slice point with the given index.
struct Theta {
    double angle;
    std::size_t index;
};

/// The distinct angles in rising order, each with the first point that has it. A point on the axis
/// has no angle and is left out.
std::vector<Theta> sliceThetas(const AaopAxis& axis, const Vec3& origin, const Points& points) {
    std::vector<Theta> thetas;
    thetas.reserve(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
        const double angle = angle_about_axis(axis, origin, points[j]);
        // NaN marks a point on the axis and must be dropped before the sort, which needs a
        // consistent order.
        if (!std::isnan(angle)) thetas.push_back({angle, j});
    }
    // Stability keeps equal angles in slice order, so that the erasure below retains the lowest
    // index.
    std::ranges::stable_sort(thetas, {}, &Theta::angle);
    const auto same = [](const Theta& a, const Theta& b) { return a.angle == b.angle; };
    thetas.erase(std::unique(thetas.begin(), thetas.end(), same), thetas.end());
    return thetas;
}

/// The index of the point nearest in angle; of two equally near, the earlier in the slice.
std::size_t nearest_point(const std::vector<Theta>& thetas, double angle) {
    // Every point is on the axis. Index 0 exists because processAaopObject turns away empty slices
    // first.
    if (thetas.empty()) return 0;
    const auto above = std::ranges::lower_bound(thetas, angle, {}, &Theta::angle);
    if (above == thetas.begin()) return above->index;
    const auto below = std::prev(above);
    if (above == thetas.end()) return below->index;
    // Pairs compare by distance, then by index: for angle 15 between 10 (index 7) and 20 (index
    // 3), (5, 7) and (5, 3) give 3.
    return std::min(std::pair(angle - below->angle, below->index),
                    std::pair(above->angle - angle, above->index))
        .second;
}

void addSliceRadii(AaopObject& obj, int slice, const Vec3& origin, const Points& points) {
    const std::vector<Theta> thetas = sliceThetas(obj.axis, origin, points);
    double angle = 0;
    for (double& radius : std::span(obj.radii.data.get() + slice * obj.npnts, obj.npnts)) {
        radius = vecDistance(points[nearest_point(thetas, angle)], origin);
        angle += obj.angleStep;
    }
}

}  // namespace

std::optional<AaopObject> createAaopObject(const AaopAxis& axis, double angleStep,
                                           double sliceSpacing, const Mesh& mesh) {
    // The negated form refuses a NaN step too.
    if (!(angleStep > 0 && sliceSpacing > 0 && std::isfinite(axis.length))) return std::nullopt;
    const double npnts = std::trunc(360 / angleStep);
    // The extra slice is the one at height 0: length 10 and spacing 3 give four, at 0, 3, 6 and 9.
    const double nslices = std::trunc(axis.length / sliceSpacing) + 1;
    // The counts stay doubles until here because converting one beyond the range of an int is
    // undefined.
    if (nslices > INT_MAX || npnts * nslices > INT_MAX) return std::nullopt;
    return AaopObject{.axis = axis,
                      .mesh = mesh,
                      .angleStep = angleStep,
                      .sliceSpacing = sliceSpacing,
                      .npnts = static_cast<int>(npnts),
                      .nslices = static_cast<int>(nslices),
                      .radii = zeroed_block<double>(static_cast<int64_t>(npnts * nslices)),
                      .plane = std::nullopt};
}

bool has_valid_indices(const Mesh& mesh) {
    return std::ranges::all_of(std::span(mesh.tris.data.get(), std::size_t{3} * mesh.ntris),
                               [&](int index) { return index >= 0 && index < mesh.nvertices; });
}

ProcessStatus processAaopObject(AaopObject& obj) {
    // A plane is present only after an earlier run, whose radii would otherwise linger in the rows
    // after a failing slice.
    if (obj.plane) std::fill_n(obj.radii.data.get(), obj.radii.size, 0.0);
    obj.plane = createPlane(obj.axis.start, obj.axis.dir);
    const Vec3 step = vecScale(obj.axis.dir, obj.sliceSpacing);
    Vec3 origin = obj.axis.start;
    for (int slice = 0; slice < obj.nslices; ++slice) {
        const Points points = sliceMesh(obj.mesh, *obj.plane);
        if (!checkSliceContinuity(points, obj.mesh.tolerance)) return SLICE_DISCONTINUOUS;
        addSliceRadii(obj, slice, origin, points);
        movePlane(*obj.plane, obj.sliceSpacing);
        // The origin moves against dir, which thus points from the axis' end toward its start. It
        // has to stay in the plane, or addSliceRadii would measure slanted distances.
        origin = vecSubtract(origin, step);
    }
    return ALL_SLICES_MEASURED;
}

Landmark convertLandmark(const AaopAxis& axis, const Vec3& point) {
    // Negated because dir points toward the start: with dir (0, 0, -1) and start at zero, a point
    // at z = 5 has height 5.
    const double h = -vecDot(vecSubtract(point, axis.start), axis.dir);
    const Vec3 foot = getAxisPoint(axis, h);
    return {.r = vecDistance(foot, point),
            .theta = angle_about_axis(axis, foot, point),
            .h = h,
            .valid = h >= 0 && h <= axis.length};
}

}  // namespace radiform
