#pragma once

#include <array>

#include "toolkit/core/solver_feedback.h"
#include "toolkit/eval/tree/panel_tree.h"
#include "toolkit/eval/treecode/series.h"

namespace korvane::treecode {

/// How often the points of one evaluation used panels.
struct Statistics {
    double direct = 0;
    double too_costly = 0;  ///< of the direct ones: far, but too small for their series to pay
    std::array<double, NUM_ORDERS> far_by_slot = {};
    std::array<double, MAX_PANEL_LEVELS> by_level = {};

    /// Sends the averages per point as debugging lines.
    void report(const PanelTree& tree, int order, int num_points, const SolverFeedback* sf) const;
};

}  // namespace korvane::treecode
