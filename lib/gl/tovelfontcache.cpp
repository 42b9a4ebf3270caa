/*
 * Lays out text with Pango, renders it through FreeType straight into alpha textures and keeps
 * these for reuse. A request is first looked up with a key that borrows the caller's font and
 * text; on a miss the text is rasterised and stored under a key that borrows from the new entry.
 * The list owns the entries and the hash index points into them, so both must change together.
 * Callers get references of their own, and a texture in use thus outlives its entry.
 */
#include "lib/gl/tovelfontcache.h"

#include <pango/pangoft2.h>

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

using tovel::adopt;
using tovel::Ref;

namespace {

constexpr gint64 MAX_TEXELS = 0x10000;
constexpr double MILLIMETRES_PER_INCH = 25.4;
constexpr double DPI_WITHOUT_SCREEN = 96;

/// What a texture is made from. It owns nothing, so that a lookup need not allocate.
struct TovelFontCacheKey {
    const PangoFontDescription* font;
    const char* text;
    bool is_markup;

    // Compares contents, not addresses, so that a caller's key can match one that points into the
    // cache.
    bool operator==(const TovelFontCacheKey& other) const {
        return is_markup == other.is_markup && std::strcmp(text, other.text) == 0 &&
               pango_font_description_equal(font, other.font);
    }
};

struct KeyHash {
    size_t operator()(const TovelFontCacheKey& key) const {
        const guint hash = g_str_hash(key.text) ^ pango_font_description_hash(key.font);
        // The same string can look different as markup, so the flag changes the hash too.
        return key.is_markup ? ~hash : hash;
    }
};

struct TovelFontCacheEntry {
    tovel::OwnedFont font;
    std::string text;
    bool is_markup;
    Ref<TovelTexture2d> texture;

    // The key is valid only while this entry lives and stays where it is: a short std::string
    // holds its characters within itself, so even a move could leave the key dangling.
    TovelFontCacheKey key() const { return {font.get(), text.c_str(), is_markup}; }
};

gint64 count_texels(TovelTexture2d* texture) {
    int width = 0;
    int height = 0;
    tovel_texture2d_get_size(texture, &width, &height);
    // Widened before the multiplication, which could overflow an int.
    return gint64{width} * height;
}

double screen_dpi() {
    GdkScreen* screen = gdk_screen_get_default();
    // Some screens report no physical size, and the width in millimetres is the divisor below. A
    // screen 2560 pixels and 508 mm wide gives 25.4 * 2560 / 508 = 128.
    if (screen == nullptr || gdk_screen_get_width_mm(screen) <= 0) return DPI_WITHOUT_SCREEN;
    return MILLIMETRES_PER_INCH * gdk_screen_get_width(screen) / gdk_screen_get_width_mm(screen);
}

Ref<TovelTexture2d> rasterise(PangoContext* context, const TovelFontCacheKey& key) {
    const auto layout = adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout, key.font);
    (key.is_markup ? pango_layout_set_markup : pango_layout_set_text)(layout, key.text, -1);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    ++width;  // also gives empty text a texture

    auto texture = adopt(tovel_texture2d_new(TOVEL_TEXTURE_ALPHA, FALSE, width, height, 4));
    if (!texture) return texture;
    // The bitmap borrows the texture's own pixels, so nothing is copied after rendering. The pitch
    // comes from the texture because its rows may be longer than the width.
    FT_Bitmap bitmap{};
    bitmap.rows = height;
    bitmap.width = width;
    bitmap.pitch = tovel_texture2d_get_rowstride(texture);
    bitmap.buffer = tovel_texture2d_get_pixels(texture);
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    pango_ft2_render_layout(&bitmap, layout, 0, 0);
    return texture;
}

}  // namespace

struct TovelFontCache::Private {
    Ref<PangoFontMap> font_map;
    Ref<PangoContext> context;
    // A std::list never moves its elements, which the pointers in `index` rely on.
    std::list<TovelFontCacheEntry> entries;  ///< oldest first; using an entry does not move it
    /// Its keys and values point into `entries`.
    std::unordered_map<TovelFontCacheKey, TovelTexture2d*, KeyHash> index;
    gint64 total_texels = 0;

