#pragma once

#include <span>
#include <vector>

#include "toolkit/core/neighbour_finder.h"

namespace korvane {

/// Finds the hundreds of points nearest to each of a series of queries, several times faster than
/// the tree's own search when each query lies near the one before. Results are exact in any case;
/// only the choice among equally distant points may depend on earlier queries.
class NearbySearch {
public:
    /// The finder is ready and outlives the search. Finds `count` points, or all if there are
    /// fewer.
    NearbySearch(NeighbourFinder& finder, int count);

    /// Nearest first; valid until the next call.
    std::span<const Neighbour> nearest(const double* point);

private:
    int gather_in_ball(const double* point);
    void sort_gathered(int gathered);

    NeighbourFinder& finder_;
    int count_;
    double radius_ = 0;  ///< of a ball that probably holds a few more points than are wanted
    std::vector<int> in_box_;
    std::vector<Neighbour> in_ball_;
    std::vector<int> bucket_ends_;
    std::vector<Neighbour> sorted_;
};

}  // namespace korvane
