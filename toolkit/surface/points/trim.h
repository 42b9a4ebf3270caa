#pragma once

// Data in relation to a second set of points, the trim points, which must be finite. A point is
// near when a trim point lies at strictly less than `distance`, which must be positive; a point
// that is not finite is near nothing. Functions return an `ApiCode`.

#include "toolkit/core/mesh.h"

namespace korvane {

/// Sets `keep` to 1 for each near point and to 0 for the others.
template <int Dim>
int Korvane_TrimPointList(const PointList* points, const PointList* trim, double distance,
                          int* keep, int* num_kept, Feedback* feedback);

inline constexpr auto Korvane_TrimPointList2 = Korvane_TrimPointList<2>;
inline constexpr auto Korvane_TrimPointList3 = Korvane_TrimPointList<3>;

/// Writes each point's distance from the nearest of at least one trim point, or NaN if it is not
/// finite, to the `Value` field of the set that `alt` selects, which is made if it is missing.
template <int Dim>
int Korvane_DistanceToPoints(PointList* points, int alt, const PointList* trim, Feedback* feedback);

inline constexpr auto Korvane_DistanceToPoints2 = Korvane_DistanceToPoints<2>;
inline constexpr auto Korvane_DistanceToPoints3 = Korvane_DistanceToPoints<3>;

/// Erodes a mesh from its boundary: a face goes while one of its open edges has an end that is not
/// near. Sets `keep` to 0 for those ends and for vertices without a face, and to 1 for the others;
/// the mesh itself stays. One that is not manifold or not consistently wound gives `API_BAD_MESH`.
int Korvane_TrimMesh3(const Mesh3* mesh, const PointList* trim, double distance, int* keep,
                      int* num_kept, Feedback* feedback);

}  // namespace korvane
