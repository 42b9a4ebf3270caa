/// TovelMapScale: a scale bar in the bottom right corner, true at the depth of the camera's centre.
/// It has three equal segments of a round length, chequered in the style's text and background
/// colours.
///
/// Properties: "pixel_width", "pixel_height", "relative_width", "relative_height".
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelMapScale, tovel_map_scale, MAP_SCALE)

struct TovelMapScale {
    TovelShape parent;
    int pixel_width, pixel_height;
    double relative_width, relative_height;
};

struct TovelMapScaleClass {
    TovelShapeClass parent_class;
};

/// The bar's greatest width and its height, each the larger of a number of pixels and a fraction,
/// from 0 to 1, of the picture. Emits "changed" and notifies no property.
void tovel_map_scale_set_size(TovelMapScale* map_scale, int pixel_width, int pixel_height,
                              double relative_width, double relative_height);

/// Any output may be null.
void tovel_map_scale_get_size(TovelMapScale* map_scale, int* pixel_width, int* pixel_height,
                              double* relative_width, double* relative_height);
