/// TovelFontCache: turns text into alpha textures at the default screen's resolution, and keeps the
/// newest 65536 texels of them so that labels are not laid out again for every frame.
#pragma once

#include "lib/base/tovelowners.h"
#include "lib/gl/toveltexture2d.h"

TOVEL_DECLARE_TYPE(TovelFontCache, tovel_font_cache, FONT_CACHE)

struct TovelFontCache {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelFontCacheClass {
    GObjectClass parent_class;
};

/// The cache that all contexts share. The caller gets no reference.
TovelFontCache* tovel_font_cache_get_default();

/// A new reference to the texture of plain text or of Pango markup: one column wider than the
/// text, with row 0 at the top. Null, after a critical, if the texture cannot be made.
TovelTexture2d* tovel_font_cache_texture_from_string(TovelFontCache* cache,
                                                     const PangoFontDescription* font,
                                                     const char* text);
TovelTexture2d* tovel_font_cache_texture_from_markup(TovelFontCache* cache,
                                                     const PangoFontDescription* font,
                                                     const char* markup);

/// The font's metrics, which the caller releases; null if the font cannot be loaded.
PangoFontMetrics* tovel_font_cache_get_metrics(TovelFontCache* cache,
                                               const PangoFontDescription* font);

namespace tovel {
using OwnedFont = Owned<PangoFontDescription, pango_font_description_free>;
}
