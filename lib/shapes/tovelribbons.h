/// TovelRibbons: flat bands along polylines, whose two sides have the colours of the style items
/// "Ribbons.front" (red) and "Ribbons.back" (blue).
///
/// A ribbon extends to both sides along one direction: the normal at its first vertex crossed with
/// its first edge. No other normals are used.
///
/// Property: "ribbon_width".
#pragma once

#include "lib/base/tovelnumpy.h"
#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelRibbons, tovel_ribbons, RIBBONS)

struct TovelRibbons {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelRibbonsClass {
    TovelShapeClass parent_class;
};

/// Without ribbons, and so without a box.
TovelRibbons* tovel_ribbons_new();

/// Filled by tovel_ribbons_set_arrays(); null if that fails.
TovelRibbons* tovel_ribbons_new_from_arrays(const TovelNumpyArray* vertices,
                                            const TovelNumpyArray* normals,
                                            const TovelNumpyArray* ribbon_lengths);

/// Replaces the data. `vertices` and `normals` are (N, 3), and `ribbon_lengths` (M,) cuts the
/// leading vertices into ribbons; one of fewer than 2 vertices logs a warning and is not seen.
/// Bad arrays and lack of memory log a critical, keep the old data and return FALSE.
gboolean tovel_ribbons_set_arrays(TovelRibbons* ribbons, const TovelNumpyArray* vertices,
                                  const TovelNumpyArray* normals,
                                  const TovelNumpyArray* ribbon_lengths);

guint tovel_ribbons_get_n_vertices(TovelRibbons* ribbons);
guint tovel_ribbons_get_n_ribbons(TovelRibbons* ribbons);

/// How far a ribbon extends to each side, in object units; at first 1. It also widens the box.
void tovel_ribbons_set_ribbon_width(TovelRibbons* ribbons, double ribbon_width);
double tovel_ribbons_get_ribbon_width(TovelRibbons* ribbons);
