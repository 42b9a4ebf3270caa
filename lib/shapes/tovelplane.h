/// TovelPlane: a translucent rectangle that the user can move, resize and turn. It shows a black
/// strike line where it meets the horizontal (z is up), a green pitch line from its centre, and the
/// cut of the slicer if the style shows slice lines. It has no bounding box, and the shape's origin
/// and pose are not applied.
///
/// While selected it has these handles: 1 moves it; 2 resizes it; 3 to 6, on the edges at +x, +y,
/// -x and -y, tilt it; 7 spins it about its normal; 8 turns the pitch line.
///
/// Properties: "width", "height", "orient", "centre", "arrow_size", "pitch". A setter notifies and
/// emits "changed" if the value differs; those of the orientation and the centre always do.
///
/// Style items: "Plane.colour", "Plane.edge_colour", "Plane.edge_width", "Plane.hidden_alpha".
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelPlane, tovel_plane, PLANE)

struct TovelPlane {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelPlaneClass {
    TovelShapeClass parent_class;
};

/// The size along the local x and y axes; not negative.
void tovel_plane_set_width(TovelPlane* plane, double width);
double tovel_plane_get_width(TovelPlane* plane);
void tovel_plane_set_height(TovelPlane* plane, double height);
double tovel_plane_get_height(TovelPlane* plane);

/// A local point p lies at centre + orient p.
void tovel_plane_set_orient(TovelPlane* plane, const TovelMatrix* orient);
void tovel_plane_get_orient(TovelPlane* plane, TovelMatrix* orient);
void tovel_plane_set_centre(TovelPlane* plane, const TovelVector* centre);
void tovel_plane_get_centre(TovelPlane* plane, TovelVector* centre);

/// The span of a pair of handle arrows in pixels; at least 1.
void tovel_plane_set_arrow_size(TovelPlane* plane, double arrow_size);
double tovel_plane_get_arrow_size(TovelPlane* plane);

/// The direction of the pitch line, from 0 to 360 degrees: 0 is local +y and 90 local +x.
void tovel_plane_set_pitch(TovelPlane* plane, double pitch);
double tovel_plane_get_pitch(TovelPlane* plane);
