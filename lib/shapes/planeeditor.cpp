/*
 * Draws an editable plane, a rectangle with edge, strike line, pitch line and arrow handles, and
 * turns mouse drags on those handles into changes of it. There are two copies of the figure: the
 * stored one, and a moving one that is filled when a drag starts, altered as it goes on and
 * committed when it ends. The field dragging_ tells which of them the drawing code should show. A
 * drag must run through start_drag(), move_drag() and end_drag(), with the handle number that
 * draw_handles() gave to the arrow. Some points are in scene coordinates and others in the
 * rectangle's local frame, so each drawing step must run under the matching matrix.
 */
#include "lib/shapes/planeeditor.h"

#include "lib/renderers/drawing.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelselection.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyledraw.h"

namespace tovel {
namespace {

// These names are used both to install the items and to look them up, so the two stay in step.
constexpr char COLOUR[] = "Plane.colour";
constexpr char EDGE_COLOUR[] = "Plane.edge_colour";
constexpr char EDGE_WIDTH[] = "Plane.edge_width";
constexpr char HIDDEN_ALPHA[] = "Plane.hidden_alpha";

constexpr double DRAW_ORDER = 200;
constexpr double TILT_ARROW_CURVATURE = 40;
// The whole width of the strip, half of it on either side of the line.
constexpr double PITCH_LINE_GRIP_PIXELS = 8;
constexpr TovelRgba MOVE_HANDLE_COLOUR = {1, 0.5, 0, 1};
constexpr TovelRgba PITCH_HANDLE_COLOUR = {0, 0.75, 0, 1};
// Each bit of the alternating pattern lasts 5 pixels, which gives dashes of 5 pixels and gaps of
// 5.
constexpr TovelLineStipple SLICE_STIPPLE = {5, 0x5555};

/// The style items, as looked up for one pass.
struct Look {
    TovelRgba colour, edge_colour;
    double edge_width;
    float hidden_alpha;

    Look(TovelStyle* style, TovelContext* context)
        : colour(tovel_style_item_get_colour(style, COLOUR, context)),
          edge_colour(tovel_style_item_get_colour(style, EDGE_COLOUR, context)),
          edge_width(tovel_style_item_get_double(style, EDGE_WIDTH, context)),
          hidden_alpha(tovel_style_item_get_double(style, HIDDEN_ALPHA, context)) {}

