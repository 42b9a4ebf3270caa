#pragma once

// The level set of a fitted function as a mesh, found by the follower of plexwind/.

#include "toolkit/core/mesh.h"
#include "toolkit/eval/evaluate.h"

namespace korvane {

enum IsosurfCap : int {
    ISOSURF_OPEN = 0,         ///< the surface ends where it leaves the region
    ISOSURF_CLOSE_MINUS = 1,  ///< capped, as if all outside the region were below the threshold
    ISOSURF_CLOSE_PLUS = 2,   ///< capped, as if it were above
};

enum IsosurfMesh : int {
    ISOSURF_OPTIMAL = 0,  ///< few, well-shaped faces
    ISOSURF_PLANE = 1,    ///< the same, with vertices on the lattice's x-y planes where possible
    ISOSURF_GRID = 2,     ///< one vertex on every lattice edge that the surface crosses
};

enum IsosurfFace : int { ISOSURF_TRI_ONLY = 0, ISOSURF_QUAD_ONLY = 1, ISOSURF_TRI_AND_QUAD = 2 };

/// Along these axes the step is shortened so that the lattice ends exactly on the region's faces.
enum IsosurfFit : int {
    ISOSURF_FIT_NONE = 0,
    ISOSURF_FIT_X = 1,
    ISOSURF_FIT_Y = 2,
    ISOSURF_FIT_Z = 4,
};
inline constexpr int ISOSURF_FIT_ALL = ISOSURF_FIT_X | ISOSURF_FIT_Y | ISOSURF_FIT_Z;

/// A null record stands for these defaults.
struct IsosurfAttr {
    int cap = ISOSURF_OPEN;
    int mesh = ISOSURF_OPTIMAL;
    int face = ISOSURF_TRI_ONLY;
    int fit = ISOSURF_FIT_ALL;
    int normals = 0;    ///< non-zero: the gradient at each vertex, and unit normals on caps
    int seedlimit = 1;  ///< how many seeds must reach the surface; below 1, all are tried
    int invert = 0;     ///< non-zero: faces point toward decreasing values
    const PointList* seeds = nullptr;  ///< null for the solution's centres
    /// Null, or the affine map (see vec3.h) from the world into the frame of the lattice's axes.
    const double* orient = nullptr;
    int transformbbox = 1;  ///< non-zero: the region is in world coordinates, else in that frame
    /// If positive, the level set this far below the threshold is meshed too, facing the other way.
    double shellthickness = 0;
};

void IsosurfAttr_SetDefaults(IsosurfAttr* attr);

/// Meshes those connected parts of {solution = threshold} that the seeds reach, within the region
/// from `min` to `max`, on a lattice whose planes are `resolution` apart. Returns an `ApiCode`:
/// `API_NO_SURFACE` if no seed reaches any.
///
/// `evalattr`, `evalws` and `attr` may be null. With `transformbbox`, `min` and `max` receive the
/// region in the lattice's frame. Whatever `mesh` held is forgotten, and the caller frees it. After
/// an abort it holds the faces made so far, without usable normals; after other failures, nothing.
int Korvane_Isosurf3(const Solution3* solution, const EvalAttr* evalattr, EvalWorkspace** evalws,
                     Mesh3* mesh, double threshold, double resolution, double* min, double* max,
                     const IsosurfAttr* attr, Feedback* feedback);

}  // namespace korvane
