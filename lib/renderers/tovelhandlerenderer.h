/// TovelHandleRenderer: draws markers of a fixed size in pixels at points of the caller's GL
/// coordinates. Call begin, a vertex function for each marker, and end.
///
/// Properties: "shape", "size", "colour". A setter notifies if the value differs; redrawing is up
/// to the owner. A new shape or size takes effect at the next begin.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelHandleRenderer, tovel_handle_renderer, HANDLE_RENDERER)

struct TovelHandleRenderer {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelHandleRendererClass {
    GObjectClass parent_class;
};

inline constexpr double TOVEL_HANDLE_MAX_SIZE = 20;

/// Draws white squares of 5 pixels.
TovelHandleRenderer* tovel_handle_renderer_new();

void tovel_handle_renderer_set_shape(TovelHandleRenderer* renderer, TovelHandleShape shape);
TovelHandleShape tovel_handle_renderer_get_shape(TovelHandleRenderer* renderer);

/// Above 0 and at most TOVEL_HANDLE_MAX_SIZE. The open shapes come in whole sizes from 3 to 15.
/// A sphere has this diameter at the depth of the camera's centre.
void tovel_handle_renderer_set_size(TovelHandleRenderer* renderer, double size);
double tovel_handle_renderer_get_size(TovelHandleRenderer* renderer);

/// The colour of markers that are given none.
void tovel_handle_renderer_set_colour(TovelHandleRenderer* renderer, TovelRgba colour);
TovelRgba tovel_handle_renderer_get_colour(TovelHandleRenderer* renderer);

/// Saves the GL state until tovel_handle_renderer_end(); the two do not nest. Squares and
/// circles are drawn by the end, as one batch of GL points, so change no GL state in between.
void tovel_handle_renderer_begin(TovelHandleRenderer* renderer, const TovelDrawParams* params);

/// Each draws one marker; outside begin and end it logs a critical instead.
void tovel_handle_renderer_vertex(TovelHandleRenderer* renderer, const TovelVector* point);
void tovel_handle_renderer_vertex_colour(TovelHandleRenderer* renderer, const TovelVector* point,
                                         TovelRgba colour);
void tovel_handle_renderer_vertexf(TovelHandleRenderer* renderer, const float point[3]);
void tovel_handle_renderer_vertexf_colour(TovelHandleRenderer* renderer, const float point[3],
                                          TovelRgba colour);

void tovel_handle_renderer_end(TovelHandleRenderer* renderer);
