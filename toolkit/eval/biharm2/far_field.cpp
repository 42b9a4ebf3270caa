/*
 * Carries the influence of distant centres to the leaves of the quadtree. form_laurent picks the
 * orders and sums moments from the deepest level up; form_taylor reads both on its way down from
 * FIRST_FAR_LEVEL, giving a cell its parent's field plus that of the cells that have just become
 * far. Closer cells are left to the direct sums. An object serves one set of coefficients, and
 * form_laurent must have finished before form_taylor starts.
 */
#include "toolkit/eval/biharm2/far_field.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/status.h"

namespace korvane::biharm2 {

// Members are initialised in the order of their declaration: tree_ and coeffs_ must come before
// the tables, because largest_weight reads them, and accuracy_ before root_accuracy_.
FarFieldPasses::FarFieldPasses(const Quadtree& tree, std::span<const double> coeffs,
                               double accuracy)
    : tree_(tree),
      coeffs_(coeffs),
      accuracy_(accuracy / ACCURACY_MARGIN),
      root_accuracy_(accuracy_ / (tree.side(1) * tree.side(1))),
      close_table_(largest_weight(), CLOSE_SEPARATION, root_accuracy_),
      wide_table_(largest_weight(), WIDE_SEPARATION, root_accuracy_),
      orders_(tree.deepest_level() + 1),
      moments_(tree.deepest_level() + 1) {}

// Call it once per object, since choose_orders appends to orders_. Deeper levels go first because
// a parent may be summed from its children's moments.
int FarFieldPasses::form_laurent(const SolverFeedback* sf) {
    choose_orders();
    for (int level = tree_.deepest_level(); level >= FIRST_FAR_LEVEL; --level) {
        const Level& cells = tree_.level(level);
        moments_[level] = LevelSeries<Moment>(cells.size(), close_table_.highest() + 2);
        for (int index = 0; index < std::ssize(cells); ++index) {
            form_moments(level, index);
            if (aborted(sf)) return STATUS_ABORTED;
        }
    }
    return STATUS_OK;
}

int FarFieldPasses::form_taylor(const SolverFeedback* sf, double end,
                                LocalExpansions& leaves) const {
    const double largest_coeff = Vec_MaxAbs(coeffs_.data(), std::ssize(coeffs_));
    // Rows must hold the Laurent orders as well as the level's degree, because add_laurent writes
    // up to the degree that equals the order of its moments.
    const int longest = std::max(level_degree(FIRST_FAR_LEVEL, largest_coeff, root_accuracy_),
                                 close_table_.highest());
    ProgressMeter progress(sf, end, static_cast<double>(tree_.num_far_cells()));
    LocalExpansions parents;
    for (int level = FIRST_FAR_LEVEL; level <= tree_.deepest_level(); ++level) {
        const Level& cells = tree_.level(level);
        const int degree = level_degree(level, largest_coeff, root_accuracy_);
        const double parent_side = tree_.side(level - 1);
        LocalExpansions locals(cells.size(), longest + 1);
        for (int index = 0; index < std::ssize(cells); ++index) {
            const Cell& cell = cells[index];
            if (level > FIRST_FAR_LEVEL) {
                const std::span<const LocalTerm> parent = parents[cell.parent];
                // The field is measured in squared sides, so the tolerance is too: an accuracy of
                // 1e-6 with a parent side of 0.5 becomes 4e-6. Dividing twice avoids a square that
                // could underflow.
                const size_t terms =
                    significant_terms(parent, accuracy_ / parent_side / parent_side);
                shift_to_child(parent.first(terms), cell.shift_from_parent(), locals[index].data());
            }
            // Has to follow the shift, which writes the row, whereas this adds to it.
            add_interactions(level, cell, degree, locals[index]);
            progress.advance();
            if (aborted(sf)) return STATUS_ABORTED;
        }
        parents = std::move(locals);
    }
    leaves = std::move(parents);
    return STATUS_OK;
}

double FarFieldPasses::weight(int level, const Cell& cell) const {
    return Vec_SumAbs(coeffs_.data() + cell.first, cell.count()) *
           std::pow(WEIGHT_PER_LEVEL, level - FIRST_FAR_LEVEL);
}

double FarFieldPasses::largest_weight() const {
    double largest = 0;
    if (tree_.deepest_level() < FIRST_FAR_LEVEL) return largest;
    for (const Cell& cell : tree_.level(FIRST_FAR_LEVEL)) {
        largest = std::max(largest, weight(FIRST_FAR_LEVEL, cell));
    }
    return largest;
}

/// A cell is formed to the order of its parent, which is built from it.
void FarFieldPasses::choose_orders() {
    for (int level = FIRST_FAR_LEVEL; level <= tree_.deepest_level(); ++level) {
        orders_[level].reserve(tree_.level(level).size());
        for (const Cell& cell : tree_.level(level)) {
            const double cell_weight = weight(level, cell);
            const int close = close_table_.order_for(cell_weight);
            const int wide = wide_table_.order_for(cell_weight);
            // The order formed passes unchanged from the ancestor at FIRST_FAR_LEVEL. The orders
            // used are capped by it, as no further moments exist: with 8 formed, a close order of
            // 10 becomes 8 and a wide order of 6 stays.
            const int formed =
                level == FIRST_FAR_LEVEL ? close : orders_[level - 1][cell.parent].formed;
            orders_[level].push_back({formed, std::min(close, formed), std::min(wide, formed)});
        }
    }
}

void FarFieldPasses::form_moments(int level, int index) {
    const Cell& cell = tree_.level(level)[index];
    const int order = orders_[level][index].formed;
    const std::span<Moment> moments = moments_[level][index].first(order + 2);
    // With no more centres than the order, summing them directly replaces the shifts of up to four
    // children.
    if (level == tree_.deepest_level() || cell.count() <= order) {
        for (int j = cell.first; j < cell.end; ++j) {
            add_centre(tree_.offset(level, cell, tree_.x[j], tree_.y[j]), coeffs_[j], moments);
        }
        return;
    }
    for (const int child : cell.children) {
        if (child == NO_CELL) continue;
        add_child(moments_[level + 1][child].first(order + 2),
                  tree_.level(level + 1)[child].shift_from_parent(), moments);
    }
}

/// Adds the cells that are near for the parent and far for the cell itself: at most 27.
void FarFieldPasses::add_interactions(int level, const Cell& cell, int degree,
                                      std::span<LocalTerm> local) const {
    const double log_side = std::log(tree_.side(level));
    const auto add = [&](int index) {
        const Cell& source = tree_.level(level)[index];
        const int dx = source.ix - cell.ix;
        const int dy = source.iy - cell.iy;
        if (source.count() == 0 || (std::abs(dx) <= 1 && std::abs(dy) <= 1)) return;

        const CellOrders& orders = orders_[level][index];
        // An offset of (2, 1) or (3, 0) counts as close, (2, 2) or (3, 1) as wide.
        const int order = std::abs(dx) + std::abs(dy) <= 3 ? orders.close : orders.wide;
        // Few centres are cheaper to add one by one. With order 12 and degree 9 the limit is 144 /
        // 18 = 8 centres. The degree must not be 0, since it divides.
        if (source.count() >= order * order / (2 * degree)) {
            return add_laurent(moments_[level][index].first(order + 2), {1.0 * dx, 1.0 * dy},
                               log_side, local.data());
        }
        for (int j = source.first; j < source.end; ++j) {
            add_centre(tree_.offset(level, cell, tree_.x[j], tree_.y[j]), coeffs_[j], log_side,
                       local.first(degree + 1));
        }
    };

    const Level& parents = tree_.level(level - 1);
    for (const int uncle : parents[cell.parent].neighbours) {
        if (uncle == NO_CELL) continue;
        for (const int cousin : parents[uncle].children) {
            if (cousin != NO_CELL) add(cousin);
        }
    }
}

}  // namespace korvane::biharm2
