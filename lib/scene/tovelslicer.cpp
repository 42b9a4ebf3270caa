/*
 * Holds a cutting plane as a centre and an orientation, moves it in answer to keys, clicks and
 * drags, and applies it as GL clip planes or as tests on points and boxes. The input handlers
 * check the command's name, change the private state, and report through "changed", either
 * directly or by way of the moving state. For drawing, tovel_slicer_draw_setup has to load the
 * plane equations before tovel_slicer_draw enables those that a mode needs, and has to load them
 * again once the plane has moved. The rotation of a locked camera is multiplied in whenever the
 * orientation is read.
 */
#include "lib/scene/tovelslicer.h"

#include <algorithm>
#include <cmath>

#include "lib/base/tovelcommands.h"
#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/scopes.h"
#include "lib/gl/tovelglinfo.h"
#include "lib/scene/drag.h"
#include "lib/scene/movingstate.h"
#include "lib/scene/tovelcamera.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelslicershape.h"

using tovel::builtin_command;
using tovel::Plane3d;
using enum tovel::Command;

// The moving state gets tovel_slicer_changed as its callback, which is why the handlers that call
// step() do not emit "changed" themselves.
struct TovelSlicer::Private {
    explicit Private(TovelSlicer* slicer) : moving(slicer, tovel_slicer_changed) {}

    TovelVector centre = {0, 0, 0};
    // Without a lock this is the whole orientation. With one, it stays the same while the camera
    // turns, and orient() supplies the camera's part.
    TovelMatrix relative_orient = TovelMatrix::identity();  ///< to the lock camera, or the world
    double thickness = 1;
    double step_size = 1;
    double mouse_step_size = 0;

    // At the start of the latest drag.
    TovelVector drag_centre = centre;
    // Starts as a copy of the member above, so thickness must stay declared before it, as centre
    // must before drag_centre.
    double drag_thickness = thickness;

    tovel::MovingState<TovelSlicer> moving;
    tovel::Ref<TovelCamera> camera_lock;
    // Declared after camera_lock so that it is destroyed first, while the camera is still
    // referenced.
    tovel::Connection camera_turned;

    // Gives the identity without a lock, which lets tovel_slicer_set_orient use one formula for
    // both cases.
    TovelMatrix lock_orient() const {
        TovelMatrix orient = TovelMatrix::identity();
        if (camera_lock) tovel_camera_get_orient_matrix(camera_lock, &orient);
        return orient;
    }
    // The right-hand factor applies first: from the world to the camera's frame, then from there
    // to the plane's.
    TovelMatrix orient() const {
        return camera_lock ? relative_orient * lock_orient() : relative_orient;
    }
    // The third row of a world-to-plane rotation is the plane's z axis in world coordinates; the
    // identity gives (0, 0, 1). It has unit length only if the matrix is a pure rotation, and
    // comparing distances with the thickness relies on that.
    TovelVector normal() const { return orient().row(2); }
    Plane3d plane() const { return Plane3d::through(centre, normal()); }
};

G_DEFINE_TYPE(TovelSlicer, tovel_slicer, G_TYPE_OBJECT)

namespace {

using Private = TovelSlicer::Private;

// One click multiplies by this and the opposite click divides by it, so a thickness of 1 becomes
// 1.2 and then 1 again, apart from rounding.
constexpr double CLICK_THICKNESS_FACTOR = 1.2;
constexpr double DRAG_THICKNESS_PER_HEIGHT = 5;
constexpr double DRAG_STEPS_PER_HEIGHT = 25;

/// The half-space modes keep this fraction of the visible extent beyond the plane, so that what
/// lies exactly in it is drawn.
constexpr double CLIP_TOLERANCE = 1e-4;

/// The GL clip planes, by what each removes.
enum ClipPlane : GLenum {
    CLIP_FRONT = GL_CLIP_PLANE0,
    CLIP_BACK = GL_CLIP_PLANE1,
    // This plane and the next are enabled as a pair, each cutting one side of the slab at half the
    // thickness from its middle.
    CLIP_BEHIND_SLAB = GL_CLIP_PLANE2,
    CLIP_BEFORE_SLAB = GL_CLIP_PLANE3,
};

// Set in class init, so it is valid before there is a slicer to emit it.
guint changed_signal;

// Shared by the plain setters. The type check must come before priv is touched, and "changed"
// follows only if update_property reports a new value, so setting the same value again stays
// quiet.
template <typename T>
void set_field(TovelSlicer* slicer, const char* property, T Private::*field, const T& value) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    if (tovel::update_property(slicer, property, slicer->priv->*field, value)) {
        tovel_slicer_changed(slicer);
    }
}

