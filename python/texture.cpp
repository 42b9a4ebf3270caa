// The class Texture2d and the functions that make textures.
#include "python/binding.h"

#include <cstring>

#include "lib/gl/toveltexture2d.h"
#include "python/families.h"

namespace pytovel {
namespace {

using Texture = tovel::Ref<TovelTexture2d>;

/// Object data of a texture whose pixels belong to something immutable.
constexpr char READ_ONLY_KEY[] = "pytovel-read-only";

// The name goes into error messages. A channel takes one byte, so `channels` is also the number of
// bytes in a pixel.
struct Format {
    const char* name;
    int channels;
};

// Takes a plain int because that is what Python passes. Both makers of textures call this before
// texture_over() casts the number to the enum, so an unknown format raises ValueError first.
Format describe_format(int format) {
    switch (format) {
        case TOVEL_TEXTURE_RGB: return {"rgb", 3};
        case TOVEL_TEXTURE_RGBA: return {"rgba", 4};
        case TOVEL_TEXTURE_ALPHA: return {"alpha", 1};
        case TOVEL_TEXTURE_LUMINANCE: return {"luminance", 1};
        case TOVEL_TEXTURE_LUMINANCE_ALPHA: return {"luminance-alpha", 2};
        default: raise(PyExc_ValueError, "invalid texture format (%d)", format);
    }
}

/// Pixels that belong to a Python object.
struct Pixels {
    // Holds the reference that keeps `data` valid, since `data` points into this object's memory.
    Object owner;
    guchar* data;
    bool is_writable;
};

/// A texture that keeps the pixels' owner alive.
Texture texture_over(Pixels pixels, int format, gboolean is_smooth, int width, int height,
                     int alignment) {
    // Captures nothing, so that it converts to a C callback. The texture can outlive every Python
    // name for the pixels, and this gives back their owner when the texture is done with them.
    const auto release_owner = [](guchar*, gpointer owner) { release_reference(owner); };
    Texture texture = tovel::adopt(tovel_texture2d_new_from_data(
        pixels.data, static_cast<TovelTextureFormat>(format), is_smooth, width, height, alignment,
        release_owner, pixels.owner.get()));
    // On failure `pixels` still holds the reference and drops it on return.
    if (!texture) return texture;
    // From here on the texture's callback owns the reference. Releasing it earlier would leak it
    // on failure, and not releasing it would drop it twice.
    std::ignore = pixels.owner.release();
    // The flag is stored inverted, so a texture without this data counts as writable. That covers
    // textures made elsewhere, such as those from a pixbuf.
    g_object_set_data(G_OBJECT(texture.get()), READ_ONLY_KEY, GINT_TO_POINTER(!pixels.is_writable));
    return texture;
}

Texture new_from_array(PyObject* object, int format, gboolean is_smooth) {
    const Array<guchar> array = contiguous_array<guchar>(object, 2, 3);
    const auto [name, channels] = describe_format(format);
    // Formats with one channel need a 2-D array, so even shape (N, M, 1) is refused.
    if (channels == 1 && array.shape.size() != 2) {
        raise(PyExc_ValueError, "%s texture array must have shape (N, M)", name);
    }
    if (channels > 1 && (array.shape.size() != 3 || array.shape[2] != channels)) {
        raise(PyExc_ValueError, "%s texture array must have shape (N, M, %d)", name, channels);
    }
    // Arrays count rows first, so the width is the second dimension: shape (480, 640, 3) gives a
    // width of 640 and a height of 480. The rows are contiguous without padding, hence an
    // alignment of 1.
    return texture_over({array.object, array.data, array.is_writable}, format, is_smooth,
                        checked_count(array.shape[1]), checked_count(array.shape[0]), 1);
}

Texture new_from_data(PyObject* data, int format, gboolean is_smooth, int width, int height,
                      int alignment) {
    if (!PyBytes_Check(data)) raise(PyExc_TypeError, "data must be a string");
    // Must precede the arithmetic below. A positive width makes the row length at least 1, which
    // rules out a division by zero.
    if (width <= 0 || height <= 0) {
        raise(PyExc_ValueError, "invalid texture size (%d, %d)", width, height);
    }
    if (alignment != 1 && alignment != 2 && alignment != 4) {
        raise(PyExc_ValueError, "alignment must be 1, 2, or 4 (not %d)", alignment);
    }
    // Widened before the multiplication, so that a large width does not overflow an int.
    const Py_ssize_t row_bytes = Py_ssize_t{describe_format(format).channels} * width;
    // Rounds up to a multiple of the alignment. Five RGB pixels take 15 bytes, and with an
    // alignment of 4 that gives (15 + 3) / 4 * 4 = 16.
    const Py_ssize_t rowstride = (row_bytes + alignment - 1) / alignment * alignment;
    // Dividing avoids a product that could overflow. With rows of 16 bytes and a height of 3, 47
    // bytes give 2 and are refused, while 48 pass. The last row needs its padding too, and surplus
    // bytes are ignored.
    if (PyBytes_GET_SIZE(data) / rowstride < height) {
        raise(PyExc_ValueError,
              "data length (%zd) is less that implied by width, height and aligment",
              PyBytes_GET_SIZE(data));
    }
    // Python's bytes are immutable, so the pixels are marked as not writable, and
    // get_pixels_array() later gives a read-only view of them.
    return texture_over(
        {Object::borrow(data), reinterpret_cast<guchar*>(PyBytes_AS_STRING(data)), false}, format,
        is_smooth, width, height, alignment);
}

// The channels and the rowstride are Py_ssize_t so that products with the int sizes are computed
// in the wider type.
struct Layout {
    int width = 0, height = 0;
    Py_ssize_t channels, rowstride;

