/*
 * Lets the user edit a rectangle in the scene by dragging handles, and offers the same values as
 * properties. Two figures carry the state: stored is what the setters write and the handles are
 * placed by, moving_ is the trial figure that a drag changes. Each drag step works out moving_
 * afresh from stored, and commit then passes the result through the public setters, so a finished
 * drag notifies just as a call from a program does. The drawing and the handling of the pointer
 * are left to PlaneEditor, which this code steers through overrides.
 */
#include "lib/shapes/tovelplane.h"

#include "lib/renderers/drawing.h"
#include "lib/shapes/planeeditor.h"
#include "lib/shapes/shapeproperty.h"

using tovel::HandleArrow;
using tovel::PlaneFigure;
using tovel::Rectangle;

namespace {

// The four tilt handles take the numbers 3 to 6, in the order of TILT_HANDLES. Adding an entry
// there would run into SPIN_HANDLE, so these numbers must move together.
constexpr guint FIRST_TILT_HANDLE = 3;
constexpr guint SPIN_HANDLE = 7;
constexpr guint PITCH_HANDLE = 8;
constexpr TovelRgba SPIN_HANDLE_COLOUR = {0, 0.9F, 0.9F, 1};

// Pushing an edge 90 pixels along its tilt direction turns the plane by 45 degrees.
constexpr double TILT_DEGREES_PER_PIXEL = 0.5;

/// A tilt handle, on the middle of an edge.
struct TiltHandle {
    // Doubles as the argument of Rectangle::at, where 1 and -1 stand for opposite edges and 0 for
    // the middle between them.
    TovelVector outward;  ///< the local direction of that edge
    double arrow_turn;    ///< about the normal, from the arrows of the edge at -y
};

// The order fixes the handle numbers: handle 5 is entry 2, the edge at -x. Each turn carries -y
// onto the entry's own direction, as 90 degrees about z takes (0, -1) to (1, 0).
constexpr std::array<TiltHandle, 4> TILT_HANDLES = {
    {{{1, 0, 0}, 90}, {{0, 1, 0}, 180}, {{-1, 0, 0}, -90}, {{0, -1, 0}, 0}}};

/// The unit direction on the screen in which the pointer pushes an edge towards local -z. It is
/// measured from a point above the edge and a little inside it, so that seen face on, when the edge
/// would travel only in depth, it is the outward one.
std::optional<TovelVector> tilt_direction(const Rectangle& rectangle, const TiltHandle& tilt,
                                          TovelContext* context) {
    const TovelVector edge = rectangle.at(tilt.outward.x, tilt.outward.y);
    // For a rectangle 4 wide and 2 high, the edge at +x gives (2, 0, 0) and the raised point (1.8,
    // 0, 2). The factor 0.9 keeps the two apart when the view runs straight along the normal.
    const TovelVector raised_edge =
        0.9 * edge + TovelVector{0, 0, std::max(rectangle.width, rectangle.height) / 2};
    const auto low = tovel::to_window(context, rectangle.to_scene(edge));
    const auto high = tovel::to_window(context, rectangle.to_scene(raised_edge));
    if (!low || !high) return std::nullopt;

    const TovelVector travel = {low->x - high->x, low->y - high->y, 0};
    // Two points that fall on the same spot of the window give no direction, and normalising a
    // zero vector is avoided. The caller then drops that drag step.
    return length(travel) > 0 ? std::optional(normalised(travel)) : std::nullopt;
}

}  // namespace

// The editor behind one plane. The public setters reach into stored and arrow_size directly, and
// commit calls those setters in turn.
struct TovelPlane::Private : tovel::PlaneEditor {
    /// The pitch is the bearing of its line.
    PlaneFigure stored = {{}, tovel::DEFAULT_PITCH};

    explicit Private(TovelPlane* plane)
        : PlaneEditor(&plane->parent, {.pitch_handle = PITCH_HANDLE,
                                       .move_handle_place = {-1, -1, 0},
                                       .has_solid_lines = true,
                                       .clear_fill_writes_depth = true,
                                       .pitch_line_is_handle = true}) {
        // The spin arrow has a renderer of its own, so that its long, curved shaft does not alter
        // the straight arrows. It is declared further down, but members are initialised before
        // this body runs.
        tovel_arrow_renderer_set_shaft_length(spin_arrow_, 2.5);
        tovel_arrow_renderer_set_curvature(spin_arrow_, 270);
    }

private:
    PlaneFigure stored_figure(TovelCamera*) const override { return stored; }
    PlaneFigure moving_figure(TovelCamera*) const override { return moving_; }

