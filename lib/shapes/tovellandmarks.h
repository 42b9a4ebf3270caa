/// TovelLandmarks: a list of points, each marked by a small sphere, or by a square at low quality.
/// Landmark i is tinted in the front layer while item i of the shape is selected; a pick, though,
/// reports item 0 for all of them. The shape has no bounding box.
///
/// Properties: "size", "default_colour", "selected_colour".
#pragma once

#include "lib/scene/tovelshape.h"

TOVEL_DECLARE_TYPE(TovelLandmarks, tovel_landmarks, LANDMARKS)

struct TovelLandmarks {
    TovelShape parent;
    struct Private;
    Private* priv;
};

struct TovelLandmarksClass {
    TovelShapeClass parent_class;
};

/// The markers' size in pixels, above 0. They are drawn no larger than TOVEL_HANDLE_MAX_SIZE.
void tovel_landmarks_set_size(TovelLandmarks* landmarks, double size);
double tovel_landmarks_get_size(TovelLandmarks* landmarks);

/// The colour of the landmarks that have none of their own.
void tovel_landmarks_set_default_colour(TovelLandmarks* landmarks, TovelRgba colour);
TovelRgba tovel_landmarks_get_default_colour(TovelLandmarks* landmarks);

/// The colour that is blended over selected landmarks.
void tovel_landmarks_set_selected_colour(TovelLandmarks* landmarks, TovelRgba colour);
TovelRgba tovel_landmarks_get_selected_colour(TovelLandmarks* landmarks);

int tovel_landmarks_count(TovelLandmarks* landmarks);

/// A point appended to an empty list becomes the shape's origin. Points are kept in single
/// precision, relative to that origin.
void tovel_landmarks_append(TovelLandmarks* landmarks, const TovelVector* point);
void tovel_landmarks_append_colour(TovelLandmarks* landmarks, const TovelVector* point,
                                   TovelRgba colour);

void tovel_landmarks_clear(TovelLandmarks* landmarks);

// A negative index counts from the end. One out of range logs a critical, and nothing is done.

void tovel_landmarks_delitem(TovelLandmarks* landmarks, int index);

/// A null `point` leaves the landmark where it is.
void tovel_landmarks_setitem(TovelLandmarks* landmarks, int index, const TovelVector* point);
void tovel_landmarks_setitem_colour(TovelLandmarks* landmarks, int index, const TovelVector* point,
                                    TovelRgba colour);

/// Either output may be null. Returns whether there is such a landmark.
gboolean tovel_landmarks_getitem(TovelLandmarks* landmarks, int index, TovelVector* point,
                                 TovelRgba* colour);
