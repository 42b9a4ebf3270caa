// The camera's mouse and key commands, and its untwist animation.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "lib/base/numbertext.h"
#include "lib/base/tovelcommands.h"
#include "lib/base/toveldebug.h"
#include "lib/scene/drag.h"
#include "lib/scene/tovelcameraprivate.h"
#include "lib/scene/tovelcontext.h"

using tovel::builtin_command;
using enum tovel::Command;

namespace {

// Two clicks change the radius by a factor of 2: from 10, zooming in gives about 7.07 and then 5.
constexpr double CLICK_ZOOM_FACTOR = std::numbers::sqrt2;
constexpr double DRAG_ZOOM_PER_HEIGHT = 4;
// Used for either direction, so a drag over a quarter of the window's width turns the azimuth by
// 45 degrees.
constexpr double DRAG_DEGREES_PER_WINDOW = 180;

/// Two trackball points whose cross product is smaller than this in every component define no axis.
constexpr double TRACKBALL_THRESHOLD = 1e-5;

constexpr guint UNTWIST_MILLISECONDS = 50;
// A twist of 27 goes to 17, 7 and 0. The snap avoids a tiny last step: whenever less than
// UNTWIST_SNAP_DEGREES would be left, the twist becomes exactly 0, which is what ends the
// animation.
constexpr double UNTWIST_STEP_DEGREES = 10;
constexpr double UNTWIST_SNAP_DEGREES = 5;

// The axis that a key turns about, not the direction in which the picture moves: up and down turn
// about HORIZONTAL. The values go to rotation_about as they are, so their order matters.
enum ScreenAxis { HORIZONTAL, VERTICAL, VIEWING };

/// Runs a key or click command, which returns whether it was handled, as one change of the camera.
template <typename Action>
bool run_as_one_step(TovelCamera* camera, Action action) {
    // A command such as KEY_RESET_VIEW calls several setters, each of which would emit "changed".
    // The old value is kept, and not assumed to be false, so that a nested call does not lift the
    // outer one's suppression.
    const bool was_suppressed = std::exchange(camera->priv->changed_suppressed, true);
    const bool handled = action();
    camera->priv->changed_suppressed = was_suppressed;
    // Has to follow the restoring of the flag, or the one signal that stands for the whole command
    // could be suppressed too. An unknown command has changed nothing and emits nothing.
    if (handled) tovel_camera_changed_by_key(camera);
    return handled;
}

/// Sets the radius, unless a bad factor or endless zooming has made it one with no way back.
void zoom_to(TovelCamera* camera, double radius) {
    // A key argument of 0 makes zooming in divide to infinity and zooming out multiply to 0. Both
    // are dropped here, as are negative radii and NaN, and the old radius stays.
    if (radius > 0 && std::isfinite(radius)) tovel_camera_set_radius(camera, radius);
}

/// Centres on a window position and depth, unless no frame has been drawn to give them a meaning.
bool centre_on(TovelCamera* camera, TovelContext* context, const TovelVector& screen) {
    TovelVector centre;
    if (!tovel_context_screen_to_object(context, screen.data(), centre.data())) return false;
    // The way back from window to object space can overflow or divide by 0; such a centre would
    // spoil each later view, so the old one is kept.
    if (!is_finite(centre)) return false;
    tovel_camera_set_centre(camera, &centre);
    return true;
}

/// Moves the picture by (du, dv) pixels from where it is with the centre at `from`.
bool pan(TovelCamera* camera, TovelContext* context, TovelVector from, double du, double dv) {
    TovelVector screen;
    return tovel_context_object_to_screen(context, from.data(), screen.data()) &&
           centre_on(camera, context, screen - TovelVector{du, dv, 0});
}

void centre_on_click(TovelCamera* camera, const TovelMouseCommand& click) {
    TovelVector screen;
    if (!tovel_context_object_to_screen(click.context, camera->priv->centre.data(),
                                        screen.data())) {
        return;
    }
    double depth = 1;
    // Without a depth under the pointer the current centre's depth is used, which makes the click
    // a sideways move.
    if (!tovel_context_read_depth(click.context, click.u0, click.v0, &depth)) depth = screen.z;
    centre_on(camera, click.context, {double(click.u0), double(click.v0), depth});
}

void rotate_by_key(TovelCamera* camera, ScreenAxis axis, double degrees) {
    // The argument comes from a binding, and one infinity or NaN would make the orientation
    // unusable for later turns as well.
    if (!std::isfinite(degrees)) return;
    TovelCamera::Private& self = *camera->priv;
    if (self.rotate == TOVEL_ROTATE_FREE) {
        // Multiplying from the left turns about the axes of the screen, whatever the present
        // orientation.
        const TovelMatrix turned = TovelMatrix::rotation_about(axis, degrees) * self.matrix();
        tovel_camera_set_orient_matrix(camera, &turned);
    } else {
        const TovelCameraOrient& orient = self.angles();
        // Only azimuth and elevation exist in this mode, so a VIEWING turn adds 0 to both. Setting
        // the angles drops any twist that is still being animated away.
        tovel_camera_set_orient_azel(camera, orient.azimuth + (axis == VERTICAL ? degrees : 0),
                                     orient.elevation + (axis == HORIZONTAL ? degrees : 0));
    }
}

// Window v grows downwards, so moving up takes a negative dv. A command counts as handled even if
// it had no effect, such as a pan before the first frame; only an unknown name gives false, and
// then no setter has run.
bool run_key(TovelCamera* camera, const TovelKeyCommand& key) {
    const TovelCamera::Private& self = *camera->priv;
    switch (builtin_command(key.name)) {
        case KEY_ROTATE_UP: rotate_by_key(camera, HORIZONTAL, -key.arg); break;
        case KEY_ROTATE_DOWN: rotate_by_key(camera, HORIZONTAL, key.arg); break;
        case KEY_ROTATE_LEFT: rotate_by_key(camera, VERTICAL, -key.arg); break;
        case KEY_ROTATE_RIGHT: rotate_by_key(camera, VERTICAL, key.arg); break;
        case KEY_ROTATE_CLOCKWISE: rotate_by_key(camera, VIEWING, -key.arg); break;
        case KEY_ROTATE_ANTICLOCKWISE: rotate_by_key(camera, VIEWING, key.arg); break;
        case KEY_ZOOM_IN: zoom_to(camera, self.radius / key.arg); break;
        case KEY_ZOOM_OUT: zoom_to(camera, self.radius * key.arg); break;
        case KEY_TRANSLATE_LEFT: pan(camera, key.context, self.centre, -key.arg, 0); break;
        case KEY_TRANSLATE_RIGHT: pan(camera, key.context, self.centre, key.arg, 0); break;
        case KEY_TRANSLATE_UP: pan(camera, key.context, self.centre, 0, -key.arg); break;
        case KEY_TRANSLATE_DOWN: pan(camera, key.context, self.centre, 0, key.arg); break;
        case KEY_ROTATEMODE_FREE: tovel_camera_set_rotate(camera, TOVEL_ROTATE_FREE); break;
        case KEY_ROTATEMODE_AXIS: tovel_camera_set_rotate(camera, TOVEL_ROTATE_AXIS); break;
        case KEY_PERSPECTIVE: tovel_camera_set_is_perspective(camera, TRUE); break;
        case KEY_ORTHOGRAPHIC: tovel_camera_set_is_perspective(camera, FALSE); break;
        case KEY_RESET_VIEW:
            tovel_camera_view_context(camera, key.context);
            // Needed separately because tovel_camera_view_context fits the centre and radius only.
            tovel_camera_reset_orient(camera);
            break;
        default: return false;
    }
    return true;
}

// Drags

bool check_command(TovelCamera* camera, const void* command) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CAMERA(camera), false);
    TOVEL_RETURN_VAL_IF_FAIL(command != nullptr, false);
    return true;
}