void notify(TovelSlicer* slicer, const char* property) {
    g_object_notify(G_OBJECT(slicer), property);
}

void notify_orient(TovelSlicer* slicer) { notify(slicer, "orient"); }

// Counts the corners strictly in front, so a corner in the plane counts as behind. For a box from
// z = 0 to 1 and a normal along +z, the plane z = 0 has four corners in front and does not miss,
// while z = 1 has none and does.
bool misses(const Plane3d& plane, const TovelBoundingBox& box) {
    int in_front = 0;
    for (int i = 0; i < box.N_CORNERS; ++i) in_front += plane.distance(box.corner(i)) > 0;
    return in_front == 0 || in_front == box.N_CORNERS;
}

/// Whether `mode` keeps a point at that signed distance from the plane.
bool keeps(TovelSliceMode mode, double distance, double thickness) {
    // The comparisons are strict: a thickness of 2 keeps a distance of 0.9 but not 1, and a point
    // exactly in the plane fails both half-space modes, although the clip planes still draw it.
    switch (mode) {
        case TOVEL_SLICE_REMOVE_FRONT: return distance < 0;
        case TOVEL_SLICE_REMOVE_BACK: return distance > 0;
        case TOVEL_SLICE_THICK: return std::abs(distance) < thickness / 2;
        case TOVEL_SLICE_REMOVE_ALL: return false;
        default: return true;
    }
}

// Commands

/// Puts the plane `offset` along its normal from `start`, and returns true, unless that would lead
/// it further astray from the shapes of `context`.
bool move_plane(TovelSlicer* slicer, TovelContext* context, TovelVector start, double offset) {
    // The target is measured from `start`, not from the present centre, so a drag can pass the
    // same start each time and its moves do not add up.
    const TovelVector normal = slicer->priv->normal();
    const TovelVector target = start + offset * normal;
    // Stops a NaN or infinite offset here, since no later step from such a centre could make it
    // finite again.
    if (!is_finite(target)) return false;
    if (context != nullptr) {
        TovelBoundingBox box = TOVEL_BOUNDING_BOX_DEFAULT;
        tovel_context_get_bbox(context, &box);
        const Plane3d before = Plane3d::through(start, normal);
        const Plane3d after = Plane3d::through(target, normal);
        // Distances are compared with the box's centre so that a plane already outside may still
        // come back. With a box from -1 to 1 along the normal, going from 0.5 to 1.5 is refused,
        // but going from 5 to 4 is allowed, although it still misses the box.
        const bool recedes =
            std::abs(after.distance(box.centre())) > std::abs(before.distance(box.centre()));
        if (recedes && misses(after, box)) return false;
    }
    slicer->priv->centre = target;
    notify(slicer, "centre");
    return true;
}

// For a drag of 40 in a height of 400 and a step size of 1, the offset is 0.1 * 25 = 2.5. A mouse
// step size of 2 then rounds 1.25 to 1 and gives 2.
double drag_offset(const Private& self, const tovel::Drag& drag) {
    const double offset = drag.dv() / drag.height * self.step_size * DRAG_STEPS_PER_HEIGHT;
    const double quantum = self.mouse_step_size;
    // The rounding applies to the offset from the drag's start, so the plane keeps to multiples
    // counted from there, not from the world's origin. The test also avoids dividing by zero.
    return quantum > 0 ? std::round(offset / quantum) * quantum : offset;
}

