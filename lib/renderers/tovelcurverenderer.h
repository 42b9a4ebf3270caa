/// TovelCurveRenderer: draws cubic Bezier segments, lines and points at once, under the current
/// matrices.
///
/// Each drawing call first sets the GL colour, unless its red is negative, and the line width or
/// point size, unless that is not positive. Both stay set afterwards.
///
/// Property: "tolerance".
#pragma once

#include <GL/glu.h>

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelCurveRenderer, tovel_curve_renderer, CURVE_RENDERER)

struct TovelCurveRenderer {
    GObject parent;
    GLUnurbs* glu_nurbs_object;  ///< null if GLU could not make one; curves are then not drawn
    double tolerance;
};

struct TovelCurveRendererClass {
    GObjectClass parent_class;
};

/// The colour argument that leaves the GL colour as it is.
inline constexpr TovelRgba TOVEL_CURRENT_COLOUR = {-1, -1, -1, -1};

/// How far, in pixels, the lines drawn may lie from the true curve; above 0.
void tovel_curve_renderer_set_tolerance(TovelCurveRenderer* curve_renderer, double tolerance);
double tovel_curve_renderer_get_tolerance(TovelCurveRenderer* curve_renderer);

/// Draws the curve from `point0` to `point3`. One of the first two points, and one of the last two,
/// may be null, and then coincides with the other.
void tovel_curve_renderer_draw_segment(TovelCurveRenderer* curve_renderer,
                                       const TovelVector* point0, const TovelVector* point1,
                                       const TovelVector* point2, const TovelVector* point3,
                                       TovelRgba colour, double width);

void tovel_curve_renderer_draw_line(TovelCurveRenderer* curve_renderer, const TovelVector* point0,
                                    const TovelVector* point1, TovelRgba colour, double width);

void tovel_curve_renderer_draw_point(TovelCurveRenderer* curve_renderer, const TovelVector* point,
                                     TovelRgba colour, double size);
