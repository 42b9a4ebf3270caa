/*
 * Builds the tree from the top down: it fixes a square root, then splits the cells of the last
 * level into up to four each until the leaves are small enough. Splitting partitions `permutation`
 * in place within the parent's range, so a cell's centres stay contiguous, and the coordinates are
 * copied in that order after the last split. Neighbours are found through the parents' neighbours,
 * so a level must be linked before the next is added. With a box, a table by row and column then
 * leads from a point to its leaf.
 */
#include "toolkit/eval/biharm2/quadtree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "toolkit/core/status.h"
#include "toolkit/eval/fast_evaluator.h"

namespace korvane::biharm2 {
namespace {

/// Column numbers must fit an int.
constexpr int MAX_LEVEL = 31;

/// A domain with a box reaches this part of its size beyond the maxima, which it must contain.
constexpr double MARGIN = 0.001;

/// Clustered centres get more levels, until the average leaf is at most this many times too full.
constexpr double MOST_OVERFILL = 2.5;

}  // namespace

int Quadtree::build(int n, ConstRows centres, double num_in_panel, const double* box,
                    const SolverFeedback* sf) {
    const double wanted_leaves = n / num_in_panel;
    // For 1000 centres at 20 to a panel, 50 leaves are wanted: depth becomes 3, with 64 cells, and
    // the root is widened by 8 / sqrt(50), about 1.13.
    int depth = 0;
    while (depth < MAX_LEVEL && std::ldexp(1, 2 * depth) < wanted_leaves) ++depth;

    // The root is widened so that evenly spread centres fill each leaf with `num_in_panel`.
    if (!set_domain(n, centres, box, cells_across(depth) / std::sqrt(wanted_leaves))) {
        return STATUS_FAILED;
    }

    permutation.resize(n);
    std::iota(permutation.begin(), permutation.end(), 0);
    Cell root = {0, n, 0, 0, NO_CELL, {}, {}};
    root.children.fill(NO_CELL);
    root.neighbours.fill(NO_CELL);
    root.neighbours[Cell::SELF] = 0;
    levels_.assign(1, Level(1, root));

    // The average is rounded down, and with a box the empty leaves count too. At 20 to a panel, 50
    // still passes and 51 does not.
    const auto overfull = [&] {
        const size_t per_leaf = n / leaves().size();
        return MOST_OVERFILL * num_in_panel < static_cast<double>(per_leaf);
    };
    // Centres that coincide are never separated, so `MAX_LEVEL` may be what ends this.
    while (deepest_level() < depth || (deepest_level() < MAX_LEVEL && overfull())) {
        if (aborted(sf)) return STATUS_ABORTED;
        add_level(centres, box != nullptr);
        link_neighbours();
    }

    x.resize(n);
    y.resize(n);
    for (int i = 0; i < n; ++i) {
        x[i] = centres[permutation[i]][0];
        y[i] = centres[permutation[i]][1];
    }
    // After a rebuild without a box, `finds_leaves` must not answer for the old tree.
    leaf_table_.clear();
    if (box) fill_leaf_table();
    return STATUS_OK;
}

size_t Quadtree::num_far_cells() const {
    size_t count = 0;
    for (int l = FIRST_FAR_LEVEL; l <= deepest_level(); ++l) count += levels_[l].size();
    return count;
}

int Quadtree::leaf_at(double at_x, double at_y) const {
    // This also turns away NaN and negative fractions, which must not reach the unsigned casts.
    if (!covers(at_x, at_y)) return NO_CELL;
    const auto column = static_cast<size_t>(fraction(0, at_x) * cells_across(deepest_level()));
    const auto row = static_cast<size_t>(fraction(1, at_y) * cells_across(deepest_level()));
    return leaf_table_[row * leaf_columns_ + column];
}

bool Quadtree::covers(double at_x, double at_y) const {
    const double across = fraction(0, at_x);
    const double up = fraction(1, at_y);
    return across >= 0 && across < reach_[0] && up >= 0 && up < reach_[1];
}

void Quadtree::clip_to_reach(double* box) const {
    const double longest =
        std::max(centre_box_[2] - centre_box_[0], centre_box_[3] - centre_box_[1]);
    // Coincident centres give no length to measure by, so the box stays as it is.
    if (!(longest > 0)) return;
    for (int axis = 0; axis < 2; ++axis) {
        // Centres from 0 to 2 along the longest axis admit targets from -128 to 130. A box from
        // 200 to 300 there gives low = 200 and high = 130, and so shrinks to 0 to 2.
        const double low = std::max(box[axis], centre_box_[axis] - REACH * longest);
        const double high = std::min(box[2 + axis], centre_box_[2 + axis] + REACH * longest);
        // With no target within reach along an axis, the centres' extent is all there is.
        const bool some_within = low <= high;
        box[axis] = some_within ? low : centre_box_[axis];
        box[2 + axis] = some_within ? high : centre_box_[2 + axis];
    }
}

bool Quadtree::set_domain(int n, ConstRows centres, const double* box, double widening) {
    Points_BoundingBox(n, 2, centres, centre_box_);
    double domain[4];
    std::copy_n(centre_box_, 4, domain);
    if (box) {
        double reached[4];
        std::copy_n(box, 4, reached);
        clip_to_reach(reached);
        include_planar_box(reached, domain);
    }

    const double extent[2] = {domain[2] - domain[0], domain[3] - domain[1]};
    const double longest = std::max(extent[0], extent[1]);
    const double size = longest > 0 ? longest : 1;
    // Both axes get the longer side's margin, so that even a flat one has a reach above 0.
    const double margin = box ? MARGIN * size : 0;
    root_side_ = (size + margin) * widening;
    for (int axis = 0; axis < 2; ++axis) {
        corner_[axis] = domain[axis];
        reach_[axis] = std::min((extent[axis] + margin) / root_side_, 1.0);
    }
    // The extents need their own test: a NaN among them can leave `root_side_` finite.
    return Vec_AllFinite(extent, 2) && std::isfinite(root_side_);
}

void Quadtree::add_level(ConstRows centres, bool with_empty_cells) {
    const double across = cells_across(deepest_level() + 1);
    // Returns the position where the upper part starts. A NaN coordinate compares false and so
    // goes to the upper part.
    const auto split = [&](int first, int end, int axis, int boundary) {
        const auto upper = std::partition(
            permutation.begin() + first, permutation.begin() + end,
            [&](int i) { return fraction(axis, centres[i][axis]) * across < boundary; });
        return static_cast<int>(upper - permutation.begin());
    };

    Level& parents = levels_.back();
    Level cells;
    for (int index = 0; index < std::ssize(parents); ++index) {
        Cell& parent = parents[index];
        // Rows are split before columns, which puts the four ranges in the order of `children`. A
        // parent in column 3 covers columns 6 and 7 of the new level, hence the boundary 7.
        const int middle = split(parent.first, parent.end, 1, 2 * parent.iy + 1);
        const int bounds[5] = {parent.first, split(parent.first, middle, 0, 2 * parent.ix + 1),
                               middle, split(middle, parent.end, 0, 2 * parent.ix + 1), parent.end};
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            Cell cell = {.first = bounds[quadrant],
                         .end = bounds[quadrant + 1],
                         .ix = 2 * parent.ix + quadrant % 2,
                         .iy = 2 * parent.iy + quadrant / 2,
                         .parent = index,
                         .children = {NO_CELL, NO_CELL, NO_CELL, NO_CELL},
                         .neighbours = {}};
            const bool in_domain = cell.ix < reach_[0] * across && cell.iy < reach_[1] * across;
            if (cell.count() == 0 && !(with_empty_cells && in_domain)) continue;
            parent.children[quadrant] = static_cast<int>(cells.size());
            cells.push_back(cell);
        }
    }
    // `parents` refers into `levels_`, so the new level may only be added once the loop is done
    // with it.
    levels_.push_back(std::move(cells));
}

