/*
 * Draws bevelled square grips and stippled lines in window pixels, in batches that run from a
 * begin call to an end call. Begin notes whether the pass is for picking and which background
 * colour the style gives, then sets up the GL; grip and line read those notes and refuse to draw
 * outside a batch. The look comes from properties, which the drawing functions read afresh on each
 * call, so a setter used in mid-batch affects what is drawn next. The later of two overlapping
 * shapes covers the earlier, because begin turns the depth test off.
 */
#include "lib/renderers/toveleditrenderer.h"

#include "lib/base/tovelproperty.h"
#include "lib/renderers/drawing.h"
#include "lib/scene/tovelstyle.h"

using tovel::update_property;

G_DEFINE_TYPE(TovelEditRenderer, tovel_edit_renderer, G_TYPE_OBJECT)

namespace {

constexpr int DEFAULT_GRIP_SIZE = 8;
constexpr TovelRgba DEFAULT_GRIP_COLOUR = {0.5, 0.75, 1, 1};
// Factor 1 with the bits of 0x5555, which alternate, draws one pixel and skips the next.
constexpr TovelLineStipple DEFAULT_STIPPLE = {1, 0x5555};
constexpr double LIGHT_SHADE = 1.3;
constexpr double DARK_SHADE = 0.7;

/// One of the squares that, painted over one another, make a grip.
struct GripLayer {
    TovelRgba colour;
    // Pixels by which the square is drawn in from the grip's top and left sides, and from its
    // bottom and right sides.
    int top_left_inset, bottom_right_inset;
};

}  // namespace

// The batch fields are not set here: GObject hands over zeroed memory, so `begun` starts false and
// the first begin is accepted.
static void tovel_edit_renderer_init(TovelEditRenderer* renderer) {
    renderer->grip_size = DEFAULT_GRIP_SIZE;
    renderer->grip_colour = DEFAULT_GRIP_COLOUR;
    renderer->line_colour = tovel::OPAQUE_WHITE;
    renderer->line_stipple = DEFAULT_STIPPLE;
    renderer->line_has_background = true;
}

// Each name here must match the one that the setter passes to update_property().
static void tovel_edit_renderer_class_init(TovelEditRendererClass* klass) {
    using tovel::property;
    tovel::install_properties<TovelEditRenderer>(
        klass,
        {
            property<tovel_edit_renderer_get_grip_size, tovel_edit_renderer_set_grip_size>(
                "grip-size", "Handle size", "Size of grips", 0, G_MAXINT, DEFAULT_GRIP_SIZE),
            property<tovel_edit_renderer_get_grip_colour, tovel_edit_renderer_set_grip_colour>(
                "grip-colour", "Handle colour",
                "Base colour of grips (lighter and darker versions are generated)"),
            property<tovel_edit_renderer_get_line_colour, tovel_edit_renderer_set_line_colour>(
                "line-colour", "Line colour", "Colour of lines"),
            property<tovel_edit_renderer_get_line_stipple, tovel_edit_renderer_set_line_stipple>(
                "line-stipple", "Line stipple", "glStipple parameters of lines"),
            property<tovel_edit_renderer_get_line_has_background,
                     tovel_edit_renderer_set_line_has_background>(
                "line-has-background", "Line has background",
                "Whether parts of the line stippled off and drawn in the background colour", true),
        });
}

// A size of 0 or less is refused and the old one stays.
void tovel_edit_renderer_set_grip_size(TovelEditRenderer* edit_renderer, int grip_size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    TOVEL_RETURN_IF_FAIL(grip_size > 0);
    update_property(edit_renderer, "grip-size", edit_renderer->grip_size, grip_size);
}

int tovel_edit_renderer_get_grip_size(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer), 0);
    return edit_renderer->grip_size;
}

void tovel_edit_renderer_set_grip_colour(TovelEditRenderer* edit_renderer, TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    update_property(edit_renderer, "grip-colour", edit_renderer->grip_colour, colour);
}

TovelRgba tovel_edit_renderer_get_grip_colour(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer), DEFAULT_GRIP_COLOUR);
    return edit_renderer->grip_colour;
}

void tovel_edit_renderer_set_line_colour(TovelEditRenderer* edit_renderer, TovelRgba colour) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    update_property(edit_renderer, "line-colour", edit_renderer->line_colour, colour);
}

TovelRgba tovel_edit_renderer_get_line_colour(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer), tovel::OPAQUE_WHITE);
    return edit_renderer->line_colour;
}

void tovel_edit_renderer_set_line_stipple(TovelEditRenderer* edit_renderer,
                                          TovelLineStipple stipple) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    update_property(edit_renderer, "line-stipple", edit_renderer->line_stipple, stipple);
}

TovelLineStipple tovel_edit_renderer_get_line_stipple(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer), DEFAULT_STIPPLE);
    return edit_renderer->line_stipple;
}

void tovel_edit_renderer_set_line_has_background(TovelEditRenderer* edit_renderer,
                                                 gboolean line_has_background) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    // A gboolean is an int, so it is reduced to true or false before the comparison with the
    // stored bool; 2 and TRUE count as the same setting.
    update_property(edit_renderer, "line-has-background", edit_renderer->line_has_background,
                    line_has_background != FALSE);
}

