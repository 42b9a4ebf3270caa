#pragma once

// VRML 2.0: one indexed face set and a viewpoint that looks down on it. Each function returns an
// `ApiCode`.

#include <cstdio>

#include "toolkit/core/mesh.h"

namespace korvane {

int Korvane_Vrml_Save(const Mesh3* mesh, std::FILE* file, Feedback* feedback);

/// Also writes a colour per vertex, scaled so that `rgbmax` becomes 1.
int Korvane_Vrml_SaveRGB(const Mesh3* mesh, const double* red, const double* green,
                         const double* blue, double rgbmax, std::FILE* file, Feedback* feedback);

}  // namespace korvane
