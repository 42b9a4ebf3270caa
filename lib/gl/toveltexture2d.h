/// TovelTexture2d: an image in client memory, uploaded when it is first drawn. While it is bound,
/// texture coordinates from 0 to 1 span exactly the image, with row 0 at t = 0, whatever target and
/// size the GL demands. The upload serves all drawables.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelTexture2d, tovel_texture2d, TEXTURE2D)

struct TovelTexture2d {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelTexture2dClass {
    GObjectClass parent_class;
};

using TovelTexture2dDestroyNotify = void (*)(guchar* pixels, gpointer data);

/// A texture with its own zero-filled pixels, or null if there is no memory for them. Each row is
/// padded to a multiple of `alignment` bytes: 1, 2 or 4.
TovelTexture2d* tovel_texture2d_new(TovelTextureFormat format, gboolean is_smooth, int width,
                                    int height, int alignment);

/// A texture over the caller's pixels, which are not copied. `destroy_notify`, if not null, is
/// called at finalization; it is not called when a check fails and the result is null.
TovelTexture2d* tovel_texture2d_new_from_data(guchar* pixels, TovelTextureFormat format,
                                              gboolean is_smooth, int width, int height,
                                              int alignment,
                                              TovelTexture2dDestroyNotify destroy_notify,
                                              gpointer destroy_data);

/// A texture over the pixels of `pixbuf`, which it references. Null, after a critical, if no
/// alignment gives the pixbuf's row stride.
TovelTexture2d* tovel_texture2d_new_from_pixbuf(GdkPixbuf* pixbuf, gboolean is_smooth);

/// The pixels themselves. Call tovel_texture2d_refresh() after writing to them.
guchar* tovel_texture2d_get_pixels(TovelTexture2d* texture2d);
int tovel_texture2d_get_alignment(TovelTexture2d* texture2d);

/// The bytes from one row to the next.
int tovel_texture2d_get_rowstride(TovelTexture2d* texture2d);

/// Either output may be null.
void tovel_texture2d_get_size(TovelTexture2d* texture2d, int* width, int* height);
gboolean tovel_texture2d_get_has_alpha(TovelTexture2d* texture2d);

/// A smooth texture is interpolated, and coordinates 0 and 1 are the centres of its outer texels.
gboolean tovel_texture2d_get_is_smooth(TovelTexture2d* texture2d);
TovelTextureFormat tovel_texture2d_get_format(TovelTexture2d* texture2d);

/// The bytes in a pixel.
int tovel_texture2d_get_nchannels(TovelTexture2d* texture2d);

/// Makes the next tovel_texture2d_begin() upload the pixels again.
void tovel_texture2d_refresh(TovelTexture2d* texture2d);

/// Binds and enables the texture, enables blending if it has alpha, and pushes its texture matrix.
/// Returns FALSE, having done nothing, for a null or empty texture, and for one that is too large
/// for the GL, which logs a critical the first time.
/// This and tovel_texture2d_end() both leave the texture matrix stack selected.
gboolean tovel_texture2d_begin(TovelTexture2d* texture2d, const TovelDrawParams* params);

/// Unbinds and disables the texture and pops its matrix. Does nothing after a begin that failed.
void tovel_texture2d_end(TovelTexture2d* texture2d);
