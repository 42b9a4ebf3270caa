#pragma once

// Points off a sampled surface, each with an estimate of its signed distance from it. Functions
// that return an int return `STATUS_OK` or `STATUS_ABORTED`; all may throw `std::bad_alloc`.

#include <cstdint>

#include "toolkit/core/kd_tree.h"
#include "toolkit/core/solver_feedback.h"

namespace korvane {

/// Finite points with their normals, packed and borrowed. A normal that is zero or not finite is
/// unusable: no point is made from it.
struct SampledSurface {
    int n;
    const double* points;
    const double* normals;
    KdTreeN tree;  ///< over the points

    const double* point(int i) const { return points + ptrdiff_t{3} * i; }
    const double* normal(int i) const { return normals + ptrdiff_t{3} * i; }
};

struct OffSurfacePoint {
    double location[3];
    double value;  ///< positive on the side to which the normals point
    int source;    ///< the surface point that it was made from
};
using OffSurfacePoints = TrackedVector<OffSurfacePoint>;

/// How points are set off along the normals.
struct Offsets {
    double length;
    bool one_sided;   ///< only along the normal, not against it too
    double increase;  ///< how many to make, as a fraction (up to 2) of the surface points
};

/// Appends points at `length` times the normals as they are. Each is kept if it lies within
/// `cone_angle` degrees of the normal line of its nearest surface point; its value is its distance
/// along that line. `progress` advances by the number of surface points.
int OffSurface_Generate(SampledSurface& surface, const Offsets& offsets, double cone_angle,
                        OffSurfacePoints& added, ProgressMeter& progress, const int* abort);

/// Appends points along the unit normals, at `length` or as much less as makes their own surface
/// point the nearest: those outside, then those inside. `progress` advances as above.
int OffSurface_FitNormalLengths(SampledSurface& surface, const Offsets& offsets,
                                OffSurfacePoints& added, ProgressMeter& progress, const int* abort);

/// Drops the points whose value is not 0 and of less than `min_length`; the last ones take their
/// places. Returns the number dropped.
int OffSurface_Prune(OffSurfacePoints& added, double min_length);

/// The nodes centre + (i, j, k) * spacing, where each index runs from -half_count to half_count.
struct GridLayout {
    double centre[3];
    double spacing[3];
    int half_count[3];
    double diagonal;    ///< of the box
    int64_t num_nodes;  ///< 0 for no grid
};

/// About `wanted` nodes, spaced evenly over a box (minima, then maxima), which may be flat.
GridLayout OffSurface_GridLayout(int wanted, const double* box);

/// Appends the nodes within `max_distance` times the diagonal of a surface point that pass the cone
/// test of `OffSurface_Generate`. `progress` advances by the number of nodes.
int OffSurface_GridPoints(SampledSurface& surface, const GridLayout& layout, double max_distance,
                          double cone_angle, OffSurfacePoints& added, ProgressMeter& progress,
                          const int* abort);

}  // namespace korvane
