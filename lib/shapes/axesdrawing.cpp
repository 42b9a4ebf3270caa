// The box's corners are numbered as in Box3::corner(). An edge is named by the axis that it runs
// along and the corner that it starts from, so the three axis lines are the edges from corner 0.
#include "lib/shapes/axesdrawing.h"

#include "lib/renderers/drawing.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelfont.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/graduation.h"

namespace tovel {
namespace {

// Indexed by axis, as the label colours are. The same constants install the items and look them
// up, so a renamed item cannot drift apart from its uses.
constexpr std::array AXIS_COLOURS = {"Axes.x_axis_colour", "Axes.y_axis_colour",
                                     "Axes.z_axis_colour"};
constexpr std::array LABEL_COLOURS = {"Axes.x_label_colour", "Axes.y_label_colour",
                                      "Axes.z_label_colour"};
constexpr char BOX_COLOUR[] = "Axes.box_colour";
constexpr char GRID_COLOUR[] = "Axes.grid_colour";
constexpr char AXIS_WIDTH[] = "Axes.axis_width";
constexpr char BOX_WIDTH[] = "Axes.box_width";
constexpr char GRID_WIDTH[] = "Axes.grid_width";

// An axis number serves both as the index of a vector's component and as a bit of a corner's
// number: bit 0, 1 or 2 is set where the corner lies on the high side in x, y or z.
constexpr std::array AXES = {0, 1, 2};

/// How far the axis lines reach beyond the box, as a fraction of its longest side.
constexpr double OVERHANG = 0.05;

// In pixels.
constexpr double LEAST_TICK_SPACING = 50;
constexpr float TICK_SIZE = 5;
constexpr double LABEL_GAP = 4;

/// The corners from which the edges along `axis` start, in order around the box.
constexpr std::array<int, 4> edge_starts(int axis) {
    // Neighbours in the result differ in one bit, and so do the last and the first, so a loop
    // through them follows the box's faces. Axis 1 has low 1 and high 4, which gives 0, 1, 5, 4.
    // In ascending order the step from 1 to 4 would cut across the box.
    const int low = axis == 0 ? 2 : 1;
    const int high = axis == 2 ? 2 : 4;
    return {0, low, low | high, high};
}

// Draws the axes for one call of draw_axes. The constructor settles the box, its rotation and the
// view direction, and the const methods only read them. The settings and parameters are held by
// reference, so they must outlive the painter.
class AxesPainter {
public:
    AxesPainter(TovelShape* shape, const AxesSettings& settings, AxesParts parts,
                const TovelDrawParams& params)
        : style_(tovel_shape_get_style(shape)),
          settings_(settings),
          parts_(parts),
          params_(params) {
        tovel_camera_get_view_vector(params.camera, &view_);
        if (settings.is_auto) {
            tovel_context_get_bbox(params.context, &box_);
        } else {
            box_ = settings.manual_bbox;
            // The manual matrix turns scene directions into the box's frame, as the next line does
            // with the view, and the transpose turns them back. A transpose is the inverse only of
            // a rotation, so a matrix with scaling would not do.
            to_scene_ = transposed(settings.manual_orient);
            view_ = transform_point(settings.manual_orient, view_);
        }
    }

    void paint() const {
        set_gl_state();
        draw_axis_lines();
        draw_box_lines();
        for (const int axis : AXES) {
            if (is_drawn(axis)) draw_graduation(axis);
        }
        // A loop of its own, so that the labels are drawn after the graduations of all three axes.
        for (const int axis : AXES) {
            const char* label = settings_.labels[axis].get();
            if (label != nullptr && is_drawn(axis)) draw_label(axis, label, axis_end(axis));
        }
    }

private:
    // Positions are in the box's frame, and a point of an edge is given by its one free coordinate.

    TovelVector edge_point(int axis, double coordinate, int start = 0) const {
        TovelVector point = box_.corner(start);
        point[axis] = coordinate;
        return point;
    }

    double axis_end(int axis) const {
        const TovelVector size = box_.size();
        // Taking the longest side makes the overhang equal on all axes: a box of 10 by 4 by 2 gets
        // 0.5 on each, so a short axis still reaches clear of the box.
        return box_.max[axis] + OVERHANG * std::max({size.x, size.y, size.z});
    }

    TovelVector gl_position(const TovelVector& point) const {
        return transform_point(to_scene_, point - params_.origin);
    }

    std::optional<TovelVector> projected(const TovelVector& point) const {
        return to_image(params_, params_.origin + gl_position(point));
    }

