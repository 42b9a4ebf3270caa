/*
 * Sums the far-field series and the direct terms at scattered points, at grid nodes or at the
 * centres themselves. A block source gathers up to `LANES` neighbouring targets and hands them to
 * `sum_block`, which walks the tree, has `add_far_field` and the near loops add their shares, and
 * stores the results under each target's own index. `build_tree` must come first, as it also sizes
 * the visit lists in `found_`. Each block overwrites those lists, so one evaluator cannot sum two
 * blocks at the same time.
 */
#include "toolkit/eval/tree/tree_evaluator.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

// Each of these three passes its targets to `use(PointBlock)` for as long as that returns true, and
// returns whether it came to the end.

/// Points that come in runs of neighbours are taken in that order, `LANES` at a time. (A point with
/// a NaN spoils no other point of its block: it is near every leaf, and only its own lane is summed
/// there.)
template <class Use>
bool for_arranged_blocks(int count, ConstRows points, Use use) {
    for (int first = 0; first < count; first += LANES) {
        PointBlock block;
        for (int i = first; i < std::min(first + LANES, count); ++i) block.add(points[i], i);
        if (!use(block)) return false;
    }
    return true;
}

// Scattered points are copied and reordered so that each block is compact; the index kept with
// each point leads its result back to the caller's order.
template <class Use>
bool for_point_blocks(int count, ConstRows points, Use use) {
    // These fit one block in any order, which saves the copy and the sorting. With no points,
    // `use` still runs once, on an empty block.
    if (count <= LANES) {
        PointBlock block;
        for (int i = 0; i < count; ++i) block.add(points[i], i);
        return use(block);
    }
    TrackedVector<IndexedPoint> arranged = index_points(count, points);
    arrange_in_blocks(arranged);
    for (auto next = arranged.begin(); next != arranged.end();) {
        PointBlock block;
        for (; block.count < LANES && next != arranged.end(); ++next) {
            block.add(next->at, next->index);
        }
        if (!use(block)) return false;
    }
    return true;
}

/// The node counts of the most compact brick of up to `LANES` nodes.
std::array<int, 3> brick_shape(const GridNodes& grid) {
    std::array<int, 3> shape = {1, 1, 1};
    const auto length = [&](int axis) {
        return shape[axis] < grid.size[axis] ? shape[axis] * std::abs(grid.spacing[axis])
                                             : INFINITY;
    };
    // Each pass doubles the shortest side. With 8 lanes and spacings of 1, 1 and 10 on a large
    // grid, the brick grows to 2x1x1, 2x2x1 and 4x2x1. A side that already spans the grid counts
    // as infinite, so it is passed over while another can still grow.
    for (int nodes = 1; nodes < LANES; nodes *= 2) {
        const int shortest =
            std::min({0, 1, 2}, [&](int a, int b) { return length(a) < length(b); });
        shape[shortest] *= 2;
    }
    return shape;
}

// Bricks tile the grid from its first node. Those that stick out at the upper ends lose the nodes
// outside, so their blocks hold fewer points.
template <class Use>
bool for_grid_blocks(const GridNodes& grid, Use use) {
    const std::array<int, 3> shape = brick_shape(grid);
    const auto brick_from = [&](const std::array<int64_t, 3>& corner) {
        PointBlock block;
        for (int lane = 0; lane < LANES; ++lane) {
            // Lanes run along x first, then y, then z: in a 2x2x2 brick, lane 5 is the node at (1,
            // 0, 1) from the corner.
            const int64_t i = corner[0] + lane % shape[0];
            const int64_t j = corner[1] + lane / shape[0] % shape[1];
            const int64_t k = corner[2] + lane / (shape[0] * shape[1]);
            if (i >= grid.size[0] || j >= grid.size[1] || k >= grid.size[2]) continue;
            // Each coordinate comes from the node's number, not from repeated addition, so
            // rounding errors do not build up along the grid.
            const double point[3] = {grid.min[0] + static_cast<double>(i) * grid.spacing[0],
                                     grid.min[1] + static_cast<double>(j) * grid.spacing[1],
                                     grid.min[2] + static_cast<double>(k) * grid.spacing[2]};
            // Results are numbered with x fastest and z slowest. The product is formed in 64 bits,
            // but the number itself must fit an `int`.
            block.add(point, static_cast<int>((k * grid.size[1] + j) * grid.size[0] + i));
        }
        return block;
    };
    for (int64_t k = 0; k < grid.size[2]; k += shape[2]) {
        for (int64_t j = 0; j < grid.size[1]; j += shape[1]) {
            for (int64_t i = 0; i < grid.size[0]; i += shape[0]) {
                if (!use(brick_from({i, j, k}))) return false;
            }
        }
    }
    return true;
}

