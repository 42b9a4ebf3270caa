/// TovelTessellation: polygons with holes, cut into triangles that remember which of their edges
/// belong to the outline.
///
/// A run is begin, any number of polygons, end. A polygon is begin_polygon, its contours,
/// end_polygon; a contour is begin_contour, its vertices, end_contour. Every run adds to the
/// triangles. Errors are logged as criticals: a polygon whose contours cross yields no triangles.
/// Outside a run, or after "gluNewTess failed", the polygon calls do nothing.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelTessellation, tovel_tessellation, TESSELLATION)

struct TovelTessellation {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelTessellationClass {
    GObjectClass parent_class;
};

TovelTessellation* tovel_tessellation_new();

void tovel_tessellation_begin(TovelTessellation* tessellation);
void tovel_tessellation_begin_polygon(TovelTessellation* tessellation);
void tovel_tessellation_begin_contour(TovelTessellation* tessellation);
void tovel_tessellation_vertex(TovelTessellation* tessellation, double x, double y, double z);
void tovel_tessellation_vertexv(TovelTessellation* tessellation, const double vertex[3]);
void tovel_tessellation_end_contour(TovelTessellation* tessellation);
void tovel_tessellation_end_polygon(TovelTessellation* tessellation);
void tovel_tessellation_end(TovelTessellation* tessellation);

/// The box of the vertices of the latest run that had any; all zero before that.
void tovel_tessellation_get_bbox(TovelTessellation* tessellation, TovelBoundingBox* bbox);

/// Sends the triangles with their edge flags, so that line mode shows only the outline.
void tovel_tessellation_draw(TovelTessellation* tessellation);