/// The built-in command that `command` names; NOOP if a check fails.
template <typename Command>
tovel::Command checked_name(TovelSlicer* slicer, const Command* command) {
    // A failed check yields NOOP, which matches none of the handlers' commands, so they return
    // FALSE before they use priv or the command.
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), NOOP);
    TOVEL_RETURN_VAL_IF_FAIL(command != nullptr, NOOP);
    return builtin_command(command->name);
}

bool is_slicer_drag(tovel::Command name) {
    return name == DRAG_SLICER || name == DRAG_SLICER_THICKNESS;
}

// Clipping

void load_clip_planes(const Private& self, const TovelDrawParams& params) {
    TovelBoundingBox box = TOVEL_BOUNDING_BOX_DEFAULT;
    tovel_context_get_bbox(params.context, &box);
    const TovelVector size = box.size();
    // The smaller of the two sizes sets the tolerance, so it shrinks in a close view of a big
    // scene: a box 100 across seen with a radius of 5 gives an extent of 5 and a tolerance of
    // 0.0005.
    const double extent =
        std::min(std::max({size.x, size.y, size.z}), tovel_camera_get_radius(params.camera));

    // GL keeps the side where the equation is not negative: side * distance + reach >= 0.
    const Plane3d plane = Plane3d::through(self.centre - params.origin, self.normal());
    // GL transforms each equation by the modelview matrix current at this call, so the camera's
    // matrix must be in place by now, without a shape's own transform.
    const auto load = [&plane](ClipPlane name, double side, double reach) {
        const TovelVector normal = side * plane.normal;
        const GLdouble equation[4] = {normal.x, normal.y, normal.z, side * plane.offset + reach};
        glClipPlane(name, equation);
    };
    // Side -1 keeps distances up to the tolerance, and so removes the front; side 1 keeps those
    // from minus the tolerance up.
    load(CLIP_FRONT, -1, CLIP_TOLERANCE * extent);
    load(CLIP_BACK, 1, CLIP_TOLERANCE * extent);
    // With a thickness of 2, this keeps distances from -1 up and the next line those up to 1,
    // which together leave the slab.
    load(CLIP_BEHIND_SLAB, 1, self.thickness / 2);
    load(CLIP_BEFORE_SLAB, -1, self.thickness / 2);
}

// The moving state was given a plain pointer to the slicer, so its timer must not fire once the
// object is going away. GObject may run dispose more than once; priv is still there, as it is left
// to finalize.
void dispose(GObject* object) {
    TOVEL_SLICER(object)->priv->moving.cancel_timer();
    G_OBJECT_CLASS(tovel_slicer_parent_class)->dispose(object);
}

}  // namespace

static void tovel_slicer_init(TovelSlicer* slicer) { slicer->priv = new Private(slicer); }

static void tovel_slicer_class_init(TovelSlicerClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelSlicer>;
    changed_signal = tovel::new_action_signal(klass, "changed");

    using tovel::property;
    tovel::install_properties<TovelSlicer>(
        klass,
        {
            property<tovel_slicer_get_centre, tovel_slicer_set_centre>(
                "centre", "Slicer centre point", "The object-space centre point of the slicer"),
            property<tovel_slicer_get_orient, tovel_slicer_set_orient>(
                "orient", "Slicer orientation", "Orientation matrix of the slicer"),
            property<tovel_slicer_get_thickness, tovel_slicer_set_thickness>(
                "thickness", "Slice thickness", "Thickness of the slicer in thick-slice mode", 0,
                G_MAXDOUBLE, 1),
            property<tovel_slicer_get_step_size, tovel_slicer_set_step_size>(
                "step_size", "Step size", "Distance that the slicer moves in one step", 0,
                G_MAXDOUBLE, 1),
            property<tovel_slicer_get_mouse_step_size, tovel_slicer_set_mouse_step_size>(
                "mouse_step_size", "Mouse step size",
                "Distance that the slicer moves in one step when moved with the mouse, or zero for "
                "free movement",
                0, G_MAXDOUBLE, 0),
            property<tovel_slicer_get_is_moving>(
                "is_moving", "If the slicer if moving",
                "TRUE if the slicer being moved by a key-press, FALSE if it is not", false),
            property<tovel_slicer_get_camera_lock, tovel_slicer_set_camera_lock>(
                "camera_lock", "Camera lock",
                "Camera that the slicer orientation is locked relative to, or NULL"),
        });
}

