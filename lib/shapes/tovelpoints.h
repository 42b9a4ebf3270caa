/// TovelPoints: the vertices of TovelVShape, drawn as points or as lit spheres. They are drawn even
/// if the style hides points, and are never blended.
///
/// Properties: "draw-as-spheres", "sphere-radius", "colour-mode", "mip".
#pragma once

#include "lib/shapes/tovelvshape.h"

TOVEL_DECLARE_TYPE(TovelPoints, tovel_points, POINTS)

struct TovelPoints {
    TovelVShape parent;
    struct Private;
    Private* priv;

    bool draw_as_spheres;
    double sphere_radius;
    TovelColourMode colour_mode;
    bool mip;
};

struct TovelPointsClass {
    TovelVShapeClass parent_class;
};

TovelPoints* tovel_points_new(guint n_vertices);

/// Spheres have 20 triangles at normal quality and 80 above it; below it, points are drawn.
void tovel_points_set_draw_as_spheres(TovelPoints* points, gboolean spheres);
gboolean tovel_points_get_draw_as_spheres(TovelPoints* points);

/// In object units, and above 0. Until one is set it is 0, and spheres are invisible.
void tovel_points_set_sphere_radius(TovelPoints* points, double radius);
double tovel_points_get_sphere_radius(TovelPoints* points);

/// A per-primitive mode becomes its per-vertex twin, with a warning. A mode whose array is missing
/// draws flat.
void tovel_points_set_colour_mode(TovelPoints* points, TovelColourMode colour_mode);
TovelColourMode tovel_points_get_colour_mode(TovelPoints* points);

/// Maximum intensity projection: if the points have texture coordinates, they are drawn in rising
/// order of them and write no depth, so that the largest shows.
void tovel_points_set_mip(TovelPoints* points, gboolean mip);
gboolean tovel_points_get_mip(TovelPoints* points);
