/// TovelColourmap: a table of RGB or RGBA bytes, drawn as a 1-D texture so that a shape can colour
/// its vertices by a number from 0 to 1. Entry i is centred at (i + 0.5) / length.
///
/// The texture is uploaded on first use and again when the entries change; it serves all drawables.
/// A setter that fails logs a critical and leaves the colourmap as it was.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelColourmap, tovel_colourmap, COLOURMAP)

struct TovelColourmap {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelColourmapClass {
    GObjectClass parent_class;
};

/// Whether `length` is a power of two from 2 to 2^30.
gboolean tovel_colourmap_is_valid_length(guint length);

/// Whether `name` is "hot", "cool", "gray", "jet" or "jet_bright", in either case. Each of these
/// has 1024 RGB entries and is smooth.
gboolean tovel_colourmap_is_builtin_name(const char* name);

/// A colourmap without entries.
TovelColourmap* tovel_colourmap_new();

/// A colourmap filled by the setter of the same name; null if that fails.
TovelColourmap* tovel_colourmap_new_from_data(const guchar* data, guint length, gboolean has_alpha,
                                              gboolean is_smooth);
TovelColourmap* tovel_colourmap_new_from_pixbuf(GdkPixbuf* pixbuf, gboolean is_smooth);
TovelColourmap* tovel_colourmap_new_from_builtin(const char* builtin_name);

/// A new colourmap with its own copy of the entries; null, after a critical, if there are none.
TovelColourmap* tovel_colourmap_copy(TovelColourmap* colourmap);

/// Copies `length` entries of 3 bytes, or of 4 with alpha.
void tovel_colourmap_set_from_data(TovelColourmap* colourmap, const guchar* data, guint length,
                                   gboolean has_alpha, gboolean is_smooth);

/// Uses the caller's entries in place. They are never written or freed, and must stay valid until
/// the colourmap is given others or is finalized.
void tovel_colourmap_set_from_static_data(TovelColourmap* colourmap, const guchar* data,
                                          guint length, gboolean has_alpha, gboolean is_smooth);

/// Copies the pixbuf's first row.
void tovel_colourmap_set_from_pixbuf(TovelColourmap* colourmap, GdkPixbuf* pixbuf,
                                     gboolean is_smooth);
void tovel_colourmap_set_from_builtin(TovelColourmap* colourmap, const char* builtin_name);

gboolean tovel_colourmap_get_has_alpha(TovelColourmap* colourmap);

/// The number of entries; 0 until some are set.
int tovel_colourmap_get_length(TovelColourmap* colourmap);

/// The entries themselves, valid until the next change; null until some are set.
const guchar* tovel_colourmap_get_data(TovelColourmap* colourmap);

/// A new pixbuf of the entries, as one row or one column; null, after a critical, without entries.
GdkPixbuf* tovel_colourmap_get_data_as_pixbuf(TovelColourmap* colourmap, gboolean vertical);

/// Whether neighbouring entries blend into one another.
gboolean tovel_colourmap_get_is_smooth(TovelColourmap* colourmap);
void tovel_colourmap_set_is_smooth(TovelColourmap* colourmap, gboolean is_smooth);

/// Gives every entry this alpha, adding the channel if there is none.
void tovel_colourmap_add_alpha(TovelColourmap* colourmap, guchar alpha);
void tovel_colourmap_remove_alpha(TovelColourmap* colourmap);

/// Binds and enables the 1-D texture and makes the current colour white. Only warns if there are no
/// entries.
void tovel_colourmap_begin(TovelColourmap* colourmap, const TovelDrawParams* params);

/// Instead enables a 2-D texture of two rows: the map at t = 0.25 and `alt_rgba` at t = 0.75.
void tovel_colourmap_begin_alt(TovelColourmap* colourmap, const TovelDrawParams* params,
                               TovelRgba alt_rgba);

/// Unbinds the 1-D texture. Texturing stays enabled until the caller restores its attributes.
void tovel_colourmap_end(TovelColourmap* colourmap);

namespace tovel {

/// The width of the colourmap's texture. That is its length, unless the params' GL takes fewer
/// texels; then as many entries as it does take are drawn, evenly spaced from the first to the
/// last.
int drawn_length(TovelColourmap* colourmap, const TovelDrawParams* params);

}  // namespace tovel