    // Cuts the rectangle with the horizontal plane through its own centre. Setting the centre to
    // zero first makes z = 0 that plane at whatever height the rectangle lies, and leaves the
    // resulting segment relative to the centre.
    std::optional<tovel::Segment> strike_line() const override {
        Rectangle centred = stored.rectangle;
        centred.centre = {};
        return centred.cut({.normal = {0, 0, -1}, .offset = 0});
    }

    std::vector<HandleArrow> turning_arrows(double scale) const override {
        const Rectangle& rectangle = stored.rectangle;
        std::vector<HandleArrow> arrows;
        guint handle = FIRST_TILT_HANDLE;
        for (const TiltHandle& tilt : TILT_HANDLES) {
            add_tilt_arrows(arrows, handle++, tovel::TILT_HANDLE_COLOUR,
                            rectangle.at(tilt.outward.x, tilt.outward.y),
                            TovelMatrix::rotation_z(tilt.arrow_turn));
        }
        // Sits at the corner at +x and -y, drawn in along x by 0.6 of the scale: with a scale of 5
        // that is 3 units.
        arrows.push_back({SPIN_HANDLE, SPIN_HANDLE_COLOUR, spin_arrow_,
                          rectangle.at(1, -1) - TovelVector{0.6 * scale, 0, 0},
                          TovelMatrix::rotation_z(-90)});
        arrows.push_back(pitch_arrow(stored, straight_arrow_, 1.5 * scale));
        return arrows;
    }

    void copy_to_moving() override { moving_ = stored; }

    // Changes moving_ alone, and returns whether the step gave a usable figure.
    bool drag(guint handle, const TovelMouseCommand& command) override {
        Rectangle& moved = moving_.rectangle;
        switch (handle) {
            case tovel::MOVE_HANDLE: return drag_centre(stored.rectangle, command, moved.centre);
            case tovel::RESIZE_HANDLE:
                return drag_size(stored.rectangle, command, moved.width, moved.height);
            case SPIN_HANDLE: return drag_spin(command);
            case PITCH_HANDLE:
                return drag_angle(stored.rectangle, command, stored.pitch_bearing,
                                  moving_.pitch_bearing);
            // The remaining handles are 3 to 6, which map to entries 0 to 3. Any other number
            // makes at() throw std::out_of_range, so a new handle needs its own case above.
            default: return drag_tilt(TILT_HANDLES.at(handle - FIRST_TILT_HANDLE), command);
        }
    }

    bool drag_spin(const TovelMouseCommand& command) {
        double clockwise = 0;
        // Starting from a bearing of 0 makes the result the turn alone. Bearings grow clockwise,
        // from +y to +x, while rotation_z turns the other way, hence the minus sign: a drag of 30
        // degrees clockwise applies rotation_z(-30).
        if (!drag_angle(stored.rectangle, command, 0, clockwise)) return false;
        moving_.rectangle.orient = stored.rectangle.orient * TovelMatrix::rotation_z(-clockwise);
        return true;
    }

    bool drag_tilt(const TiltHandle& tilt, const TovelMouseCommand& command) {
        const auto direction = tilt_direction(stored.rectangle, tilt, command.context);
        if (!direction) return false;
        const double angle = TILT_DEGREES_PER_PIXEL * dot(*direction, pointer_motion(command));
        // The hinge is the local axis about which a positive angle takes the edge towards -z, in
        // agreement with tilt_direction. For the edge at +x it is +y, and a push of 20 pixels
        // tilts it by 10 degrees.
        const TovelVector hinge = cross({0, 0, 1}, tilt.outward);
        // The turn stands on the right, so it acts in local axes before the stored orientation is
        // applied. Swapping the factors would hinge the plane about an axis of the scene.
        moving_.rectangle.orient = stored.rectangle.orient * TovelMatrix::rotation(hinge, angle);
        return true;
    }

    void commit(guint handle) override {
        TovelPlane* plane = TOVEL_PLANE(shape_);
        // This is a copy. Handlers that run while the width is being set therefore cannot alter
        // the height that is set next.
        const auto [rectangle, pitch] = moving_;
        switch (handle) {
            case tovel::MOVE_HANDLE: return tovel_plane_set_centre(plane, &rectangle.centre);
            case tovel::RESIZE_HANDLE:
                tovel_plane_set_width(plane, rectangle.width);
                return tovel_plane_set_height(plane, rectangle.height);
            case PITCH_HANDLE:  // a drag turns by less than a full circle
                // The setter refuses values outside 0 to 360, so the bearing is wrapped first: 350
                // plus 30 gives 380 and becomes 20, and 10 minus 30 gives -20 and becomes 340.
                return tovel_plane_set_pitch(plane, pitch < 0     ? pitch + 360
                                                    : pitch > 360 ? pitch - 360
                                                                  : pitch);
            // Spinning and the four tilts all end here, since they change nothing but the
            // orientation.
            default: return tovel_plane_set_orient(plane, &rectangle.orient);
        }
    }

