/*
 * Implements a plane given by centre, size, dip, dip-azimuth and pitch, which can be changed by
 * its setters or by dragging handles. The private data derives from PlaneEditor and overrides its
 * hooks with what is particular to these angles. There are two attitudes: the stored one, which
 * the properties show, and a moving one, which a drag changes. commit() passes the moving values
 * to the public setters, so a drag ends with the same folding of angles and the same notifications
 * as a call from outside.
 */
#include "lib/shapes/tovelaxisplane.h"

#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyle.h"
#include "lib/shapes/planeeditor.h"
#include "lib/shapes/shapeproperty.h"
#include "lib/shapes/tovelplane.h"

using tovel::HandleArrow;
using tovel::PlaneFigure;
using tovel::Rectangle;

namespace {

// These share the switches in drag() and commit() with tovel::MOVE_HANDLE and
// tovel::RESIZE_HANDLE, so all five must differ.
constexpr guint DIP_HANDLE = 3;
constexpr guint AZIMUTH_HANDLE = 4;
constexpr guint PITCH_HANDLE = 5;
constexpr TovelRgba AZIMUTH_HANDLE_COLOUR = {0, 0, 1, 1};

// Angles are in degrees. In the stored attitude the setters keep dip within 0..90, dip_azimuth
// from 0 to below 360 and pitch within 0..180.
struct Attitude {
    TovelVector centre = {0, 0, 0};
    double width = 1;
    double height = 1;
    double dip = 0;
    double dip_azimuth = 0;
    double pitch = tovel::DEFAULT_PITCH;

    // The dip turns about x, the direction of the strike line, and the azimuth about the camera's
    // up axis, index 2 for z and 1 for y. The figure counts its pitch from the middle of the
    // range: 90 becomes 0, 0 becomes -90 and 180 becomes 90.
    PlaneFigure figure(TovelUp up) const {
        const int up_axis = up == TOVEL_UP_Z ? 2 : 1;
        const TovelMatrix orient =
            TovelMatrix::rotation_about(up_axis, -dip_azimuth) * TovelMatrix::rotation_x(-dip);
        return {{centre, orient, width, height}, pitch - 90};
    }
};

/// The same direction from 0 to below 360 degrees.
double reduced(double degrees) {
    // fmod() keeps the sign of its first argument: 750 gives 30, but -30 gives -30, which the next
    // line turns into 330.
    const double remainder = std::fmod(degrees, 360);
    // The second fmod() matters for tiny negative remainders: -1e-20 + 360 rounds to 360 itself,
    // which must become 0 to stay below 360.
    return remainder < 0 ? std::fmod(remainder + 360, 360) : remainder;
}

}  // namespace

struct TovelAxisPlane::Private : tovel::PlaneEditor {
    Attitude stored;

    // pitch_arrow_ is declared at the end of the struct, but its initialiser has already run when
    // this body uses it.
    explicit Private(TovelAxisPlane* axis_plane)
        : PlaneEditor(&axis_plane->parent, {.pitch_handle = PITCH_HANDLE,
                                            .move_handle_place = {0, 0, 0},
                                            .has_solid_lines = false,
                                            .clear_fill_writes_depth = false,
                                            .pitch_line_is_handle = false}) {
        tovel_arrow_renderer_set_shaft_length(pitch_arrow_, 1);
        tovel_arrow_renderer_set_tail_radius(pitch_arrow_, 0);
    }

private:
    // Worked out on each call, because the result depends on the camera's up axis as well as on
    // the stored angles.
    PlaneFigure stored_figure(TovelCamera* camera) const override {
        return stored.figure(tovel_camera_get_up(camera));
    }

    PlaneFigure moving_figure(TovelCamera* camera) const override {
        return moving_.figure(tovel_camera_get_up(camera));
    }

    // In the plane's local frame, through its centre and along its width: a width of 4 gives a
    // line from x = -2 to x = 2.
    std::optional<tovel::Segment> strike_line() const override {
        return {{{-stored.width / 2, 0, 0}, {stored.width / 2, 0, 0}}};
    }

    std::vector<HandleArrow> turning_arrows(double scale) const override {
        const PlaneFigure figure = stored.figure(TOVEL_UP_Z);  // its local frame is all that counts
        const Rectangle& rectangle = figure.rectangle;
        std::vector<HandleArrow> arrows;
        add_tilt_arrows(arrows, DIP_HANDLE, tovel::TILT_HANDLE_COLOUR, rectangle.at(0, -1),
                        TovelMatrix::identity());
        add_tilt_arrows(arrows, DIP_HANDLE, tovel::TILT_HANDLE_COLOUR, rectangle.at(0, 1),
                        TovelMatrix::rotation_x(180));
        // Cancels the dip, so the azimuth arrows keep their direction however far the plane tilts.
        // The plane is turned by -dip about x, and this adds dip + 90: with a dip of 30, -30 + 120
        // leaves 90, as for any other dip.
        const TovelMatrix upright = TovelMatrix::rotation_x(stored.dip + 90);
        for (const double side : {-1, 1}) {
            add_tilt_arrows(arrows, AZIMUTH_HANDLE, AZIMUTH_HANDLE_COLOUR, rectangle.at(side, 0),
                            upright * TovelMatrix::rotation_z(90 * side));
        }
        arrows.push_back(pitch_arrow(figure, pitch_arrow_, 2 * scale));
        return arrows;
    }

