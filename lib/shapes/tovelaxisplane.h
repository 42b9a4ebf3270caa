/// TovelAxisPlane: a plane like TovelPlane, and with its style items, whose attitude is given as
/// geologists give it. The rectangle starts in the x-y plane, is tilted by -dip about x, and is
/// then turned by -dip_azimuth about the up axis of the camera that shows it. Its local x axis is
/// the strike line.
///
/// While selected it has these handles: 1 moves it; 2 resizes it; 3 changes the dip, 4 the azimuth
/// and 5 the pitch. Handles 3 and 4 measure their angles as if z were up, whatever the camera says.
///
/// Properties: "width", "height", "dip", "dip_azimuth", "centre", "arrow_size", "pitch". A setter
/// notifies and emits "changed" if the value differs; that of the centre always does. Angles are in
/// degrees, and must be finite.
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelAxisPlane, tovel_axis_plane, AXIS_PLANE)

struct TovelAxisPlane {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelAxisPlaneClass {
    TovelShapeClass parent_class;
};

/// The size along the strike and down the dip; not negative.
void tovel_axis_plane_set_width(TovelAxisPlane* axis_plane, double width);
double tovel_axis_plane_get_width(TovelAxisPlane* axis_plane);
void tovel_axis_plane_set_height(TovelAxisPlane* axis_plane, double height);
double tovel_axis_plane_get_height(TovelAxisPlane* axis_plane);

/// Stored as the dip from 0 to 90 of the same plane, which may turn the azimuth by 180.
void tovel_axis_plane_set_dip(TovelAxisPlane* axis_plane, double dip);
double tovel_axis_plane_get_dip(TovelAxisPlane* axis_plane);

/// Stored from 0 to below 360.
void tovel_axis_plane_set_dip_azimuth(TovelAxisPlane* axis_plane, double dip_azimuth);
double tovel_axis_plane_get_dip_azimuth(TovelAxisPlane* axis_plane);

void tovel_axis_plane_set_centre(TovelAxisPlane* axis_plane, const TovelVector* centre);
void tovel_axis_plane_get_centre(TovelAxisPlane* axis_plane, TovelVector* centre);

/// The span of a pair of handle arrows in pixels; at least 1.
void tovel_axis_plane_set_arrow_size(TovelAxisPlane* axis_plane, double arrow_size);
double tovel_axis_plane_get_arrow_size(TovelAxisPlane* axis_plane);

/// The direction of the pitch line: 0 is local -x, 90 down the dip and 180 local +x. An angle in
/// the other half of the circle is stored as the nearer of 0 and 180.
void tovel_axis_plane_set_pitch(TovelAxisPlane* axis_plane, double pitch);
double tovel_axis_plane_get_pitch(TovelAxisPlane* axis_plane);
