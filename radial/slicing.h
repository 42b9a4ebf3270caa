// Radii of a triangle mesh about an axis, slice by slice.
//
// Slice s is the cut at height s x sliceSpacing, perpendicular to the axis. The radius at an angle
// is the distance from the axis to the slice point whose angle is nearest: nothing is interpolated,
// and angles do not wrap at 360.
#pragma once

#include <optional>

#include "radial/block.h"
#include "radial/geometry.h"

namespace radiform {

/// Shares the caller's arrays, which may be filled or changed at any time before processing.
struct Mesh {
    Block<double> vertices;  ///< at least 3 x `nvertices` coordinates
    int nvertices;
    Block<int> tris;  ///< at least 3 x `ntris` zero-based vertex indices
    int ntris;
    double tolerance;  ///< consecutive slice points may rise by 4 x this in each coordinate
};

struct AaopObject {
    AaopAxis axis;
    Mesh mesh;
    double angleStep;  ///< in degrees
    double sliceSpacing;
    int npnts;  ///< angles per slice
    int nslices;
    Block<double> radii;  ///< slice s, angle k at s x `npnts` + k; 0 until measured
    /// None before processing; then the slice that failed, or one spacing past the last.
    std::optional<AaopPlane> plane;
};

enum ProcessStatus { ALL_SLICES_MEASURED = 1, SLICE_DISCONTINUOUS = 2 };

/// None for a step that is not positive, an axis that is not finite, or counts beyond an `int`.
/// Throws `std::bad_alloc`.
std::optional<AaopObject> createAaopObject(const AaopAxis& axis, double angleStep,
                                           double sliceSpacing, const Mesh& mesh);

/// Whether every triangle names vertices that exist.
bool has_valid_indices(const Mesh& mesh);

/// Measures the slices from the first on, and stops at one that is empty or has a gap. The mesh
/// must have valid indices. Throws `std::bad_alloc`.
ProcessStatus processAaopObject(AaopObject& obj);

/// A point in cylindrical coordinates about an axis.
struct Landmark {
    double r;
    double theta;  ///< in degrees
    double h;      ///< height from the axis' start toward its end
    bool valid;    ///< whether the height lies within the axis, ends included
};

Landmark convertLandmark(const AaopAxis& axis, const Vec3& point);

}  // namespace radiform
