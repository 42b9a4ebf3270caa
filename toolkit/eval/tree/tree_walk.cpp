/*
 * Sorts the panels into far and near visits for one block of points. Because they lie depth first,
 * a plain loop replaces recursion: `index + 1` descends and `next` skips a subtree. A lone point
 * takes a scalar path, while a larger block tests its lanes together and keeps, for each level, a
 * mask of those still undecided.
 */
#include "toolkit/eval/tree/tree_walk.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/hot_loop.h"

namespace korvane {
namespace {

/// For a squared distance beyond the panel's first threshold.
int shortest_slot(const Panel& panel, double distance2) {
    // The thresholds ascend, so the number exceeded is the slot: with 4, 9 and then infinity, a
    // squared distance of 10 gives slot 1.
    int slot = 0;
    for (int s = 1; s < MAX_ORDER_SLOTS; ++s) slot += distance2 > panel.thresholds[s];
    return slot;
}

HOT_LOOP void walk_point(std::span<const Panel> panels, const double* point, Interactions& found) {
    constexpr LaneMask FIRST_LANE = 1;
    for (int index = 0; index < std::ssize(panels);) {
        const Panel& panel = panels[index];
        const double distance2 = Vec_DistanceSq(point, panel.centre, 3);
        if (panel.silent) {
            index = panel.next;
        } else if (distance2 > panel.thresholds[0]) {
            found.far[shortest_slot(panel, distance2)].add(index, FIRST_LANE);
            index = panel.next;
        } else {
            if (panel.leaf) found.near.add(index, FIRST_LANE);
            // This enters the first child or, after a leaf, the panel that follows. A point with a
            // NaN comes here too, as its distance exceeds no threshold.
            ++index;
        }
    }
}

/// Combines all the lanes of a vector in three steps.
template <class Vector, class Combine>
auto fold_lanes(const Vector& v, Combine combine) {
    const auto four = combine(__builtin_shufflevector(v, v, 0, 1, 2, 3),
                              __builtin_shufflevector(v, v, 4, 5, 6, 7));
    const auto two = combine(__builtin_shufflevector(four, four, 0, 1),
                             __builtin_shufflevector(four, four, 2, 3));
    return combine(two[0], two[1]);
}

/// The lanes for which a panel is far, and the least of their squared distances.
struct FarLanes {
    LaneMask lanes;
    double distance2;
};

FarLanes far_lanes(const Panel& panel, const PointBlock& block, LaneMask active) {
    using LaneBits = decltype(Lanes{} > 0);
    const Lanes x = load_lanes(block.axis[0]) - panel.centre[0];
    const Lanes y = load_lanes(block.axis[1]) - panel.centre[1];
    const Lanes z = load_lanes(block.axis[2]) - panel.centre[2];
    const Lanes distance2 = x * x + y * y + z * z;
    // A true comparison sets all bits of its lane, and the masks leave just the lane's own: if
    // lanes 0 and 2 are far, the OR gives 1 + 4 = 5.
    const LaneBits bits =
        (distance2 > panel.thresholds[0]) & (LaneBits{1, 2, 4, 8, 16, 32, 64, 128} & active);
    return {
        static_cast<LaneMask>(fold_lanes(bits, [](const auto& a, const auto& b) { return a | b; })),
        fold_lanes(bits != 0 ? distance2 : Lanes{} + INFINITY,
                   [](const auto& a, const auto& b) { return a < b ? a : b; })};
}

HOT_LOOP void walk_block(std::span<const Panel> panels, const PointBlock& block,
                         Interactions& found) {
    // Entry L holds the lanes that reached level L. A subtree writes only deeper entries, so the
    // mask is still there for the next sibling. Leaves of the last level write an entry too, hence
    // the extra one.
    LaneMask active_at_level[MAX_PANEL_LEVELS + 1] = {(1U << block.count) - 1};
    for (int index = 0; index < std::ssize(panels);) {
        const Panel& panel = panels[index];
        LaneMask near = panel.silent ? 0 : active_at_level[panel.level];
        // If 3 of 4 active lanes are far, the one left is few and the 3 stop here; if 1 is far,
        // all 4 descend, except at a leaf.
        const FarLanes far = far_lanes(panel, block, near);

        // While many lanes must descend, the far ones go with them at no extra cost.
        if (far.lanes && (panel.leaf || few_lanes(near & ~far.lanes))) {
            found.far[shortest_slot(panel, far.distance2)].add(index, far.lanes);
            // Lanes served here must not reach the descendants, whose centres would then count
            // twice.
            near &= ~far.lanes;
        }
        if (near && panel.leaf) found.near.add(index, near);
        active_at_level[panel.level + 1] = near;
        index = near ? index + 1 : panel.next;
    }
}

}  // namespace

void walk_tree(const PanelTree& tree, const PointBlock& block, Interactions& found) {
    for (VisitList& list : found.far) list.clear();
    found.near.clear();
    if (block.count == 1) {
        walk_point(tree.panels, block.point(0).data(), found);
    } else {
        walk_block(tree.panels, block, found);
    }
}

}  // namespace korvane
