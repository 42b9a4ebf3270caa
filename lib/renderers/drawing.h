/// What the renderers and the annotation shapes share: measuring in pixels, and common GL steps.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "lib/gl/tovelopengl.h"
#include "lib/gl/toveltexture2d.h"

namespace tovel {

/// Conversions by the matrices of the context's latest pass. There is no result before the first
/// pass, or where it would not be finite.
std::optional<TovelVector> to_window(TovelContext* context, const TovelVector& point);
std::optional<TovelVector> to_object(TovelContext* context, const TovelVector& window_point);

/// Where `point` appears in the coordinates of ScreenRelativeScope, which span all the tiles.
std::optional<TovelVector> to_image(const TovelDrawParams& params, const TovelVector& point);

/// The point at the depth of `point` that appears `du` pixels right of it and `dv` below it.
std::optional<TovelVector> moved_by_pixels(TovelContext* context, const TovelVector& point,
                                           double du, double dv);

/// The object length that `pixels` pixels cover at the depth of `point`; 0 if that is unknown.
double pixels_to_length(TovelContext* context, const TovelVector& point, double pixels);

/// The same at the depth of the camera's centre.
double pixels_to_length(const TovelDrawParams& params, double pixels);

/// For flat, translucent figures over the finished scene: no lighting, culling or depth.
void set_overlay_state();

/// Sends `points` as one immediate-mode primitive.
void draw_primitive(GLenum primitive, std::span<const TovelVector> points);

void draw_line(const TovelVector& from, const TovelVector& to);

/// Draws `texture` on a quad whose corners run clockwise from its top left. Returns false, having
/// drawn nothing, if the texture is null or cannot be bound.
bool draw_textured_quad(TovelTexture2d* texture, const std::array<TovelVector, 4>& corners,
                        const TovelDrawParams& params);

/// Sends the corners of an upright rectangle to an open GL_QUADS batch.
void rectangle_vertices(double left, double top, double right, double bottom, double depth);

}  // namespace tovel
