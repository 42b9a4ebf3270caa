/// The tables of the built-in colourmaps.
#pragma once

#include <glib.h>

namespace tovel {

inline constexpr int BUILTIN_COLOURMAP_LENGTH = 1024;

/// The RGB entries of the built-in colourmap of that name, ASCII case ignored; null if there is
/// none. They live as long as the process.
const guchar* builtin_colourmap(const char* name);

}  // namespace tovel