    /// Calls `paint(opacity)` for what the scene hides, and then for what it does not.
    template <typename Paint>
    void hidden_then_visible(Paint paint) const {
        // GL_GREATER passes only where something nearer has already been drawn. Depth writing is
        // off so that the second pass is tested against the scene and not against this one. On
        // return, GL_LESS and depth writing are in force, whatever was set before.
        glDepthFunc(GL_GREATER);
        glDepthMask(GL_FALSE);
        paint(hidden_alpha);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        paint(1.0F);
    }
};

/// A rectangle's local frame, for the length of a scope.
class LocalFrame : MatrixScope {
public:
    LocalFrame(const Rectangle& rectangle, const TovelDrawParams& params) {
        // GL works relative to the pass's origin, which is therefore taken off in double
        // precision. Local points are turned first and then moved, as the last matrix multiplied
        // is the first applied.
        gl_translate(rectangle.centre - params.origin);
        glMultMatrixd(rectangle.orient.m);
    }
};

void use_colour(TovelRgba colour, float opacity) {
    colour.alpha *= opacity;
    gl_colour(colour);
}

// Sets everything that filled shapes depend on, since earlier drawing may have left outlines, flat
// shading or an alpha test behind.
void set_solid_state(bool is_lit, bool is_culled) {
    gl_set_enabled(GL_LIGHTING, is_lit);
    gl_set_enabled(GL_CULL_FACE, is_culled);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_ALPHA_TEST);
}

// Arrow tails must be in the coordinates of the current matrix: relative to the origin for
// move_arrows(), local for local_arrows().
void draw_arrows(std::span<const HandleArrow> arrows, double scale, float opacity,
                 const TovelDrawParams& params) {
    for (const HandleArrow& arrow : arrows) {
        tovel_draw_handle_number(arrow.handle);  // which only a picking pass heeds
        use_colour(arrow.colour, opacity);
        tovel_arrow_renderer_draw_scale(arrow.renderer, &arrow.tail, &arrow.orient, scale, &params);
    }
}

// Marks where the slicer's plane crosses the rectangle. The line is drawn in the local frame, and
// nothing is drawn if the two do not meet.
void draw_slice_line(const Rectangle& rectangle, const Look& look, const TovelDrawParams& params) {
    TovelVector centre{};
    TovelVector normal{};
    tovel_slicer_get_centre(params.slicer, &centre);
    tovel_slicer_get_normal_vector(params.slicer, &normal);
    const auto line = rectangle.cut(Plane3d::through(centre, normal));
    if (!line) return;

    const LocalFrame frame(rectangle, params);
    glDisable(GL_LIGHTING);
    gl_line_width(look.edge_width, params);
    glLineStipple(SLICE_STIPPLE.factor, SLICE_STIPPLE.pattern);
    glEnable(GL_LINE_STIPPLE);
    look.hidden_then_visible([&](float opacity) {
        use_colour(look.edge_colour, opacity);
        draw_line(line->from, line->to);
    });
    glDisable(GL_LINE_STIPPLE);
}

void draw_fill(const Rectangle& rectangle, const Look& look, bool writes_depth) {
    set_solid_state(/*is_lit=*/false, /*is_culled=*/false);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the fill slightly away from the viewer, so that lines in the same plane pass the
    // depth test against it.
    glPolygonOffset(1, 1);
    glDepthMask(writes_depth);
    gl_colour(look.colour);
    draw_primitive(GL_POLYGON, rectangle.corners());
}

// Draws the border, the strike line if there is one, and the pitch line from the centre to the
// border, all in local coordinates. An edge without width or opacity is left out.
void draw_lines(const PlaneFigure& figure, const std::optional<Segment>& strike, const Look& look,
                bool are_solid, const TovelDrawParams& params) {
    look.hidden_then_visible([&](float opacity) {
        if (look.edge_width > 0 && look.edge_colour.alpha > 0) {
            // Solid lines cross the border's plane, so the border leaves the depth buffer to them.
            if (are_solid) glDepthMask(GL_FALSE);
            gl_line_width(look.edge_width, params);
            use_colour(look.edge_colour, opacity);
            draw_primitive(GL_LINE_LOOP, figure.rectangle.corners());
        }
        // Overrides the opacity of the hidden pass, so that strike and pitch lines show at full
        // strength even behind other things.
        if (are_solid) {
            glDepthMask(GL_TRUE);
            opacity = 1;
        }
        glLineWidth(1);
        use_colour(OPAQUE_BLACK, opacity);
        if (strike) draw_line(strike->from, strike->to);
        use_colour(OPAQUE_GREEN, opacity);
        draw_line({}, figure.rectangle.border_point(figure.pitch_bearing));
    });
}

/// Draws in alternating white and black, which shows on any background.
void draw_dashed(GLenum primitive, std::span<const TovelVector> points) {
    // The two patterns are complements and each run starts afresh, so white fills just the pixels
    // that black leaves out.
    for (const auto& [colour, pattern] :
         {std::pair(OPAQUE_WHITE, 0xAAAA), std::pair(OPAQUE_BLACK, 0x5555)}) {
        gl_colour(colour);
        glLineStipple(1, pattern);
        draw_primitive(primitive, points);
    }
}

/// GL's selection mode ignores the width of lines, so this is a strip that faces the camera.
void draw_pitch_line_grip(const PlaneFigure& figure, const TovelDrawParams& params) {
    const Rectangle& rectangle = figure.rectangle;
    const TovelVector end = rectangle.to_scene(rectangle.border_point(figure.pitch_bearing));
    TovelVector view{};
    tovel_camera_get_view_vector(params.camera, &view);
    // Square to both the line and the view direction, so the strip shows its full width to the
    // camera.
    const TovelVector sideways = normalised(cross(end - rectangle.centre, view));

    std::vector<TovelVector> strip;
    // The four points make one quad. They are in scene coordinates less the origin, so no
    // LocalFrame may be active.
    for (const TovelVector& point : {rectangle.centre, end}) {
        // Worked out for each end, since with perspective a pixel covers more length farther away.
        const double reach = pixels_to_length(params.context, point, PITCH_LINE_GRIP_PIXELS / 2);
        strip.push_back(point - params.origin - reach * sideways);
        strip.push_back(point - params.origin + reach * sideways);
    }
    glDisable(GL_CULL_FACE);
    draw_primitive(GL_QUAD_STRIP, strip);
}

/// Where the pointer at (u, v) points to in the plane of `rectangle`, in its local frame.
std::optional<TovelVector> point_under(const Rectangle& rectangle, TovelContext* context, double u,
                                       double v) {
    // The pointer's position at the nearest and the farthest depth gives a ray. There is no result
    // if either cannot be converted or the ray does not hit the plane.
    const auto nearest = to_object(context, {u, v, 0});
    const auto farthest = to_object(context, {u, v, 1});
    return nearest && farthest ? rectangle.hit({*nearest, *farthest}) : std::nullopt;
}

}  // namespace

