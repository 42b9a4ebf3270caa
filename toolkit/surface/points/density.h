#pragma once

#include "toolkit/core/point_list.h"
#include "toolkit/surface/points/off_surface.h"

namespace korvane {

struct DensityAttr {
    /// Non-zero sets points off along the normals only; 0, against them too.
    int one_sided = 0;
    /// Non-zero uses the maximum length throughout and keeps the points that pass the cone test;
    /// 0 shortens each normal until its own surface point is the nearest.
    int use_values = 0;
    /// The points to set off, as a fraction of the surface points; at most 2 is used.
    double max_increase = 1.0;
    /// The cone test's half-angle about the nearest point's normal line: degrees, in (0, 90].
    double cone_angle = 20.0;
    /// About how many nodes of a grid over the bounding box to try as well, by the cone test.
    int grid_points = 0;
    /// How far a node may be from the surface, in (0, 0.5] of the box's diagonal.
    double grid_max_distance = 0.1;
};

inline void DensityAttr_SetDefaults(DensityAttr* attr) {
    if (attr) *attr = {};
}

/// Prepares surface points, with normals in the `Gradient` of the set that `alt` selects, for the
/// fit of a signed distance: appends points off the surface, and sets that set's `Value` to 0 on
/// the surface and to an estimate of the distance off it. Every other field of a new point is that
/// of the point it was made from.
///
/// The list owns its arrays, and keeps its content on failure. Points on normals that were
/// shortened to below `min_length` are dropped. `attr` may be null. Returns an `ApiCode`.
int Korvane_DensityFromNormals3(PointList* points, int alt, double max_length, double min_length,
                                const DensityAttr* attr, Feedback* feedback);

/// The same operation for a caller that needs no more than the new points. The list is left alone,
/// so it may borrow its arrays. The two together have at most `INT_MAX` points.
int Density_MakePoints(const PointList* points, int alt, double max_length, double min_length,
                       const DensityAttr* attr, OffSurfacePoints* added, Feedback* feedback);

}  // namespace korvane
