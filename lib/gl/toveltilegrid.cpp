/*
 * Splits an image into tiles and gives each tile's place, GL projection and pixels. A Tile from
 * tile() is passed to the other methods; the caller draws between load_projection() and
 * read_pixels(), which takes the result from the front buffer. Tile coordinates run upwards as in
 * GL, and window_rect() flips them.
 */
#include "lib/gl/toveltilegrid.h"

#include <GL/gl.h>

#include <algorithm>

#include "lib/gl/framebuffer.h"

namespace tovel {

TileGrid::TileGrid(int image_width, int image_height, int inner_width, int inner_height, int border)
    : image_width_(image_width),
      image_height_(image_height),
      inner_width_(inner_width),
      inner_height_(inner_height),
      border_(border),
      columns_((image_width - 1) / inner_width + 1),
      rows_((image_height - 1) / inner_height + 1) {}

// An image 1000 wide with an inner width of 300 has (999 / 300) + 1 = 4 columns; the last starts
// at x = 900 and is cut to 100.
TileGrid::Tile TileGrid::tile(int index) const {
    const int column = index % columns_;
    const int row = index / columns_;
    const int x = column * inner_width_;
    const int y = row * inner_height_;
    const int width = std::min(inner_width_, image_width_ - x);
    const int height = std::min(inner_height_, image_height_ - y);
    return {column, row, x, y, width, height};
}

GdkRectangle TileGrid::window_rect(const Tile& tile) const {
    return {tile.x - border_, image_height_ - tile.y - tile.height - border_,
            tile.width + 2 * border_, tile.height + 2 * border_};
}

void TileGrid::load_projection(const Tile& tile) const {
    const int width = tile.width + 2 * border_;
    const int height = tile.height + 2 * border_;
    const double pixel_width = (volume_.right - volume_.left) / image_width_;
    const double pixel_height = (volume_.top - volume_.bottom) / image_height_;

    ViewVolume part = volume_;
    // In the first column this moves left of the volume by the border, so the tile's own pixels
    // still start at viewport position border_, where read_pixels() expects them.
    part.left += (tile.x - border_) * pixel_width;
    part.right = part.left + width * pixel_width;
    part.bottom += (tile.y - border_) * pixel_height;
    part.top = part.bottom + height * pixel_height;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection_matrix(part).m);
    glMatrixMode(GL_MODELVIEW);
}

void TileGrid::read_pixels(const Tile& tile, GdkPixbuf* pixbuf) const {
    read_front_buffer({border_, border_, tile.width, tile.height}, pixbuf);
}

}  // namespace tovel
