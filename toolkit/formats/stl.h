#pragma once

// STL: separate triangles in single precision. Each function returns an `ApiCode`.

#include "toolkit/formats/input.h"

namespace korvane {

/// Reads the binary form into `mesh`, with three vertices of its own for every triangle. The caller
/// frees the mesh after a failure too. `*line` is set to 0.
int Korvane_Stl_Load(Mesh3* mesh, const InputFile& file, int* line, Feedback* feedback);

/// Writes the triangles; quads are left out with a warning.
int Korvane_Stl_Save(const Mesh3* mesh, std::FILE* file, bool ascii, Feedback* feedback);

}  // namespace korvane
