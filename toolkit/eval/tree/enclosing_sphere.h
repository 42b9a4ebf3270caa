#pragma once

#include "toolkit/core/vectors.h"

namespace korvane {

struct BoundingSphere {
    double centre[MAX_DIM];
    double radius2;   ///< the squared radius, widened by a rounding tolerance
    int num_support;  ///< how many of the points lie on the sphere and fix it
};

/// The smallest sphere around the `n` points that `order` lists, in 1 to `MAX_DIM` dimensions and
/// expected linear time. It permutes `order` and allocates nothing.
///
/// The sphere is usable only when the result is 0. `STATUS_NOT_DEFINITE` means that its support
/// points were degenerate, and `STATUS_FAILED` that it had not settled after n rounds.
int EnclosingSphere(int dim, int n, ConstRows points, int* order, BoundingSphere* sphere);

/// The same in 3-D, except that four coplanar support points are no failure (one is left out), and
/// that round n ends with `STATUS_MAX_ITERATIONS` even if it would have settled.
int EnclosingSphere3(int n, ConstRows points, int* order, BoundingSphere* sphere);

}  // namespace korvane
