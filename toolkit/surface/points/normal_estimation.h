#pragma once

// Unit normals for an unorganised set of finite points in three dimensions. Each is the normal of a
// plane fitted to the point's neighbourhood; the methods differ in how they choose its sign. A
// point whose neighbourhood is not flat, or whose sign is in doubt, gets none: a zero vector.
//
// Functions return a `NormalsStatus`, or throw `std::bad_alloc`. After an abort the normals that
// were found stay in place.

namespace korvane {

enum NormalsStatus : int {
    NORMALS_OK = 0,
    NORMALS_ABORTED = 1,
    NORMALS_NO_MEMORY = 2,  ///< also a decomposition that failed
    NORMALS_NO_SEED = 3,
    NORMALS_TOO_FEW_POINTS = 4,
};

/// One run's arguments and results. Arrays are packed and belong to the caller.
struct NormalsJob {
    int n;
    const double* points;
    /// The radius of a neighbourhood. 0 or less takes the flattest of the 10, 30, 100 and 300
    /// nearest points.
    double plane_radius;
    /// The least acceptable a^2 / (b c), where a, b and c are a neighbourhood's rms distances from
    /// its major axis, its centroid and its plane.
    double min_plane_factor;
    double* normals;
    double* distances;  ///< may be null; of each point that gets a normal, from its plane
    double* progress;   ///< may be null
    const int* abort;   ///< may be null
    int num_normals;    ///< a result: the points that have a normal
};

/// Turns each normal towards the mean direction of the three points nearest to it. `directions`
/// are normalised in place. They may be `job->normals`: points are then settled in index order, and
/// the direction of an earlier point is its result.
int Normals_OrientByViews(NormalsJob* job, double* directions);

/// Turns each normal towards its scanner. The sizes of the scans add up to `job->n`.
int Normals_FromScanOrigins(NormalsJob* job, int num_scans, const double* origins,
                            const int* sizes);

/// Turns the normal of one outermost point outward, and spreads its sign from neighbour to
/// neighbour. Normals that are not zero on entry are kept and guide those near them, but the spread
/// does not start from them.
int Normals_Propagate(NormalsJob* job);

}  // namespace korvane
