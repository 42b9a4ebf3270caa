#include "toolkit/eval/biharm2/orders.h"

#include <algorithm>
#include <cmath>

#include "toolkit/eval/biharm2/quadtree.h"

namespace korvane::biharm2 {
namespace {

/// Later terms of a single centre's local expansion are lost in rounding.
constexpr int MAX_LOCAL_DEGREE = 52;

/// The squared half diagonal of a cell on the first far level.
constexpr double CELL_RADIUS2 = 1.0 / 8;

/// `value` within [low, high], and `low` for NaN.
int clamped(double value, int low, int high) {
    return value >= low ? static_cast<int>(std::min<double>(value, high)) : low;
}

}  // namespace

OrderTable::OrderTable(double largest_weight, double separation, double accuracy)
    : largest_weight_(largest_weight), least_weight_(largest_weight) {
    const double factor = CELL_RADIUS2 * (separation + 1) / (separation - 1);
    const auto error_without = [&](int order) {
        return std::pow(separation, 1 - order) * factor * least_weight_ / (order * (order + 1));
    };
    const double first_guess =
        std::log(CELL_RADIUS2 * largest_weight / (2 * accuracy)) / std::log(separation);
    int order = clamped(std::ceil(first_guess), 1, MAX_LAURENT_ORDER);
    do {
        while (order > 1 && error_without(order) < accuracy) --order;
        orders_[length_++] = order;
        least_weight_ /= 4;
    } while (order > 1 && length_ < std::ssize(orders_));
}

int OrderTable::order_for(double weight) const {
    if (weight == 0 || weight < least_weight_) return 1;
    const double entry = std::log(largest_weight_ / weight) / std::log(WEIGHT_PER_LEVEL);
    return orders_[clamped(entry, 0, length_ - 1)];
}

int level_degree(int level, double largest_coeff, double accuracy) {
    // Each degree divides the error by the separation, and each level by 4.
    double error = 0.3525 * largest_coeff;
    int degree = 0;
    for (; error > accuracy && degree < MAX_LOCAL_DEGREE; ++degree) error /= CLOSE_SEPARATION;
    degree = std::max(degree, 2);
    for (int l = FIRST_FAR_LEVEL; l < level; ++l) {
        error /= 4;
        for (; error * CLOSE_SEPARATION < accuracy && degree > 2; --degree) {
            error *= CLOSE_SEPARATION;
        }
    }
    return degree;
}

size_t significant_terms(std::span<const LocalTerm> local, double accuracy) {
    // At a corner |z|^2 = 1/2, and a term matters from a quarter of the accuracy.
    size_t count = local.size();
    double limit = std::ldexp(accuracy * accuracy / 16, static_cast<int>(count) - 1);
    for (; count > 2; --count, limit /= 2) {
        const LocalTerm& last = local[count - 1];
        if (!(norm(last.a) < 2 * limit && norm(last.c) < limit)) break;
    }
    return count;
}

}  // namespace korvane::biharm2
