/*
 * Sums the kernel directly over a leaf and its neighbours. Evaluations gather the centres around a
 * leaf, or all of them, and then call value_at as often as they like. Products go through
 * for_rows, which handles a pair of centres once and credits both; it overwrites the gathered
 * centres, so value_at needs a new gather afterwards.
 */
#include "toolkit/eval/biharm2/near_field.h"

#include <utility>

namespace korvane::biharm2 {
namespace {

/// The leaf comes last.
std::span<const int> earlier_and_self(const Cell& leaf) {
    // A product stops at the leaf itself, since later neighbours meet this leaf in their own turn.
    return std::span(leaf.neighbours).first(Cell::SELF + 1);
}

template <class Use>
void for_leaves(const Quadtree& tree, std::span<const int> cells, Use use) {
    for (const int index : cells) {
        if (index != NO_CELL) use(tree.leaves()[index]);
    }
}

}  // namespace

void NearField::gather(const Quadtree& tree, std::span<const int> cells, const double* coeffs) {
    // Clearing keeps the capacity, so repeated gathering seldom allocates.
    x_.clear();
    y_.clear();
    coeffs_.clear();
    for_leaves(tree, cells, [&](const Cell& cell) {
        x_.insert(x_.end(), tree.x.begin() + cell.first, tree.x.begin() + cell.end);
        y_.insert(y_.end(), tree.y.begin() + cell.first, tree.y.begin() + cell.end);
        coeffs_.insert(coeffs_.end(), coeffs + cell.first, coeffs + cell.end);
    });
}

void NearField::gather_around(const Quadtree& tree, const Cell& leaf, const double* coeffs) {
    gather(tree, leaf.neighbours, coeffs);
}

void NearField::gather_all(const Quadtree& tree, const double* coeffs) {
    x_.assign(tree.x.begin(), tree.x.end());
    y_.assign(tree.y.begin(), tree.y.end());
    coeffs_.assign(coeffs, coeffs + tree.x.size());
}

double NearField::value_at(const double* point) const {
    return loops_.sum(bf_, first_centres(static_cast<int>(x_.size())), coeffs_.data(), point);
}

size_t NearField::count_pairs(const Quadtree& tree, const Cell& leaf) {
    size_t gathered = 0;
    for_leaves(tree, earlier_and_self(leaf), [&](const Cell& cell) { gathered += cell.count(); });
    const size_t own = leaf.count();
    // Row i holds i values. With 7 centres in earlier leaves and 3 of its own, the leaf has rows
    // of 7, 8 and 9: 3 * 10 - 3 * 4 / 2 = 24.
    return own * gathered - own * (own + 1) / 2;
}

/// Calls `row(i, point)` for each of the leaf's centres. It pairs gathered centre i with those
/// before it, adds to their `sums_`, and returns its own sum.
template <class Row>
void NearField::for_rows(const Quadtree& tree, const Cell& leaf, const double* coeffs, double* sums,
                         Row row) {
    gather(tree, earlier_and_self(leaf), coeffs);
    const int count = static_cast<int>(x_.size());
    sums_.assign(count, 0);
    for (int i = count - leaf.count(); i < count; ++i) {
        const double point[2] = {x_[i], y_[i]};
        // Assigning loses nothing, because only later rows add to this entry. A centre is not
        // paired with itself, where r^2 ln r tends to 0.
        sums_[i] = row(i, point);
    }

    // Walks the leaves in the order in which gather copied them, which brings each sum back to its
    // position.
    const double* gathered = sums_.data();
    for_leaves(tree, earlier_and_self(leaf), [&](const Cell& cell) {
        for (int j = cell.first; j < cell.end; ++j) sums[j] += *gathered++;
    });
}

void NearField::add_pairs(const Quadtree& tree, const Cell& leaf, const double* coeffs,
                          double* sums) {
    for_rows(tree, leaf, coeffs, sums, [&](int i, const double* point) {
        return loops_.sum_both_ways(bf_, first_centres(i), coeffs_.data(), point, coeffs_[i],
                                    sums_.data());
    });
}

void NearField::add_stored_pairs(const Quadtree& tree, const Cell& leaf, const double* coeffs,
                                 double* stored, bool fill, double* sums) {
    for_rows(tree, leaf, coeffs, sums, [&](int i, const double* point) {
        // Takes the next i values and moves on. The pointer is this call's own copy, so the caller
        // has to advance past the leaf by count_pairs.
        double* const values = std::exchange(stored, stored + i);
        if (fill) loops_.fill(bf_, first_centres(i), point, values);
        // The kernel depends on distance alone, so one row of values serves both directions:
        // scaled for the earlier centres here, then as a dot product for centre i.
        Vec_AddScaled(sums_.data(), coeffs_[i], values, i);
        return Vec_Dot(values, coeffs_.data(), i);
    });
}

}  // namespace korvane::biharm2
