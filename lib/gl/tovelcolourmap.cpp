/*
 * Keeps a table of colour bytes and draws it as a GL texture. Every change of the entries goes
 * through Private::replace(), which swaps the view and its storage and drops the 1-D texture;
 * tovel_colourmap_begin() uploads a new one when it finds none. The existence of that texture thus
 * marks it as up to date, and entries changed in any other way would leave the old colours on
 * show. tovel_colourmap_begin_alt() stands apart and refills a second texture on each call. New
 * tables are completed before replace() runs, so that a failure leaves the old one in use.
 */
#include "lib/gl/tovelcolourmap.h"

#include <algorithm>
#include <bit>

#include "lib/base/tovelowners.h"
#include "lib/gl/builtincolourmaps.h"
#include "lib/gl/texturename.h"
#include "lib/gl/tovelopengl.h"

using tovel::Owned;

namespace {

// The largest power of two that a signed 32-bit int holds; tovel_colourmap_get_length() returns
// the length as an int.
constexpr guint MAX_LENGTH = 1U << 30;
constexpr size_t RGB_SIZE = 3;
constexpr size_t RGBA_SIZE = 4;

/// A view of a colour table.
struct Entries {
    // Null means that there are no entries, and the length is then 0. Any other length has passed
    // tovel_colourmap_is_valid_length().
    const guchar* data = nullptr;
    guint length = 0;
    bool has_alpha = false;

    size_t entry_size() const { return has_alpha ? RGBA_SIZE : RGB_SIZE; }
    size_t n_bytes() const { return length * entry_size(); }
    GLenum gl_format() const { return has_alpha ? GL_RGBA : GL_RGB; }
    // Counts in entries, not bytes: entry 5 begins at byte 15 without alpha and at byte 20 with
    // it.
    const guchar* operator[](size_t index) const { return data + index * entry_size(); }
};

}  // namespace

struct TovelColourmap::Private {
    Entries entries;
    Owned<guchar> storage;  ///< holds the entries, unless they are static
    bool is_smooth = true;
    // Has a name only while it matches the present entries.
    tovel::TextureName texture;
    tovel::TextureName alt_texture;  ///< scratch space of tovel_colourmap_begin_alt()

    // Takes a finished table, with null storage if the entries are static. The old block is freed
    // here, so `new_entries` must not point into it. Smoothness is left alone, which is how a
    // change of alpha keeps it. The alt texture needs no drop, as each use refills it.
    void replace(const Entries& new_entries, Owned<guchar> new_storage) {
        entries = new_entries;
        storage = std::move(new_storage);
        texture.drop();
    }
};

G_DEFINE_TYPE(TovelColourmap, tovel_colourmap, G_TYPE_OBJECT)

static void tovel_colourmap_init(TovelColourmap* colourmap) {
    // GObject hands over zero-filled memory and runs no C++ constructors, so the C++ members live
    // in a block made with new.
    colourmap->priv = new TovelColourmap::Private;
}

static void tovel_colourmap_class_init(TovelColourmapClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelColourmap>;
}

namespace {

// g_try_malloc() returns null where g_malloc() would end the program. Callers test the result
// before they touch the colourmap or GL.
Owned<guchar> allocate(size_t n_bytes) {
    Owned<guchar> block(static_cast<guchar*>(g_try_malloc(n_bytes)));
    if (!block) g_critical("out of memory");
    return block;
}

bool check_new_entries(TovelColourmap* colourmap, const guchar* data, guint length) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), false);
    TOVEL_RETURN_VAL_IF_FAIL(data != nullptr, false);
    return TOVEL_CHECK_AS(tovel_colourmap_is_valid_length(length),
                          "tovel_colourmap_is_valid_length(length)");
}

/// A new colourmap filled by `setter`, or null if that leaves it empty.
template <typename... Args>
TovelColourmap* new_colourmap(void (*setter)(TovelColourmap*, Args...), Args... args) {
    // Args is deduced from the setter and from the arguments, so the two lists of types must match
    // exactly.
    auto colourmap = tovel::adopt(tovel_colourmap_new());
    setter(colourmap, args...);
    // A fresh colourmap has no data, so data here proves that the setter succeeded. If it failed,
    // the adopted reference is dropped and the object goes with it.
    return colourmap->priv->entries.data != nullptr ? colourmap.release() : nullptr;
}

