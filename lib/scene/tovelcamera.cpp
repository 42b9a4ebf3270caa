// The camera's state. Its GL set-up is in tovelcameradraw.cpp, its commands in
// tovelcamerainput.cpp.
#include "lib/scene/tovelcamera.h"

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelproperty.h"
#include "lib/scene/tovelcameraprivate.h"
#include "lib/scene/tovelcontext.h"

// Registers the type and defines tovel_camera_parent_class, which dispose chains up to; it needs
// tovel_camera_init and tovel_camera_class_init below. Plain settings are stored through
// set_field, the two orientations through set_orient and set_default_orient, and the property
// table uses the same functions, so g_object_set and the C setters behave alike. What alters the
// picture ends in tovel_camera_changed, which stays silent while changed_suppressed is set.
G_DEFINE_TYPE(TovelCamera, tovel_camera, G_TYPE_OBJECT)

namespace {

using Private = TovelCamera::Private;

// Filled in by class_init, which GObject runs before the first camera exists, so
// tovel_camera_changed can rely on it.
guint changed_signal;

// Stores a plain setting. update_property reports whether the value differed, and "changed" goes
// out only then, so setting the same radius twice emits it once. `property` has to be a name that
// class_init installs.
template <typename T>
void set_field(TovelCamera* camera, const char* property, T Private::*field, const T& value) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    if (tovel::update_property(camera, property, camera->priv->*field, value)) {
        tovel_camera_changed(camera);
    }
}

// Returns on_failure for something that is not a camera; if the caller names none, that is T's
// zero value, such as 0 for the radius.
template <typename T>
T get_field(TovelCamera* camera, T Private::*field, T on_failure = {}) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CAMERA(camera), on_failure);
    return camera->priv->*field;
}

TovelCameraOrient get_orient(TovelCamera* camera) { return camera->priv->orient; }

// Stores without comparing, so even an equal orientation is notified and emits "changed". Matrix,
// angles, reset and the "orient" property all come through here, which is why their public
// functions leave the check of the camera to it.
void set_orient(TovelCamera* camera, TovelCameraOrient orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    camera->priv->orient = orient;
    g_object_notify(G_OBJECT(camera), "orient");
    tovel_camera_changed(camera);
}

TovelCameraOrient get_default_orient(TovelCamera* camera) { return camera->priv->default_orient; }

// Emits no "changed", as the picture stays the same until tovel_camera_reset_orient copies this
// value into orient.
void set_default_orient(TovelCamera* camera, TovelCameraOrient orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    camera->priv->default_orient = orient;
    g_object_notify(G_OBJECT(camera), "default_orient");
}

// Serves both orientations, chosen by the member pointer. An orientation set by its angles gets
// its matrix from with_matrix, which needs the up axis because the same angles give another matrix
// for another axis.
void read_matrix(TovelCamera* camera, TovelCameraOrient Private::*field, TovelMatrix* out) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    TOVEL_RETURN_IF_FAIL(out != nullptr);
    *out = tovel::with_matrix(camera->priv->*field, camera->priv->up).matrix;
}

// The counterpart of read_matrix for angles. Twist is not among the outputs, so feeding these
// angles back to a setter does not restore a twisted view.
void read_angles(TovelCamera* camera, TovelCameraOrient Private::*field, double* azimuth,
                 double* elevation) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    const TovelCameraOrient& orient = tovel::with_angles(camera->priv->*field, camera->priv->up);
    tovel::set_optional(azimuth, orient.azimuth);
    tovel::set_optional(elevation, orient.elevation);
}

void dispose(GObject* object) {
    // Both timers would otherwise fire on a dead camera: the untwist callback holds a bare pointer
    // and no reference. The private data itself stays until finalize, since GObject may run
    // dispose more than once and methods can still be called in between.
    Private& self = *TOVEL_CAMERA(object)->priv;
    self.moving.cancel_timer();
    self.untwist_timer.cancel();
    G_OBJECT_CLASS(tovel_camera_parent_class)->dispose(object);
}

}  // namespace

