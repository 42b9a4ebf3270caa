/*
 * Turns the camera's scale and the size limits kept in the shape into a bar laid out in pixels,
 * afresh on each draw. draw() has lay_out() choose the segment length and the edges, then hands
 * the resulting Bar to draw_chequer() and draw_labels(), so that blocks and numbers share the same
 * positions. No layout is kept, so a new camera or limit shows at the next draw.
 */
#include "lib/shapes/tovelmapscale.h"

#include "lib/base/numbertext.h"
#include "lib/renderers/drawing.h"
#include "lib/scene/tovelfont.h"
#include "lib/shapes/graduation.h"
#include "lib/shapes/shapeproperty.h"

G_DEFINE_TYPE(TovelMapScale, tovel_map_scale, tovel_shape_get_type())

namespace {

constexpr double DRAW_ORDER = 900;
constexpr double DEFAULT_RELATIVE_WIDTH = 0.4;
constexpr double FALLBACK_RELATIVE_WIDTH = 0.3333;
constexpr int N_SEGMENTS = 3;

// In pixels.
constexpr int DEFAULT_HEIGHT = 10;
constexpr double RIGHT_MARGIN = 24;
constexpr double BOTTOM_MARGIN = 12;
constexpr double LABEL_GAP = 2;
constexpr double MEASURING_SPAN = 10;

/// Where the blocks of the chequer begin and end, in segments. They alternate between the upper and
/// the lower half of the bar.
constexpr std::array BLOCK_EDGES = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 2.0, 3.0};

struct Bar {
    double segment_length;                    ///< in object units
    double left, segment_width, top, bottom;  ///< in pixels

    // Takes fractions too: with left at 476 and segments of 100 pixels, 0.2 lies at 496 and 3 at
    // the right edge, 776.
    double u_at(double segments) const { return left + segments * segment_width; }
};

/// None if the view has no usable scale.
std::optional<Bar> lay_out(const TovelMapScale& scale, const TovelDrawParams& params) {
    // The larger of the two limits wins, and the fallback steps in only when both come to 0. For a
    // picture 800 pixels wide the default limits give max(320, 0) = 320; with both limits at 0 the
    // width would be trunc(266.64) = 266.
    const auto in_pixels = [&](int extent, double relative, double pixels, double fallback) {
        const double size = std::max(std::trunc(extent * relative), params.tile_scale * pixels);
        return size > 0 ? size : fallback;
    };
    const double max_width = in_pixels(params.widget_width, scale.relative_width, scale.pixel_width,
                                       std::trunc(params.widget_width * FALLBACK_RELATIVE_WIDTH));
    const double height =
        in_pixels(params.widget_height, scale.relative_height, scale.pixel_height, DEFAULT_HEIGHT);

    const double pixel_length = tovel::pixels_to_length(params, MEASURING_SPAN) / MEASURING_SPAN;
    // A segment may take up to a third of the width, and is cut down to a round length within
    // that. With 320 pixels of 0.05 units each, the limit is 5.33 units; a length of 5 then makes
    // segments of 100 pixels and a bar of 300.
    const auto length = tovel::round_number_within(max_width * pixel_length / N_SEGMENTS);
    if (!length) return std::nullopt;

    // Derived from the rounded length, not from max_width, so that the bar is true to its labels.
    const double width = *length / pixel_length;
    const double right = params.widget_width - RIGHT_MARGIN * params.tile_scale;
    const double bottom = params.widget_height - BOTTOM_MARGIN * params.tile_scale;
    return Bar{*length, right - N_SEGMENTS * width, width, bottom - height, bottom};
}

void draw_chequer(const Bar& bar, const TovelRgba& background, const TovelRgba& ink) {
    const tovel::PrimitiveScope quads(GL_QUADS);
    // The background goes first, since the ink blocks lie at the same depth, 0, and have to cover
    // it.
    tovel::gl_colour(background);
    tovel::rectangle_vertices(bar.left, bar.top, bar.u_at(N_SEGMENTS), bar.bottom, 0);

    tovel::gl_colour(ink);
    const double middle = (bar.top + bar.bottom) / 2;
    // Eight edges make seven blocks, so the loop stops one short of the end. Block 4 closes the
    // first segment in the upper half, block 5 fills the second in the lower, and block 6 the
    // third in the upper.
    for (size_t i = 0; i + 1 < BLOCK_EDGES.size(); ++i) {
        const bool is_upper = i % 2 == 0;
        tovel::rectangle_vertices(bar.u_at(BLOCK_EDGES[i]), is_upper ? bar.top : middle,
                                  bar.u_at(BLOCK_EDGES[i + 1]), is_upper ? middle : bar.bottom, 0);
    }
}