// Two renderers are needed because curvature belongs to the renderer: move and resize arrows are
// straight, tilt arrows bent. Each comes from the same function and is adopted here.
PlaneEditor::PlaneEditor(TovelShape* shape, const Traits& traits)
    : shape_(shape),
      straight_arrow_(adopt(tovel_plane_make_arrow())),
      tilt_arrow_(adopt(tovel_plane_make_arrow())),
      traits_(traits) {
    tovel_arrow_renderer_set_curvature(tilt_arrow_, TILT_ARROW_CURVATURE);
    tovel_shape_set_draw_order(shape, DRAW_ORDER);
    // The plane itself is not to be cut by a slicer; draw() marks the crossing with a line
    // instead.
    tovel_style_set_slice_mode(tovel_shape_get_style(shape), TOVEL_SLICE_OFF);
}

void PlaneEditor::install_style_items() {
    tovel_style_item_install_colour(COLOUR, "Plane colour", "Colour of moving plane",
                                    {0.5, 0.5, 0.5, 0.5});
    tovel_style_item_install_colour(EDGE_COLOUR, "Plane edge colour",
                                    "Colour of moving plane edges", OPAQUE_GREY);
    tovel_style_item_install_double(EDGE_WIDTH, "Plane edge line width",
                                    "Line width of moving plane edges", 1);
    tovel_style_item_install_double(HIDDEN_ALPHA, "Plane hidden alpha",
                                    "Alpha value applied to hidden parts of the plane",
                                    0.33492506103515624);
}

// Handle numbers form one unbroken range that ends with the pitch handle, so a handle added by a
// kind of plane must lie below it.
bool PlaneEditor::is_handle(guint handle) const {
    return handle >= MOVE_HANDLE && handle <= traits_.pitch_handle;
}

bool PlaneEditor::is_selected(const TovelDrawParams& params) const {
    return tovel_selection_is_selected(params.selection, shape_, 0);
}

/// A full redraw during a drag shows the plane's new place, but not its new size.
Rectangle PlaneEditor::shown_rectangle(TovelCamera* camera) const {
    // A stored 10 by 6 that is being stretched to 14 by 6 is still drawn as 10 by 6, at its new
    // centre; the new size shows in the dashed outline of draw_front(). A pitch drag leaves the
    // rectangle alone.
    const Rectangle stored = stored_figure(camera).rectangle;
    if (dragging_ != Dragging::RECTANGLE) return stored;
    const Rectangle moving = moving_figure(camera).rectangle;
    return {moving.centre, moving.orient, stored.width, stored.height};
}

/// A cross in the plane of the screen, in the GL coordinates of the pass.
std::vector<HandleArrow> PlaneEditor::move_arrows(const Rectangle& shown,
                                                  const TovelDrawParams& params) const {
    const TovelVector& place = traits_.move_handle_place;
    const TovelVector tail = shown.to_scene(shown.at(place.x, place.y)) - params.origin;
    TovelMatrix camera_orient{};
    tovel_camera_get_orient_matrix(params.camera, &camera_orient);

    std::vector<HandleArrow> arrows;
    for (const double angle : {0, 90, -90, 180}) {
        // The transpose of a rotation is its inverse, so it takes directions on the screen back to
        // the scene, and the arrows keep facing the viewer.
        arrows.push_back({MOVE_HANDLE, MOVE_HANDLE_COLOUR, straight_arrow_, tail,
                          transposed(camera_orient) * TovelMatrix::rotation_z(angle)});
    }
    return arrows;
}

// Collects the arrows that turn with the plane: two for resizing, and those that turning_arrows()
// supplies. They are meant to be drawn inside a LocalFrame.
std::vector<HandleArrow> PlaneEditor::local_arrows(const Rectangle& shown, double scale) const {
    std::vector<HandleArrow> arrows;
    // The angles differ by 180 degrees, so the two arrows point outwards and inwards along a
    // diagonal.
    for (const double angle : {45, -135}) {
        arrows.push_back({RESIZE_HANDLE, OPAQUE_RED, straight_arrow_, shown.at(1, 1),
                          TovelMatrix::rotation_z(angle)});
    }
    std::ranges::copy(turning_arrows(scale), std::back_inserter(arrows));
    return arrows;
}

void PlaneEditor::add_tilt_arrows(std::vector<HandleArrow>& arrows, guint handle,
                                  const TovelRgba& colour, const TovelVector& tail,
                                  const TovelMatrix& turn) const {
    // Quarter turns about y make the two arrows leave the plane on opposite sides, before `turn`
    // sets them in place.
    for (const double angle : {-90, 90}) {
        arrows.push_back(
            {handle, colour, tilt_arrow_, tail, turn * TovelMatrix::rotation_y(angle)});
    }
}