TovelSlicer* tovel_slicer_new() { return tovel::new_object<TovelSlicer>(); }

void tovel_slicer_set_centre(TovelSlicer* slicer, const TovelVector* centre) {
    // Checked here because the reference is formed before set_field makes its own check.
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    set_field(slicer, "centre", &Private::centre, *centre);
}

void tovel_slicer_get_centre(TovelSlicer* slicer, TovelVector* centre) {
    TOVEL_RETURN_IF_FAIL(centre != nullptr);
    // The slicer is checked in the call; if that fails, `centre` is left as it was.
    tovel_slicer_get_centrel(slicer, &centre->x, &centre->y, &centre->z);
}

void tovel_slicer_get_centrel(TovelSlicer* slicer, double* x, double* y, double* z) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    tovel::set_optional(x, slicer->priv->centre.x);
    tovel::set_optional(y, slicer->priv->centre.y);
    tovel::set_optional(z, slicer->priv->centre.z);
}

void tovel_slicer_set_orient(TovelSlicer* slicer, const TovelMatrix* orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(orient != nullptr);
    // Takes the lock's rotation out, so that orient() gets `orient` back when it multiplies it in
    // again. The transpose serves as the inverse, which holds for rotations only.
    slicer->priv->relative_orient = *orient * transposed(slicer->priv->lock_orient());
    notify_orient(slicer);
    tovel_slicer_changed(slicer);
}

void tovel_slicer_get_orient(TovelSlicer* slicer, TovelMatrix* orient) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(orient != nullptr);
    *orient = slicer->priv->orient();
}

void tovel_slicer_get_normal_vector(TovelSlicer* slicer, TovelVector* normal) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(normal != nullptr);
    *normal = slicer->priv->normal();
}

void tovel_slicer_set_thickness(TovelSlicer* slicer, double thickness) {
    set_field(slicer, "thickness", &Private::thickness, thickness);
}

double tovel_slicer_get_thickness(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), 1);
    return slicer->priv->thickness;
}

void tovel_slicer_set_step_size(TovelSlicer* slicer, double step_size) {
    set_field(slicer, "step_size", &Private::step_size, step_size);
}

double tovel_slicer_get_step_size(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), 1);
    return slicer->priv->step_size;
}

void tovel_slicer_set_mouse_step_size(TovelSlicer* slicer, double mouse_step_size) {
    set_field(slicer, "mouse_step_size", &Private::mouse_step_size, mouse_step_size);
}

double tovel_slicer_get_mouse_step_size(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), 0);
    return slicer->priv->mouse_step_size;
}

gboolean tovel_slicer_get_is_moving(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), FALSE);
    return slicer->priv->moving.is_moving();
}

void tovel_slicer_set_camera_lock(TovelSlicer* slicer, TovelCamera* camera) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(camera == nullptr || TOVEL_IS_CAMERA(camera));
    Private& self = *slicer->priv;
    if (camera == self.camera_lock) return;

    // Must be read before the lock changes, while relative_orient still refers to the old camera
    // or the world. Setting it again below expresses the same attitude relative to the new one, so
    // the plane does not jump.
    const TovelMatrix orient = self.orient();
    // The old connection goes before the reference to its camera is released.
    self.camera_turned = {};
    self.camera_lock.reset(camera);
    // A turn of the camera alters the result of orient() without any setter being called, so
    // "orient" is notified from here.
    if (camera != nullptr) self.camera_turned = {camera, "notify::orient", notify_orient, slicer};
    tovel_slicer_set_orient(slicer, &orient);
    notify(slicer, "camera_lock");
    tovel_slicer_changed(slicer);
}

