/*
 * Turns a flat list of marked number pairs into a tessellated figure and draws it twice, first
 * filled and then as lines. tovel_watermark_set_from_data() checks the markers, feeds the pairs
 * through a FigureBuilder and stores the finished tessellation in the private struct, where draw()
 * picks it up. Until a figure is stored, draw() returns at once. The colours live in the shape's
 * style, not in the figure, so either can change without the other.
 */
#include "lib/shapes/tovelwatermark.h"

#include "lib/base/tovelowners.h"
#include "lib/renderers/drawing.h"
#include "lib/scene/tovelstyle.h"
#include "lib/shapes/toveltessellation.h"

struct TovelWatermark::Private {
    tovel::Ref<TovelTessellation> figure;
};

G_DEFINE_TYPE(TovelWatermark, tovel_watermark, tovel_shape_get_type())

namespace {

constexpr double DRAW_ORDER = 1000;
constexpr float OPACITY = 0.3333F;
constexpr double SLANT_DEGREES = 45;
constexpr double OUTLINE_WIDTH = 0.8;

/// Feeds a tessellation, opening a polygon and a contour whenever a point needs them.
class FigureBuilder {
public:
    FigureBuilder() { tovel_tessellation_begin(figure_); }

    void add_point(double x, double y) {
        // std::exchange sets the flag and returns its old value, so a begin is sent only for the
        // first point after an end. Markers with no points between them therefore produce no empty
        // contours or polygons.
        if (!std::exchange(in_polygon_, true)) tovel_tessellation_begin_polygon(figure_);
        if (!std::exchange(in_contour_, true)) tovel_tessellation_begin_contour(figure_);
        tovel_tessellation_vertex(figure_, x, y, 0);
    }

    void end_contour() {
        if (std::exchange(in_contour_, false)) tovel_tessellation_end_contour(figure_);
    }

    void end_polygon() {
        // Contours are nested in polygons, so an open one has to be closed first. This also lets
        // the data end a polygon without ending its last contour.
        end_contour();
        if (std::exchange(in_polygon_, false)) tovel_tessellation_end_polygon(figure_);
    }

    tovel::Ref<TovelTessellation> finish() {
        end_polygon();
        tovel_tessellation_end(figure_);
        return figure_;
    }

private:
    tovel::Ref<TovelTessellation> figure_ = tovel::adopt(tovel_tessellation_new());
    bool in_polygon_ = false;
    bool in_contour_ = false;
};

/// From the figure's coordinates to pixels. In both, y runs downwards.
TovelMatrix placement(const TovelBoundingBox& box, const TovelDrawParams& params) {
    // A figure 200 wide in a picture of 800 by 600 gets the scale 600 / 200 = 3. The figure's
    // height takes no part, so a tall figure can reach past the edges.
    const double scale = std::min(params.widget_width, params.widget_height) / box.size().x;
    // Applied from right to left: the box's centre moves to the origin first, so that scaling and
    // turning leave it in place, and then to the middle of the picture, (400, 300) for 800 by 600.
    return TovelMatrix::translation({params.widget_width / 2.0, params.widget_height / 2.0, 0}) *
           TovelMatrix::rotation_z(-SLANT_DEGREES) * TovelMatrix::scaling({scale, scale, 1}) *
           TovelMatrix::translation(-box.centre());
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelTessellation* figure = TOVEL_WATERMARK(shape)->priv->figure;
    if (figure == nullptr) return;
    TovelBoundingBox box;
    tovel_tessellation_get_bbox(figure, &box);
    // placement() divides by this width. The negated test also rejects a NaN, which `<= 0` would
    // let through.
    if (!(box.size().x > 0)) return;

    const tovel::ScreenRelativeScope pixels(params);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(placement(box, *params).m);
    tovel::set_overlay_state();

    TovelStyle* style = tovel_shape_get_style(shape);
    tovel::gl_colour(tovel_style_get_face_colour(style, params->context));
    tovel_tessellation_draw(figure);

    // GL_LINE strokes the edges of polygons instead of filling them, so the same tessellation
    // serves for the outline. This pass comes second so that the lines go over the fill.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    tovel::gl_line_width(OUTLINE_WIDTH, *params);
    glEnable(GL_LINE_SMOOTH);
    tovel::gl_colour(tovel_style_get_edge_colour(style, params->context));
    tovel_tessellation_draw(figure);
}

}  // namespace

static void tovel_watermark_init(TovelWatermark* watermark) {
    watermark->priv = new TovelWatermark::Private;
    tovel_shape_set_draw_order(&watermark->parent, DRAW_ORDER);
    TovelStyle* style = tovel_shape_get_style(&watermark->parent);
    tovel_style_set_face_colour(style, {1, 1, 1, OPACITY});
    tovel_style_set_edge_colour(style, {0, 0, 0, OPACITY});
}

static void tovel_watermark_class_init(TovelWatermarkClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelWatermark>;
    klass->parent_class.draw = draw;
    // glLoadMatrixd() in draw() replaces the modelview matrix, so a transform multiplied in
    // beforehand would be lost anyway.
    klass->parent_class.push_transform = FALSE;
}

TovelWatermark* tovel_watermark_new() { return tovel::new_object<TovelWatermark>(); }

TovelWatermark* tovel_watermark_new_from_data(const double* data, double end_marker,
                                              double end_polygon_marker,
                                              double end_contour_marker) {
    auto watermark = tovel::adopt(tovel_watermark_new());
    const bool is_set = tovel_watermark_set_from_data(watermark, data, end_marker,
                                                      end_polygon_marker, end_contour_marker);
    // If the data was refused, the owner drops the new watermark; otherwise release() hands its
    // reference to the caller.
    return is_set ? watermark.release() : nullptr;
}

gboolean tovel_watermark_set_from_data(TovelWatermark* watermark, const double* data,
                                       double end_marker, double end_polygon_marker,
                                       double end_contour_marker) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_WATERMARK(watermark), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(data != nullptr, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(end_marker != end_polygon_marker, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(end_marker != end_contour_marker, FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(end_polygon_marker != end_contour_marker, FALSE);

    FigureBuilder builder;
    // Only x is compared, and exactly, so a marker's y is ignored and the end marker needs none.
    // With the markers 999 for the end, 998 for a polygon and 997 for a contour, the data 0, 0, 4,
    // 0, 4, 4, 998, 0, 999 makes one triangle.
    for (const double* pair = data; pair[0] != end_marker; pair += 2) {
        if (pair[0] == end_contour_marker) {
            builder.end_contour();
        } else if (pair[0] == end_polygon_marker) {
            builder.end_polygon();
        } else {
            builder.add_point(pair[0], pair[1]);
        }
    }
    watermark->priv->figure = builder.finish();
    return TRUE;
}
