#pragma once

// Choosing points whose values fix a polynomial. Point 0 is always chosen, and ties go to the
// lowest index. The result is an inner status:
//
//     STATUS_DEPENDENT      the points do not span the space; those found are still delivered
//     STATUS_BAD_ARGUMENT   degree 1, and all the points coincide

#include "toolkit/core/vectors.h"

namespace korvane {

/// Chooses up to `Poly_NumTerms(dim, degree)` of the `n` points, in ascending order. Fewer points
/// than that give `STATUS_TOO_FEW_POINTS`.
int Poly_ChooseUnisolvent(int dim, int degree, int n, ConstRows points, int* chosen, int* count);

// The degree-1 cases, in the order of choice. `scale` is the size of the largest coordinate.

/// Three corners of a large triangle; `dim` must be 2.
int Poly_PickNonCollinear(int n, int dim, ConstRows points, double scale, int* chosen, int* count);
/// Four corners of a large tetrahedron; `dim` must be 3.
int Poly_PickNonCoplanar(int n, int dim, ConstRows points, double scale, int* chosen, int* count);

}  // namespace korvane
