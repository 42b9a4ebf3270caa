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

    /// Copies what was kept for exactly these points, in this order, and returns true. Otherwise
    /// returns false, and `keep` should follow with the results for these points. Without
    /// `gradients`, only what was kept without them is found, and the other way round.
    bool find(std::span<const Vec3> points, double* values, Vec3* gradients);

    /// Keeps the results for the points of the `find` before, in place of what their slot held.
    /// `gradients` is null if and only if it was for that `find`.
    void keep(const double* values, const Vec3* gradients);

private:
    struct Entry {
        uint64_t key;
        size_t count = 0;  ///< 0 while it holds no results
        bool with_gradients = false;
        std::array<Vec3, MOST_POINTS> points;
        std::array<double, MOST_POINTS> values;
        std::array<Vec3, MOST_POINTS> gradients;
    };

    std::vector<Entry> entries_;
    Entry* vacant_ = nullptr;  ///< awaiting `keep`, with its points filled in
    size_t vacant_count_ = 0;
};

}  // namespace korvane
