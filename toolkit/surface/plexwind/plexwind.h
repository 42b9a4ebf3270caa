#pragma once

// The Plexwind follower meshes a level set of any function by walking along it from seed points.
//
// It is marching tetrahedra on a body-centred cubic lattice, of which only the band at the front of
// the walk exists at any time: work goes with the surface's area and not with the region's volume.
// Each lattice edge that the surface crosses gets a vertex, which belongs to the nearer node. The
// vertices of one node are merged wherever that keeps the topology, which removes the slivers and
// about three quarters of the faces. Faces point toward increasing values.
//
// Runs share nothing, so any number may go side by side.

#include <cstdarg>

#include "toolkit/surface/plexwind/lattice.h"

namespace korvane::plexwind {

enum Plexwind_Status : int {
    SUCCESS = 0,
    ABORT = 1,
    EVAL_ERROR = 2,
    DERIV_ERROR = 3,
    VERTEX_ERROR = 4,
    FACET_ERROR = 5,
    NO_MEMORY = 6,
    NO_SEEDS = 7,
    SURFACING_ERROR = 8,
    UNKNOWN_ERROR = 9,
};

/// What the function counts as outside the region. A closed surface is capped on the region's
/// faces.
enum OpenSurface : int { OPEN = 0, CLOSED_BELOW = 1, CLOSED_ABOVE = 2 };

enum Optimisation : int {
    OPTIMISE_FACETS = 0,  ///< merge a node's vertices at their mean
    Z_GRID_FACETS = 1,    ///< the same, but stay in the node's x-y plane where possible
    PLAIN_FACETS = 2,     ///< merge none
};

enum MeshType : int { ALL_TRIANGLES = 0, ALL_QUADS = 1, QUADS_AND_TRIANGLES = 2 };

/// As initialised here, these apply to a run that is given none. A value out of range is logged and
/// replaced.
struct Plexwind_Options {
    int Seed_limit = 1;           ///< how many seeds must reach the surface; below 1, all are tried
    Affine transform = IDENTITY;  ///< from the world into the frame of the lattice's axes
    int Open_surface = CLOSED_ABOVE;
    int Triangulation_optimisation = OPTIMISE_FACETS;
    int Transform_bbox = 1;  ///< 1: the box is in world coordinates; 0: in the lattice's frame
    int Scale_to_fit = 0;    ///< bit n shortens the step along axis n to fit the box exactly
    int Use_gradient = 0;    ///< 1: interpolate gradients from the nodes to the vertices
    int Mesh_type = ALL_TRIANGLES;
};

/// The options for an open surface. Accepts null.
void default_options(Plexwind_Options* options);

using LogFn = void (*)(void* stream, const char* format, va_list arguments);

/// Each returns 0, or anything else to end the run at once. None may throw.
struct Plexwind_Callbacks {
    /// Must give the same value whenever it is asked for the same point.
    int (*value)(const double* point, double* value, void* client);
    /// May be null; seeds must then lie within about a step of the surface.
    int (*value_gradient)(const double* point, double* value, double* gradient, void* client);
    /// Vertices are numbered from 0 in the order of these calls. Without `Use_gradient` the normal
    /// is zero.
    int (*vertex)(const double* position, const double* normal, void* client);
    /// Takes 3 or 4 vertex numbers; `cap` is 1 for a face that lies in a face of the region.
    int (*face)(int count, const int* indices, int cap, void* client);
    void* client;
    LogFn log;  ///< may be null
    void* log_stream;
};

/// What to mesh, and where.
struct Plexwind_Task {
    int num_seeds;
    const double* seeds;  ///< packed points
    double* min;          ///< of the box; overwritten with `Transform_bbox`
    double* max;          ///< likewise
    double resolution;    ///< the distance between lattice planes along y and z
    double threshold;
    const int* abort;  ///< may be null; polled before each seed and each node
};

struct Plexwind_Workspace;

/// Meshes every connected surface that the seeds reach, and returns a `Plexwind_Status`. All seeds
/// go in before the walk starts; those within two planes of the region's faces are refused.
///
/// `options` may be null. `*workspace` is freed if it is not null, and then receives the run's
/// state for the caller to print and free. If none can be made (a callback is missing, the box is
/// empty, the lattice too large or the transform singular) it is null and the status `NO_MEMORY`.
int inject_all_seeds(const Plexwind_Task& task, const Plexwind_Callbacks& callbacks,
                     const Plexwind_Options* options, Plexwind_Workspace** workspace);

/// Logs the settings and counters of a run, one call per line. Accepts null.
void print_status(LogFn log, void* stream, const Plexwind_Workspace* workspace);

/// Accepts null.
void free_workspace(Plexwind_Workspace* workspace);

}  // namespace korvane::plexwind