// The private data gets a pointer back to its camera, and lives until finalize_private runs.
static void tovel_camera_init(TovelCamera* camera) { camera->priv = new Private(camera); }

static void tovel_camera_class_init(TovelCameraClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelCamera>;
    changed_signal = tovel::new_action_signal(klass, "changed");

    using tovel::property;
    // The table's names must match the strings given to set_field, update_property and
    // g_object_notify in this file. An entry with a getter alone, as for "is_moving", is
    // read-only.
    tovel::install_properties<TovelCamera>(
        klass,
        {
            property<tovel_camera_get_up, tovel_camera_set_up>(
                "up", "Camera up vector", "Vector that the camera uses for up direction",
                TOVEL_UP_Y),
            property<tovel_camera_get_centre, tovel_camera_set_centre>(
                "centre", "Camera centre point",
                "The point in object space that the camera looks at"),
            property<tovel_camera_get_rotate, tovel_camera_set_rotate>(
                "rotate", "Camera rotation mode",
                "Rotation mode, which determines the effect of mouse and key events",
                TOVEL_ROTATE_AXIS),
            property<tovel_camera_get_radius, tovel_camera_set_radius>(
                "radius", "Camera radius",
                "Object-space radius of a circle that fits in the viewing window", 0, G_MAXDOUBLE,
                tovel::DEFAULT_CAMERA_RADIUS),
            property<tovel_camera_get_angle, tovel_camera_set_angle>(
                "angle", "Camera angle", "Camera angle in degrees", 0, 90,
                tovel::DEFAULT_CAMERA_ANGLE),
            property<tovel_camera_get_is_perspective, tovel_camera_set_is_perspective>(
                "is_perspective", "Is perspective",
                "If TRUE, the camera has perspective, otherwise it is orthographic", true),
            property<tovel_camera_get_is_moving>(
                "is_moving", "Is moving",
                "If TRUE, the camera is currently being move by mouse or key events", false),
            property<get_orient, set_orient>(
                "orient", "Camera orientation",
                "Camera orientation, as a matrix and as azimuth/elevation"),
            property<get_default_orient, set_default_orient>(
                "default_orient", "Camera default orientation",
                "Camera default orientation, as a matrix and as azimuth/elevation"),
            property<tovel_camera_get_interocular_distance, tovel_camera_set_interocular_distance>(
                "interocular_distance", "Interocular distance",
                "Interocular distance used for stereo display", 0, G_MAXDOUBLE,
                tovel::DEFAULT_INTEROCULAR_DISTANCE),
        });
}

TovelCamera* tovel_camera_new() { return tovel::new_object<TovelCamera>(); }

void tovel_camera_set_up(TovelCamera* camera, TovelUp up) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    // An enum argument can carry any integer in C, so the range is tested before the value is
    // stored.
    TOVEL_RETURN_IF_FAIL(up >= TOVEL_UP_Y && up <= TOVEL_UP_Z);
    if (up == camera->priv->up) return;
    // An orientation known by its angles keeps them and has its matrix made anew: azimuth 30 and
    // elevation 20 about Y become 30 and 20 about Z. One known by its matrix alone keeps the
    // matrix, and so its view does not turn.
    for (TovelCameraOrient* orient : {&camera->priv->orient, &camera->priv->default_orient}) {
        if (orient->azel_set) orient->matrix_set = FALSE;  // it was made for the old axis
    }
    // Comes after the loop because this notifies and emits "changed", and a handler that asks for
    // the matrix must not get the one for the old axis.
    set_field(camera, "up", &Private::up, up);
}

TovelUp tovel_camera_get_up(TovelCamera* camera) { return get_field(camera, &Private::up); }

void tovel_camera_set_centre(TovelCamera* camera, const TovelVector* centre) {
    // Tested here because the next line dereferences it; set_field tests the camera.
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    set_field(camera, "centre", &Private::centre, *centre);
}