// The three drag handlers share this test, so a drag whose start was accepted has its moves and
// its end accepted too.
bool is_camera_drag(TovelCamera* camera, const TovelMouseCommand* command) {
    if (!check_command(camera, command)) return false;
    const tovel::Command name = builtin_command(command->name);
    return name == DRAG_ROTATE || name == DRAG_TRANSLATE || name == DRAG_ZOOM;
}

void drag_zoom(TovelCamera* camera, const tovel::Drag& drag) {
    // Scales the radius saved at the start and not the current one, so many small moves give the
    // same result as one large move.
    zoom_to(camera, camera->priv->drag_start.radius * drag.growth(DRAG_ZOOM_PER_HEIGHT));
}

// Pans from the centre saved at the start by the whole distance so far, so rounding does not build
// up from move to move.
void drag_translate(TovelCamera* camera, TovelContext* context, const tovel::Drag& drag) {
    const TovelVector start = camera->priv->drag_start.centre;
    if (!pan(camera, context, start, drag.du(), drag.dv())) return;
    const TovelVector moved = camera->priv->centre - start;
    TOVEL_DEBUG_MESSAGE("translate: %s %s %s", tovel::number_text(moved.x).c_str(),
                        tovel::number_text(moved.y).c_str(), tovel::number_text(moved.z).c_str());
}