// The arrow sits on the pitch line, at half the shorter side less the inset: a 10 by 6 rectangle
// with an inset of 0.5 puts it 2.5 from the centre, inside the border at any bearing.
HandleArrow PlaneEditor::pitch_arrow(const PlaneFigure& figure, TovelArrowRenderer* renderer,
                                     double inset) const {
    const double radius = std::min(figure.rectangle.width, figure.rectangle.height) / 2;
    // Bearings run clockwise from the y axis, rotations anticlockwise from x. Bearing 0 becomes 90
    // degrees, along y, and bearing 90 becomes 0, along x.
    const TovelMatrix turn = TovelMatrix::rotation_z(90 - figure.pitch_bearing);
    return {traits_.pitch_handle, PITCH_HANDLE_COLOUR, renderer,
            transform_point(turn, {radius - inset, 0, 0}), turn};
}

void PlaneEditor::draw(const TovelDrawParams& params) const {
    TovelStyle* style = tovel_shape_get_style(shape_);
    const Look look(style, params.context);
    const PlaneFigure stored = stored_figure(params.camera);
    const Rectangle shown = shown_rectangle(params.camera);

    enable_alpha_blending();
    // The crossing is that of the stored plane, so it does not follow a drag until the change is
    // committed.
    if (params.slicer != nullptr && tovel_style_get_slice_show_line(style, params.context)) {
        draw_slice_line(stored.rectangle, look, params);
    }
    tovel_style_draw_general(style, &params);
    if (is_selected(params)) {
        // Opposite arrows share a tail, so each gets half of the wanted size on the screen.
        // draw_handles() must use the same scale, or the arrows would not be picked where they are
        // seen.
        const double scale = pixels_to_length(params, arrow_size) / 2;
        const auto show = [&](const std::vector<HandleArrow>& arrows) {
            look.hidden_then_visible(
                [&](float opacity) { draw_arrows(arrows, scale, opacity, params); });
        };
        set_solid_state(/*is_lit=*/true, /*is_culled=*/true);
        // Comes before the local frame is set up, since these arrows are already placed relative
        // to the origin.
        show(move_arrows(shown, params));
        const LocalFrame frame(shown, params);
        show(local_arrows(shown, scale));
    }

    const LocalFrame frame(shown, params);
    // Only a fill that cannot be seen may write depth, and only if the traits ask for it. It then
    // still hides what is drawn behind it later.
    draw_fill(shown, look, traits_.clear_fill_writes_depth && look.colour.alpha == 0);
    // The pitch line keeps its stored bearing during a drag; the moving one is drawn by
    // draw_front().
    draw_lines({shown, stored.pitch_bearing}, strike_line(), look, traits_.has_solid_lines, params);
}

// Shows the moving figure on top of everything, without depth test or blending: the border for a
// change of the rectangle, or just the pitch line for a change of pitch.
void PlaneEditor::draw_front(const TovelDrawParams& params) const {
    if (dragging_ == Dragging::NOTHING) return;
    const auto [rectangle, pitch_bearing] = moving_figure(params.camera);
    const LocalFrame frame(rectangle, params);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_LINE_STIPPLE);
    if (dragging_ == Dragging::RECTANGLE) {
        draw_dashed(GL_LINE_LOOP, rectangle.corners());
    } else {
        draw_dashed(GL_LINES, std::array{TovelVector{}, rectangle.border_point(pitch_bearing)});
    }
}

// Repeats the arrows of draw() for picking, once and at full opacity, as hidden parts need no
// different look here. An unselected plane offers no handles.
void PlaneEditor::draw_handles(const TovelDrawParams& params) const {
    if (!is_selected(params)) return;
    const Rectangle shown = shown_rectangle(params.camera);
    const double scale = pixels_to_length(params, arrow_size) / 2;
    set_solid_state(/*is_lit=*/false, /*is_culled=*/true);
    draw_arrows(move_arrows(shown, params), scale, 1, params);
    {
        // The frame ends with this block, because the grip below is given in scene coordinates
        // less the origin.
        const LocalFrame frame(shown, params);
        draw_arrows(local_arrows(shown, scale), scale, 1, params);
    }
    if (traits_.pitch_line_is_handle) {
        tovel_draw_handle_number(traits_.pitch_handle);
        draw_pitch_line_grip({shown, stored_figure(params.camera).pitch_bearing}, params);
    }
}