    explicit Layout(TovelTexture2d* texture)
        : channels(tovel_texture2d_get_nchannels(texture)),
          rowstride(tovel_texture2d_get_rowstride(texture)) {
        tovel_texture2d_get_size(texture, &width, &height);
    }
};

/// Copies row by row, because the last row of a pixbuf has no padding to read.
Object get_pixels(TovelTexture2d* texture) {
    const Layout layout(texture);
    // With a null source the new bytes are uninitialised, so the loop must write every one of
    // them.
    Object bytes =
        Object::take(PyBytes_FromStringAndSize(nullptr, layout.rowstride * layout.height));
    const Py_ssize_t row_bytes = layout.width * layout.channels;
    for (int row = 0; row < layout.height; ++row) {
        char* copy = PyBytes_AS_STRING(bytes.get()) + row * layout.rowstride;
        std::memcpy(copy, tovel_texture2d_get_pixels(texture) + row * layout.rowstride, row_bytes);
        // Clears the padding. With 15 bytes of pixels in a row of 16, one byte is set to zero.
        std::memset(copy + row_bytes, 0, layout.rowstride - row_bytes);
    }
    return bytes;
}

Object get_pixels_array(TovelTexture2d* texture) {
    const Layout layout(texture);
    // Rows come first, and a single channel gives a 2-D array, the same shapes that
    // new_from_array() accepts.
    std::vector<Py_ssize_t> shape{layout.height, layout.width};
    if (layout.channels != 1) shape.push_back(layout.channels);
    const bool is_writable = !g_object_get_data(G_OBJECT(texture), READ_ONLY_KEY);
    // The strides put element [y, x, c] at y * rowstride + x * channels + c. For RGB with rows of
    // 16 bytes, [2, 3, 1] is at 32 + 9 + 1 = 42. The texture is passed along as the owner of the
    // memory that the view shows.
    return byte_view(tovel_texture2d_get_pixels(texture), shape,
                     {layout.rowstride, layout.channels, 1}, is_writable, to_object(texture));
}

}  // namespace

// The class has no constructor() entry, so Python makes textures with the module's functions
// below.
void add_texture(PyObject* module) {
    add_class<TovelTexture2d>(module, "Texture2d",
                              {
                                  predicate("begin", tovel_texture2d_begin, "params"),
                                  method("end", tovel_texture2d_end),
                                  method("get_alignment", tovel_texture2d_get_alignment),
                                  method("get_format", tovel_texture2d_get_format),
                                  predicate("get_has_alpha", tovel_texture2d_get_has_alpha),
                                  predicate("get_is_smooth", tovel_texture2d_get_is_smooth),
                                  method("get_nchannels", tovel_texture2d_get_nchannels),
                                  method("get_pixels", get_pixels),
                                  method("get_pixels_array", get_pixels_array),
                                  method("get_rowstride", tovel_texture2d_get_rowstride),
                                  method("get_size", tovel_texture2d_get_size),
                                  method("refresh", tovel_texture2d_refresh),
                              });
    // The first two functions return a Texture, which manages its own reference. The pixbuf
    // function is the library's own and is marked with returns_new() because its result is a new
    // object.
    add_functions(
        module,
        {
            // These keywords are shifted by one against what they bind, and callers rely on it.
            function("texture2d_new_from_array", new_from_array, "format", "is_smooth", "array")
                .unnamed_in_errors(),
            function("texture2d_new_from_data", new_from_data, "data", "format", "is_smooth",
                     "width", "height", "alignment")
                .unnamed_in_errors(),
            function("texture2d_new_from_pixbuf", tovel_texture2d_new_from_pixbuf, "pixbuf",
                     "is_smooth")
                .returns_new(),
        });
}

}  // namespace pytovel