void drag_about_axes(TovelCamera* camera, const tovel::Drag& drag) {
    const TovelCameraOrient& start = camera->priv->drag_start.orient;
    // Beyond the pole the scene appears upside down, and the azimuth's sign is reversed to keep
    // the picture following the pointer. The elevation at the start decides, so the direction
    // cannot flip in the middle of a drag.
    const bool is_upside_down = std::abs(start.elevation) > 90;
    const double across = drag.du() / drag.width * DRAG_DEGREES_PER_WINDOW;
    const double down = drag.dv() / drag.height * DRAG_DEGREES_PER_WINDOW;
    tovel_camera_set_orient_azel(camera, start.azimuth + (is_upside_down ? -across : across),
                                 start.elevation + down);
}

/// The point under (u, v) on the largest ball that fits the window, or else on its rim, as a unit
/// vector in eye coordinates.
TovelVector trackball_point(const tovel::Drag& drag, double u, double v) {
    const double x = u - drag.width / 2;
    // Window v grows downwards and eye y upwards. In a window of 400 by 300 the ball's radius is
    // 150: the middle gives (0, 0, 1), and the point 150 pixels to its right gives (1, 0, 0).
    const double y = drag.height / 2 - v;
    const double radius = std::min(drag.width, drag.height) / 2;
    const double z = std::sqrt(std::max(radius * radius - x * x - y * y, 0.0));
    return normalised(TovelVector{x, y, z});
}

/// Turns by twice the arc between the two points, which makes the result depend on them alone.
void drag_trackball(TovelCamera* camera, const tovel::Drag& drag) {
    const TovelVector from = trackball_point(drag, drag.u0, drag.v0);
    const TovelVector to = trackball_point(drag, drag.u1, drag.v1);
    const TovelVector axis = cross(from, to);
    // Points that coincide or lie opposite each other have a cross product near 0, which
    // normalised could not turn into a direction.
    if (std::max({std::abs(axis.x), std::abs(axis.y), std::abs(axis.z)}) < TRACKBALL_THRESHOLD) {
        return;
    }
    // atan2 of sine and cosine stays right for arcs above 90 degrees, where the sine alone would
    // be ambiguous. From the middle to the rim the arc is 90 degrees and the scene turns by 180.
    const double arc = std::atan2(length(axis), dot(from, to)) * tovel::DEGREES_PER_RADIAN;
    TovelCamera::Private& self = *camera->priv;
    // The turn is applied to the orientation saved at the start, which may hold only angles, so
    // with_matrix supplies the matrix.
    const TovelMatrix turned = TovelMatrix::rotation(normalised(axis), 2 * arc) *
                               tovel::with_matrix(self.drag_start.orient, self.up).matrix;
    tovel_camera_set_orient_matrix(camera, &turned);
}

// Untwisting

/// Takes one step; returns whether any twist is left.
bool reduce_twist(TovelCamera* camera) {
    TovelCamera::Private& self = *camera->priv;
    const TovelCameraOrient orient = self.angles();
    if (orient.twist == 0) return false;
    const double rest = std::abs(orient.twist) - UNTWIST_STEP_DEGREES;
    // copysign gives the remainder the old direction, so -27 goes to -17 and not to 17.
    const double twist = rest >= UNTWIST_SNAP_DEGREES ? std::copysign(rest, orient.twist) : 0;
    self.orient = tovel::orient_from_angles(orient.azimuth, orient.elevation, twist);
    tovel_camera_changed(camera);
    return twist != 0;
}