TovelCamera* tovel_slicer_get_camera_lock(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), nullptr);
    return slicer->priv->camera_lock;
}

void tovel_slicer_changed(TovelSlicer* slicer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    g_signal_emit(slicer, changed_signal, 0);
}

void tovel_slicer_changed_by_key(TovelSlicer* slicer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SLICER(slicer));
    slicer->priv->moving.step();
}

gboolean tovel_slicer_key(TovelSlicer* slicer, const TovelKeyCommand* command) {
    const tovel::Command name = checked_name(slicer, command);
    if (name != KEY_SLICER_FORWARD && name != KEY_SLICER_BACK) return FALSE;
    Private& self = *slicer->priv;
    const double offset = name == KEY_SLICER_FORWARD ? self.step_size : -self.step_size;
    // A step size of 0 or a refused move changes nothing and starts no moving state, but the key
    // still counts as handled.
    if (offset != 0 && move_plane(slicer, command->context, self.centre, offset)) {
        self.moving.step();
    }
    return TRUE;
}

gboolean tovel_slicer_mouse_click(TovelSlicer* slicer, const TovelMouseCommand* command) {
    const tovel::Command name = checked_name(slicer, command);
    if (name != CLICK_SLICER_THICKER && name != CLICK_SLICER_THINNER) return FALSE;
    // Scales the present value, so a thickness of 0 stays 0.
    slicer->priv->thickness *=
        name == CLICK_SLICER_THICKER ? CLICK_THICKNESS_FACTOR : 1 / CLICK_THICKNESS_FACTOR;
    notify(slicer, "thickness");
    slicer->priv->moving.step();
    return TRUE;
}

gboolean tovel_slicer_mouse_drag_start(TovelSlicer* slicer, const TovelMouseCommand* command) {
    if (!is_slicer_drag(checked_name(slicer, command))) return FALSE;
    Private& self = *slicer->priv;
    // Both values are saved whichever drag it is, and the moves work from them rather than from
    // the result of the previous move.
    self.drag_centre = self.centre;
    self.drag_thickness = self.thickness;
    // A timer left from a recent key or click could otherwise end the moving state in the middle
    // of the drag.
    self.moving.cancel_timer();
    self.moving.start_silently();
    return TRUE;
}

gboolean tovel_slicer_mouse_drag_move(TovelSlicer* slicer, const TovelMouseCommand* command) {
    const tovel::Command name = checked_name(slicer, command);
    if (!is_slicer_drag(name)) return FALSE;
    const std::optional<tovel::Drag> drag = tovel::Drag::of(*command);
    // The command is the slicer's own even when no drag can be made of it, so it is still reported
    // as handled.
    if (!drag) return TRUE;
    Private& self = *slicer->priv;
    if (name == DRAG_SLICER_THICKNESS) {
        // Derived from the thickness at the start, so returning the pointer there restores it.
        self.thickness = self.drag_thickness / drag->growth(DRAG_THICKNESS_PER_HEIGHT);
        notify(slicer, "thickness");
        tovel_slicer_changed(slicer);
    } else if (move_plane(slicer, command->context, self.drag_centre, drag_offset(self, *drag))) {
        tovel_slicer_changed(slicer);
    }
    return TRUE;
}

gboolean tovel_slicer_mouse_drag_end(TovelSlicer* slicer, const TovelMouseCommand* command) {
    if (!is_slicer_drag(checked_name(slicer, command))) return FALSE;
    // Ends the moving state that the start of the drag began; drags do not leave this to the
    // timer.
    slicer->priv->moving.set(false);
    return TRUE;
}