    // There must be an entry. The index is cleared first, since its key points into the entry that
    // pop_front() destroys.
    void drop_oldest() {
        const TovelFontCacheEntry& oldest = entries.front();
        total_texels -= count_texels(oldest.texture);
        index.erase(oldest.key());
        entries.pop_front();
    }

    /// A texture that is over the budget by itself is kept too, alone.
    void insert(const TovelFontCacheKey& key, const Ref<TovelTexture2d>& texture) {
        // The new texture is counted before it is listed, so the loop makes room for it but cannot
        // drop it. With 32 labels of 2000 texels held, another brings the total to 66000; dropping
        // the oldest returns it to 64000.
        total_texels += count_texels(texture);
        while (total_texels > MAX_TEXELS && !entries.empty()) drop_oldest();
        entries.push_back({tovel::OwnedFont(pango_font_description_copy(key.font)), key.text,
                           key.is_markup, texture});
        // `key` itself points to the caller's font and text, which may be gone after this call, so
        // the index gets the key of the stored copy.
        index.emplace(entries.back().key(), texture);
    }
};

G_DEFINE_TYPE(TovelFontCache, tovel_font_cache, G_TYPE_OBJECT)

static void tovel_font_cache_init(TovelFontCache* cache) {
    auto* self = cache->priv = new TovelFontCache::Private;
    self->font_map = adopt(pango_ft2_font_map_new());
    // Read once per cache, so all its textures share one resolution even if the screen changes.
    const double dpi = screen_dpi();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(self->font_map.get()), dpi, dpi);
    self->context = adopt(pango_font_map_create_context(self->font_map));
}

static void tovel_font_cache_class_init(TovelFontCacheClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelFontCache>;
}

namespace {

TovelTexture2d* fetch_texture(TovelFontCache* cache, const PangoFontDescription* font,
                              const char* text, bool is_markup) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_FONT_CACHE(cache), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(font != nullptr, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(text != nullptr, nullptr);
    TovelFontCache::Private& self = *cache->priv;
    const TovelFontCacheKey key = {font, text, is_markup};
    if (const auto found = self.index.find(key); found != self.index.end()) {
        // The index holds a plain pointer; Ref adds the reference that the caller receives.
        return Ref(found->second).release();
    }
    Ref<TovelTexture2d> texture = rasterise(self.context, key);
    // A failure is not stored, so the next request tries again.
    TOVEL_RETURN_VAL_IF_FAIL(texture != nullptr, nullptr);
    self.insert(key, texture);
    return texture.release();
}

}  // namespace

TovelFontCache* tovel_font_cache_get_default() {
    // Created on the first call and never released here.
    static TovelFontCache* const cache = tovel::new_object<TovelFontCache>();
    return cache;
}

TovelTexture2d* tovel_font_cache_texture_from_string(TovelFontCache* cache,
                                                     const PangoFontDescription* font,
                                                     const char* text) {
    return fetch_texture(cache, font, text, false);
}

TovelTexture2d* tovel_font_cache_texture_from_markup(TovelFontCache* cache,
                                                     const PangoFontDescription* font,
                                                     const char* markup) {
    return fetch_texture(cache, font, markup, true);
}

PangoFontMetrics* tovel_font_cache_get_metrics(TovelFontCache* cache,
                                               const PangoFontDescription* font) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_FONT_CACHE(cache), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(font != nullptr, nullptr);
    // The same map and context serve rasterise(), so the metrics fit the textures' resolution. The
    // loaded font is let go on return, while the metrics have their own reference count.
    const auto loaded =
        adopt(pango_font_map_load_font(cache->priv->font_map, cache->priv->context, font));
    return loaded ? pango_font_get_metrics(loaded, nullptr) : nullptr;
}
