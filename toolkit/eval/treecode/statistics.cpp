/*
 * Turns the tallies of one run, in which a point using a panel counts as one, into debug lines
 * that show how the work divided between direct sums and series, which orders served, and how
 * heavily each tree level was used.
 */
#include "toolkit/eval/treecode/statistics.h"

#include <numeric>

namespace korvane::treecode {

void Statistics::report(const PanelTree& tree, int order, int num_points,
                        const SolverFeedback* sf) const {
    // A whole of 0 yields 0, so a run without any panel use prints 0.0% instead of dividing by
    // zero.
    const auto percent = [](double part, double whole) {
        return whole > 0 ? 100 * part / whole : 0;
    };
    const double far = std::accumulate(far_by_slot.begin(), far_by_slot.end(), 0.0);
    SolverFeedback_Debug(sf, "NumDirectPanelEvals = %.1f, (%.1f%%)", direct / num_points,
                         percent(direct, direct + far));
    SolverFeedback_Debug(sf, "NumFarPanelEvals    = %.1f, (%.1f%%)", far / num_points,
                         percent(far, direct + far));
    if (far > 0) {
        SolverFeedback_Debug(sf, "Num far evals too costly = %.1f, (%.1f%%)", too_costly,
                             percent(too_costly, far + too_costly));
    }

    SolverFeedback_Debug(sf, "\nP's Used:");
    for (int slot = 0; slot < NUM_ORDERS; ++slot) {
        // Slot 0 is the full order and each later slot is one lower: order 10 prints p = 10, 9, 8
        // and 7.
        SolverFeedback_Debug(sf, "p = %2d: %.1f", order - slot, far_by_slot[slot] / num_points);
    }

    SolverFeedback_Debug(sf, "\nPanels used per level:");
    for (int level = 0; level <= tree.deepest_level; ++level) {
        const double average = by_level[level] / num_points;
        SolverFeedback_Debug(sf, "Level %2d: %4.1f (%4.1f%% of level panels)", level, average,
                             percent(average, tree.level_counts[level]));
    }
}

}  // namespace korvane::treecode
