#pragma once

// Laser-scanner exports. Each reader fills `scan`, which holds nothing after a failure, counts the
// lines it has read in `*line`, and returns an `ApiCode`.

#include "toolkit/core/scan.h"
#include "toolkit/formats/input.h"

namespace korvane {

/// The alternate set in whose `Value` a PTO scan has its intensities.
inline constexpr const char* PTO_INTENSITY_SET = "Intensity";

/// PTO: blocks of "count ox oy oz", each followed by that many lines of "x y z intensity".
int Korvane_Pto_Load(Scan* scan, const InputFile& file, int* line, Feedback* feedback);

/// PTX: grids of points, each with a registration matrix, which is applied. Empty cells are
/// dropped.
int Korvane_Ptx_LoadAndCompress(Scan* scan, const InputFile& file, int* line, Feedback* feedback);

}  // namespace korvane
