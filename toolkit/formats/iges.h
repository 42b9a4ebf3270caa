#pragma once

#include <cstdio>

#include "toolkit/core/mesh.h"

namespace korvane {

/// Writes IGES in 80-column records. Each face becomes a closed polyline or, with `surfaces`, a
/// bilinear patch; a mesh without faces becomes points. A mesh that needs more records than the
/// format can number fails before anything is written. It cannot be aborted. Returns an `ApiCode`.
int Korvane_Iges_Save(const Mesh3* mesh, std::FILE* file, bool surfaces, Feedback* feedback);

}  // namespace korvane
