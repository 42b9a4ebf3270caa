/// TovelWatermark: a translucent outline figure over the whole scene, filled in the style's face
/// colour and outlined in its edge colour. The figure is centred, scaled so that its width is the
/// shorter side of the picture, and turned by 45 degrees.
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelWatermark, tovel_watermark, WATERMARK)

struct TovelWatermark {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelWatermarkClass {
    TovelShapeClass parent_class;
};

/// A watermark that draws nothing.
TovelWatermark* tovel_watermark_new();

/// Null if tovel_watermark_set_from_data() would refuse the arguments.
TovelWatermark* tovel_watermark_new_from_data(const double* data, double end_marker,
                                              double end_polygon_marker, double end_contour_marker);

/// Replaces the figure, without emitting "changed". `data` is pairs (x, y), y running downwards. A
/// pair whose x is one of the three markers, which must differ, ends a contour, a polygon or the
/// data; the last of these must be present. A contour within another of its polygon is a hole.
/// Returns FALSE, keeping the old figure, if a check fails.
gboolean tovel_watermark_set_from_data(TovelWatermark* watermark, const double* data,
                                       double end_marker, double end_polygon_marker,
                                       double end_contour_marker);
