/*
 * Holds an image in client memory and draws it as a GL texture that is created late, on the first
 * begin that needs it. The constructors check and store the pixels without touching GL, so they
 * need no current context. tovel_texture2d_begin() uploads if there is no texture name, then binds
 * it and loads a texture matrix that lets callers use coordinates from 0 to 1 whatever the
 * texture's form. tovel_texture2d_end() undoes the binding and the matrix. After the pixels
 * change, a refresh drops the name so that the next begin uploads again.
 */
#include "lib/gl/toveltexture2d.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>

#include "lib/base/tovelowners.h"
#include "lib/gl/texturename.h"
#include "lib/gl/tovelglinfo.h"

namespace {

struct Format {
    GLenum gl_format;
    int nchannels;
    bool has_alpha;
};

/// Indexed by TovelTextureFormat.
constexpr Format FORMATS[] = {
    {GL_RGB, 3, false},
    {GL_RGBA, 4, true},
    {GL_ALPHA, 1, true},
    {GL_LUMINANCE, 1, false},
    {GL_LUMINANCE_ALPHA, 2, true},
};

// Smallest first, so a pixbuf gets the lowest alignment that matches its row stride.
constexpr int ALIGNMENTS[] = {1, 2, 4};
constexpr int DEFAULT_ALIGNMENT = 4;

// Rounds a row up to a multiple of the alignment: 5 RGB pixels take 15 bytes, and at alignment 4
// that is 18 / 4 = 4 units, or 16 bytes. The 64-bit width keeps the product from overflowing
// before callers check it.
gint64 row_stride(TovelTextureFormat format, gint64 width, int alignment) {
    return (width * FORMATS[format].nchannels + alignment - 1) / alignment * alignment;
}

}  // namespace

// The client-side image together with the GL state derived from it. The pixels are borrowed or
// owned depending on `destroy_notify`: without one, they stay the caller's to free.
struct TovelTexture2d::Private {
    guchar* pixels = nullptr;
    TovelTextureFormat format = TOVEL_TEXTURE_RGB;
    bool is_smooth = false;
    int width = 0;
    int height = 0;
    int alignment = DEFAULT_ALIGNMENT;
    TovelTexture2dDestroyNotify destroy_notify = nullptr;
    gpointer destroy_data = nullptr;

    // Chosen by the upload.
    tovel::TextureName texture;
    // Kept from the upload so that begin and end bind, enable and disable the same target.
    GLenum target = GL_TEXTURE_2D;
    TovelMatrix matrix = TovelMatrix::identity();
    // Set on the first failed begin; from then on can_be_drawn() refuses the image, so the error
    // is logged once rather than at every draw.
    bool is_too_large = false;

    // With null pixels the notify is not called, so a texture whose allocation failed has nothing
    // to free.
    ~Private() {
        if (pixels != nullptr && destroy_notify != nullptr) destroy_notify(pixels, destroy_data);
    }
};

G_DEFINE_TYPE(TovelTexture2d, tovel_texture2d, G_TYPE_OBJECT)

static void tovel_texture2d_init(TovelTexture2d* texture2d) {
    texture2d->priv = new TovelTexture2d::Private;
}

static void tovel_texture2d_class_init(TovelTexture2dClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelTexture2d>;
}