// Each step arms the timer for the next one, so the chain ends by itself once reduce_twist reports
// that nothing is left.
void schedule_untwist_step(TovelCamera* camera) {
    camera->priv->untwist_timer.start(UNTWIST_MILLISECONDS, [camera] {
        const tovel::Ref<TovelCamera> keep_alive(camera);  // a handler may let go of it
        if (reduce_twist(camera)) {
            schedule_untwist_step(camera);
        } else if (!camera->priv->is_dragging) {
            camera->priv->moving.set(false);
        }
    });
}

}  // namespace

void tovel::start_untwisting(TovelCamera* camera) {
    TOVEL_DEBUG_MESSAGE("untwist");
    // The first step is taken at once. A twist below 15 degrees is gone after it, and then neither
    // the moving state nor the timer is touched.
    if (!reduce_twist(camera)) return;
    camera->priv->moving.set(true);
    schedule_untwist_step(camera);
}

gboolean tovel_camera_key(TovelCamera* camera, const TovelKeyCommand* command) {
    // The check must come first, since run_as_one_step reads the camera's private data straight
    // away.
    return check_command(camera, command) &&
           run_as_one_step(camera, [=] { return run_key(camera, *command); });
}

gboolean tovel_camera_mouse_click(TovelCamera* camera, const TovelMouseCommand* command) {
    if (!check_command(camera, command)) return FALSE;
    const auto zoom_by = [camera](double factor) {
        return run_as_one_step(camera, [=] {
            zoom_to(camera, camera->priv->radius / factor);
            return true;
        });
    };
    switch (builtin_command(command->name)) {
        // Runs outside run_as_one_step: it makes at most one change, for which
        // tovel_camera_set_centre emits "changed" itself. The click counts as handled even if the
        // centre could not be found.
        case CLICK_CENTRE: centre_on_click(camera, *command); return TRUE;
        case CLICK_ZOOMIN: return zoom_by(CLICK_ZOOM_FACTOR);
        case CLICK_ZOOMOUT: return zoom_by(1 / CLICK_ZOOM_FACTOR);
        default: return FALSE;
    }
}

gboolean tovel_camera_mouse_drag_start(TovelCamera* camera, const TovelMouseCommand* command) {
    if (!is_camera_drag(camera, command)) return FALSE;
    TovelCamera::Private& self = *camera->priv;
    // The moves work from this snapshot, so a drag has to start here. angles() is used because
    // drag_about_axes reads azimuth and elevation from it directly.
    self.drag_start = {self.angles(), self.centre, self.radius};
    self.is_dragging = true;
    // A key pressed just before may have left a timer running that would end the moving state in
    // the middle of the drag.
    self.moving.cancel_timer();
    self.moving.set(true);
    return TRUE;
}

gboolean tovel_camera_mouse_drag_move(TovelCamera* camera, const TovelMouseCommand* command) {
    if (!is_camera_drag(camera, command)) return FALSE;
    const std::optional<tovel::Drag> drag = tovel::Drag::of(*command);
    // The command is the camera's own, so it counts as handled even when no usable drag can be
    // made of it.
    if (!drag) return TRUE;
    const tovel::Command name = builtin_command(command->name);
    if (name == DRAG_ZOOM) {
        drag_zoom(camera, *drag);
    } else if (name == DRAG_TRANSLATE) {
        drag_translate(camera, command->context, *drag);
    } else if (camera->priv->rotate == TOVEL_ROTATE_FREE) {
        drag_trackball(camera, *drag);
    } else {
        drag_about_axes(camera, *drag);
    }
    return TRUE;
}

gboolean tovel_camera_mouse_drag_end(TovelCamera* camera, const TovelMouseCommand* command) {
    if (!is_camera_drag(camera, command)) return FALSE;
    camera->priv->is_dragging = false;
    camera->priv->moving.set(false);
    // Emitted after the moving state is cleared, although the view is the same, so that a handler
    // can redraw with quality preferred to speed again.
    tovel_camera_changed(camera);
    return TRUE;
}
