#pragma once

// The direct sums over a leaf of the quadtree and its neighbours.

#include <span>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/core/memory.h"
#include "toolkit/eval/biharm2/quadtree.h"

namespace korvane::biharm2 {

/// Gathers the centres near one leaf at a time, so that each point needs one long loop.
class NearField {
public:
    explicit NearField(const BasicFunction& bf) : bf_(bf), loops_(kernel_loops(bf)) {}

    /// For `value_at`: the leaf and all its neighbours. `coeffs` are by position, here and below.
    void gather_around(const Quadtree& tree, const Cell& leaf, const double* coeffs);
    double value_at(const double* point) const;
    /// For `value_at`: every centre, for a point that no leaf holds.
    void gather_all(const Quadtree& tree, const double* coeffs);

    /// The number of pairs that `add_pairs` meets for a leaf.
    static size_t count_pairs(const Quadtree& tree, const Cell& leaf);

    /// Adds, both ways, the pairs within the leaf and with the four neighbours before it: over all
    /// leaves, that is each near pair once. `sums` are by position.
    void add_pairs(const Quadtree& tree, const Cell& leaf, const double* coeffs, double* sums);

    /// The same from the pairs' kernel values, which it first computes if asked to `fill` them.
    void add_stored_pairs(const Quadtree& tree, const Cell& leaf, const double* coeffs,
                          double* stored, bool fill, double* sums);

private:
    void gather(const Quadtree& tree, std::span<const int> cells, const double* coeffs);
    template <class Row>
    void for_rows(const Quadtree& tree, const Cell& leaf, const double* coeffs, double* sums,
                  Row row);
    CentreBlock first_centres(int count) const { return {{x_.data(), y_.data()}, count}; }

    BasicFunction bf_;
    const KernelLoops& loops_;
    TrackedVector<double> x_;
    TrackedVector<double> y_;
    TrackedVector<double> coeffs_;
    TrackedVector<double> sums_;
};

}  // namespace korvane::biharm2
