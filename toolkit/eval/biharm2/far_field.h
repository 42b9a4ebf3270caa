#pragma once

// The two passes of the fast multipole method: Laurent expansions up the quadtree, then Taylor
// expansions down it, until each leaf holds the field of all centres outside its neighbours.

#include <span>

#include "toolkit/core/memory.h"
#include "toolkit/eval/biharm2/expansion.h"
#include "toolkit/eval/biharm2/orders.h"
#include "toolkit/eval/biharm2/quadtree.h"

namespace korvane::biharm2 {

/// The same number of terms for each cell of a level, at first all 0.
template <class Term>
class LevelSeries {
public:
    LevelSeries() = default;
    LevelSeries(size_t cells, size_t length) : terms_(cells * length), length_(length) {}

    std::span<Term> operator[](int cell) { return {terms_.data() + cell * length_, length_}; }
    std::span<const Term> operator[](int cell) const {
        return {terms_.data() + cell * length_, length_};
    }

private:
    TrackedVector<Term> terms_;
    size_t length_ = 0;
};

/// The Taylor expansions of the leaves. They have no terms if the tree has no far level.
using LocalExpansions = LevelSeries<LocalTerm>;

/// Holds the Laurent expansions between the passes. Each returns 0 or `STATUS_ABORTED`.
class FarFieldPasses {
public:
    /// `coeffs` are by position.
    FarFieldPasses(const Quadtree& tree, std::span<const double> coeffs, double accuracy);

    int form_laurent(const SolverFeedback* sf);
    int form_taylor(const SolverFeedback* sf, double end, LocalExpansions& leaves) const;

private:
    /// The orders of one cell's Laurent expansion: as formed, and as used at each separation.
    struct CellOrders {
        int formed;
        int close;
        int wide;
    };

    double weight(int level, const Cell& cell) const;
    double largest_weight() const;
    void choose_orders();
    void form_moments(int level, int index);
    void add_interactions(int level, const Cell& cell, int degree,
                          std::span<LocalTerm> local) const;

    const Quadtree& tree_;
    std::span<const double> coeffs_;
    double accuracy_;       ///< at which the order rules aim
    double root_accuracy_;  ///< in units of the root's squared half side
    OrderTable close_table_;
    OrderTable wide_table_;

    // By level.
    std::vector<TrackedVector<CellOrders>> orders_;
    std::vector<LevelSeries<Moment>> moments_;
};

}  // namespace korvane::biharm2
