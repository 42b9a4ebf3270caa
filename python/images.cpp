// The classes Image, Pixels, ScreenImage, Text and MapScale, and the functions that make texts.
#include "python/binding.h"

#include "lib/shapes/tovelimage.h"
#include "lib/shapes/tovelmapscale.h"
#include "lib/shapes/tovelscreenimage.h"
#include "lib/shapes/toveltext.h"
#include "python/families.h"

namespace pytovel {
namespace {

// Binds the image and text shapes to Python, mostly by naming library functions and their keywords
// directly, with no wrapper code in between. Control enters at add_images, which adds Image, calls
// add_pixel_shapes for the shapes placed by pixel offsets and for the text functions, and ends
// with MapScale. The two pixel offsets are described once and shared, so the methods and the
// functions that take them agree on names and defaults.
void add_pixel_shapes(PyObject* module) {
    // Four signatures below use these two, so a new name or default here changes them together.
    // Because they can be left out, the required arguments come before them.
    const auto u_pixels = optional("u_pixels", 0);
    const auto v_pixels = optional("v_pixels", 0);
    // With no arguments at all, set_screen_position passes 0.0, 0.0, 0, 0, 0.0, whereas
    // set_object_position still needs its position.
    add_class<TovelPixels>(
        module, "Pixels",
        {
            method("get_alignment", tovel_pixels_get_alignment),
            method("get_object_position", tovel_pixels_get_object_position),
            method("get_screen_position", tovel_pixels_get_screen_position),
            predicate("get_use_object_position", tovel_pixels_get_use_object_position),
            method("set_alignment", tovel_pixels_set_alignment, "xalign", "yalign"),
            method("set_object_position", tovel_pixels_set_object_position, "object_position",
                   u_pixels, v_pixels),
            method("set_screen_position", tovel_pixels_set_screen_position,
                   optional("u_relative", 0.0), optional("v_relative", 0.0), u_pixels, v_pixels,
                   optional("w", 0.0)),
        });
    // The texture may be left out, so a ScreenImage can start with none and get one later through
    // set_texture.
    add_class<TovelScreenImage>(
        module, "ScreenImage",
        {
            property_constructor(optional("texture", nullptr)),
            method("get_texture", tovel_screen_image_get_texture),
            method("set_texture", tovel_screen_image_set_texture, "texture"),
        });
    // The constructor takes no arguments, so the content has to follow through set_markup or
    // set_string. The functions below take the string and the position in a single call.
    add_class<TovelText>(module, "Text",
                         {
                             constructor(),
                             method("set_markup", tovel_text_set_markup, "markup"),
                             method("set_string", tovel_text_set_string, "string"),
                         });
    // Both make a new object and pass its reference to Python. Alignment and position are required
    // here, even the relative pair that defaults to 0.0 in set_screen_position; only the pixel
    // offsets fall back to 0.
    add_functions(
        module,
        {
            function("text_new_with_object_position", tovel_text_new_with_object_position, "string",
                     "xalign", "yalign", "object_position", u_pixels, v_pixels)
                .returns_new(),
            function("text_new_with_screen_position", tovel_text_new_with_screen_position, "string",
                     "xalign", "yalign", "u_relative", "v_relative", u_pixels, v_pixels)
                .returns_new(),
        });
}

}  // namespace

void add_images(PyObject* module) {
    // set_pixbuf still works and accepts None, but its use is reported as deprecated, with the
    // replacement named in the message. A change to that text should keep it a line that callers
    // can apply to their own code.
    add_class<TovelImage>(
        module, "Image",
        {
            constructor(),
            method("get_corners", tovel_image_get_corners),
            method("get_texture", tovel_image_get_texture),
            method("set_corners", tovel_image_set_corners, "top_left", "top_right", "bottom_left"),
            method("set_pixbuf", tovel_image_set_pixbuf, or_none("pixbuf"))
                .deprecated("use image.set_texture(tovel2.Texture2d(pixbuf))"),
            method("set_texture", tovel_image_set_texture, "texture"),
        });
    add_pixel_shapes(module);
    add_class<TovelMapScale>(module, "MapScale",
                             {
                                 constructor(),
                                 method("get_size", tovel_map_scale_get_size),
                                 method("set_size", tovel_map_scale_set_size, "pixel_width",
                                        "pixel_height", "relative_width", "relative_height"),
                             });
}

}  // namespace pytovel
