#pragma once

#include <cstdio>

#include "toolkit/core/mesh.h"

namespace korvane {

/// Writes a DXF entities section: a 3DFACE per face or, for a mesh without faces, a POINT per
/// vertex. Coordinates have `precision` decimals, or 16 significant digits if that is negative.
/// Returns an `ApiCode`.
int Korvane_Dxf_Save(const Mesh3* mesh, std::FILE* file, int precision, Feedback* feedback);

}  // namespace korvane
