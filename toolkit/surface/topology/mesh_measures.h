#pragma once

// What the faces of a mesh add up to. Both follow each face's winding as it is stored, and return
// an `ApiCode`.

#include "toolkit/core/mesh.h"

namespace korvane {

/// Writes to the `Gradient` field of the set that `alt` selects, which is made if it is missing,
/// the normalised sum of the unit normals of each vertex's faces; zero where there is none.
int Korvane_NormalsFromMesh3(Mesh3* mesh, int alt, Feedback* feedback);

/// The volume is positive when the faces run counter-clockwise seen from outside. With
/// `check_closed`, that of an open mesh is 0. A quad counts at the mean height of its corners,
/// which is exact only for a parallelogram. Either output may be null.
int Mesh3_AreaAndVolume(const Mesh3* mesh, double* area, double* volume, bool check_closed);

}  // namespace korvane
