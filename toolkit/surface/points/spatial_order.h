#pragma once

#include <vector>

namespace korvane {

/// The indices of `n` packed points, in an order in which neighbours in space mostly follow one
/// another. Tree searches made in that order find what they need in cache, which makes them several
/// times faster on large sets. Points that are not finite may come anywhere.
std::vector<int> spatial_order(int n, int dim, const double* points);

}  // namespace korvane
