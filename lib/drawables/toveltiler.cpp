/*
 * Each public draw call validates its request with check_request(), and render() then sizes a
 * buffer for one tile and hands it to a Rendering. That object lays a grid over the enlarged
 * image, has the camera set up the projection once, and then draws, reads back, reduces and emits
 * the tiles in turn. Coordinates stay in enlarged pixels until deliver() divides them by the
 * scale. Any step that fails or is cancelled ends the loop, and tovel_tiler_draw_to_pixbuf() then
 * discards its partly filled image.
 */
#include "lib/drawables/toveltiler.h"

#include <GL/gl.h>

#include <cstring>

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/tovelopengl.h"
#include "lib/gl/toveltilegrid.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"

using tovel::Ref;
using tovel::TileGrid;

namespace {

constexpr int DEFAULT_BORDER = 20;
constexpr int MAX_BORDER = 200;

/// The fewest pixels of the final image, each way, that a tile must deliver.
constexpr int MIN_TILE_SIZE = 5;

/// The most pixels each way, before reduction; it leaves room to add a tile and its border.
constexpr int MAX_IMAGE_SIZE = G_MAXINT / 2;

struct {
    guint progress, tile_prepared;
} signals;

}  // namespace

struct TovelTiler::Private {
    Ref<TovelContext> context;
    int border = DEFAULT_BORDER;
};

namespace {

/// The image that the caller wants.
struct Request {
    // In pixels of the final image; the scene is drawn `scale` times as large each way.
    int width, height;
    int scale;
    bool has_alpha;
};

Ref<GdkPixbuf> new_cleared_pixbuf(int width, int height, bool has_alpha, const char* purpose) {
    auto pixbuf = tovel::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, has_alpha, 8, width, height));
    if (pixbuf) {
        // A new pixbuf has undefined contents; this makes them black, and transparent if there is
        // alpha.
        gdk_pixbuf_fill(pixbuf, 0);
    } else {
        g_critical("failed to create %d-by-%d %s image", width, height, purpose);
    }
    return pixbuf;
}

/// Whether the context's drawable measures at least that much; logs a critical if not.
bool has_room(TovelContext* context, gint64 least_width, gint64 least_height) {
    // The zeros make a query that writes nothing count as too small.
    int width = 0;
    int height = 0;
    tovel_context_get_size(context, &width, &height);
    if (width >= least_width && height >= least_height) return true;
    g_critical("context size (%d by %d) is too small for tile rendering", width, height);
    return false;
}

/// Copies a tile, whose rows run upwards, into its place in an image whose rows run downwards.
void paste_tile(GdkPixbuf* pixels, const TileGrid::Tile& tile, GdkPixbuf* image) {
    const size_t n_channels = gdk_pixbuf_get_n_channels(image);
    // The row is a size_t so that the offset is not computed in int, which a large image could
    // overflow.
    const auto row_of = [](GdkPixbuf* pixbuf, size_t row) {
        return gdk_pixbuf_get_pixels(pixbuf) + row * gdk_pixbuf_get_rowstride(pixbuf);
    };
    // In an image 100 rows high, a tile with y 30 and height 20 has its row 0 copied to row 69 and
    // its row 19 to row 50.
    const int bottom_row = gdk_pixbuf_get_height(image) - 1 - tile.y;
    for (int row = 0; row < tile.height; ++row) {
        std::memcpy(row_of(image, bottom_row - row) + tile.x * n_channels, row_of(pixels, row),
                    tile.width * n_channels);
    }
}

/// One rendering. Its signals' handlers may run the main loop, so it relies on no GL state between
/// tiles, and holds on to everything that it uses.
class Rendering {
public:
    /// `buffer` has the size of a full tile before reduction. `image`, unless it is null, receives
    /// the tiles.
    Rendering(TovelTiler* tiler, const Request& request, GdkPixbuf* buffer, GdkPixbuf* image)
        : tiler_(tiler),
          context_(tiler->priv->context),
          buffer_(buffer),
          image_(image),
          grid_(request.width * request.scale, request.height * request.scale,
                gdk_pixbuf_get_width(buffer), gdk_pixbuf_get_height(buffer), tiler->priv->border),
          params_(context_) {
        params_.widget_width = request.width * request.scale;
        params_.widget_height = request.height * request.scale;
        params_.draw_level = TOVEL_DRAW_LEVEL_NORMAL;
        params_.is_tile_render = TRUE;
        params_.tile_scale = request.scale;
        // Points into this object, so a Rendering must not be copied or moved.
        params_.tile_render_context = &grid_;
    }