/// Replaces the entries by a copy of their colours, with `alpha` added to each if `has_alpha`.
void rewrite_alpha(TovelColourmap::Private& self, bool has_alpha, guchar alpha) {
    // The result needs a new block, because static entries may not be written and the entry size
    // may change.
    Entries copy = {nullptr, self.entries.length, has_alpha};
    Owned<guchar> storage = allocate(copy.n_bytes());
    if (!storage) return;
    guchar* out = storage.get();
    for (size_t i = 0; i < copy.length; ++i) {
        // The source advances by its own entry size while three colour bytes are copied, so one
        // loop adds, replaces and removes alpha. With alpha 128, both {10, 20, 30} and {10, 20,
        // 30, 40} become {10, 20, 30, 128}; removal turns the latter into {10, 20, 30}.
        out = std::copy_n(self.entries[i], RGB_SIZE, out);
        if (has_alpha) *out++ = alpha;
    }
    copy.data = storage.get();
    self.replace(copy, std::move(storage));
}

bool can_be_drawn(const TovelColourmap::Private& self) {
    if (self.entries.data == nullptr) {
        g_warning("attempt to draw colourmap that isn't set to anything");
    }
    return self.entries.data != nullptr;
}

/// Writes `count` evenly spaced entries, the first and last among them. Returns the end.
guchar* copy_spaced(const Entries& entries, size_t count, guchar* out) {
    for (size_t i = 0; i < count; ++i) {
        // The count must be at least 2, and the division rounds down. For 512 out of 1024 entries,
        // i = 1 gives 1023 / 511 = 2 and i = 511 gives 1023, the last entry. If the count equals
        // the length, the index is i itself.
        const size_t index = i * (entries.length - 1) / (count - 1);
        out = std::copy_n(entries[index], entries.entry_size(), out);
    }
    return out;
}

/// Creates the 1-D texture with `width` texels, unless memory runs out.
void upload(TovelColourmap::Private& self, int width) {
    const Owned<guchar> row = allocate(width * self.entries.entry_size());
    // Giving up before bind() leaves the texture without a name, so the next begin tries again.
    if (!row) return;
    copy_spaced(self.entries, width, row.get());
    self.texture.bind(GL_TEXTURE_1D);
    const GLenum format = self.entries.gl_format();
    const tovel::UnpackScope unpack(1);
    glTexImage1D(GL_TEXTURE_1D, 0, format, width, 0, format, GL_UNSIGNED_BYTE, row.get());
}

/// Enables the texture bound to `target`, over white so that it shows in its own colours.
void enable(GLenum target, const TovelColourmap::Private& self) {
    // Must follow the bind, as the filters are stored in the bound texture. Minification uses a
    // filter without mipmaps because only level 0 is uploaded; GL's initial filter would need the
    // other levels too. So `is_smooth` affects magnification only.
    tovel::enable_texture(target, GL_REPEAT, GL_LINEAR, self.is_smooth ? GL_LINEAR : GL_NEAREST);
    glColor3f(1, 1, 1);
}

}  // namespace

gboolean tovel_colourmap_is_valid_length(guint length) {
    // 1 is a power of two as well, but copy_spaced() divides by the count less one. 1024 passes;
    // 1000 does not.
    return length >= 2 && length <= MAX_LENGTH && std::has_single_bit(length);
}

gboolean tovel_colourmap_is_builtin_name(const char* name) {
    return name != nullptr && tovel::builtin_colourmap(name) != nullptr;
}

TovelColourmap* tovel_colourmap_new() { return tovel::new_object<TovelColourmap>(); }

TovelColourmap* tovel_colourmap_new_from_data(const guchar* data, guint length, gboolean has_alpha,
                                              gboolean is_smooth) {
    return new_colourmap(tovel_colourmap_set_from_data, data, length, has_alpha, is_smooth);
}

TovelColourmap* tovel_colourmap_new_from_pixbuf(GdkPixbuf* pixbuf, gboolean is_smooth) {
    return new_colourmap(tovel_colourmap_set_from_pixbuf, pixbuf, is_smooth);
}

