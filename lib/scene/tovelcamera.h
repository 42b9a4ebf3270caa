/// TovelCamera: the viewpoint of a context. It looks at a centre from the direction given by its
/// orientation, and keeps a circle of a given radius about the centre in view.
///
/// Properties: "up", "centre", "rotate", "radius", "angle", "is_perspective", "is_moving"
/// (read-only), "orient", "default_orient", "interocular_distance".
/// Signal: "changed", after anything that alters the picture.
///
/// Angles are in degrees and lengths in object units. Setters notify their property and emit
/// "changed" if the value differs; those of the orientation always do.
#pragma once

#include "lib/base/toveltypes.h"
#include "lib/scene/tovelcameraorient.h"

TOVEL_DECLARE_TYPE(TovelCamera, tovel_camera, CAMERA)

struct TovelCamera {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelCameraClass {
    GObjectClass parent_class;
};

/// A perspective camera that shows the box from -1 to 1 at azimuth 30 and elevation 20, Y up.
TovelCamera* tovel_camera_new();

/// The axis that azimuth turns about. Changing it keeps the angles, if they are known, and so turns
/// the view.
void tovel_camera_set_up(TovelCamera* camera, TovelUp up);
TovelUp tovel_camera_get_up(TovelCamera* camera);

void tovel_camera_set_centre(TovelCamera* camera, const TovelVector* centre);
void tovel_camera_set_centrel(TovelCamera* camera, double x, double y, double z);
void tovel_camera_get_centre(TovelCamera* camera, TovelVector* out);
/// Any output may be null.
void tovel_camera_get_centrel(TovelCamera* camera, double* x, double* y, double* z);

/// Changing to TOVEL_ROTATE_AXIS removes any twist, in an animation that the main loop drives.
void tovel_camera_set_rotate(TovelCamera* camera, TovelRotate rotate);
TovelRotate tovel_camera_get_rotate(TovelCamera* camera);

/// Half the height of what is seen at the centre's depth.
void tovel_camera_set_radius(TovelCamera* camera, double radius);
double tovel_camera_get_radius(TovelCamera* camera);

/// The full vertical viewing angle. To show less than the whole scene the camera narrows the angle
/// that it draws with, and does not move closer.
void tovel_camera_set_angle(TovelCamera* camera, double degrees);
double tovel_camera_get_angle(TovelCamera* camera);

void tovel_camera_set_is_perspective(TovelCamera* camera, gboolean is_perspective);
gboolean tovel_camera_get_is_perspective(TovelCamera* camera);

/// The separation of the eyes in stereo; above 0.
void tovel_camera_set_interocular_distance(TovelCamera* camera, double distance);
double tovel_camera_get_interocular_distance(TovelCamera* camera);

/// Whether the user is moving the camera, so that shapes should prefer speed to quality.
void tovel_camera_set_is_moving(TovelCamera* camera, gboolean moving);
gboolean tovel_camera_get_is_moving(TovelCamera* camera);

/// The orientation; see tovelcameraorient.h. Setting the angles removes any twist. Either angle's
/// output may be null.
void tovel_camera_set_orient_matrix(TovelCamera* camera, const TovelMatrix* matrix);
void tovel_camera_get_orient_matrix(TovelCamera* camera, TovelMatrix* out);
void tovel_camera_set_orient_azel(TovelCamera* camera, double azimuth, double elevation);
void tovel_camera_get_orient_azel(TovelCamera* camera, double* azimuth, double* elevation);

/// The orientation that tovel_camera_reset_orient() restores. Setting it emits no "changed".
void tovel_camera_set_default_orient_matrix(TovelCamera* camera, const TovelMatrix* matrix);
void tovel_camera_get_default_orient_matrix(TovelCamera* camera, TovelMatrix* out);
void tovel_camera_set_default_orient_azel(TovelCamera* camera, double azimuth, double elevation);
void tovel_camera_get_default_orient_azel(TovelCamera* camera, double* azimuth, double* elevation);

/// The unit vector from the eye towards the centre.
void tovel_camera_get_view_vector(TovelCamera* camera, TovelVector* view);

void tovel_camera_reset_orient(TovelCamera* camera);

/// Fits the centre and the radius to a box, or to the box of a context's visible shapes.
void tovel_camera_view_box(TovelCamera* camera, const TovelBoundingBox* bbox);
void tovel_camera_view_context(TovelCamera* camera, TovelContext* context);

/// Fits the centre and the radius to `bbox` and restores the default orientation, each if asked.
void tovel_camera_reset(TovelCamera* camera, const TovelBoundingBox* bbox, gboolean reset_centre,
                        gboolean reset_radius, gboolean reset_orient);

/// Emits "changed".
void tovel_camera_changed(TovelCamera* camera);

/// Emits "changed", and keeps the camera moving until 550 ms after the last such call.
void tovel_camera_changed_by_key(TovelCamera* camera);

/// Sets GL's viewport, modelview and projection for the eye, interest rectangle and jitter of
/// `params`, with a depth range that holds the context's visible shapes. When tiles are being set
/// up, the projection goes to the tile grid instead; while they are drawn, nothing is done.
void tovel_camera_draw(TovelCamera* camera, const TovelDrawParams* params);

/// The handlers of the camera's commands (see docs/viewer-input.md). Each returns FALSE, having
/// done nothing, for any other command.
gboolean tovel_camera_mouse_click(TovelCamera* camera, const TovelMouseCommand* command);
gboolean tovel_camera_mouse_drag_start(TovelCamera* camera, const TovelMouseCommand* command);
gboolean tovel_camera_mouse_drag_move(TovelCamera* camera, const TovelMouseCommand* command);
gboolean tovel_camera_mouse_drag_end(TovelCamera* camera, const TovelMouseCommand* command);
gboolean tovel_camera_key(TovelCamera* camera, const TovelKeyCommand* command);