// The tree's order already keeps neighbours together, so nothing is sorted here. The root's range
// is whole blocks, which keeps the inner loop within the arrays.
template <class Use>
bool for_centre_blocks(const PanelTree& tree, Use use) {
    for (int first = 0; first < tree.panels[0].end; first += LANES) {
        PointBlock block;
        for (int at = first; at < first + LANES; ++at) {
            const double centre[3] = {tree.axis[0][at], tree.axis[1][at], tree.axis[2][at]};
            if (tree.permutation[at] != PanelTree::PADDING) block.add(centre, tree.permutation[at]);
        }
        if (!use(block)) return false;
    }
    return true;
}

}  // namespace

int TreeEvaluator::whole_num_in_panel(const EvalRequest& request) {
    const double given = request.options.NumInPanel;
    // A NaN fails the comparison and gives -1, as a negative number does. The cap must precede the
    // cast, since converting a double beyond the range of `int` is undefined. 7.9 gives 7.
    return given >= 0 ? static_cast<int>(std::min<double>(given, INT_MAX)) : -1;
}

void TreeEvaluator::build_tree(const EvalRequest& request, int most_in_leaf, SphereRule rule) {
    tree_ = PanelTree_Build(request.n, request.centres, most_in_leaf, rule);
    // A walk adds a panel to a list at most once, but all panels may land in the same list, so
    // each gets room for the whole tree.
    for (VisitList& list : found_.far) list.reserve(tree_.num_panels());
    found_.near.reserve(tree_.num_panels());
}

// Null `points` selects the grid. The abort is polled after each block, so the results of the
// blocks summed before it stay written.
int TreeEvaluator::sum_at(const Targets& targets, const SolverFeedback* sf, double end) {
    ProgressMeter progress(sf, end, targets.count);
    const auto sum = [&](const PointBlock& block) {
        sum_block(block, targets.values, targets.gradients);
        progress.advance(block.count);
        return !aborted(sf);
    };
    const bool complete = !targets.points ? for_grid_blocks(targets.grid, sum)
                          : targets.in_blocks
                              ? for_arranged_blocks(targets.count, targets.points, sum)
                              : for_point_blocks(targets.count, targets.points, sum);
    return complete ? STATUS_OK : STATUS_ABORTED;
}

int TreeEvaluator::sum_at_centres(double* values, const SolverFeedback* sf, double end) {
    ProgressMeter progress(sf, end, tree_.panels[0].count);
    const bool complete = for_centre_blocks(tree_, [&](const PointBlock& block) {
        sum_block(block, values, nullptr);
        progress.advance(block.count);
        return !aborted(sf);
    });
    return complete ? STATUS_OK : STATUS_ABORTED;
}

void TreeEvaluator::add_directly(int first, int end, LaneMask lanes, const PointBlock& block,
                                 bool with_gradients, BlockSums& sums) const {
    const CentreBlock centres = tree_.centres(first, end);
    const double* coeffs = &tree_.coeffs[first];
    // Each lane runs its own loop over the centres, so lanes outside the mask cost nothing and
    // keep their sums.
    for_each_lane(lanes, [&](int lane) {
        const std::array<double, 3> point = block.point(lane);
        if (!with_gradients) {
            sums.value[lane] += loops_->sum(bf_, centres, coeffs, point.data());
            return;
        }
        double gradient[3] = {};
        sums.value[lane] += loops_->sum_with_gradient(bf_, centres, coeffs, point.data(), gradient);
        for (int axis = 0; axis < 3; ++axis) sums.gradient[axis][lane] += gradient[axis];
    });
}

void TreeEvaluator::add_near_field(const PointBlock& block, bool with_gradients,
                                   BlockSums& sums) const {
    const std::span<const Visit> visits = found_.near.visits();
    for (auto visit = visits.begin(); visit != visits.end();) {
        // Adjacent leaves that count for the same lanes make one longer loop.
        const LaneMask lanes = visit->lanes;
        const int first = tree_.panels[visit->panel].first;
        // An empty range makes the inner loop take at least this visit, so the outer one moves on.
        // Leaves at positions 0 to 16 and 16 to 24 with equal masks become one loop over 24.
        int end = first;
        while (visit != visits.end() && visit->lanes == lanes &&
               tree_.panels[visit->panel].first == end) {
            end = tree_.panels[visit++->panel].end;
        }
        add_directly(first, end, lanes, block, with_gradients, sums);
    }
}

void TreeEvaluator::sum_block(const PointBlock& block, double* values, Rows gradients) {
    BlockSums sums;
    // Both sums below read the lists that this walk fills.
    walk_tree(tree_, block, found_);
    add_far_field(found_, block, gradients != nullptr, sums);
    add_near_field(block, gradients != nullptr, sums);

    for (int lane = 0; lane < block.count; ++lane) {
        // Results are assigned, not added, so the caller's arrays need no clearing. Lanes from
        // `count` on have no target and are dropped.
        values[block.index[lane]] = sums.value[lane];
        if (!gradients) continue;
        for (int a = 0; a < 3; ++a) gradients[block.index[lane]][a] = sums.gradient[a][lane];
    }
}

}  // namespace korvane