TovelColourmap* tovel_colourmap_new_from_builtin(const char* builtin_name) {
    TOVEL_RETURN_VAL_IF_FAIL(builtin_name != nullptr, nullptr);
    if (!TOVEL_CHECK_AS(tovel_colourmap_is_builtin_name(builtin_name),
                        "tovel_colourmap_is_builtin_name(builtin_name)")) {
        return nullptr;
    }
    return new_colourmap(tovel_colourmap_set_from_builtin, builtin_name);
}

TovelColourmap* tovel_colourmap_copy(TovelColourmap* colourmap) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), nullptr);
    // An empty colourmap passes on null data, which the setter refuses; that is where the null
    // result comes from. Static entries are copied as well.
    const Entries& entries = colourmap->priv->entries;
    return tovel_colourmap_new_from_data(entries.data, entries.length, entries.has_alpha,
                                         colourmap->priv->is_smooth);
}

void tovel_colourmap_set_from_data(TovelColourmap* colourmap, const guchar* data, guint length,
                                   gboolean has_alpha, gboolean is_smooth) {
    if (!check_new_entries(colourmap, data, length)) return;
    Entries copy = {nullptr, length, has_alpha != FALSE};
    Owned<guchar> storage = allocate(copy.n_bytes());
    if (!storage) return;
    // The old entries still exist at this point, so `data` may point into them, as it does when it
    // comes from tovel_colourmap_get_data().
    std::copy_n(data, copy.n_bytes(), storage.get());
    copy.data = storage.get();
    colourmap->priv->replace(copy, std::move(storage));
    colourmap->priv->is_smooth = is_smooth != FALSE;
}

void tovel_colourmap_set_from_static_data(TovelColourmap* colourmap, const guchar* data,
                                          guint length, gboolean has_alpha, gboolean is_smooth) {
    if (!check_new_entries(colourmap, data, length)) return;
    // Null storage marks the entries as the caller's; a block held before is freed.
    colourmap->priv->replace({data, length, has_alpha != FALSE}, nullptr);
    colourmap->priv->is_smooth = is_smooth != FALSE;
}

void tovel_colourmap_set_from_pixbuf(TovelColourmap* colourmap, GdkPixbuf* pixbuf,
                                     gboolean is_smooth) {
    TOVEL_RETURN_IF_FAIL(pixbuf != nullptr);
    // Padding can only follow a row's pixels, so the first row is one unbroken run of entries. Its
    // width becomes the length and must be a valid one: a 256 by 16 RGB pixbuf gives 256 entries
    // from its first 768 bytes.
    tovel_colourmap_set_from_data(colourmap, gdk_pixbuf_read_pixels(pixbuf),
                                  gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf),
                                  is_smooth);
}

void tovel_colourmap_set_from_builtin(TovelColourmap* colourmap, const char* builtin_name) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap));
    TOVEL_RETURN_IF_FAIL(builtin_name != nullptr);
    const guchar* table = tovel::builtin_colourmap(builtin_name);
    if (table == nullptr) {
        g_critical("unknown builtin colourmap '%s'", builtin_name);
        return;
    }
    tovel_colourmap_set_from_static_data(colourmap, table, tovel::BUILTIN_COLOURMAP_LENGTH, FALSE,
                                         TRUE);
}

gboolean tovel_colourmap_get_has_alpha(TovelColourmap* colourmap) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), FALSE);
    return colourmap->priv->entries.has_alpha;
}

int tovel_colourmap_get_length(TovelColourmap* colourmap) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), 0);
    return static_cast<int>(colourmap->priv->entries.length);
}

const guchar* tovel_colourmap_get_data(TovelColourmap* colourmap) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), nullptr);
    return colourmap->priv->entries.data;
}

GdkPixbuf* tovel_colourmap_get_data_as_pixbuf(TovelColourmap* colourmap, gboolean vertical) {
    const guchar* data = tovel_colourmap_get_data(colourmap);
    TOVEL_RETURN_VAL_IF_FAIL(data != nullptr, nullptr);
    const Entries& entries = colourmap->priv->entries;
    const int length = static_cast<int>(entries.length);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, entries.has_alpha, 8,
                                       vertical ? 1 : length, vertical ? length : 1);
    if (pixbuf == nullptr) {
        g_critical("out of memory");
        return nullptr;
    }
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded, so a column has to advance by the rowstride: a single RGB pixel is 3
    // bytes, but its row can take 4.
    const size_t step = vertical ? gdk_pixbuf_get_rowstride(pixbuf) : entries.entry_size();
    for (size_t i = 0; i < entries.length; ++i) {
        std::copy_n(entries[i], entries.entry_size(), pixels + i * step);
    }
    return pixbuf;
}

