#pragma once

// How many terms the series need. The rules are estimates, not bounds.

#include <array>
#include <span>

#include "toolkit/eval/biharm2/expansion.h"

namespace korvane::biharm2 {

/// The rules grant each source cell the whole accuracy, while a point adds up the errors of many.
/// With coefficients of one sign and low orders, the sum has been seen to reach 16 times what the
/// rules aim at: so they aim at the accuracy over this.
inline constexpr double ACCURACY_MARGIN = 64;

/// A cell's weight is its sum of |coeff| times this for each level below the first far one.
inline constexpr double WEIGHT_PER_LEVEL = 6.75;

/// The distance from a cell's centre to a cell that it acts on is at least one of these times its
/// half diagonal.
inline constexpr double CLOSE_SEPARATION = 2.12132;
inline constexpr double WIDE_SEPARATION = 3;

/// The Laurent order for each weight, at one separation.
class OrderTable {
public:
    /// `accuracy` is in units of the root's squared half side, here and below.
    OrderTable(double largest_weight, double separation, double accuracy);

    int highest() const { return orders_[0]; }
    int order_for(double weight) const;

private:
    std::array<int, 30> orders_ = {};  ///< each for a quarter of the weight of the one before
    int length_ = 0;
    double largest_weight_;
    double least_weight_;  ///< below this, order 1 will do
};

/// The degree to which single centres are expanded into the cells of a level.
int level_degree(int level, double largest_coeff, double accuracy);

/// How many terms matter within the cell, at least 2. `accuracy` is in the units of the expansion.
size_t significant_terms(std::span<const LocalTerm> local, double accuracy);

}  // namespace korvane::biharm2