    // The whole attitude is copied, so that the values a drag does not touch are right in
    // moving_figure() too.
    void copy_to_moving() override { moving_ = stored; }

    // Each command is worked out from the stored attitude and written to the moving one. drag()
    // leaves the stored values alone, so they remain the starting point for the commands that
    // follow.
    bool drag(guint handle, const TovelMouseCommand& command) override {
        const Rectangle rectangle =
            stored_figure(tovel_context_get_camera(command.context)).rectangle;
        switch (handle) {
            case tovel::MOVE_HANDLE: return drag_centre(rectangle, command, moving_.centre);
            case tovel::RESIZE_HANDLE:
                return drag_size(rectangle, command, moving_.width, moving_.height);
            case DIP_HANDLE: {
                const TovelMatrix vertical =
                    TovelMatrix::rotation_z(-stored.dip_azimuth) * TovelMatrix::rotation_y(90);
                return drag_angle({stored.centre, vertical}, command, stored.dip, moving_.dip);
            }
            case AZIMUTH_HANDLE:
                return drag_angle({stored.centre}, command, stored.dip_azimuth,
                                  moving_.dip_azimuth);
            // PITCH_HANDLE ends up here, and its angle is measured in the plane itself. A new
            // handle needs a case of its own both here and in commit(), or it would change the
            // pitch.
            default: return drag_angle(rectangle, command, stored.pitch, moving_.pitch);
        }
    }

    void commit(guint handle) override {
        TovelAxisPlane* plane = TOVEL_AXIS_PLANE(shape_);
        // The setters run handlers, which might start something that changes moving_. The copy
        // makes sure that the height set after the width still belongs to this drag.
        const Attitude moved = moving_;
        switch (handle) {
            case tovel::MOVE_HANDLE: return tovel_axis_plane_set_centre(plane, &moved.centre);
            case tovel::RESIZE_HANDLE:
                tovel_axis_plane_set_width(plane, moved.width);
                return tovel_axis_plane_set_height(plane, moved.height);
            // The setter folds a dip dragged past the vertical, and may then turn the azimuth as
            // well.
            case DIP_HANDLE: return tovel_axis_plane_set_dip(plane, moved.dip);
            case AZIMUTH_HANDLE: return tovel_axis_plane_set_dip_azimuth(plane, moved.dip_azimuth);
            default: return tovel_axis_plane_set_pitch(plane, moved.pitch);
        }
    }

    // Holds the default attitude until copy_to_moving() first runs.
    Attitude moving_;
    tovel::Ref<TovelArrowRenderer> pitch_arrow_ = tovel::adopt(tovel_plane_make_arrow());
};

// Registering TovelPlane installs the style items.
G_DEFINE_TYPE_WITH_CODE(TovelAxisPlane, tovel_axis_plane, tovel_shape_get_type(),
                        g_type_ensure(tovel_plane_get_type()))

static void tovel_axis_plane_init(TovelAxisPlane* axis_plane) {
    axis_plane->priv = new TovelAxisPlane::Private(axis_plane);
    TovelStyle* style = tovel_shape_get_style(&axis_plane->parent);
    // Half transparent, so that what lies behind the plane shows through.
    tovel_style_set_face_colour(style, {1, 1, 1, 0.5});
    tovel_style_set_edge_colour(style, tovel::OPAQUE_WHITE);
}

static void tovel_axis_plane_class_init(TovelAxisPlaneClass* klass) {
    tovel::PlaneEditor::install_slots<TovelAxisPlane>(klass->parent_class);

    using tovel::property;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelAxisPlane>;
    // The ranges describe the stored values. The setters of the three angles take any finite
    // number and bring it into range, so an azimuth of 360 is stored as 0.
    tovel::install_properties<TovelAxisPlane>(
        klass, {
                   property<tovel_axis_plane_get_width, tovel_axis_plane_set_width>(
                       "width", "Width", "Width of the axis plane", 0, G_MAXDOUBLE, 1),
                   property<tovel_axis_plane_get_height, tovel_axis_plane_set_height>(
                       "height", "Height", "Height of the axis plane", 0, G_MAXDOUBLE, 1),
                   property<tovel_axis_plane_get_dip, tovel_axis_plane_set_dip>(
                       "dip", "Dip", "Dip angle of the axis plane, in degrees", 0, 90, 0),
                   property<tovel_axis_plane_get_dip_azimuth, tovel_axis_plane_set_dip_azimuth>(
                       "dip_azimuth", "Dip-azimuth",
                       "Dip-azimuth angle of the axis plane, in degrees", 0, 360, 0),
                   property<tovel_axis_plane_get_centre, tovel_axis_plane_set_centre>(
                       "centre", "Centre", "Centre point of the axis plane"),
                   property<tovel_axis_plane_get_arrow_size, tovel_axis_plane_set_arrow_size>(
                       "arrow_size", "Arrow Size", "Arrow size in pixels", 1, G_MAXDOUBLE,
                       tovel::DEFAULT_ARROW_SIZE),
                   property<tovel_axis_plane_get_pitch, tovel_axis_plane_set_pitch>(
                       "pitch", "Pitch", "Pitch angle in degrees", 0, 180, tovel::DEFAULT_PITCH),
               });
}

