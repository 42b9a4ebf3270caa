#pragma once

#include "toolkit/core/memory.h"
#include "toolkit/eval/biphi3/far_field.h"
#include "toolkit/eval/tree/tree_evaluator.h"

namespace korvane {

/// The tree code for the 3-D biharmonic sum of coeffs[j] |x - x_j|, on solid harmonics.
class FastBiphi3 final : public TreeEvaluator {
public:
    explicit FastBiphi3(const BasicFunction& bf) : TreeEvaluator(bf) {}

    int build(const EvalRequest& request) override;
    int evaluate(const EvalRequest& request, const Targets& targets) override;
    /// Discards the expansions, since the next product comes with other coefficients.
    int multiply(const EvalRequest& request, double* values) override;
    void discard_expansions() override;
    double formed_accuracy() const override { return accuracy_; }
    size_t memory_size() const override;

private:
    int prepare(const EvalRequest& request, bool with_gradients, const char* operation,
                StageTimer& timer);
    void form_expansions(const EvalRequest& request);
    biphi3::Expansion form_panel(int index, double budget, const SolverFeedback* sf);
    biphi3::Expansion about_parent(const Panel& child, const biphi3::Expansion& own,
                                   const Panel& parent) const;
    biphi3::Expansion expand_centres(const Panel& source, const Panel& about) const;
    void set_thresholds(Panel& panel, const biphi3::Expansion& expansion, double budget) const;
    void form_gradient_expansions();

    void add_far_field(const Interactions& found, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) override;

    int num_in_panel_ = 0;
    int64_t unreported_build_time_ = 0;  ///< milliseconds, for the first operation's timing lines
    double accuracy_ = 0;

    // By panel; set for those with a finite threshold.
    TrackedArray<biphi3::FarField> fields_;
    TrackedArray<biphi3::FarField> derivatives_[3];
};

}  // namespace korvane