/// Lengths count both ways from the end of the first, subdivided segment.
void draw_labels(const Bar& bar, TovelStyle* style, const TovelDrawParams* params) {
    for (int i = 0; i <= N_SEGMENTS; ++i) {
        // With a segment length of 5, the labels read 5, 0, 5 and 10 from left to right.
        const std::string text = tovel::number_text(std::abs(i - 1) * bar.segment_length);
        tovel_font_draw_string(text.c_str(), bar.u_at(i), bar.top - LABEL_GAP, 0, 0.5, 1, 0, style,
                               params);
    }
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    const auto bar = lay_out(*TOVEL_MAP_SCALE(shape), *params);
    if (!bar) return;
    TovelStyle* style = tovel_shape_get_style(shape);
    const TovelRgba ink = tovel_style_get_text_colour(style, params->context);

    const tovel::ScreenRelativeScope pixels(params);
    tovel::set_overlay_state();
    draw_chequer(*bar, tovel_style_get_background_colour(style, params->context), ink);
    tovel::gl_colour(ink);
    draw_labels(*bar, style, params);
}

}  // namespace

static void tovel_map_scale_init(TovelMapScale* map_scale) {
    // GObject hands over the instance zeroed, so pixel_width and relative_height stay 0 and leave
    // their dimension to the other limit.
    map_scale->pixel_height = DEFAULT_HEIGHT;
    map_scale->relative_width = DEFAULT_RELATIVE_WIDTH;
    tovel_shape_set_draw_order(&map_scale->parent, DRAW_ORDER);
}

static void tovel_map_scale_class_init(TovelMapScaleClass* klass) {
    klass->parent_class.draw = draw;
    klass->parent_class.push_transform = FALSE;

    using tovel::field_property;
    // The ranges are those that tovel_map_scale_set_size() checks, and the defaults have to match
    // what tovel_map_scale_init() stores.
    tovel::install_properties<TovelMapScale>(
        klass,
        {
            field_property<&TovelMapScale::pixel_width>(
                "pixel_width", "Pixel width",
                "Maximum width in pixels, or 0 to use only relative_width", 0, G_MAXINT, 0),
            field_property<&TovelMapScale::pixel_height>(
                "pixel_height", "Pixel height",
                "Height in pixels, or 0 to use only relative_height", 0, G_MAXINT, DEFAULT_HEIGHT),
            field_property<&TovelMapScale::relative_width>(
                "relative_width", "Relative width",
                "Maximum width relative to the widget width, or 0 to use only pixel_width", 0, 1,
                DEFAULT_RELATIVE_WIDTH),
            field_property<&TovelMapScale::relative_height>(
                "relative_height", "Relative height",
                "Height relative to the widget width, or 0 to use only pixel_height", 0, 1, 0),
        });
}

void tovel_map_scale_set_size(TovelMapScale* map_scale, int pixel_width, int pixel_height,
                              double relative_width, double relative_height) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MAP_SCALE(map_scale));
    // The checks all come before the first assignment, so a refused call leaves the four limits as
    // they were. A NaN fraction fails its comparison and is refused too, while zeros pass and are
    // resolved in lay_out().
    TOVEL_RETURN_IF_FAIL(pixel_width >= 0);
    TOVEL_RETURN_IF_FAIL(pixel_height >= 0);
    TOVEL_RETURN_IF_FAIL(relative_width >= 0 && relative_width <= 1);
    TOVEL_RETURN_IF_FAIL(relative_height >= 0 && relative_height <= 1);
    map_scale->pixel_width = pixel_width;
    map_scale->pixel_height = pixel_height;
    map_scale->relative_width = relative_width;
    map_scale->relative_height = relative_height;
    tovel_shape_changed(&map_scale->parent);
}

void tovel_map_scale_get_size(TovelMapScale* map_scale, int* pixel_width, int* pixel_height,
                              double* relative_width, double* relative_height) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_MAP_SCALE(map_scale));
    tovel::set_optional(pixel_width, map_scale->pixel_width);
    tovel::set_optional(pixel_height, map_scale->pixel_height);
    tovel::set_optional(relative_width, map_scale->relative_width);
    tovel::set_optional(relative_height, map_scale->relative_height);
}