gboolean tovel_colourmap_get_is_smooth(TovelColourmap* colourmap) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap), FALSE);
    return colourmap->priv->is_smooth;
}

void tovel_colourmap_set_is_smooth(TovelColourmap* colourmap, gboolean is_smooth) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap));
    colourmap->priv->is_smooth = is_smooth != FALSE;  // every begin sets the filter afresh
}

void tovel_colourmap_add_alpha(TovelColourmap* colourmap, guchar alpha) {
    const guchar* data = tovel_colourmap_get_data(colourmap);
    TOVEL_RETURN_IF_FAIL(data != nullptr);
    rewrite_alpha(*colourmap->priv, true, alpha);
}

void tovel_colourmap_remove_alpha(TovelColourmap* colourmap) {
    // Without alpha, or without entries, nothing is rewritten and the texture is kept.
    if (tovel_colourmap_get_has_alpha(colourmap)) rewrite_alpha(*colourmap->priv, false, 0);
}

int tovel::drawn_length(TovelColourmap* colourmap, const TovelDrawParams* params) {
    // Gives 0 for an empty colourmap, a width that copy_spaced() cannot take. Both begin functions
    // therefore call can_be_drawn() first.
    return std::min(tovel_colourmap_get_length(colourmap), max_texture_size(params));
}

void tovel_colourmap_begin(TovelColourmap* colourmap, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap));
    TovelColourmap::Private& self = *colourmap->priv;
    if (!can_be_drawn(self)) return;

    // The params count only when the texture is made; later calls reuse it at the width it has.
    if (!self.texture.exists()) upload(self, tovel::drawn_length(colourmap, params));
    // Without this test, bind() would create an empty texture after a failed upload, and its name
    // would keep later calls from uploading.
    if (!self.texture.exists()) return;
    self.texture.bind(GL_TEXTURE_1D);
    enable(GL_TEXTURE_1D, self);
    tovel_gl_check_error("setting 1d texture");
}

void tovel_colourmap_begin_alt(TovelColourmap* colourmap, const TovelDrawParams* params,
                               TovelRgba alt_rgba) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap));
    if (!can_be_drawn(*colourmap->priv)) return;
    const Entries& entries = colourmap->priv->entries;
    const int width = tovel::drawn_length(colourmap, params);
    const Owned<guchar> rows = allocate(2 * entries.entry_size() * width);
    if (!rows) return;

    guchar alt[RGBA_SIZE];
    tovel_rgba_get_uchar(&alt_rgba, &alt[0], &alt[1], &alt[2], &alt[3]);
    guchar* out = copy_spaced(entries, width, rows.get());
    // Both rows share one format, so with RGB entries the alpha of `alt_rgba` is left out.
    for (int i = 0; i < width; ++i) out = std::copy_n(alt, entries.entry_size(), out);

    // The colour may differ with every call, so the rows are always uploaded. They need a name of
    // their own: Mesa crashes on replacing a default texture that a destroyed context has used.
    colourmap->priv->alt_texture.bind(GL_TEXTURE_2D);
    enable(GL_TEXTURE_2D, *colourmap->priv);
    // The rows are packed without padding. Two RGB texels take 6 bytes, but with GL's initial
    // alignment of 4 the second row would be read from byte 8.
    const tovel::UnpackScope unpack(1);
    // The centres of two rows lie at (0 + 0.5) / 2 = 0.25 and (1 + 0.5) / 2 = 0.75, where linear
    // filtering mixes in nothing of the other row.
    glTexImage2D(GL_TEXTURE_2D, 0, entries.gl_format(), width, 2, 0, entries.gl_format(),
                 GL_UNSIGNED_BYTE, rows.get());
}

void tovel_colourmap_end(TovelColourmap* colourmap) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_COLOURMAP(colourmap));
    glBindTexture(GL_TEXTURE_1D, 0);
}
