/*
 * Defines the boxed types of the library's records and does the arithmetic on colours. Shading
 * goes from RGB to hue, lightness and saturation, scales the latter two and turns the result back
 * into RGB one channel at a time. Both directions share the convention that hue is in degrees,
 * with red at 0, green at 120 and blue at 240.
 */
#include "lib/base/toveltypes.h"

#include <algorithm>
#include <cmath>

TOVEL_DEFINE_BOXED(TovelVector, tovel_vector)
TOVEL_DEFINE_BOXED(TovelMatrix, tovel_matrix)
TOVEL_DEFINE_BOXED(TovelBoundingBox, tovel_bounding_box)
TOVEL_DEFINE_BOXED(TovelLineStipple, tovel_line_stipple)
TOVEL_DEFINE_BOXED(TovelRgba, tovel_rgba)
TOVEL_DEFINE_BOXED(TovelDrawParams, tovel_draw_params)
TOVEL_DEFINE_BOXED(TovelMouseCommand, tovel_mouse_command)
TOVEL_DEFINE_BOXED(TovelKeyCommand, tovel_key_command)
TOVEL_DEFINE_BOXED(TovelFindItem, tovel_find_item)
TOVEL_DEFINE_BOXED(TovelLastUsed, tovel_last_used)

namespace {

struct Hls {
    double hue;  ///< degrees
    double lightness;
    double saturation;
};

// For channels in 0..1, lightness and saturation also lie in 0..1, and hue runs from -60 to below
// 300. Example: (1, 0.5, 0) has range 1, lightness 0.5 and sector 0.5, which gives hue 30 and
// saturation 1.
Hls to_hls(double red, double green, double blue) {
    const auto [min, max] = std::minmax({red, green, blue});
    const double lightness = (max + min) / 2;
    const double range = max - min;
    // A grey has no hue, and the divisions below would be 0 / 0.
    if (range == 0) return {0, lightness, 0};

    const double sector = red == max     ? (green - blue) / range
                          : green == max ? 2 + (blue - red) / range
                                         : 4 + (red - green) / range;
    return {60 * sector, lightness, range / (lightness <= 0.5 ? max + min : 2 - max - min)};
}

/// The channel whose primary lies `offset` degrees before red on the colour wheel.
float channel(const Hls& colour, double offset) {
    const auto [hue, lightness, saturation] = colour;
    if (saturation == 0) return lightness;

    const double high = lightness <= 0.5 ? lightness * (1 + saturation)
                                         : lightness + saturation - lightness * saturation;
    const double low = 2 * lightness - high;
    // Adding 360 keeps the dividend positive, since fmod() keeps its sign: hue -60 with offset
    // -120 gives 180.
    const double angle = std::fmod(hue + offset + 360, 360);
    if (angle < 60) return low + (high - low) * angle / 60;
    if (angle < 180) return high;
    if (angle < 240) return low + (high - low) * (240 - angle) / 60;
    return low;
}

/// `value` limited to 0..1, with NaN as 0.
double saturate(double value) { return value > 0 ? std::min(value, 1.0) : 0.0; }

}  // namespace

void tovel_rgba_set(TovelRgba* rgba, float red, float green, float blue, float alpha) {
    const auto limit = [](float value) { return std::clamp(value, 0.0F, 1.0F); };
    *rgba = {limit(red), limit(green), limit(blue), limit(alpha)};
}

void tovel_rgba_set_white(TovelRgba* rgba) { tovel_rgba_set(rgba, 1, 1, 1, 1); }

void tovel_rgba_get_uchar(const TovelRgba* rgba, guchar* red, guchar* green, guchar* blue,
                          guchar* alpha) {
    tovel::set_optional(red, tovel_rgba_double_to_uchar(rgba->red));
    tovel::set_optional(green, tovel_rgba_double_to_uchar(rgba->green));
    tovel::set_optional(blue, tovel_rgba_double_to_uchar(rgba->blue));
    tovel::set_optional(alpha, tovel_rgba_double_to_uchar(rgba->alpha));
}

TovelRgba tovel_rgba_shade(TovelRgba rgba, double factor) {
    Hls colour = to_hls(rgba.red, rgba.green, rgba.blue);
    colour.lightness = saturate(colour.lightness * factor);
    colour.saturation = saturate(colour.saturation * factor);
    // Shading (1, 0.5, 0) by 0.5 gives lightness 0.25 and saturation 0.5, so `high` is 0.375 and
    // `low` 0.125. The angles 150, 30 and 270 then give (0.375, 0.25, 0.125).
    return {channel(colour, 120), channel(colour, 0), channel(colour, -120), rgba.alpha};
}
