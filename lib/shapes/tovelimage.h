/// TovelImage: a texture on a parallelogram in the scene, unlit and visible from both sides.
/// Without a texture it is plain white. The shape's origin and pose are not applied.
///
/// Properties: "texture", "top_left", "top_right", "bottom_left".
#pragma once

#include "lib/gl/toveltexture2d.h"
#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelImage, tovel_image, IMAGE)

struct TovelImage {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelImageClass {
    TovelShapeClass parent_class;
};

/// References `texture`, which may be null. Its row 0 lies along the top edge.
void tovel_image_set_texture(TovelImage* image, TovelTexture2d* texture);
/// No reference is added.
TovelTexture2d* tovel_image_get_texture(TovelImage* image);

/// Sets a new, unsmoothed texture over `pixbuf`; none if that is null or cannot be a texture.
void tovel_image_set_pixbuf(TovelImage* image, GdkPixbuf* pixbuf);

/// The fourth corner and the bounding box follow. A null argument is skipped. A new image is the
/// square from -1 to 1 in the x-y plane, upright when seen from +z.
void tovel_image_set_corners(TovelImage* image, const TovelVector* top_left,
                             const TovelVector* top_right, const TovelVector* bottom_left);
void tovel_image_get_corners(TovelImage* image, TovelVector* top_left, TovelVector* top_right,
                             TovelVector* bottom_left);
