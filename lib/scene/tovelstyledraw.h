/// Turns a style into GL state. A shape calls tovel_style_draw_general() once, and then the
/// function for each kind of primitive before it sends that kind. The state is left changed, for
/// the shape's attribute bracket to restore. Settings are looked up with the params' context.
#pragma once

#include "lib/scene/tovelstyle.h"

/// The depth test, the slicer's clip planes, the alpha test, the light, the material and the
/// treatment of back faces.
void tovel_style_draw_general(TovelStyle* style, const TovelDrawParams* params);

/// Each sets its state and returns whether that kind of primitive is to be drawn: it is visible and
/// the slice mode is not TOVEL_SLICE_REMOVE_ALL. Edges and vertices are drawn by sending the
/// polygons again; over visible faces they are drawn slightly nearer and write no depth.
gboolean tovel_style_draw_face(TovelStyle* style, const TovelDrawParams* params);
gboolean tovel_style_draw_edge(TovelStyle* style, const TovelDrawParams* params);
gboolean tovel_style_draw_vertex(TovelStyle* style, const TovelDrawParams* params);
gboolean tovel_style_draw_line(TovelStyle* style, const TovelDrawParams* params);
gboolean tovel_style_draw_point(TovelStyle* style, const TovelDrawParams* params);

/// For the cap that closes a sliced solid.
void tovel_style_draw_slice_face(TovelStyle* style, const TovelDrawParams* params);

/// For the outline in the slicer's plane. With `has_texcoords`, the style may take its colour from
/// the colourmap that the caller has bound.
void tovel_style_draw_slice_line(TovelStyle* style, gboolean has_texcoords,
                                 const TovelDrawParams* params);

/// For text textures, whose transparent texels then leave the depth buffer alone.
void tovel_style_draw_text(TovelStyle* style, const TovelDrawParams* params);

/// The style's quality for the params' draw level.
TovelQuality tovel_style_get_current_quality(TovelStyle* style, const TovelDrawParams* params);
