#include "toolkit/surface/simplify/recent_evaluations.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvane {
namespace {

/// A refused trial comes back within a few dozen evaluations, nearly always.
constexpr size_t NUM_SLOTS = 1021;

bool same_bits(std::span<const RecentEvaluations::Vec3> points,
               const RecentEvaluations::Vec3* kept) {
    return std::memcmp(points.data(), kept, points.size_bytes()) == 0;
}

}  // namespace

RecentEvaluations::RecentEvaluations() : entries_(NUM_SLOTS) {}

uint64_t RecentEvaluations::key_of(std::span<const Vec3> points) {
    uint64_t key = points.size();
    for (const Vec3& point : points) {
        for (const double coordinate : point) {
            key = (key ^ std::bit_cast<uint64_t>(coordinate)) * 0x9e3779b97f4a7c15;
            key ^= key >> 29;
        }
    }
    return key;
}

bool RecentEvaluations::find(std::span<const Vec3> points, double* values, Vec3* gradients) const {
    if (points.empty() || points.size() > MOST_POINTS) return false;
    const uint64_t key = key_of(points);
    const Entry& entry = slot(key);
    if (entry.key != key || entry.count != points.size() ||
        !same_bits(points, entry.points.data())) {
        return false;
    }
    std::copy_n(entry.values.begin(), points.size(), values);
    std::copy_n(entry.gradients.begin(), points.size(), gradients);
    return true;
}

void RecentEvaluations::keep(std::span<const Vec3> points, const double* values,
                             const Vec3* gradients) {
    if (points.empty() || points.size() > MOST_POINTS) return;
    const uint64_t key = key_of(points);
    Entry& entry = slot(key);
    entry.key = key;
    entry.count = points.size();
    std::ranges::copy(points, entry.points.begin());
    std::copy_n(values, points.size(), entry.values.begin());
    std::copy_n(gradients, points.size(), entry.gradients.begin());
}

}  // namespace korvane
