#include "toolkit/surface/simplify/recent_evaluations.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvane {
namespace {

/// A refused trial comes back within a few dozen evaluations, nearly always.
constexpr size_t NUM_SLOTS = 1021;

/// Trials that differ move the merged vertex, and so the centroid of each face, the first and the
/// last among them.
uint64_t key_of(std::span<const RecentEvaluations::Vec3> points) {
    uint64_t key = points.size();
    for (const double coordinate : points.front()) {
        key = (key ^ std::bit_cast<uint64_t>(coordinate)) * 0x9e3779b97f4a7c15;
    }
    for (const double coordinate : points.back()) {
        key = (key ^ std::bit_cast<uint64_t>(coordinate)) * 0x9e3779b97f4a7c15;
    }
    return key ^ key >> 29;
}

}  // namespace

RecentEvaluations::RecentEvaluations() : entries_(NUM_SLOTS) {}

bool RecentEvaluations::find(std::span<const Vec3> points, double* values, Vec3* gradients) {
    vacant_ = nullptr;
    if (points.empty() || points.size() > MOST_POINTS) return false;
    const uint64_t key = key_of(points);
    Entry& entry = entries_[key % entries_.size()];
    const bool with_gradients = gradients != nullptr;
    if (entry.count == points.size() && entry.key == key &&
        entry.with_gradients == with_gradients &&
        std::memcmp(points.data(), entry.points.data(), points.size_bytes()) == 0) {
        std::copy_n(entry.values.begin(), points.size(), values);
        if (with_gradients) std::copy_n(entry.gradients.begin(), points.size(), gradients);
        return true;
    }
    // Should the evaluation fail, the entry holds nothing.
    entry.key = key;
    entry.count = 0;
    entry.with_gradients = with_gradients;
    std::ranges::copy(points, entry.points.begin());
    vacant_ = &entry;
    vacant_count_ = points.size();
    return false;
}

void RecentEvaluations::keep(const double* values, const Vec3* gradients) {
    if (!vacant_) return;
    std::copy_n(values, vacant_count_, vacant_->values.begin());
    if (gradients) std::copy_n(gradients, vacant_count_, vacant_->gradients.begin());
    vacant_->count = vacant_count_;
    vacant_ = nullptr;
}

}  // namespace korvane