void tovel_camera_set_centrel(TovelCamera* camera, double x, double y, double z) {
    // The braces take no part in deducing T, which comes from the member pointer alone.
    set_field(camera, "centre", &Private::centre, {x, y, z});
}

void tovel_camera_get_centre(TovelCamera* camera, TovelVector* out) {
    // Needed before the members' addresses are taken. If the camera is the bad argument, `out`
    // stays unwritten.
    TOVEL_RETURN_IF_FAIL(out != nullptr);
    tovel_camera_get_centrel(camera, &out->x, &out->y, &out->z);
}

void tovel_camera_get_centrel(TovelCamera* camera, double* x, double* y, double* z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    tovel::set_optional(x, camera->priv->centre.x);
    tovel::set_optional(y, camera->priv->centre.y);
    tovel::set_optional(z, camera->priv->centre.z);
}

// Does not use set_field, as the untwisting has to start between storing the mode and the final
// "changed". Setting the mode that is already in force returns early and starts no animation.
void tovel_camera_set_rotate(TovelCamera* camera, TovelRotate rotate) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    if (!tovel::update_property(camera, "rotate", camera->priv->rotate, rotate)) return;
    if (rotate == TOVEL_ROTATE_AXIS) tovel::start_untwisting(camera);
    tovel_camera_changed(camera);
}

TovelRotate tovel_camera_get_rotate(TovelCamera* camera) {
    return get_field(camera, &Private::rotate, TOVEL_ROTATE_AXIS);
}

void tovel_camera_set_radius(TovelCamera* camera, double radius) {
    set_field(camera, "radius", &Private::radius, radius);
}

double tovel_camera_get_radius(TovelCamera* camera) { return get_field(camera, &Private::radius); }

// Once the angle is 0, or 180 and more, tovel_camera_draw draws without perspective, whatever
// is_perspective says.
void tovel_camera_set_angle(TovelCamera* camera, double degrees) {
    set_field(camera, "angle", &Private::angle, degrees);
}

double tovel_camera_get_angle(TovelCamera* camera) { return get_field(camera, &Private::angle); }

void tovel_camera_set_is_perspective(TovelCamera* camera, gboolean is_perspective) {
    // The comparison turns any non-zero gboolean into true, so 2 after 1 counts as no change. It
    // also gives the bool that the field's type asks for.
    set_field(camera, "is_perspective", &Private::is_perspective, is_perspective != FALSE);
}

gboolean tovel_camera_get_is_perspective(TovelCamera* camera) {
    return get_field(camera, &Private::is_perspective);
}

void tovel_camera_set_interocular_distance(TovelCamera* camera, double distance) {
    // Turns away 0 and negative values, and NaN too, for which the comparison is false.
    TOVEL_RETURN_IF_FAIL(distance > 0);
    set_field(camera, "interocular_distance", &Private::interocular_distance, distance);
}

double tovel_camera_get_interocular_distance(TovelCamera* camera) {
    return get_field(camera, &Private::interocular_distance, tovel::DEFAULT_INTEROCULAR_DISTANCE);
}

// Keys, drags and untwisting use the same `moving` state, so a value set here lasts only until one
// of them changes it.
void tovel_camera_set_is_moving(TovelCamera* camera, gboolean moving) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    camera->priv->moving.set(moving != FALSE);
}

gboolean tovel_camera_get_is_moving(TovelCamera* camera) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_CAMERA(camera), FALSE);
    return camera->priv->moving.is_moving();
}

void tovel_camera_set_orient_matrix(TovelCamera* camera, const TovelMatrix* matrix) {
    TOVEL_RETURN_IF_FAIL(matrix != nullptr);
    set_orient(camera, tovel::orient_from_matrix(*matrix));
}

void tovel_camera_get_orient_matrix(TovelCamera* camera, TovelMatrix* out) {
    read_matrix(camera, &Private::orient, out);
}

