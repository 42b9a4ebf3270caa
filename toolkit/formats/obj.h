#pragma once

// Wavefront OBJ: vertices, optional normals and colours, triangles and quads. Each function returns
// an `ApiCode`.

#include "toolkit/formats/input.h"

namespace korvane {

/// The alternate sets in whose `Value` a loaded mesh has its vertex colours, as the file gave them.
inline constexpr const char* OBJ_COLOUR_SETS[] = {"Red", "Green", "Blue"};

/// Fills `mesh`, which holds nothing after a failure. Normals go to the vertices in order, whatever
/// the faces say, and are zero where there are too few. `*line` is the last line read, or the one
/// at fault.
int Korvane_Obj_Load(Mesh3* mesh, const InputFile& file, int* line, Feedback* feedback);

int Korvane_Obj_Save(const Mesh3* mesh, std::FILE* file, Feedback* feedback);

/// Also writes a colour per vertex, scaled so that `rgbmax` becomes 255.
int Korvane_Obj_SaveRGB(const Mesh3* mesh, const double* red, const double* green,
                        const double* blue, double rgbmax, std::FILE* file, Feedback* feedback);

}  // namespace korvane
