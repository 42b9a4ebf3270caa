#pragma once

// Text files with one point per line, laid out as the caller's format says (see docs/files.md).
// Each function returns an `ApiCode`.

#include "toolkit/formats/input.h"

namespace korvane {

/// Fills `points3` if the format stores a z, else `points2`, with just the fields that it stores;
/// `*dimension` says which. Blank lines and lines that start with one of the `comment` characters
/// are skipped, as are, with a warning, lines that do not match. After a failure both lists are
/// empty.
int Korvane_Txt_Load(PointList* points2, PointList* points3, int* dimension, const InputFile& file,
                     const char* comment, const char* format, Feedback* feedback);

/// Nothing is written unless the whole format is sound.
int Korvane_Txt_Save(int dim, const PointList* points, std::FILE* file, const char* format,
                     Feedback* feedback);

inline constexpr auto Korvane_Txt_Save2 = InDimension<Korvane_Txt_Save, 2>::call;
inline constexpr auto Korvane_Txt_Save3 = InDimension<Korvane_Txt_Save, 3>::call;

}  // namespace korvane
