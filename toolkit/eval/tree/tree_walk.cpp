#include "toolkit/eval/tree/tree_walk.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/hot_loop.h"

namespace korvane {
namespace {

/// For a squared distance beyond the panel's first threshold.
int shortest_slot(const Panel& panel, double distance2) {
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
            ++index;
        }
    }
}

/// The lanes for which a panel is far, and the least of their squared distances.
struct FarLanes {
    LaneMask lanes = 0;
    double distance2 = INFINITY;
};

FarLanes far_lanes(const Panel& panel, const PointBlock& block, LaneMask active) {
    long lanes = 0;
    double least = INFINITY;
#pragma omp simd reduction(| : lanes) reduction(min : least)
    for (long lane = 0; lane < LANES; ++lane) {
        const double x = block.axis[0][lane] - panel.centre[0];
        const double y = block.axis[1][lane] - panel.centre[1];
        const double z = block.axis[2][lane] - panel.centre[2];
        const double distance2 = x * x + y * y + z * z;
        const long bit = distance2 > panel.thresholds[0] ? active & (1L << lane) : 0;
        lanes |= bit;
        least = std::min(least, bit ? distance2 : INFINITY);
    }
    return {static_cast<LaneMask>(lanes), least};
}

HOT_LOOP void walk_block(std::span<const Panel> panels, const PointBlock& block,
                         Interactions& found) {
    LaneMask active_at_level[MAX_PANEL_LEVELS + 1] = {(1U << block.count) - 1};
    for (int index = 0; index < std::ssize(panels);) {
        const Panel& panel = panels[index];
        LaneMask near = panel.silent ? 0 : active_at_level[panel.level];
        const FarLanes far = far_lanes(panel, block, near);

        // While many lanes must descend, the far ones go with them at no extra cost.
        if (far.lanes && (panel.leaf || few_lanes(near & ~far.lanes))) {
            found.far[shortest_slot(panel, far.distance2)].add(index, far.lanes);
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
