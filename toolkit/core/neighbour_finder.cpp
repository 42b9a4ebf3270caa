/*
 * Finds the neighbours of a point among borrowed points by way of a k-d tree. Init checks the
 * points and builds the tree; each search then fills the finder's buffers and copies the indices
 * out, leaving the distances in `neighbours`. The buffers grow but are not cut between searches,
 * so a result is the first `count` entries, not the whole vector.
 */
#include "toolkit/core/neighbour_finder.h"

#include <algorithm>

#include "toolkit/core/sort.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

template <class T>
bool make_room(std::vector<T>& buffer, int count) {
    return catch_no_memory([&] {
               if (buffer.size() < static_cast<size_t>(count)) buffer.resize(count);
               return STATUS_OK;
           }) == STATUS_OK;
}

int compare_distances(const Neighbour& a, const Neighbour& b, std::nullptr_t) {
    return (a.distance_sq > b.distance_sq) - (a.distance_sq < b.distance_sq);
}

void copy_indices(const NeighbourFinder& finder, int count, int* indices) {
    for (int i = 0; i < count; ++i) indices[i] = finder.neighbours[i].index;
}

}  // namespace

bool NeighbourFinder_Init(int n, const double* points, NeighbourFinder* finder) {
    *finder = {};
    finder->points = points;
    // `n > 0` is tested first, so a negative count never turns into a huge `size_t` length.
    return n > 0 && Vec_AllFinite(points, size_t{3} * n) &&
           KdTree3_Build(n, points, &finder->tree, nullptr);
}

void NeighbourFinder_Free(NeighbourFinder* finder) { *finder = {}; }

bool NeighbourFinder_Nearest(const double* p, int k, int* count, int* indices,
                             NeighbourFinder* finder) {
    *count = 0;
    const int wanted = std::clamp(k, 0, finder->tree.size());
    if (!Vec_AllFinite(p, 3) || !make_room(finder->neighbours, wanted)) return false;
    *count = finder->tree.find_nearest(p, std::span(finder->neighbours).first(wanted));
    copy_indices(*finder, *count, indices);
    return true;
}

bool NeighbourFinder_WithinRadius(const double* p, double radius, int max_count, int* count,
                                  int* indices, NeighbourFinder* finder) {
    *count = 0;
    const int n = finder->tree.size();
    if (!Vec_AllFinite(p, 3) || !std::isfinite(radius) || !make_room(finder->candidates, n)) {
        return false;
    }

    double box[6];
    KdTree3_BoxAroundPoint(p, radius, box);
    const int in_box = finder->tree.find_in_box(box, n, finder->candidates.data());
    if (!make_room(finder->neighbours, in_box)) return false;

    int in_ball = 0;
    for (const int index : std::span(finder->candidates).first(in_box)) {
        const double distance_sq = Vec_DistanceSq(p, finder->points + ptrdiff_t{3} * index, 3);
        // The box holds more than the ball: with radius 1, an offset of (0.9, 0.9, 0) lies in the
        // box, but its squared distance 1.62 exceeds 1.
        if (distance_sq <= radius * radius) finder->neighbours[in_ball++] = {distance_sq, index};
    }
    // The whole ball is sorted before the cut to `max_count`, or the points kept might not be the
    // nearest.
    sort_with_context(finder->neighbours.data(), in_ball, compare_distances, nullptr);
    *count = std::clamp(max_count, 0, in_ball);
    copy_indices(*finder, *count, indices);
    return true;
}

}  // namespace korvane
