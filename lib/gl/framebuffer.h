/// Moving pixels out of the current GL context's colour buffers. No GL state is changed.
#pragma once

#include <gdk/gdk.h>

namespace tovel {

/// Copies the back buffer, of the given size, into the front buffer. Unlike a swap, this leaves
/// both of them defined, and the depth buffer too.
void copy_back_to_front(int width, int height);

/// Reads `area`, measured from the bottom left corner, into the first rows and columns of `pixbuf`,
/// which must be at least as large and come from gdk_pixbuf_new(). The bottom row comes first.
void read_front_buffer(const GdkRectangle& area, GdkPixbuf* pixbuf);

}  // namespace tovel
