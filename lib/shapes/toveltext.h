/// TovelText: a label in the style's font and text colour. The anchor plus the offsets lies
/// `xalign` of the text's width from its left edge and `yalign` of the way from its top to its
/// baseline. The offsets do not grow with the scale of a tiled rendering.
///
/// Property: "string", which reads the text or the markup, and writes plain text.
#pragma once

#include "lib/shapes/tovelpixels.h"

TOVEL_DECLARE_TYPE(TovelText, tovel_text, TEXT)

struct TovelText {
    TovelPixels parent;
    struct Private;
    Private* priv;
};

struct TovelTextClass {
    TovelPixelsClass parent_class;
};

/// A label without text, at the top left corner of the screen.
TovelText* tovel_text_new();

TovelText* tovel_text_new_with_object_position(const char* string, double xalign, double yalign,
                                               const TovelVector* point, int u_pixels,
                                               int v_pixels);
TovelText* tovel_text_new_with_screen_position(const char* string, double xalign, double yalign,
                                               double u_relative, double v_relative, int u_pixels,
                                               int v_pixels);

/// These copy UTF-8 text or Pango markup and emit "changed"; neither notifies "string".
void tovel_text_set_string(TovelText* text, const char* string);
void tovel_text_set_markup(TovelText* text, const char* markup);
