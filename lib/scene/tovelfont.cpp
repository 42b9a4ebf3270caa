/*
 * Draws a string or markup as one textured rectangle. The text becomes a texture from the default
 * font cache, lay_out works out the box to align and the margins around it, turned as asked, and
 * draw_quad places the result on whole pixels. Both public drawing functions share this path and
 * differ only in the function that makes the texture.
 */
#include "lib/scene/tovelfont.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lib/gl/scopes.h"
#include "lib/gl/tovelfontcache.h"

namespace {

constexpr int QUARTER_TURN = 90;
constexpr int FULL_TURN = 360;

/// Where a text's texture lies about the box that is aligned, in pixels. Sides and corners run
/// clockwise on the screen, so that a quarter turn shifts both lists by one.
struct TextQuad {
    // Indexes margins. The texture coordinates follow the same clockwise sense, starting at the
    // top left corner, and draw_quad lists its corners in that order too.
    enum Side { TOP, RIGHT, BOTTOM, LEFT };
    using Texcoord = std::array<float, 2>;

    int width, height;
    std::array<int, 4> margins;
    std::array<Texcoord, 4> texcoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};  ///< from the top left

    // Shifting both lists left by one gives each side what lay clockwise of it: margins {0, 0, 3,
    // 0} become {0, 3, 0, 0}, so the strip below the text ends up on its right. A box of 40 by 12
    // becomes 12 by 40.
    void turn_anticlockwise() {
        std::swap(width, height);
        std::rotate(margins.begin(), margins.begin() + 1, margins.end());
        std::rotate(texcoords.begin(), texcoords.begin() + 1, texcoords.end());
    }
};

/// How far the font reaches below the baseline, in whole pixels.
int descent_of(const PangoFontDescription* font) {
    const tovel::Owned<PangoFontMetrics, pango_font_metrics_unref> metrics(
        tovel_font_cache_get_metrics(tovel_font_cache_get_default(), font));
    // Pango counts in units of 1/PANGO_SCALE, and the division drops the fraction: 3584 / 1024
    // gives 3.
    return metrics ? pango_font_metrics_get_descent(metrics.get()) / PANGO_SCALE : 0;
}

// Needs a rotation that is already normalised, as a negative one would not turn at all. The
// descent is split off first, while it still lies at the bottom: a texture of 40 by 15 with
// descent 3 gives a box of 40 by 12 and a bottom margin of 3.
TextQuad lay_out(TovelTexture2d* texture, const PangoFontDescription* font, int rotation) {
    const int descent = descent_of(font);
    TextQuad quad = {.width = 0, .height = 0, .margins = {}};
    tovel_texture2d_get_size(texture, &quad.width, &quad.height);
    quad.height -= descent;
    quad.margins[TextQuad::BOTTOM] = descent;
    for (int turned = 0; turned < rotation; turned += QUARTER_TURN) quad.turn_anticlockwise();
    return quad;
}

struct Placement {
    TovelVector anchor;
    double xalign, yalign;
    int rotation;
};

/// Draws `quad` with each texel as `scale` by `scale` pixels, on a grid of that pitch.
void draw_quad(const TextQuad& quad, const Placement& placement, double scale) {
    // Alignment is worked out in texels and floored, then scaled back, so that texels fall on the
    // grid. With anchor 101, scale 2, width 40 and xalign 0.5, 50.5 - 20 = 30.5 becomes 30, which
    // is pixel 60. Margins are added afterwards and so do not affect the alignment.
    const double x = std::floor(placement.anchor.x / scale - quad.width * placement.xalign);
    const double y = std::floor(placement.anchor.y / scale - quad.height * placement.yalign);
    const double left = (x - quad.margins[TextQuad::LEFT]) * scale;
    const double right = (x + quad.width + quad.margins[TextQuad::RIGHT]) * scale;
    const double top = (y - quad.margins[TextQuad::TOP]) * scale;
    const double bottom = (y + quad.height + quad.margins[TextQuad::BOTTOM]) * scale;
    const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};

    const tovel::PrimitiveScope quads(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        // Must precede the vertex, which takes the texture coordinate current at that moment.
        glTexCoord2fv(quad.texcoords[i].data());
        glVertex3d(corners[i][0], corners[i][1], placement.anchor.z);
    }
}

using TextureSource = TovelTexture2d* (*)(const char*, const PangoFontDescription*);

void draw_text(TextureSource source, const char* text, Placement placement, TovelStyle* style,
               const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    // Works on this function's own copy of the placement; a bad rotation ends the call before a
    // font or texture is fetched.
    if (!tovel_rotation_normalise(&placement.rotation)) return;
    const tovel::OwnedFont font(tovel_style_get_font(style, params->context));
    const auto texture = tovel::adopt(source(text, font.get()));
    if (!tovel_texture2d_begin(texture, params)) return;
    // A tile scale below 1 counts as 1, which also keeps draw_quad from dividing by zero.
    draw_quad(lay_out(texture, font.get(), placement.rotation), placement,
              std::max(params->tile_scale, 1));
    tovel_texture2d_end(texture);
}

}  // namespace

TovelTexture2d* tovel_font_texture_from_string(const char* text, const PangoFontDescription* font) {
    return tovel_font_cache_texture_from_string(tovel_font_cache_get_default(), font, text);
}

TovelTexture2d* tovel_font_texture_from_markup(const char* markup,
                                               const PangoFontDescription* font) {
    return tovel_font_cache_texture_from_markup(tovel_font_cache_get_default(), font, markup);
}

void tovel_font_draw_string(const char* text, double u, double v, double w, double xalign,
                            double yalign, int rotation, TovelStyle* style,
                            const TovelDrawParams* params) {
    draw_text(tovel_font_texture_from_string, text, {{u, v, w}, xalign, yalign, rotation}, style,
              params);
}

void tovel_font_draw_markup(const char* markup, double u, double v, double w, double xalign,
                            double yalign, int rotation, TovelStyle* style,
                            const TovelDrawParams* params) {
    draw_text(tovel_font_texture_from_markup, markup, {{u, v, w}, xalign, yalign, rotation}, style,
              params);
}

gboolean tovel_rotation_normalise(int* rotation) {
    // The remainder keeps the sign of the dividend, so negative angles get a full turn added: -90
    // becomes 270, while 450 becomes 90. A rejected value is left unchanged.
    if (*rotation % QUARTER_TURN != 0) {
        g_critical("rotation must be a multiple of 90 degrees");
        return FALSE;
    }
    *rotation = *rotation % FULL_TURN + (*rotation < 0 ? FULL_TURN : 0);
    return TRUE;
}