    // Members are initialised in the order of their declaration, so stored has to stay above this
    // one.
    PlaneFigure moving_ = stored;
    tovel::Ref<TovelArrowRenderer> spin_arrow_ = tovel::adopt(tovel_plane_make_arrow());
};

// The extra code runs once, when the type is registered, so the style items exist before the first
// plane does.
G_DEFINE_TYPE_WITH_CODE(TovelPlane, tovel_plane, tovel_shape_get_type(),
                        tovel::PlaneEditor::install_style_items())

static void tovel_plane_init(TovelPlane* plane) { plane->priv = new TovelPlane::Private(plane); }

static void tovel_plane_class_init(TovelPlaneClass* klass) {
    tovel::PlaneEditor::install_slots<TovelPlane>(klass->parent_class);

    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelPlane>;
    // The properties go through the public functions, so g_object_set meets the same checks and
    // signals as a direct call.
    tovel::install_properties<TovelPlane>(
        klass, {
                   property<tovel_plane_get_width, tovel_plane_set_width>(
                       "width", "Width", "Width of the plane", 0, G_MAXDOUBLE, 1),
                   property<tovel_plane_get_height, tovel_plane_set_height>(
                       "height", "Height", "Height of the plane", 0, G_MAXDOUBLE, 1),
                   property<tovel_plane_get_orient, tovel_plane_set_orient>(
                       "orient", "Orient", "Orientation matrix of the plane"),
                   property<tovel_plane_get_centre, tovel_plane_set_centre>(
                       "centre", "Centre", "Centre point of the plane"),
                   property<tovel_plane_get_arrow_size, tovel_plane_set_arrow_size>(
                       "arrow_size", "Arrow Size", "Arrow size in pixels", 1, G_MAXDOUBLE,
                       tovel::DEFAULT_ARROW_SIZE),
                   property<tovel_plane_get_pitch, tovel_plane_set_pitch>(
                       "pitch", "Pitch", "Pitch angle in degrees", 0, 360, tovel::DEFAULT_PITCH),
               });
}

// Zero is allowed. NaN fails the comparison and is refused, as in the setters of the height, the
// arrow size and the pitch.
void tovel_plane_set_width(TovelPlane* plane, double width) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(width >= 0);
    tovel::update_shape(plane, "width", plane->priv->stored.rectangle.width, width);
}

double tovel_plane_get_width(TovelPlane* plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_PLANE(plane), 0);
    return plane->priv->stored.rectangle.width;
}

void tovel_plane_set_height(TovelPlane* plane, double height) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(height >= 0);
    tovel::update_shape(plane, "height", plane->priv->stored.rectangle.height, height);
}

double tovel_plane_get_height(TovelPlane* plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_PLANE(plane), 0);
    return plane->priv->stored.rectangle.height;
}

// The matrix is stored as given; later drags multiply their turns onto its right.
void tovel_plane_set_orient(TovelPlane* plane, const TovelMatrix* orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(orient != nullptr);
    tovel::replace_in_shape(plane, "orient", plane->priv->stored.rectangle.orient, *orient);
}

void tovel_plane_get_orient(TovelPlane* plane, TovelMatrix* orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    tovel::set_optional(orient, plane->priv->stored.rectangle.orient);
}

void tovel_plane_set_centre(TovelPlane* plane, const TovelVector* centre) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    tovel::replace_in_shape(plane, "centre", plane->priv->stored.rectangle.centre, *centre);
}

void tovel_plane_get_centre(TovelPlane* plane, TovelVector* centre) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    tovel::set_optional(centre, plane->priv->stored.rectangle.centre);
}

void tovel_plane_set_arrow_size(TovelPlane* plane, double arrow_size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(arrow_size >= 1);
    tovel::update_shape(plane, "arrow_size", plane->priv->arrow_size, arrow_size);
}

double tovel_plane_get_arrow_size(TovelPlane* plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_PLANE(plane), 0);
    return plane->priv->arrow_size;
}

// Both 0 and 360 are accepted and kept apart, although they point the same way.
void tovel_plane_set_pitch(TovelPlane* plane, double pitch) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_PLANE(plane));
    TOVEL_RETURN_IF_FAIL(pitch >= 0 && pitch <= 360);
    tovel::update_shape(plane, "pitch", plane->priv->stored.pitch_bearing, pitch);
}

double tovel_plane_get_pitch(TovelPlane* plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_PLANE(plane), 0);
    return plane->priv->stored.pitch_bearing;
}
