/// TovelAxesSide: draws either the fore edges of a TovelAxes, late, or all its other edges, early.
/// Added to a context in place of the axes, the two sides show the scene inside the box. A side
/// keeps its axes alive, and takes over their visibility whenever they change.
///
/// Properties: "axes"; "front", which also sets the draw order to 500 or -500.
#pragma once

#include "lib/shapes/tovelaxes.h"

TOVEL_DECLARE_TYPE(TovelAxesSide, tovel_axes_side, AXES_SIDE)

struct TovelAxesSide {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelAxesSideClass {
    TovelShapeClass parent_class;
};

/// With null `axes` the side draws nothing.
TovelAxesSide* tovel_axes_side_new(TovelAxes* axes, gboolean front);

/// Makes a new side, which the caller owns, for each output that is not null.
void tovel_axes_create_sides(TovelAxes* axes, TovelAxesSide** front, TovelAxesSide** back);