    bool is_drawn(int axis, int start = 0) const {
        // An edge is in front only if both box faces that meet in it look towards the viewer, that
        // is, if their outward normals run against the view. The x edge from corner 0 has outward
        // directions -y and -z, so it is in front when view_.y and view_.z are both above 0. A
        // face seen exactly edge on counts as turned away, which puts each edge in just one of the
        // two parts.
        bool is_fore = true;
        for (const int across : AXES) {
            const double outward = start & 1 << across ? 1 : -1;
            if (across != axis && !(outward * view_[across] < 0)) is_fore = false;
        }
        return is_fore ? parts_.fore : parts_.rear;
    }

    /// Whether the axis runs more across the screen than up and down, so that its texts are turned.
    bool runs_across(int axis) const {
        const auto start = projected(box_.min);
        const auto end = projected(edge_point(axis, box_.max[axis]));
        if (!start || !end) return false;
        const TovelVector run = *end - *start;
        return run.x != 0 && std::abs(run.x) >= std::abs(run.y);
    }

    Ticks ticks_along(int axis) const {
        TovelVector span{};
        span[axis] = box_.size()[axis];
        // Removes the part of the span that runs along the view, which needs a view of unit
        // length. An axis at 30 degrees to the view is seen at half its length, so if the least
        // spacing is 2 units on screen, the ticks must be 4 apart along the axis, and make_ticks
        // picks at least 5. For an axis seen end on, the division gives infinity, and make_ticks
        // returns no ticks.
        const double seen_length = length(span - view_ * dot(view_, span));
        const double spacing = pixels_to_length(params_, LEAST_TICK_SPACING) * params_.tile_scale;
        return make_ticks(box_.min[axis], box_.max[axis],
                          spacing / seen_length * std::abs(span[axis]));
    }

    void use_colour(const char* item) const {
        gl_colour(tovel_style_item_get_colour(style_, item, params_.context));
    }

    void use_width(const char* item) const {
        gl_line_width(tovel_style_item_get_double(style_, item, params_.context), params_);
    }

    void set_gl_state() const {
        GLint n_clip_planes = 0;
        glGetIntegerv(GL_MAX_CLIP_PLANES, &n_clip_planes);
        // The box may lie partly beyond a clip plane that was set for other shapes, and it must
        // still be drawn whole.
        for (int i = 0; i < n_clip_planes; ++i) glDisable(GL_CLIP_PLANE0 + i);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_FLAT);
        glPointSize(TICK_SIZE);

        enable_alpha_blending();
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        const bool is_hurried =
            tovel_style_get_current_quality(style_, &params_) < TOVEL_QUALITY_NORMAL;
        glHint(GL_LINE_SMOOTH_HINT, is_hurried ? GL_FASTEST : GL_NICEST);
        glHint(GL_POINT_SMOOTH_HINT, is_hurried ? GL_FASTEST : GL_NICEST);
    }

    void draw_edge(int axis, int start, double end) const {
        if (!is_drawn(axis, start)) return;
        draw_line(gl_position(box_.corner(start)), gl_position(edge_point(axis, end, start)));
    }

    void draw_axis_lines() const {
        use_width(AXIS_WIDTH);
        for (const int axis : AXES) {
            use_colour(AXIS_COLOURS[axis]);
            draw_edge(axis, 0, axis_end(axis));
        }
    }

    void draw_box_lines() const {
        use_width(BOX_WIDTH);
        use_colour(BOX_COLOUR);
        for (const int axis : AXES) {
            for (const int start : edge_starts(axis)) {
                // The edges from corner 0 are left to draw_axis_lines. These lines are translucent
                // by default, so a second one on top would tint the axis.
                if (start != 0) draw_edge(axis, start, box_.max[axis]);
            }
        }
    }

    void draw_graduation(int axis) const {
        if (!settings_.show_grid && !settings_.show_ticks) return;
        const Ticks ticks = ticks_along(axis);
        if (settings_.show_grid) {
            draw_grid(axis, ticks);
        } else {
            draw_tick_marks(axis, ticks);
        }
        if (settings_.show_ticks) draw_tick_numbers(axis, ticks);
    }

    void draw_grid(int axis, const Ticks& ticks) const {
        const AttribScope attributes;
        // Grid lines must not hide what is drawn behind them later. The attribute scope confines
        // this to the grid.
        glDepthMask(GL_FALSE);
        use_colour(GRID_COLOUR);
        use_width(GRID_WIDTH);
        for (const double value : ticks.values) {
            // Opened after the colour and width are set, because GL rejects glLineWidth between
            // glBegin and glEnd. The ring closes at the end of each pass, before the next one
            // begins.
            const PrimitiveScope ring(GL_LINE_LOOP);
            for (const int start : edge_starts(axis)) {
                gl_vertex(gl_position(edge_point(axis, value, start)));
            }
        }
    }