namespace {

using Image = TovelTexture2d::Private;

// Begin and end both ask this, so an image that begin turns down as empty or too large is also
// skipped by end, and no matrix is popped that was not pushed. A null texture is quietly refused,
// while an object of another type is reported.
bool can_be_drawn(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(texture2d == nullptr || TOVEL_IS_TEXTURE2D(texture2d), false);
    if (texture2d == nullptr) return false;
    const Image& image = *texture2d->priv;
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && !image.is_too_large;
}

bool has_rectangle_textures(TovelGlinfo* glinfo) {
    return tovel_glinfo_has_extension(glinfo, "GL_ARB_texture_rectangle") ||
           tovel_glinfo_has_extension(glinfo, "GL_EXT_texture_rectangle") ||
           tovel_glinfo_has_extension(glinfo, "GL_NV_texture_rectangle");
}

/// Maps the unit square onto the image, in a texture whose coordinates advance by 1 for every
/// `unit_width` and `unit_height` texels.
TovelMatrix texture_matrix(const Image& image, double unit_width, double unit_height) {
    // Linear filtering blends neighbouring texels, so a smooth image is sampled from the centre of
    // its first texel to the centre of its last. For a width of 4 in a texture 4 wide, 0 maps to
    // 0.5 / 4 = 0.125 and 1 to 3.5 / 4 = 0.875, which keeps the border or padding out.
    const double inset = image.is_smooth ? 0.5 : 0.0;
    return TovelMatrix::scaling({1 / unit_width, 1 / unit_height, 1}) *
           TovelMatrix::translation({inset, inset, 0}) *
           TovelMatrix::scaling({image.width - 2 * inset, image.height - 2 * inset, 1});
}

void upload_whole(const Image& image) {
    const GLenum format = FORMATS[image.format].gl_format;
    const tovel::UnpackScope unpack(image.alignment);
    glTexImage2D(image.target, 0, format, image.width, image.height, 0, format, GL_UNSIGNED_BYTE,
                 image.pixels);
}

/// Puts the image into the corner of a larger, blank texture.
void upload_padded(const Image& image, guint width, guint height) {
    const GLenum format = FORMATS[image.format].gl_format;
    // The stride is that of the padded width, because GL reads full rows of the larger texture
    // from the blank block.
    const gulong n_bytes =
        static_cast<gulong>(row_stride(image.format, width, image.alignment)) * height;
    const tovel::Owned<void> blank(g_try_malloc0(n_bytes));
    // Carrying on is possible: given null, glTexImage2D() still allocates the texture but leaves
    // its contents undefined, and the image is then copied into its corner.
    if (!blank) g_critical("failed to allocate %lu bytes for texture rendering", n_bytes);

    const tovel::UnpackScope unpack(image.alignment);
    glTexImage2D(image.target, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, blank.get());
    glTexSubImage2D(image.target, 0, 0, 0, image.width, image.height, format, GL_UNSIGNED_BYTE,
                    image.pixels);
}

/// Creates the texture in the best form that the GL offers.
void upload(Image& image, TovelGlinfo* glinfo) {
    // Textures of any size come first, then rectangle textures, and padding to powers of two is
    // the fallback that needs no extension.
    const bool any_size = tovel_glinfo_has_extension(glinfo, "GL_ARB_texture_non_power_of_two");
    const bool use_rectangle = !any_size && has_rectangle_textures(glinfo);
    image.target = use_rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
    // Binding comes before the priority is set, since GL ignores priorities for names that have
    // not yet become textures.
    image.texture.bind(image.target);

    // Images and text are the first to give way when texture memory runs short.
    const GLuint name = image.texture.get();
    const GLclampf lowest_priority = 0;
    glPrioritizeTextures(1, &name, &lowest_priority);

    if (any_size) {
        upload_whole(image);
        image.matrix = texture_matrix(image, image.width, image.height);
    } else if (use_rectangle) {
        upload_whole(image);
        // Rectangle textures are addressed in texels, not from 0 to 1, so one unit is one texel.
        image.matrix = texture_matrix(image, 1, 1);
    } else {
        // A size that is already a power of two stays as it is. An image of 100 by 60 goes into
        // 128 by 64, and without smoothing the matrix maps 1 to 100 / 128 = 0.78125 across.
        const guint width = std::bit_ceil(static_cast<guint>(image.width));
        const guint height = std::bit_ceil(static_cast<guint>(image.height));
        upload_padded(image, width, height);
        image.matrix = texture_matrix(image, width, height);
    }
}

}  // namespace

TovelTexture2d* tovel_texture2d_new(TovelTextureFormat format, gboolean is_smooth, int width,
                                    int height, int alignment) {
    const auto free_pixels = [](guchar* pixels, gpointer /*data*/) { g_free(pixels); };
    // The object is made without pixels first, so that the arguments are checked before a size is
    // computed from them.
    auto texture2d = tovel::adopt(tovel_texture2d_new_from_data(
        nullptr, format, is_smooth, width, height, alignment, free_pixels, nullptr));
    if (!texture2d) return nullptr;

    const size_t n_bytes = row_stride(format, width, alignment) * height;
    texture2d->priv->pixels = static_cast<guchar*>(g_try_malloc0(n_bytes));
    // g_try_malloc0() also returns null for 0 bytes. That is no failure: an empty image is
    // returned as a valid object that simply is not drawn. After a real failure the adopted object
    // is released on return.
    return texture2d->priv->pixels != nullptr || n_bytes == 0 ? texture2d.release() : nullptr;
}

