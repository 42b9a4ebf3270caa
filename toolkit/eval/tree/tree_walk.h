#pragma once

// The walk that sorts the panels, as a block of points sees them, into far ones, whose series is
// accurate enough, and near leaves. It only lists them: the sums then run as tight loops.

#include <span>

#include "toolkit/core/memory.h"
#include "toolkit/eval/tree/panel_tree.h"

namespace korvane {

/// A panel that counts for some lanes of a block.
struct Visit {
    int panel;
    LaneMask lanes;
};

class VisitList {
public:
    /// Makes room for one visit to each panel, so that a walk allocates nothing.
    void reserve(int num_panels) { visits_ = make_tracked_array<Visit>(num_panels); }
    void clear() { size_ = 0; }
    void add(int panel, LaneMask lanes) { visits_[size_++] = {panel, lanes}; }
    std::span<const Visit> visits() const { return {visits_.get(), size_}; }

private:
    TrackedArray<Visit> visits_;
    size_t size_ = 0;
};

/// For each lane, these visits hold every centre that is not silent exactly once.
struct Interactions {
    VisitList far[MAX_ORDER_SLOTS];  ///< by the shortest order that serves all the visit's lanes
    VisitList near;                  ///< leaves, in the order of their positions
};

/// Replaces the contents of `found`, whose lists have room for the tree.
void walk_tree(const PanelTree& tree, const PointBlock& block, Interactions& found);

}  // namespace korvane