    void draw_tick_marks(int axis, const Ticks& ticks) const {
        use_colour(AXIS_COLOURS[axis]);
        const PrimitiveScope marks(GL_POINTS);
        for (const double value : ticks.values) gl_vertex(gl_position(edge_point(axis, value)));
    }

    void draw_tick_numbers(int axis, const Ticks& ticks) const {
        const AxisText text(*this, axis);
        const double scale = settings_.scale[axis];
        for (const double value : ticks.values) {
            // The step is scaled along with the value, since it decides the number of decimals.
            // With a step of 5 and a scale of 0.1, the tick at 5 is labelled +0.5.
            text.draw(tick_label(value * scale, ticks.step * scale).c_str(), value);
        }
    }

    void draw_label(int axis, const char* label, double coordinate) const {
        AxisText(*this, axis).draw(label, coordinate);
    }

    /// The GL state for writing beside one axis line, for the length of a scope.
    class AxisText {
    public:
        AxisText(const AxesPainter& painter, int axis)
            : painter_(painter),
              axis_(axis),
              is_turned_(painter.runs_across(axis)),
              pixels_(&painter.params_) {
            tovel_style_draw_text(painter.style_, &painter.params_);
            // Comes last, so that the axis's own label colour replaces any colour that the text
            // set-up chose.
            painter.use_colour(LABEL_COLOURS[axis]);
        }

        void draw(const char* text, double coordinate) const {
            const auto at = painter_.projected(painter_.edge_point(axis_, coordinate));
            if (!at) return;
            TovelStyle* style = painter_.style_;
            const TovelDrawParams* params = &painter_.params_;
            const double gap = LABEL_GAP * params->tile_scale;
            // The gap leads away from the line: in y for an axis that runs across, in x for one
            // that runs up. Turning the text keeps long numbers on an axis that runs across from
            // running into each other.
            if (is_turned_) {
                tovel_font_draw_string(text, at->x, at->y - gap, at->z, 0.5, 1, 90, style, params);
            } else {
                tovel_font_draw_string(text, at->x + gap, at->y, at->z, 0, 0.5, 0, style, params);
            }
        }

    private:
        const AxesPainter& painter_;
        int axis_;
        bool is_turned_;
        AttribScope attributes_;
        ScreenRelativeScope pixels_;
    };

    TovelStyle* style_;
    const AxesSettings& settings_;
    AxesParts parts_;
    const TovelDrawParams& params_;
    TovelBoundingBox box_{};
    TovelMatrix to_scene_ = TovelMatrix::identity();
    TovelVector view_{};  ///< the camera's direction, in the box's frame
};

}  // namespace

void install_axes_style_items() {
    const auto colour = tovel_style_item_install_colour;
    colour(AXIS_COLOURS[0], "X-axis colour", "Colour of the X-axis line (y=z=0)", {1, 0, 0, 1});
    colour(AXIS_COLOURS[1], "Y-axis colour", "Colour of the Y-axis line (x=z=0)", {0, 1, 0, 1});
    colour(AXIS_COLOURS[2], "Z-axis colour", "Colour of the Z-axis line (x=y=0)", {0, 0, 1, 1});
    colour(LABEL_COLOURS[0], "X-label colour", "Colour of the X label", {1, 0.5, 0.5, 1});
    colour(LABEL_COLOURS[1], "Y-label colour", "Colour of the Y label", {0.5, 1, 0.5, 1});
    colour(LABEL_COLOURS[2], "Z-label colour", "Colour of the Z label", {0.5, 0.5, 1, 1});
    colour(BOX_COLOUR, "Box colour", "Colour of other lines axis lines", {1, 1, 1, 0.6666F});
    colour(GRID_COLOUR, "Grid colour", "Colour of grid lines", {1, 1, 1, 0.3333F});
    tovel_style_item_install_double(AXIS_WIDTH, "Axis width", "Width of three axis lines", 1.5);
    tovel_style_item_install_double(BOX_WIDTH, "Box width", "Width of box lines", 1.5);
    tovel_style_item_install_double(GRID_WIDTH, "Grid width", "Width of grid lines", 0.5);
}

void draw_axes(TovelShape* shape, const AxesSettings& settings, AxesParts parts,
               const TovelDrawParams& params) {
    // Leaves before any GL state is touched.
    if (!parts.fore && !parts.rear) return;
    if (shape->depth_writing == TOVEL_DEPTH_NEVER) glDepthMask(GL_FALSE);
    AxesPainter(shape, settings, parts, params).paint();
}

}  // namespace tovel
