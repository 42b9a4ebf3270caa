/*
 * Keeps three corners of a parallelogram and a reference to a texture, and draws the texture over
 * it in scene coordinates. The fourth corner is worked out from the other three when needed, so
 * the figure stays a parallelogram whatever is set. A change to the corners, by property or by
 * tovel_image_set_corners, is stored first, then the bounding box is refreshed, then the change is
 * announced. A pixbuf is made into a texture and from there takes the same path as a texture set
 * directly.
 */
#include "lib/shapes/tovelimage.h"

#include <array>

#include "lib/base/tovelowners.h"
#include "lib/renderers/drawing.h"
#include "lib/scene/tovelstyletable.h"
#include "lib/shapes/shapeproperty.h"

struct TovelImage::Private {
    tovel::Ref<TovelTexture2d> texture;
    TovelVector top_left = {-1, 1, 0};
    TovelVector top_right = {1, 1, 0};
    TovelVector bottom_left = {-1, -1, 0};

    // Adds the left edge, from top_left to bottom_left, to top_right. The initial corners give (1,
    // 1, 0) + (-1, -1, 0) - (-1, 1, 0) = (1, -1, 0).
    TovelVector bottom_right() const { return top_right + bottom_left - top_left; }
};

G_DEFINE_TYPE(TovelImage, tovel_image, tovel_shape_get_type())

namespace {

using Corner = TovelVector TovelImage::Private::*;

// Starts from a box that holds just top_left and grows it by the other three corners. It has to
// run after a corner is stored, as the box is not worked out again when drawing.
void update_bbox(TovelImage* image) {
    const TovelImage::Private& self = *image->priv;
    TovelBoundingBox box = {self.top_left, self.top_left};
    for (const TovelVector& corner : {self.top_right, self.bottom_left, self.bottom_right()}) {
        box.include(corner);
    }
    tovel_shape_set_bbox(&image->parent, &box);
}

template <Corner CORNER>
const TovelVector* get_corner(TovelImage* image) {
    return &(image->priv->*CORNER);
}

// Stores without comparing, so an equal position still announces a change. The box comes first, so
// that whoever hears of the change finds it up to date.
template <Corner CORNER>
void set_corner(TovelImage* image, TovelVector position) {
    image->priv->*CORNER = position;
    update_bbox(image);
    tovel_shape_changed(&image->parent);
}

template <Corner CORNER>
tovel::Property corner_property(const char* name, const char* nick, const char* blurb) {
    return tovel::property<get_corner<CORNER>, set_corner<CORNER>>(name, nick, blurb);
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const TovelImage::Private& self = *TOVEL_IMAGE(shape)->priv;
    // The corners go round the edge, as GL_QUADS needs; with the last two swapped the quad would
    // cross itself.
    std::array corners = {self.top_left, self.top_right, self.bottom_right(), self.bottom_left};
    // The class turns push_transform off, so the shift to the drawing origin has to be made here.
    for (TovelVector& corner : corners) corner -= params->origin;

    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    // White leaves the texture's colours untinted, and is also the colour of the plain quad drawn
    // when there is no textured one.
    tovel::gl_colour(tovel::OPAQUE_WHITE);
    if (!tovel::draw_textured_quad(self.texture, corners, *params)) {
        tovel::draw_primitive(GL_QUADS, corners);
    }
}

}  // namespace

static void tovel_image_init(TovelImage* image) {
    image->priv = new TovelImage::Private;
    update_bbox(image);
}

static void tovel_image_class_init(TovelImageClass* klass) {
    klass->parent_class.draw = draw;
    klass->parent_class.push_transform = FALSE;

    using Private = TovelImage::Private;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelImage>;
    tovel::install_properties<TovelImage>(
        klass,
        {
            tovel::property<tovel_image_get_texture, tovel_image_set_texture>(
                "texture", "Texture", "TovelTexture2d object containing the image"),
            corner_property<&Private::top_left>("top_left", "Top left corner",
                                                "Location of the top-left corner of the image"),
            corner_property<&Private::top_right>("top_right", "Top right corner",
                                                 "Location of the top-right corner of the image"),
            corner_property<&Private::bottom_left>(
                "bottom_left", "Bottom left corner",
                "Location of the bottom-left corner of the image"),
        });
}

void tovel_image_set_texture(TovelImage* image, TovelTexture2d* texture) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_IMAGE(image));
    TOVEL_RETURN_IF_FAIL(texture == nullptr || TOVEL_IS_TEXTURE2D(texture));
    tovel::update_shape(image, "texture", image->priv->texture, tovel::Ref(texture));
}

TovelTexture2d* tovel_image_get_texture(TovelImage* image) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_IMAGE(image), nullptr);
    return image->priv->texture;
}

void tovel_image_set_pixbuf(TovelImage* image, GdkPixbuf* pixbuf) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_IMAGE(image));
    TOVEL_RETURN_IF_FAIL(pixbuf == nullptr || GDK_IS_PIXBUF(pixbuf));
    // The adopted reference is dropped at the end of this statement, by when the setter has taken
    // its own; without tovel::adopt the new texture would keep one reference too many.
    tovel_image_set_texture(
        image, tovel::adopt(pixbuf ? tovel_texture2d_new_from_pixbuf(pixbuf, FALSE) : nullptr));
}

void tovel_image_set_corners(TovelImage* image, const TovelVector* top_left,
                             const TovelVector* top_right, const TovelVector* bottom_left) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_IMAGE(image));
    if (top_left == nullptr && top_right == nullptr && bottom_left == nullptr) return;
    const auto store = [image](const char* name, TovelVector& corner, const TovelVector* position) {
        if (position == nullptr) return;
        corner = *position;
        g_object_notify(G_OBJECT(image), name);
    };
    {
        // Holds the notifications back until the block ends, so that a handler for one corner does
        // not see it beside old values of the others.
        const tovel::NotifyFreeze until_all_are_stored(image);
        store("top_left", image->priv->top_left, top_left);
        store("top_right", image->priv->top_right, top_right);
        store("bottom_left", image->priv->bottom_left, bottom_left);
    }
    update_bbox(image);
    tovel_shape_changed(&image->parent);
}

void tovel_image_get_corners(TovelImage* image, TovelVector* top_left, TovelVector* top_right,
                             TovelVector* bottom_left) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_IMAGE(image));
    tovel::set_optional(top_left, image->priv->top_left);
    tovel::set_optional(top_right, image->priv->top_right);
    tovel::set_optional(bottom_left, image->priv->bottom_left);
}