// If a check fails, nothing has been taken over: `destroy_notify` is not called and the pixels
// remain the caller's.
TovelTexture2d* tovel_texture2d_new_from_data(guchar* pixels, TovelTextureFormat format,
                                              gboolean is_smooth, int width, int height,
                                              int alignment,
                                              TovelTexture2dDestroyNotify destroy_notify,
                                              gpointer destroy_data) {
    TOVEL_RETURN_VAL_IF_FAIL(alignment == 1 || alignment == 2 || alignment == 4, nullptr);
    // Must precede the stride check, which uses the format as an index into FORMATS.
    TOVEL_RETURN_VAL_IF_FAIL(format >= TOVEL_TEXTURE_RGB && format <= TOVEL_TEXTURE_LUMINANCE_ALPHA,
                             nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(width >= 0 && height >= 0, nullptr);
    // Lets tovel_texture2d_get_rowstride() narrow the stride to an int without loss.
    TOVEL_RETURN_VAL_IF_FAIL(row_stride(format, width, alignment) <= G_MAXINT, nullptr);

    auto* texture2d = tovel::new_object<TovelTexture2d>();
    Image& image = *texture2d->priv;
    image.pixels = pixels;
    image.format = format;
    image.is_smooth = is_smooth != FALSE;
    image.width = width;
    image.height = height;
    image.alignment = alignment;
    image.destroy_notify = destroy_notify;
    image.destroy_data = destroy_data;
    return texture2d;
}

TovelTexture2d* tovel_texture2d_new_from_pixbuf(GdkPixbuf* pixbuf, gboolean is_smooth) {
    TOVEL_RETURN_VAL_IF_FAIL(GDK_IS_PIXBUF(pixbuf), nullptr);
    const auto format = gdk_pixbuf_get_has_alpha(pixbuf) ? TOVEL_TEXTURE_RGBA : TOVEL_TEXTURE_RGB;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const auto release_pixbuf = [](guchar* /*pixels*/, gpointer owner) { g_object_unref(owner); };
    for (const int alignment : ALIGNMENTS) {
        // GL can describe row padding only through the alignment here, so the strides must match
        // exactly. For 5 RGB pixels and a row stride of 16, alignment 1 gives 15 and is passed
        // over, while 2 gives 16 and is used.
        if (row_stride(format, width, alignment) != gdk_pixbuf_get_rowstride(pixbuf)) continue;
        // The pixels are shared with the pixbuf, not copied, so the texture holds a reference that
        // release_pixbuf drops at the end.
        return tovel_texture2d_new_from_data(gdk_pixbuf_get_pixels(pixbuf), format, is_smooth,
                                             width, gdk_pixbuf_get_height(pixbuf), alignment,
                                             release_pixbuf, g_object_ref(pixbuf));
    }
    g_critical("alignment of pixbuf is not compatible with opengl");
    return nullptr;
}

// The pointer is to the live image, and writes through it reach the screen only after
// tovel_texture2d_refresh() if a texture already exists.
guchar* tovel_texture2d_get_pixels(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d), nullptr);
    return texture2d->priv->pixels;
}

int tovel_texture2d_get_alignment(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d), DEFAULT_ALIGNMENT);
    return texture2d->priv->alignment;
}

int tovel_texture2d_get_rowstride(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d), 0);
    const Image& image = *texture2d->priv;
    return static_cast<int>(row_stride(image.format, image.width, image.alignment));
}

void tovel_texture2d_get_size(TovelTexture2d* texture2d, int* width, int* height) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d));
    tovel::set_optional(width, texture2d->priv->width);
    tovel::set_optional(height, texture2d->priv->height);
}

gboolean tovel_texture2d_get_has_alpha(TovelTexture2d* texture2d) {
    // For an invalid object the getter falls back to RGB, so the index stays in range and the
    // answer is FALSE.
    return FORMATS[tovel_texture2d_get_format(texture2d)].has_alpha;
}

gboolean tovel_texture2d_get_is_smooth(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d), FALSE);
    return texture2d->priv->is_smooth;
}

TovelTextureFormat tovel_texture2d_get_format(TovelTexture2d* texture2d) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d), TOVEL_TEXTURE_RGB);
    return texture2d->priv->format;
}

int tovel_texture2d_get_nchannels(TovelTexture2d* texture2d) {
    return FORMATS[tovel_texture2d_get_format(texture2d)].nchannels;
}

void tovel_texture2d_refresh(TovelTexture2d* texture2d) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TEXTURE2D(texture2d));
    // Only the GL side is dropped; pixels, size and the too-large mark stay.
    texture2d->priv->texture.drop();
}

gboolean tovel_texture2d_begin(TovelTexture2d* texture2d, const TovelDrawParams* params) {
    if (!can_be_drawn(texture2d)) return FALSE;
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, FALSE);
    Image& image = *texture2d->priv;
    if (std::max(image.width, image.height) > tovel::max_texture_size(params)) {
        g_critical("texture size (%d by %d) is too large for opengl", image.width, image.height);
        image.is_too_large = true;
        return FALSE;
    }
    // Uploading waits until here because it needs a current context and the GL's extensions.
    if (!image.texture.exists()) upload(image, params->glinfo);

    image.texture.bind(image.target);
    // The caller's texture matrix is saved for tovel_texture2d_end() to restore. The texture stack
    // is selected here, so callers should choose their matrix mode again before changing another
    // matrix.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadMatrixd(image.matrix.m);
    const GLint filter = image.is_smooth ? GL_LINEAR : GL_NEAREST;
    tovel::enable_texture(image.target, GL_CLAMP, filter, filter);
    if (FORMATS[image.format].has_alpha) tovel::enable_alpha_blending();
    return TRUE;
}

// Call this only after a begin that returned TRUE, as it pops the matrix pushed there. It leaves
// the texture matrix stack selected.
void tovel_texture2d_end(TovelTexture2d* texture2d) {
    if (!can_be_drawn(texture2d)) return;
    glBindTexture(texture2d->priv->target, 0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glDisable(texture2d->priv->target);
}
