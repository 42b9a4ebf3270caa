// Keeping hundreds of points in a heap costs far more than finding them. Instead, the last result
// suggests a radius, a box query gathers that ball, and a bucket sort orders it: on a surface the
// squared distances are spread evenly, so a bucket holds about one point. When the guess is badly
// wrong the tree's own search takes over, and gives a new radius.

#include "toolkit/surface/points/nearby_search.h"

#include <algorithm>
#include <cfloat>
#include <numeric>

namespace korvane {
namespace {

constexpr double RADIUS_MARGIN = 1.08;
constexpr double RADIUS_GROWTH = 1.3;
constexpr int GUESSES = 2;
/// A box may hold this many times the wanted number of points.
constexpr int BOX_ROOM = 6;
constexpr int OVERFULL = -1;

bool precedes(const Neighbour& a, const Neighbour& b) {
    return a.distance_sq < b.distance_sq || (a.distance_sq == b.distance_sq && a.index < b.index);
}

}  // namespace

NearbySearch::NearbySearch(NeighbourFinder& finder, int count)
    : finder_(finder),
      count_(std::min(count, finder.tree.size())),
      in_box_(BOX_ROOM * count_),
      in_ball_(in_box_.size()),
      bucket_ends_(in_box_.size() + 1),
      sorted_(in_box_.size()) {}

std::span<const Neighbour> NearbySearch::nearest(const double* point) {
    const std::span<Neighbour> result = std::span(sorted_).first(count_);
    int gathered = gather_in_ball(point);
    for (int guess = 1; guess < GUESSES && gathered != OVERFULL && gathered < count_; ++guess) {
        radius_ *= RADIUS_GROWTH;
        gathered = gather_in_ball(point);
    }
    if (gathered >= count_) {
        sort_gathered(gathered);
    } else {
        finder_.tree.find_nearest(point, result);
    }
    radius_ = RADIUS_MARGIN * std::sqrt(result.back().distance_sq);
    return result;
}

/// Returns the number of points in the ball, or `OVERFULL`.
int NearbySearch::gather_in_ball(const double* point) {
    const double radius_sq = radius_ * radius_;
    if (!std::isnormal(radius_sq)) return 0;
    double box[6];
    KdTree3_BoxAroundPoint(point, radius_, box);
    // Rounding must not put the box's faces inside the ball.
    for (int axis = 0; axis < 3; ++axis) {
        const double slack = 2 * DBL_EPSILON * (std::abs(point[axis]) + radius_);
        box[axis] -= slack;
        box[3 + axis] += slack;
    }
    int in_box = 0;
    if (!KdTree_QueryBox(&finder_.tree, box, std::ssize(in_box_), in_box_.data(), &in_box)) {
        return OVERFULL;
    }

    int gathered = 0;
    for (const int index : std::span(in_box_).first(in_box)) {
        const double distance_sq = Vec_DistanceSq(point, finder_.points + ptrdiff_t{3} * index, 3);
        in_ball_[gathered] = {distance_sq, index};
        gathered += distance_sq < radius_sq;
    }
    return gathered;
}

void NearbySearch::sort_gathered(int gathered) {
    const std::span<const Neighbour> ball = std::span(in_ball_).first(gathered);
    const double per_area = 1 / (radius_ * radius_);
    const auto bucket_of = [&](const Neighbour& neighbour) {
        return std::min(static_cast<int>(neighbour.distance_sq * per_area * gathered),
                        gathered - 1);
    };
    std::fill_n(bucket_ends_.begin(), gathered + 1, 0);
    for (const Neighbour& neighbour : ball) ++bucket_ends_[bucket_of(neighbour) + 1];
    std::partial_sum(bucket_ends_.begin(), bucket_ends_.begin() + gathered, bucket_ends_.begin());
    for (const Neighbour& neighbour : ball) {
        sorted_[bucket_ends_[bucket_of(neighbour)]++] = neighbour;
    }

    // An insertion pass, in which no point leaves its bucket.
    for (int next = 1; next < gathered; ++next) {
        const Neighbour neighbour = sorted_[next];
        int at = next;
        for (; at > 0 && precedes(neighbour, sorted_[at - 1]); --at) sorted_[at] = sorted_[at - 1];
        sorted_[at] = neighbour;
    }
}

}  // namespace korvane