    /// Returns whether every tile was delivered.
    bool run() {
        // The "progress" signal carries the tile count as an int.
        TOVEL_RETURN_VAL_IF_FAIL(grid_.count() <= G_MAXINT, false);
        const tovel::ContextFreeze freeze(context_);
        bool is_going = report_progress(0) && set_up_view();
        for (int index = 0; is_going && index < grid_.count(); ++index) {
            const TileGrid::Tile tile = grid_.tile(index);
            // The order matters: a tile that fails or is cancelled is not reported as done, and no
            // further signal follows it.
            is_going = draw(tile) && deliver(tile) && report_progress(index + 1);
        }
        // Needed after a cancelled or failed run too, hence no early return from the loop.
        tovel_context_changed(context_);  // the drawable is left showing a tile
        return is_going;
    }

private:
    /// Has the camera give the grid its projection, and keeps its modelview.
    bool set_up_view() {
        const tovel::GlSession gl(context_);
        if (!gl) return false;
        // The setup flag goes into a copy, so that the tiles drawn later do not carry it.
        TovelDrawParams setup = params_;
        setup.is_tile_render_setup = TRUE;
        tovel_camera_draw(setup.camera, &setup);
        // Read back once the camera has drawn, since draw() must load it again for each tile.
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview_.m);
        return true;
    }

    bool draw(const TileGrid::Tile& tile) {
        const tovel::GlSession gl(context_);
        if (!gl) return false;
        grid_.load_projection(tile);
        // This acts on whichever matrix is selected at that point, so it has to follow
        // load_projection().
        glLoadMatrixd(modelview_.m);
        tovel_gl_check_error("configuring tile rendering");

        params_.tile_rect = grid_.window_rect(tile);
        tovel_context_draw(context_, &params_);
        // The pixels are read before the size is checked, and a tile from a drawable that has
        // become too small is then dropped undelivered.
        grid_.read_pixels(tile, buffer_);
        // A callback may have shrunk or destroyed the drawable since the grid was laid out.
        return has_room(context_, params_.tile_rect.width, params_.tile_rect.height);
    }

    /// Reduces the drawn tile and hands it out. Returns whether to go on.
    bool deliver(TileGrid::Tile tile) {
        const int scale = params_.tile_scale;
        // With a scale of 2, a tile at x 320 that is 160 wide goes out as x 160 and width 80. The
        // row and column count tiles, so they stay as they are.
        for (int* length : {&tile.x, &tile.y, &tile.width, &tile.height}) *length /= scale;
        // At a scale of 1 the handlers get the shared buffer itself, and the next tile overwrites
        // it.
        Ref pixels(buffer_);
        if (scale > 1) {
            // The whole buffer is reduced even if the tile fills only part of it, so only the
            // first `tile.width` by `tile.height` pixels of the result count.
            pixels = tovel::adopt(gdk_pixbuf_scale_simple(
                buffer_, gdk_pixbuf_get_width(buffer_) / scale,
                gdk_pixbuf_get_height(buffer_) / scale, GDK_INTERP_BILINEAR));
        }
        if (!pixels) {
            g_critical("failed to create %d-by-%d scaled tile image", tile.width, tile.height);
            return false;
        }

        gboolean is_cancelled = FALSE;
        g_signal_emit(tiler_, signals.tile_prepared, 0, pixels.get(), tile.x, tile.y, tile.width,
                      tile.height, tile.row, tile.column, &is_cancelled);
        // Pasted after the emission, so what a handler changes in the pixbuf shows in the image.
        if (image_ != nullptr) paste_tile(pixels, tile, image_);
        return !is_cancelled;
    }

    /// Returns whether to go on.
    bool report_progress(int tiles_done) {
        gboolean is_cancelled = FALSE;
        g_signal_emit(tiler_, signals.progress, 0, tiles_done, static_cast<int>(grid_.count()),
                      &is_cancelled);
        return !is_cancelled;
    }

    // These references outlast a handler that drops the tiler or gives it another context.
    Ref<TovelTiler> tiler_;
    Ref<TovelContext> context_;
    // Borrowed: render() and its caller hold both until run() returns.
    GdkPixbuf* buffer_;
    GdkPixbuf* image_;
    TileGrid grid_;
    tovel::HeldDrawParams params_;
    TovelMatrix modelview_ = {};
};

bool check_request(TovelTiler* tiler, int width, int height, int scale) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TILER(tiler), false);
    if (!TOVEL_CHECK_AS(tiler->priv->context != nullptr, "tiler->context != NULL")) return false;
    TOVEL_RETURN_VAL_IF_FAIL(width > 0 && height > 0, false);
    TOVEL_RETURN_VAL_IF_FAIL(scale >= 1, false);
    // Dividing the limit avoids the overflow that `width * scale` could have: at a scale of 4, a
    // side may be at most 268435455.
    TOVEL_RETURN_VAL_IF_FAIL(width <= MAX_IMAGE_SIZE / scale && height <= MAX_IMAGE_SIZE / scale,
                             false);
    if (!TOVEL_CHECK_AS(tiler->priv->border >= 0, "tiler->border >= 0")) return false;
    // Each tile would draw the shape that asked for the tiles again.
    TOVEL_RETURN_VAL_IF_FAIL(!tovel::is_drawing(tiler->priv->context), false);
    return true;
}

