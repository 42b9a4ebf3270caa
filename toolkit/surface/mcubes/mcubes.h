#pragma once

// Marching cubes: the level set of values on a regular grid. The grid arrives slice by slice, and
// only four slices are held at a time. A value equal to the threshold counts as below it; faces and
// normals point toward increasing values.

#include "toolkit/core/mesh.h"

namespace korvane {

enum MCubesStatus : int { MCUBES_OK = 0, MCUBES_FAILED = 1, MCUBES_ABORTED = 3 };

/// The normals, in `Gradient`, have length 1 or 0. An array without entries is null.
using MCubesMesh = Mesh3;

inline void mcubes_init_mesh(MCubesMesh* mesh) { *mesh = {}; }
inline void mcubes_free_mesh(MCubesMesh* mesh) { Mesh_Free(mesh); }

/// Writes the values of slice z, x fastest, to `values`. Any result but 0 ends the extraction.
using MCubesSliceFn = int (*)(int z, double* values, void* data);

/// Node (x, y, z) lies at `min` + (x, y, z) * `spacing`. Slices 0 to 3 are always asked for, then
/// each further one once, in order.
///
/// With `cap`, the part of the grid's boundary that is below the threshold is meshed too, on
/// vertices of its own with flat normals. Positive `steps` rounds each vertex to a multiple of
/// 1 / `steps` of its edge. `progress` and `abort` may be null.
///
/// Returns an `MCubesStatus` or the callback's result; `MCUBES_FAILED` means lack of memory, or
/// fewer than three nodes along an axis. Whatever `mesh` held is forgotten; after a failure it
/// holds what had been made, and the caller frees it in any case.
int mcubes_extract(const int* size, double threshold, MCubesSliceFn slice, void* data,
                   const double* min, const double* spacing, bool cap, int steps, double* progress,
                   const int* abort, MCubesMesh* mesh);

/// Cuts every quad along its shorter diagonal. After `MCUBES_FAILED` the mesh is unchanged.
int mcubes_split_quads(MCubesMesh* mesh);

}  // namespace korvane
