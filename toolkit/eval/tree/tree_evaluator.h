#pragma once

// What the 3-D evaluators share: the tree, the grouping of targets into blocks, the walk and the
// direct sums over near leaves. Each adds its own far-field series.

#include "toolkit/core/kernel_loops.h"
#include "toolkit/eval/fast_evaluator.h"
#include "toolkit/eval/tree/panel_tree.h"
#include "toolkit/eval/tree/tree_walk.h"

namespace korvane {

class TreeEvaluator : public FastEvaluator {
protected:
    explicit TreeEvaluator(const BasicFunction& bf) : bf_(bf), loops_(&kernel_loops(bf)) {}

    void use_basic_function(const BasicFunction& bf) {
        bf_ = bf;
        loops_ = &kernel_loops(bf);
    }

    /// 0 without a tree.
    int num_centres() const { return tree_.panels.empty() ? 0 : tree_.panels[0].count; }
    /// The request's `NumInPanel`, truncated; negative if it is no number.
    static int whole_num_in_panel(const EvalRequest& request);

    void build_tree(const EvalRequest& request, int most_in_leaf, SphereRule rule);

    // These two need coefficients and thresholds in the tree. They return 0 or `STATUS_ABORTED`.
    int sum_at(const Targets& targets, const SolverFeedback* sf, double end);
    int sum_at_centres(double* values, const SolverFeedback* sf, double end);

    /// Adds the far visits' share to the sums.
    virtual void add_far_field(const Interactions& found, const PointBlock& block,
                               bool with_gradients, BlockSums& sums) = 0;

    /// Adds the centres at a range of positions one by one.
    void add_directly(int first, int end, LaneMask lanes, const PointBlock& block,
                      bool with_gradients, BlockSums& sums) const;

    BasicFunction bf_;
    PanelTree tree_;

private:
    void add_near_field(const PointBlock& block, bool with_gradients, BlockSums& sums) const;
    void sum_block(const PointBlock& block, double* values, Rows gradients);

    const KernelLoops* loops_;
    Interactions found_;
};

}  // namespace korvane
