/// TovelPixels: the abstract base of shapes that are drawn in window pixels, anchored either to a
/// point of the scene or to a place on the screen. Each subclass adds the pixel offsets and applies
/// the alignment in its own way. The shape's origin and pose are not applied.
///
/// Properties: one for each field below.
#pragma once

#include <optional>

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelPixels, tovel_pixels, PIXELS)

/// Subclasses may read the fields. All start at zero: the top left corner of the screen.
struct TovelPixels {
    TovelShape parent;

    bool use_object_position;
    TovelVector object_position;
    double u_relative, v_relative;  ///< the screen position, as fractions of the picture's size
    double w;                       ///< its depth, from 0 to 1
    int u_pixels, v_pixels;         ///< the offsets from either anchor
    double xalign, yalign;
};

struct TovelPixelsClass {
    TovelShapeClass parent_class;
};

// Each setter emits "changed" even if nothing differs. Any output of a getter may be null.

/// Anchors the shape to a point of the scene.
void tovel_pixels_set_object_position(TovelPixels* pixels, const TovelVector* point, int u_pixels,
                                      int v_pixels);
void tovel_pixels_get_object_position(TovelPixels* pixels, TovelVector* point, int* u_pixels,
                                      int* v_pixels);

/// Anchors the shape to the screen. The values are not limited to the properties' ranges.
void tovel_pixels_set_screen_position(TovelPixels* pixels, double u_relative, double v_relative,
                                      int u_pixels, int v_pixels, double w);
void tovel_pixels_get_screen_position(TovelPixels* pixels, double* u_relative, double* v_relative,
                                      int* u_pixels, int* v_pixels, double* w);

gboolean tovel_pixels_get_use_object_position(TovelPixels* pixels);

/// Each from 0 to 1.
void tovel_pixels_set_alignment(TovelPixels* pixels, double xalign, double yalign);
void tovel_pixels_get_alignment(TovelPixels* pixels, double* xalign, double* yalign);

namespace tovel {

/// The anchor (u, v, w) in the coordinates of ScreenRelativeScope, without the offsets; none if it
/// has no place in this pass.
std::optional<TovelVector> pixels_anchor(const TovelPixels& pixels, const TovelDrawParams& params);

}  // namespace tovel
