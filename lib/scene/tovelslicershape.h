/// TovelSlicerShape: shows the polygon in which a slicer's plane meets the box of the context's
/// visible shapes. Its style's edge and face settings apply; it starts as a dashed yellow outline.
///
/// Property: "slicer".
#pragma once

#include "lib/scene/tovelshape.h"
#include "lib/scene/tovelslicer.h"

TOVEL_DECLARE_TYPE(TovelSlicerShape, tovel_slicer_shape, SLICER_SHAPE)

struct TovelSlicerShape {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelSlicerShapeClass {
    TovelShapeClass parent_class;
};

/// A shape that draws nothing until it is given a slicer.
TovelSlicerShape* tovel_slicer_shape_new();

/// The slicer shown, which is referenced, or null. Setting it emits nothing.
void tovel_slicer_shape_set_slicer(TovelSlicerShape* slicer_shape, TovelSlicer* slicer);
TovelSlicer* tovel_slicer_shape_get_slicer(TovelSlicerShape* slicer_shape);
