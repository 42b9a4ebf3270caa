/// TovelTeapot: a test shape that uses most of the shape machinery. It follows the style's face,
/// edge and vertex settings, turns yellow while selected, and is as a whole handle 0, whose clicks
/// and drags are only reported on standard output.
///
/// Properties: "size", "centre".
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelTeapot, tovel_teapot, TEAPOT)

struct TovelTeapot {
    TovelShape parent;
    double size;
};

struct TovelTeapotClass {
    TovelShapeClass parent_class;
};

/// The radius of the pot, and half the side of the bounding box, which the spout and the handle
/// reach beyond. The lid is towards +y.
void tovel_teapot_set_size(TovelTeapot* teapot, double size);
double tovel_teapot_get_size(TovelTeapot* teapot);

/// The centre is the shape's origin.
void tovel_teapot_set_centre(TovelTeapot* teapot, const TovelVector* centre);
void tovel_teapot_get_centre(TovelTeapot* teapot, TovelVector* centre);
