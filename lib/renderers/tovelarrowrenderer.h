/// TovelArrowRenderer: draws solid arrows, straight or curved, in the caller's colour, lighting and
/// matrices. See lib/geometry/arrow.h for their geometry. The mesh is built by the first draw after
/// a change, and then kept.
///
/// Properties: "tail_radius", "shaft_length", "shaft_radius", "head_length", "head_extra_radius",
/// "curvature", "show_tail_cap". A setter notifies if the value differs; redrawing is up to the
/// owner.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelArrowRenderer, tovel_arrow_renderer, ARROW_RENDERER)

struct TovelArrowRenderer {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelArrowRendererClass {
    GObjectClass parent_class;
};

/// A straight arrow of length 1.
TovelArrowRenderer* tovel_arrow_renderer_new();

/// Lengths and radii may not be negative.
void tovel_arrow_renderer_set_tail_radius(TovelArrowRenderer* arrow, double tail_radius);
double tovel_arrow_renderer_get_tail_radius(TovelArrowRenderer* arrow);
void tovel_arrow_renderer_set_shaft_length(TovelArrowRenderer* arrow, double shaft_length);
double tovel_arrow_renderer_get_shaft_length(TovelArrowRenderer* arrow);
void tovel_arrow_renderer_set_shaft_radius(TovelArrowRenderer* arrow, double shaft_radius);
double tovel_arrow_renderer_get_shaft_radius(TovelArrowRenderer* arrow);
void tovel_arrow_renderer_set_head_length(TovelArrowRenderer* arrow, double head_length);
double tovel_arrow_renderer_get_head_length(TovelArrowRenderer* arrow);
void tovel_arrow_renderer_set_head_extra_radius(TovelArrowRenderer* arrow,
                                                double head_extra_radius);
double tovel_arrow_renderer_get_head_extra_radius(TovelArrowRenderer* arrow);

/// From -360 to 360 degrees. Less than 0.01 either way is stored as 0.
void tovel_arrow_renderer_set_curvature(TovelArrowRenderer* arrow, double curvature);
double tovel_arrow_renderer_get_curvature(TovelArrowRenderer* arrow);

void tovel_arrow_renderer_set_show_tail_cap(TovelArrowRenderer* arrow, gboolean show_tail_cap);
gboolean tovel_arrow_renderer_get_show_tail_cap(TovelArrowRenderer* arrow);

/// Draws the arrow turned by `orientation` with its tail at `tail`; either may be null. `tail` is a
/// GL position: the params' origin is not subtracted from it.
void tovel_arrow_renderer_draw(TovelArrowRenderer* arrow, const TovelVector* tail,
                               const TovelMatrix* orientation, const TovelDrawParams* params);

/// The same, enlarged about the tail. `params` may be null only if `scale` is 1.
void tovel_arrow_renderer_draw_scale(TovelArrowRenderer* arrow, const TovelVector* tail,
                                     const TovelMatrix* orientation, double scale,
                                     const TovelDrawParams* params);
