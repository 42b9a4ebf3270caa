/// Text, drawn as textured rectangles through the default font cache.
#pragma once

#include "lib/gl/toveltexture2d.h"
#include "lib/scene/tovelstyle.h"

/// A new reference to the alpha texture of plain text or of Pango markup; null if none can be made.
TovelTexture2d* tovel_font_texture_from_string(const char* text, const PangoFontDescription* font);
TovelTexture2d* tovel_font_texture_from_markup(const char* markup,
                                               const PangoFontDescription* font);

/// Draws text in the style's font and the current colour. Call it in window coordinates (see
/// tovel_draw_screen_relative_begin()), usually after tovel_style_draw_text().
///
/// The text is turned anticlockwise by `rotation`, a multiple of 90 degrees. Its box, without the
/// font's descent, is then placed on whole pixels at depth `w`, so that (u, v) lies `xalign` of its
/// width from the left and `yalign` of its height from the top: yalign 1 puts upright text's
/// baseline at v. Leaves the texture matrix stack selected.
void tovel_font_draw_string(const char* text, double u, double v, double w, double xalign,
                            double yalign, int rotation, TovelStyle* style,
                            const TovelDrawParams* params);
void tovel_font_draw_markup(const char* markup, double u, double v, double w, double xalign,
                            double yalign, int rotation, TovelStyle* style,
                            const TovelDrawParams* params);

/// Brings `*rotation` into 0..360 degrees. Logs a critical and returns FALSE if it is not a
/// multiple of 90.
gboolean tovel_rotation_normalise(int* rotation);