void tovel_slicer_draw_setup(TovelSlicer* slicer, const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(slicer == nullptr || TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    if (slicer != nullptr) load_clip_planes(*slicer->priv, *params);
    // With FALSE this only disables the planes. Their equations stay loaded for later calls.
    tovel_slicer_draw(slicer, FALSE, TOVEL_SLICE_OFF, params);
}

void tovel_slicer_draw(TovelSlicer* slicer, gboolean enabled, TovelSliceMode mode,
                       const TovelDrawParams* params) {
    TOVEL_RETURN_IF_FAIL(slicer == nullptr || TOVEL_IS_SLICER(slicer));
    TOVEL_RETURN_IF_FAIL(params != nullptr);
    const int n_planes = params->glinfo != nullptr ? params->glinfo->max_clip_planes : 0;
    // Clears what the previous shape enabled, so that modes do not add up. GL numbers its clip
    // planes consecutively, so adding the index is enough.
    for (int i = 0; i < n_planes; ++i) glDisable(GL_CLIP_PLANE0 + i);
    if (slicer == nullptr || !enabled) return;

    if (mode == TOVEL_SLICE_REMOVE_FRONT) glEnable(CLIP_FRONT);
    if (mode == TOVEL_SLICE_REMOVE_BACK) glEnable(CLIP_BACK);
    if (mode == TOVEL_SLICE_THICK) {
        glEnable(CLIP_BEHIND_SLAB);
        glEnable(CLIP_BEFORE_SLAB);
    }
}

gboolean tovel_slicer_is_point_visible(TovelSlicer* slicer, TovelSliceMode mode,
                                       const TovelVector* point) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(point != nullptr, FALSE);
    return keeps(mode, slicer->priv->plane().distance(*point), slicer->priv->thickness);
}

gboolean tovel_slicer_is_point_visiblel(TovelSlicer* slicer, TovelSliceMode mode, double x,
                                        double y, double z) {
    const TovelVector point = {x, y, z};
    return tovel_slicer_is_point_visible(slicer, mode, &point);
}

gboolean tovel_slicer_foreach_visible_point(TovelSlicer* slicer, TovelSliceMode mode,
                                            TovelSlicerGetPointFunc get_point,
                                            TovelSlicerVisitFunc visit, gpointer data) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), FALSE);
    // Turns away TOVEL_SLICE_REMOVE_ALL and values out of range before any point is fetched. It
    // depends on the order of the enumerators: the modes that keep something must lie from
    // TOVEL_SLICE_OFF up to TOVEL_SLICE_REMOVE_ALL.
    if (mode < TOVEL_SLICE_OFF || mode >= TOVEL_SLICE_REMOVE_ALL) return FALSE;
    // The plane and the thickness are taken once, which saves a matrix product per point and keeps
    // the test the same throughout, even if a callback changes the slicer.
    const Plane3d plane = slicer->priv->plane();
    const double thickness = slicer->priv->thickness;
    bool any_visible = false;
    TovelVector point;
    for (int index = 0; get_point(&point, index, data); ++index) {
        // Hidden points still use up their index, so `visit` gets the number under which the point
        // was fetched.
        if (!keeps(mode, plane.distance(point), thickness)) continue;
        visit(&point, index, data);
        any_visible = true;
    }
    return any_visible;
}

gboolean tovel_slicer_is_outside_box(TovelSlicer* slicer, const TovelBoundingBox* bbox) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(bbox != nullptr, FALSE);
    return misses(slicer->priv->plane(), *bbox);
}

gboolean tovel_slicer_is_outside_boxl(TovelSlicer* slicer, double xmin, double ymin, double zmin,
                                      double xmax, double ymax, double zmax) {
    const TovelBoundingBox bbox = {{xmin, ymin, zmin}, {xmax, ymax, zmax}};
    return tovel_slicer_is_outside_box(slicer, &bbox);
}

TovelSlicerShape* tovel_slicer_create_shape(TovelSlicer* slicer) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SLICER(slicer), nullptr);
    // The shape refers to the slicer and not the other way round, so the two form no reference
    // cycle.
    TovelSlicerShape* shape = tovel_slicer_shape_new();
    tovel_slicer_shape_set_slicer(shape, slicer);
    return shape;
}