void tovel_axis_plane_set_width(TovelAxisPlane* axis_plane, double width) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    // Zero is allowed, and NaN is refused because the comparison is false for it.
    TOVEL_RETURN_IF_FAIL(width >= 0);
    tovel::update_shape(axis_plane, "width", axis_plane->priv->stored.width, width);
}

double tovel_axis_plane_get_width(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->stored.width;
}

void tovel_axis_plane_set_height(TovelAxisPlane* axis_plane, double height) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    TOVEL_RETURN_IF_FAIL(height >= 0);
    tovel::update_shape(axis_plane, "height", axis_plane->priv->stored.height, height);
}

double tovel_axis_plane_get_height(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->stored.height;
}

void tovel_axis_plane_set_dip(TovelAxisPlane* axis_plane, double dip) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    // fmod() of an infinity is NaN, which would otherwise be stored.
    TOVEL_RETURN_IF_FAIL(std::isfinite(dip));
    // Half a turn gives the same plane, and dipping past the vertical is dipping the other way.
    const double angle = reduced(dip);
    // Brings the angle into 0..180: 200 becomes 20, and 300 becomes 120.
    const double within_half_turn = angle > 180 ? angle - 180 : angle;
    // A dip of 120 is stored as 60 with the azimuth turned by half a turn, say from 30 to 210. A
    // dip of -30 is first reduced to 330, then to 150, and ends as 30 in the opposite direction.
    const bool flips = within_half_turn > 90;

    // Both angles are stored before either is announced, so no handler sees a third plane.
    Attitude& stored = axis_plane->priv->stored;
    if (flips) stored.dip_azimuth = reduced(stored.dip_azimuth - 180);
    const bool differs = tovel::update_property(axis_plane, "dip", stored.dip,
                                                flips ? 180 - within_half_turn : within_half_turn);
    if (flips) g_object_notify(G_OBJECT(axis_plane), "dip_azimuth");
    // `differs` alone is not enough: going from a dip of 30 to 150 stores 30 again, yet the plane
    // has changed through its azimuth. A call that changes both angles still emits "changed" once.
    if (differs || flips) tovel_shape_changed(&axis_plane->parent);
}

double tovel_axis_plane_get_dip(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->stored.dip;
}

void tovel_axis_plane_set_dip_azimuth(TovelAxisPlane* axis_plane, double dip_azimuth) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    TOVEL_RETURN_IF_FAIL(std::isfinite(dip_azimuth));
    tovel::update_shape(axis_plane, "dip_azimuth", axis_plane->priv->stored.dip_azimuth,
                        reduced(dip_azimuth));
}

double tovel_axis_plane_get_dip_azimuth(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->stored.dip_azimuth;
}

void tovel_axis_plane_set_centre(TovelAxisPlane* axis_plane, const TovelVector* centre) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    // Unlike update_shape(), this announces the centre even if it is the same as before.
    tovel::replace_in_shape(axis_plane, "centre", axis_plane->priv->stored.centre, *centre);
}

void tovel_axis_plane_get_centre(TovelAxisPlane* axis_plane, TovelVector* centre) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    tovel::set_optional(centre, axis_plane->priv->stored.centre);
}

void tovel_axis_plane_set_arrow_size(TovelAxisPlane* axis_plane, double arrow_size) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    TOVEL_RETURN_IF_FAIL(arrow_size >= 1);
    // Kept beside the attitude and not in it, so copying or committing a drag does not affect it.
    tovel::update_shape(axis_plane, "arrow_size", axis_plane->priv->arrow_size, arrow_size);
}

double tovel_axis_plane_get_arrow_size(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->arrow_size;
}

void tovel_axis_plane_set_pitch(TovelAxisPlane* axis_plane, double pitch) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane));
    TOVEL_RETURN_IF_FAIL(std::isfinite(pitch));
    const double angle = reduced(pitch);
    // Pitch does not wrap round but stops at the nearer end of 0..180. 200 and 270 give 180, while
    // 300 gives 0, and so does -30, which was reduced to 330.
    tovel::update_shape(axis_plane, "pitch", axis_plane->priv->stored.pitch,
                        angle > 270 ? 0 : std::min(angle, 180.0));
}

double tovel_axis_plane_get_pitch(TovelAxisPlane* axis_plane) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_AXIS_PLANE(axis_plane), 0);
    return axis_plane->priv->stored.pitch;
}
