#pragma once

// The neighbours of a point in three dimensions, nearest first. Each function returns false when
// memory runs out or when it is given a coordinate or a radius that is not finite.

#include <vector>

#include "toolkit/core/kd_tree.h"

namespace korvane {

/// Keeps its buffers between searches, so it serves one thread at a time.
struct NeighbourFinder {
    const double* points = nullptr;  ///< packed and borrowed
    KdTree tree;
    std::vector<int> candidates;
    std::vector<Neighbour> neighbours;  ///< starts with the last result, distances included
};

/// `n` is at least 1, and the points outlive the finder.
bool NeighbourFinder_Init(int n, const double* points, NeighbourFinder* finder);
/// Releases the finder ahead of its scope.
void NeighbourFinder_Free(NeighbourFinder* finder);

/// The `k` nearest points, or all if there are fewer. The result does not depend on earlier calls.
bool NeighbourFinder_Nearest(const double* p, int k, int* count, int* indices,
                             NeighbourFinder* finder);

/// The nearest `max_count` of the points within `radius`.
bool NeighbourFinder_WithinRadius(const double* p, double radius, int max_count, int* count,
                                  int* indices, NeighbourFinder* finder);

/// The comparator with which `sort_with_context` orders indices by ascending score.
inline int NeighbourFinder_Compare(int a, int b, const double* scores) {
    return (scores[a] > scores[b]) - (scores[a] < scores[b]);
}

}  // namespace korvane
