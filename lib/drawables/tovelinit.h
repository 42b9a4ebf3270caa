/// Start-up of the library.
#pragma once

#include "lib/base/toveltypes.h"

/// Prepares the library and GTK; only the first call in a process does anything. Call it on the
/// thread of the main loop. Without a display everything but drawing still works.
///
/// `--tovel-debug KEYS` and `--tovel-debug=KEYS` are taken out of the arguments, which may be null.
/// The environment gives further debug keys in TOVEL_DEBUG, and in TOVEL2_HIDDEN_OPTIONS the
/// comma-separated words `use_copy_pixels` and `redraw_on_expose`.
void tovel_init(int* argc, char*** argv);

/// The context of a hidden window, with which every drawable shares its textures and display
/// lists. Null before tovel_init() and without a display; no reference is added.
TovelContext* tovel_get_shared_context();