bool render(TovelTiler* tiler, const Request& request, GdkPixbuf* image) {
    const gint64 borders = 2 * gint64{tiler->priv->border};
    // With the default border of 20 and a scale of 3, a side must measure at least 55, of which 15
    // pixels reduce to the 5 of MIN_TILE_SIZE.
    const gint64 least = borders + MIN_TILE_SIZE * gint64{request.scale};
    if (!has_room(tiler->priv->context, least, least)) return false;

    int width = 0;
    int height = 0;
    tovel_context_get_size(tiler->priv->context, &width, &height);
    // A tile must reduce to whole pixels.
    const auto inner = [&](int size) { return (size - borders) / request.scale * request.scale; };
    // With a border of 20 and a scale of 3, a side of 200 leaves 160, which is cut to 159 and
    // reduces to 53.
    const Ref buffer = new_cleared_pixbuf(inner(width), inner(height), request.has_alpha, "tile");
    return buffer && Rendering(tiler, request, buffer, image).run();
}

}  // namespace

G_DEFINE_TYPE(TovelTiler, tovel_tiler, G_TYPE_OBJECT)

static void tovel_tiler_init(TovelTiler* tiler) { tiler->priv = new TovelTiler::Private; }

static void tovel_tiler_dispose(GObject* object) {
    // A disposed tiler has no context, so check_request() turns it down.
    TOVEL_TILER(object)->priv->context.reset();
    G_OBJECT_CLASS(tovel_tiler_parent_class)->dispose(object);
}

static void tovel_tiler_class_init(TovelTilerClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tovel_tiler_dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelTiler>;
    // With no handler connected the rendering simply goes on.
    klass->tile_prepared = [](TovelTiler*, GdkPixbuf*, int, int, int, int, int, int) -> gboolean {
        return FALSE;
    };

    using tovel::property;
    tovel::install_properties<TovelTiler>(
        klass,
        {
            property<tovel_tiler_get_context, tovel_tiler_set_context>(g_param_spec_object(
                "context", "Context", "The TovelContext in which the tiles are to be rendered",
                G_TYPE_OBJECT, G_PARAM_READWRITE)),
            property<tovel_tiler_get_border, tovel_tiler_set_border>(
                "border", "Border", "Size of the overlapping border on tiles", 0, MAX_BORDER,
                DEFAULT_BORDER),
        });

    signals.progress =
        tovel::new_signal(klass, "progress", G_SIGNAL_ACTION, 0, tovel_marshal_BOOLEAN__INT_INT,
                          G_TYPE_BOOLEAN, {G_TYPE_INT, G_TYPE_INT});
    signals.tile_prepared = tovel::new_signal(
        klass, "tile-prepared", G_SIGNAL_RUN_LAST, offsetof(TovelTilerClass, tile_prepared),
        tovel_marshal_BOOLEAN__OBJECT_INT_INT_INT_INT_INT_INT, G_TYPE_BOOLEAN,
        {GDK_TYPE_PIXBUF, G_TYPE_INT, G_TYPE_INT, G_TYPE_INT, G_TYPE_INT, G_TYPE_INT, G_TYPE_INT});
}

TovelContext* tovel_tiler_get_context(TovelTiler* tiler) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TILER(tiler), nullptr);
    return tiler->priv->context;
}

void tovel_tiler_set_context(TovelTiler* tiler, TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TILER(tiler));
    TOVEL_RETURN_IF_FAIL(context == nullptr || TOVEL_IS_CONTEXT(context));
    tiler->priv->context.reset(context);
    // Sent even if the context is the one already set.
    g_object_notify(G_OBJECT(tiler), "context");
}

int tovel_tiler_get_border(TovelTiler* tiler) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TILER(tiler), DEFAULT_BORDER);
    return tiler->priv->border;
}

void tovel_tiler_set_border(TovelTiler* tiler, int border) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TILER(tiler));
    tovel::update_property(tiler, "border", tiler->priv->border, border);
}

gboolean tovel_tiler_draw_to_signal(TovelTiler* tiler, int width, int height, int scale,
                                    gboolean has_alpha) {
    return check_request(tiler, width, height, scale) &&
           render(tiler, {width, height, scale, has_alpha != FALSE}, nullptr);
}

GdkPixbuf* tovel_tiler_draw_to_pixbuf(TovelTiler* tiler, int width, int height, int scale,
                                      gboolean has_alpha) {
    if (!check_request(tiler, width, height, scale)) return nullptr;
    const Request request = {width, height, scale, has_alpha != FALSE};
    Ref image = new_cleared_pixbuf(width, height, request.has_alpha, "output");
    // The caller gets the image only on full success; otherwise its Ref frees it.
    return image && render(tiler, request, image) ? image.release() : nullptr;
}
