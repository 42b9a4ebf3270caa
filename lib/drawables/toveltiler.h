/// Renders a context's scene into an image of any size, in tiles that fit its drawable. With a
/// `scale` above 1 each tile is drawn that many times too large and reduced, which smooths it.
///
/// Properties: "context", "border".
///
/// Signals; a handler that returns TRUE cancels the rendering:
///   "progress" (tiles_done, tiles_total)
///   "tile-prepared" (pixbuf, x, y, width, height, row, column)
///       The first width by height pixels of the pixbuf belong at (x, y). Its rows, y and `row` all
///       count from the bottom. The pixbuf is valid only during the emission.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelTiler, tovel_tiler, TILER)

struct TovelTiler {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelTilerClass {
    GObjectClass parent_class;
    gboolean (*tile_prepared)(TovelTiler* tiler, GdkPixbuf* tile, int x, int y, int width,
                              int height, int row, int column);
};

/// The context to render, which the tiler keeps alive; it may be null.
TovelContext* tovel_tiler_get_context(TovelTiler* tiler);
void tovel_tiler_set_context(TovelTiler* tiler, TovelContext* context);

/// The pixels around each tile that are drawn but not delivered; 20 by default.
int tovel_tiler_get_border(TovelTiler* tiler);
void tovel_tiler_set_border(TovelTiler* tiler, int border);

/// Renders through the signals, holding one tile at a time. Returns whether every tile was
/// delivered. The drawable must measure at least 2 * border + 5 * scale each way, and the context
/// must not be drawing a frame.
gboolean tovel_tiler_draw_to_signal(TovelTiler* tiler, int width, int height, int scale,
                                    gboolean has_alpha);

/// Renders into a new pixbuf, the top row first; null on failure or if cancelled.
GdkPixbuf* tovel_tiler_draw_to_pixbuf(TovelTiler* tiler, int width, int height, int scale,
                                      gboolean has_alpha);
