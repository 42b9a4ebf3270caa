#pragma once

// The simplifier often tries a collapse again that it has just refused, with nothing around it
// changed: its order of trials comes back to the face that it passed last. The evaluator gives the
// same numbers for the same points in the same order, so the latest evaluations are kept by their
// exact points, and a repeated one is looked up instead.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

/// Values and gradients of one function at small batches of points.
class RecentEvaluations {
public:
    using Vec3 = std::array<double, 3>;

    /// Larger batches are not kept.
    static constexpr size_t MOST_POINTS = 9;

    RecentEvaluations();

    /// Copies what was kept for exactly these points, in this order; false if nothing was.
    bool find(std::span<const Vec3> points, double* values, Vec3* gradients) const;

    /// Keeps the results of a batch, in place of whatever was kept in its slot.
    void keep(std::span<const Vec3> points, const double* values, const Vec3* gradients);

private:
    struct Entry {
        uint64_t key;
        size_t count = 0;  ///< 0 while empty
        std::array<Vec3, MOST_POINTS> points;
        std::array<double, MOST_POINTS> values;
        std::array<Vec3, MOST_POINTS> gradients;
    };

    static uint64_t key_of(std::span<const Vec3> points);
    Entry& slot(uint64_t key) { return entries_[key % entries_.size()]; }
    const Entry& slot(uint64_t key) const { return entries_[key % entries_.size()]; }

    std::vector<Entry> entries_;
};

}  // namespace korvane