// The whole area counts as a hit, from either side and however transparent the fill is.
void PlaneEditor::draw_for_select(const TovelDrawParams& params) const {
    const Rectangle shown = shown_rectangle(params.camera);
    const LocalFrame frame(shown, params);
    set_solid_state(/*is_lit=*/false, /*is_culled=*/false);
    gl_colour(OPAQUE_WHITE);
    draw_primitive(GL_POLYGON, shown.corners());
}

// The three drag functions return false only for a handle that is not the plane's, so that others
// can take it.
bool PlaneEditor::start_drag(guint handle) {
    if (!is_handle(handle)) return false;
    // Must come before dragging_ is set, as from then on the moving figure is what gets drawn.
    copy_to_moving();
    dragging_ = handle == traits_.pitch_handle ? Dragging::PITCH : Dragging::RECTANGLE;
    tovel_shape_changed_front(shape_);
    return true;
}

bool PlaneEditor::move_drag(guint handle, const TovelMouseCommand& command) {
    if (!is_handle(handle)) return false;
    // A pointer that gives no usable position changes nothing and causes no redraw, but the handle
    // still counts as dealt with.
    if (drag(handle, command)) tovel_shape_changed_front(shape_);
    return true;
}

bool PlaneEditor::end_drag(guint handle) {
    if (!is_handle(handle)) return false;
    // The state is cleared first, so drawing caused by the commit already uses the stored figure.
    // Without a drag under way there is nothing to commit.
    if (std::exchange(dragging_, Dragging::NOTHING) != Dragging::NOTHING) commit(handle);
    tovel_shape_changed_front(shape_);  // the outline must go even if nothing has changed
    return true;
}

// Moves the stored centre by the whole way since the button was pressed, not by the last step, so
// rounding does not add up. On failure `centre` is left as it was.
bool PlaneEditor::drag_centre(const Rectangle& stored, const TovelMouseCommand& command,
                              TovelVector& centre) {
    const TovelVector motion = pointer_motion(command);
    const auto moved = moved_by_pixels(command.context, stored.centre, motion.x, motion.y);
    if (moved) centre = *moved;
    return moved.has_value();
}

bool PlaneEditor::drag_size(const Rectangle& stored, const TovelMouseCommand& command,
                            double& width, double& height) {
    const auto corner = point_under(stored, command.context, command.u1, command.v1);
    if (!corner) return false;
    // The centre stays put and the corner follows the pointer, so a side is twice the corner's
    // coordinate: (3, 2) gives 6 by 4. Beyond the centre a side stops at 0, so (-1, 2) gives 0 by
    // 4.
    width = std::max(0.0, 2 * corner->x);
    height = std::max(0.0, 2 * corner->y);
    return true;
}

// Turns the start angle by as much as the pointer has gone round the centre of the dial since it
// was pressed, so the angle does not jump when the handle is grabbed off its middle.
bool PlaneEditor::drag_angle(const Rectangle& dial, const TovelMouseCommand& command, double start,
                             double& angle) {
    const auto pressed = point_under(dial, command.context, command.u0, command.v0);
    const auto current = point_under(dial, command.context, command.u1, command.v1);
    if (!pressed || !current) return false;
    // With x first, atan2 measures clockwise from the y axis, as bearings do. From (0, 1) to (1,
    // 0) is a turn of 90 degrees, so a start of 30 gives 120. The result is not brought into any
    // range here.
    const double turn = std::atan2(current->x, current->y) - std::atan2(pressed->x, pressed->y);
    angle = start + turn * DEGREES_PER_RADIAN;
    return true;
}

TovelVector PlaneEditor::pointer_motion(const TovelMouseCommand& command) {
    return {static_cast<double>(command.u1) - command.u0,
            static_cast<double>(command.v1) - command.v0, 0};
}

}  // namespace tovel

// The caller gets a new renderer that it must own; the constructor adopts both of its arrows.
TovelArrowRenderer* tovel_plane_make_arrow() {
    TovelArrowRenderer* arrow = tovel_arrow_renderer_new();
    // Shaft and head come to a length of 1 together, so the scale given when drawing is the
    // arrow's length.
    tovel_arrow_renderer_set_shaft_length(arrow, 0.5);
    tovel_arrow_renderer_set_shaft_radius(arrow, 0.15);
    tovel_arrow_renderer_set_tail_radius(arrow, 0.15);
    tovel_arrow_renderer_set_head_length(arrow, 0.5);
    tovel_arrow_renderer_set_head_extra_radius(arrow, 0.2);
    tovel_arrow_renderer_set_show_tail_cap(arrow, FALSE);
    return arrow;
}
