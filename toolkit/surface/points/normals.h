#pragma once

// Normals for points in three dimensions, by the methods of normal_estimation.h. They are written
// to the `Gradient` field of the set that `alt` selects, which is made if it is missing. Functions
// return an `ApiCode`.
//
// `plane_radius` and `min_plane_factor`, which must exceed 1, are those of `NormalsJob`. If the set
// has an `Accuracy` field, each point that gets a normal also gets its distance from its plane.
// `estimate_accuracy` makes that field, and gives the other points `default_accuracy`.

#include "toolkit/core/scan.h"

namespace korvane {

/// The normals face the origin of each point's scan.
int Korvane_NormalsFromScan3(Scan* scan, int alt, double plane_radius, double min_plane_factor,
                             bool estimate_accuracy, double default_accuracy, Feedback* feedback);

/// The normals agree with the vectors that `Gradient` holds on entry.
int Korvane_NormalsFromSigns3(PointList* points, int alt, double plane_radius,
                              double min_plane_factor, bool estimate_accuracy,
                              double default_accuracy, Feedback* feedback);

/// The normals agree with their neighbours, and face outward. Non-zero normals that the set already
/// has are kept, and so are its accuracies where no normal is made.
int Korvane_NormalsFromPoints3(PointList* points, int alt, double plane_radius,
                               double min_plane_factor, bool estimate_accuracy,
                               double default_accuracy, Feedback* feedback);

}  // namespace korvane