void tovel_camera_set_orient_azel(TovelCamera* camera, double azimuth, double elevation) {
    set_orient(camera, tovel::orient_from_angles(azimuth, elevation));
}

void tovel_camera_get_orient_azel(TovelCamera* camera, double* azimuth, double* elevation) {
    read_angles(camera, &Private::orient, azimuth, elevation);
}

void tovel_camera_set_default_orient_matrix(TovelCamera* camera, const TovelMatrix* matrix) {
    TOVEL_RETURN_IF_FAIL(matrix != nullptr);
    set_default_orient(camera, tovel::orient_from_matrix(*matrix));
}

void tovel_camera_get_default_orient_matrix(TovelCamera* camera, TovelMatrix* out) {
    read_matrix(camera, &Private::default_orient, out);
}

void tovel_camera_set_default_orient_azel(TovelCamera* camera, double azimuth, double elevation) {
    set_default_orient(camera, tovel::orient_from_angles(azimuth, elevation));
}

void tovel_camera_get_default_orient_azel(TovelCamera* camera, double* azimuth, double* elevation) {
    read_angles(camera, &Private::default_orient, azimuth, elevation);
}

// Row 2 of the orientation matrix is the eye's z axis in object space, and GL's eye looks down
// negative z. For the identity matrix the result is (0, 0, -1).
void tovel_camera_get_view_vector(TovelCamera* camera, TovelVector* view) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    TOVEL_RETURN_IF_FAIL(view != nullptr);
    *view = -camera->priv->matrix().row(2);
}

void tovel_camera_reset_orient(TovelCamera* camera) {
    // set_orient tests the camera as well, but its argument already reads through priv.
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    set_orient(camera, camera->priv->default_orient);
}

// Leaves the orientation as it is, so a caller that wants a full reset also calls
// tovel_camera_reset_orient, as the KEY_RESET_VIEW command does.
void tovel_camera_view_box(TovelCamera* camera, const TovelBoundingBox* bbox) {
    tovel_camera_reset(camera, bbox, TRUE, TRUE, FALSE);
}

void tovel_camera_view_context(TovelCamera* camera, TovelContext* context) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CONTEXT(context));
    TovelBoundingBox bbox;
    tovel_context_get_bbox(context, &bbox);
    tovel_camera_view_box(camera, &bbox);
}

void tovel_camera_reset(TovelCamera* camera, const TovelBoundingBox* bbox, gboolean reset_centre,
                        gboolean reset_radius, gboolean reset_orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    TOVEL_RETURN_IF_FAIL(bbox != nullptr);
    // A part that was not asked for keeps its current value, so its setter below finds no
    // difference and does nothing.
    const TovelVector centre = reset_centre ? bbox->centre() : camera->priv->centre;
    const double radius = reset_radius ? bbox->radius() : camera->priv->radius;
    // Fitting the same box twice is silent the second time. Resetting the orientation counts as a
    // change even if it is already the default, in line with set_orient.
    if (centre == camera->priv->centre && radius == camera->priv->radius && !reset_orient) return;
    {
        // The inner block ends the freeze before the last tovel_camera_changed, so the property
        // notifications are no longer held back when that call is made.
        const tovel::NotifyFreeze freeze(camera);
        tovel_camera_set_centre(camera, &centre);
        tovel_camera_set_radius(camera, radius);
        if (reset_orient) tovel_camera_reset_orient(camera);
    }
    tovel_camera_changed(camera);
}

// The gate for "changed". run_as_one_step closes it while a key or click command runs, so code
// that alters the camera should call this and not emit the signal directly.
void tovel_camera_changed(TovelCamera* camera) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    if (!camera->priv->changed_suppressed) g_signal_emit(camera, changed_signal, 0);
}

void tovel_camera_changed_by_key(TovelCamera* camera) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_CAMERA(camera));
    camera->priv->moving.step();
}
