/*
 * Draws a texture as a quad lined up with the pixels of the window. Drawing takes the anchor from
 * the placement kept by the parent, works out four corners from it, the texture's size and the
 * tile scale, and sends them with blending on and lighting off. The private part holds one
 * reference to the texture, which the setter swaps and drawing reads; without a texture or an
 * anchor nothing is sent.
 */
#include "lib/shapes/tovelscreenimage.h"

#include "lib/base/tovelowners.h"
#include "lib/renderers/drawing.h"
#include "lib/scene/tovelstyletable.h"
#include "lib/shapes/shapeproperty.h"

struct TovelScreenImage::Private {
    tovel::Ref<TovelTexture2d> texture;
};

G_DEFINE_TYPE(TovelScreenImage, tovel_screen_image, tovel_pixels_get_type())

namespace {

/// The image's corners, clockwise from the top left. They lie on whole pixels of the final picture,
/// so on multiples of the tile scale.
std::array<TovelVector, 4> corners_at(const TovelVector& anchor, const TovelPixels& pixels,
                                      TovelTexture2d* texture, double scale) {
    int width = 0;
    int height = 0;
    tovel_texture2d_get_size(texture, &width, &height);
    // Scales offset and size up, then rounds towards zero to a multiple of `scale`. Anchor 100.5,
    // offset 10, alignment 0.5, width 33 and scale 2 give 100.5 + 20 + 33 = 153.5, which is 76.75
    // pixels of the final picture, cut to 76 and returned as 152.
    const auto edge = [scale](double position, int offset, double alignment, int size) {
        return std::trunc((position + scale * offset + alignment * scale * size) / scale) * scale;
    };
    const double left = edge(anchor.x, pixels.u_pixels, pixels.xalign, width);
    const double top = edge(anchor.y, pixels.v_pixels, pixels.yalign, height);
    const double right = left + scale * width;
    const double bottom = top + scale * height;
    const double depth = anchor.z;
    return {
        {{left, top, depth}, {right, top, depth}, {right, bottom, depth}, {left, bottom, depth}}};
}

void set_gl_state(TovelDepth depth_writing, bool has_alpha) {
    tovel::gl_colour(tovel::OPAQUE_WHITE);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    tovel::enable_alpha_blending();
    glDepthMask(depth_writing == TOVEL_DEPTH_ALWAYS ||
                (depth_writing == TOVEL_DEPTH_IF_OPAQUE && has_alpha));
    if (has_alpha) {
        // Fully transparent texels fail this test and so leave the depth buffer alone too;
        // blending by itself would still let them write depth.
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
    }
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const TovelScreenImage& image = *TOVEL_SCREEN_IMAGE(shape);
    TovelTexture2d* texture = image.priv->texture;
    const auto anchor = tovel::pixels_anchor(image.parent, *params);
    if (texture == nullptr || !anchor) return;

    const tovel::ScreenRelativeScope pixels(params);
    set_gl_state(shape->depth_writing, tovel_texture2d_get_has_alpha(texture));
    tovel::draw_textured_quad(
        texture, corners_at(*anchor, image.parent, texture, params->tile_scale), *params);
}

}  // namespace

static void tovel_screen_image_init(TovelScreenImage* screen_image) {
    // GObject hands out zeroed memory without running C++ constructors, so the part with a smart
    // pointer is made by hand.
    screen_image->priv = new TovelScreenImage::Private;
    tovel_shape_set_depth_writing(TOVEL_SHAPE(screen_image), TOVEL_DEPTH_IF_OPAQUE);
}

static void tovel_screen_image_class_init(TovelScreenImageClass* klass) {
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelScreenImage>;
    tovel::install_properties<TovelScreenImage>(
        klass, {tovel::property<tovel_screen_image_get_texture, tovel_screen_image_set_texture>(
                   "texture", "Texture", "Texture to be displayed")});
}

void tovel_screen_image_set_texture(TovelScreenImage* screen_image, TovelTexture2d* texture) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SCREEN_IMAGE(screen_image));
    TOVEL_RETURN_IF_FAIL(texture == nullptr || TOVEL_IS_TEXTURE2D(texture));
    // The new reference is made before update_shape() runs, so dropping the old one cannot destroy
    // the texture when both are the same.
    tovel::update_shape(screen_image, "texture", screen_image->priv->texture, tovel::Ref(texture));
}

TovelTexture2d* tovel_screen_image_get_texture(TovelScreenImage* screen_image) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SCREEN_IMAGE(screen_image), nullptr);
    return screen_image->priv->texture;
}