/// A neighbour of a leaf is a child of a neighbour of its parent.
void Quadtree::link_neighbours() {
    const Level& parents = levels_[deepest_level() - 1];
    for (Cell& cell : levels_.back()) {
        for (int place = 0; place < 9; ++place) {
            // Among the 6 x 6 children of the parent's neighbours.
            const int column = (cell.ix & 1) + place % 3 + 1;
            const int row = (cell.iy & 1) + place / 3 + 1;
            // For a cell in an odd column and an even row, the place to its right is 5: column 4
            // and row 2 lead to uncle 5 and its child 0, the lower left.
            const int uncle = parents[cell.parent].neighbours[row / 2 * 3 + column / 2];
            cell.neighbours[place] =
                uncle == NO_CELL ? NO_CELL : parents[uncle].children[row % 2 * 2 + column % 2];
        }
    }
}

void Quadtree::fill_leaf_table() {
    // Rounded up, to agree with the test for `in_domain`: a reach of 2.3 cells needs columns 0 to
    // 2.
    const auto count = [&](int axis) {
        return static_cast<size_t>(std::ceil(reach_[axis] * cells_across(deepest_level())));
    };
    leaf_columns_ = count(0);
    const size_t rows = count(1);
    leaf_table_.assign(rows * leaf_columns_, NO_CELL);
    for (int index = 0; index < std::ssize(leaves()); ++index) {
        const size_t column = leaves()[index].ix;
        const size_t row = leaves()[index].iy;
        // Only a centre that is NaN can have made a cell outside the domain.
        if (column < leaf_columns_ && row < rows) leaf_table_[row * leaf_columns_ + column] = index;
    }
}

}  // namespace korvane::biharm2
