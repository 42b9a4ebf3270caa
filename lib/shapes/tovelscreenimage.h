/// TovelScreenImage: a texture drawn one texel to a pixel, such as a logo or a legend. Its top left
/// corner lies at the anchor plus the offsets; the alignment moves it further right and down, by
/// that fraction of its size.
///
/// With TOVEL_DEPTH_IF_OPAQUE, the default, it is a texture with alpha that writes depth (wherever
/// it is not fully transparent), and one without that does not.
///
/// Property: "texture".
#pragma once

#include "lib/gl/toveltexture2d.h"
#include "lib/shapes/tovelpixels.h"

TOVEL_DECLARE_TYPE(TovelScreenImage, tovel_screen_image, SCREEN_IMAGE)

struct TovelScreenImage {
    TovelPixels parent;
    struct Private;
    Private* priv;
};

struct TovelScreenImageClass {
    TovelPixelsClass parent_class;
};

/// References `texture`; with null nothing is drawn.
void tovel_screen_image_set_texture(TovelScreenImage* screen_image, TovelTexture2d* texture);
/// No reference is added.
TovelTexture2d* tovel_screen_image_get_texture(TovelScreenImage* screen_image);
