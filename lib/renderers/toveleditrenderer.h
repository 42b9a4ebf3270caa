/// TovelEditRenderer: draws the grips and stippled lines of an editing tool over the scene. They
/// are placed in whole pixels from the top left corner, with a depth from 0 to 1.
///
/// Properties: "grip-size", "grip-colour", "line-colour", "line-stipple", "line-has-background". A
/// setter notifies if the value differs; redrawing is up to the owner.
#pragma once

#include "lib/base/toveltypes.h"

struct TovelStyle;

TOVEL_DECLARE_TYPE(TovelEditRenderer, tovel_edit_renderer, EDIT_RENDERER)

struct TovelEditRenderer {
    GObject parent;

    int grip_size;
    TovelRgba grip_colour;
    TovelRgba line_colour;
    TovelLineStipple line_stipple;
    bool line_has_background;

    bool begun;  ///< between begin and end, which is when the fields below hold
    bool is_picking;
    TovelRgba background_colour;
};

struct TovelEditRendererClass {
    GObjectClass parent_class;
};

/// The side of a grip in pixels, above 0. An even size is drawn one pixel larger.
void tovel_edit_renderer_set_grip_size(TovelEditRenderer* edit_renderer, int grip_size);
int tovel_edit_renderer_get_grip_size(TovelEditRenderer* edit_renderer);

/// The colour of a grip's face; its bevel is a lighter and a darker shade of it.
void tovel_edit_renderer_set_grip_colour(TovelEditRenderer* edit_renderer, TovelRgba colour);
TovelRgba tovel_edit_renderer_get_grip_colour(TovelEditRenderer* edit_renderer);

void tovel_edit_renderer_set_line_colour(TovelEditRenderer* edit_renderer, TovelRgba colour);
TovelRgba tovel_edit_renderer_get_line_colour(TovelEditRenderer* edit_renderer);

void tovel_edit_renderer_set_line_stipple(TovelEditRenderer* edit_renderer,
                                          TovelLineStipple stipple);
TovelLineStipple tovel_edit_renderer_get_line_stipple(TovelEditRenderer* edit_renderer);

/// Whether the gaps of a stippled line are drawn in the background colour, or left as they are.
void tovel_edit_renderer_set_line_has_background(TovelEditRenderer* edit_renderer,
                                                 gboolean line_has_background);
gboolean tovel_edit_renderer_get_line_has_background(TovelEditRenderer* edit_renderer);

/// Switches to window coordinates until tovel_edit_renderer_end(); the two do not nest. Lighting,
/// culling and the depth test are turned off, and stay off. `style` gives the background colour.
void tovel_edit_renderer_begin(TovelEditRenderer* edit_renderer, TovelStyle* style,
                               const TovelDrawParams* params);

/// In a picking pass these draw a plain square and a solid line in the current colour.
void tovel_edit_renderer_grip(TovelEditRenderer* edit_renderer, int u, int v, double depth);
void tovel_edit_renderer_line(TovelEditRenderer* edit_renderer, int u0, int v0, int u1, int v1,
                              double depth);

void tovel_edit_renderer_end(TovelEditRenderer* edit_renderer);
