/// The arithmetic of rendering one large image as a grid of viewport-sized tiles.
///
/// Each tile is drawn with the part of the whole image's viewing volume that it covers, widened by
/// a border that is drawn but not kept, so that wide lines and points are not cut at the seams.
#pragma once

#include <gdk/gdk.h>

#include "lib/geometry/matrix.h"

namespace tovel {

class TileGrid {
public:
    /// The part of the image that a tile delivers, in pixels from the bottom left corner.
    struct Tile {
        int column, row;
        int x, y, width, height;
    };

    /// `inner_width` by `inner_height` is the size of a full tile without its border.
    TileGrid(int image_width, int image_height, int inner_width, int inner_height, int border);

    /// What the whole image shows.
    void set_volume(const ViewVolume& volume) { volume_ = volume; }

    gint64 count() const { return gint64{columns_} * rows_; }

    /// Tiles are counted along the rows, from the bottom one. The last of each may be smaller.
    Tile tile(int index) const;

    /// The tile with its border, in pixels from the top left corner of the image.
    GdkRectangle window_rect(const Tile& tile) const;

    /// Sets the GL viewport and projection to draw `tile`. The modelview is left as it is.
    void load_projection(const Tile& tile) const;

    /// Reads a drawn tile, without its border, into the first rows and columns of `pixbuf`, which
    /// has the size of a full tile. The bottom row comes first.
    void read_pixels(const Tile& tile, GdkPixbuf* pixbuf) const;

private:
    int image_width_, image_height_;
    int inner_width_, inner_height_;
    int border_;
    int columns_, rows_;
    ViewVolume volume_ = {false, -1, 1, -1, 1, -1, 1};
};

}  // namespace tovel