gboolean tovel_edit_renderer_get_line_has_background(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer), TRUE);
    return edit_renderer->line_has_background;
}

void tovel_edit_renderer_begin(TovelEditRenderer* edit_renderer, TovelStyle* style,
                               const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    // The checks come before any change, so a refused begin leaves both the batch and the GL as
    // they were.
    TOVEL_RETURN_IF_FAIL(!edit_renderer->begun);
    edit_renderer->begun = true;
    edit_renderer->is_picking =
        params->draw_mode == TOVEL_DRAW_HANDLES || params->draw_mode == TOVEL_DRAW_SELECT;
    // Read once for the batch: a style that changes before the end does not alter the colour of
    // later grips and lines.
    edit_renderer->background_colour = tovel_style_get_background_colour(style, params->context);

    // Paired with the call in tovel_edit_renderer_end(), so each begin that gets this far needs
    // its end.
    tovel_draw_screen_relative_begin(params);
    glDisable(GL_LIGHTING);
    // Without culling, a rectangle shows whichever way its corners wind.
    glDisable(GL_CULL_FACE);
    // The layers of a grip share one depth. Under the GL's usual less-than test, the first would
    // hide those painted after it.
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
}

// The square is centred on the pixel (u, v), which the extra 1 in `after` takes in. Size 7 gives
// half 3 and spans u - 3 to u + 4, 7 pixels; size 8 gives half 4 and spans u - 4 to u + 5, 9
// pixels.
void tovel_edit_renderer_grip(TovelEditRenderer* edit_renderer, int u, int v, double depth) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    TOVEL_RETURN_IF_FAIL(edit_renderer->begun);
    const double half = std::floor(edit_renderer->grip_size / 2.0);
    const auto square = [&](int top_left_inset, int bottom_right_inset) {
        const double before = half - top_left_inset;
        const double after = half + 1 - bottom_right_inset;
        tovel::rectangle_vertices(u - before, v - before, u + after, v + after, depth);
    };

    const tovel::PrimitiveScope quads(GL_QUADS);
    // No colour is set, so the picking colour of the caller stays. The square has the extent of
    // the outermost layer, so the area that can be picked is the area that is seen.
    if (edit_renderer->is_picking) return square(0, 0);
    const TovelRgba face = edit_renderer->grip_colour;
    // Painted from the back to the front. At size 8 the background fills 9 by 9 pixels, the light
    // shade 7 by 7, the dark one 6 by 6 and the face 5 by 5. What stays visible is a one-pixel
    // outline, a light edge at the top and left, and a dark edge at the bottom and right.
    for (const GripLayer& layer :
         {GripLayer{edit_renderer->background_colour, 0, 0},
          GripLayer{tovel_rgba_shade(face, LIGHT_SHADE), 1, 1},
          GripLayer{tovel_rgba_shade(face, DARK_SHADE), 2, 1}, GripLayer{face, 2, 2}}) {
        // The three-component call sets alpha to 1, so the alpha of the grip colour has no effect.
        glColor3f(layer.colour.red, layer.colour.green, layer.colour.blue);
        square(layer.top_left_inset, layer.bottom_right_inset);
    }
}

void tovel_edit_renderer_line(TovelEditRenderer* edit_renderer, int u0, int v0, int u1, int v1,
                              double depth) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    TOVEL_RETURN_IF_FAIL(edit_renderer->begun);
    const TovelVector from = {static_cast<double>(u0), static_cast<double>(v0), depth};
    const TovelVector to = {static_cast<double>(u1), static_cast<double>(v1), depth};
    if (edit_renderer->is_picking) return tovel::draw_line(from, to);

    const auto [factor, pattern] = edit_renderer->line_stipple;
    tovel::gl_colour(edit_renderer->line_colour);
    // A solid line has no gaps, so neither stippling nor the background colour matters.
    if (pattern == tovel::SOLID_LINE.pattern) return tovel::draw_line(from, to);

    glEnable(GL_LINE_STIPPLE);
    glLineStipple(factor, pattern);
    tovel::draw_line(from, to);
    if (edit_renderer->line_has_background) {
        tovel::gl_colour(edit_renderer->background_colour);
        // The inverse pattern fills just the gaps, as 0x5555 becomes 0xAAAA. Both passes must run
        // from the same end, or the patterns would not interlock. The cast drops the high bits
        // that ~ sets when it widens the pattern to int.
        glLineStipple(factor, static_cast<GLushort>(~pattern));
        tovel::draw_line(from, to);
    }
    // Left on, stippling would also break up the picking and solid lines, which do not touch this
    // state.
    glDisable(GL_LINE_STIPPLE);
}

void tovel_edit_renderer_end(TovelEditRenderer* edit_renderer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_EDIT_RENDERER(edit_renderer));
    TOVEL_RETURN_IF_FAIL(edit_renderer->begun);
    edit_renderer->begun = false;
    tovel_draw_screen_relative_end();
}
