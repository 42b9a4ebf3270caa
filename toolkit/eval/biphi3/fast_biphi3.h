#pragma once

#include "toolkit/core/memory.h"
#include "toolkit/eval/biphi3/far_field.h"
#include "toolkit/eval/tree/tree_evaluator.h"

namespace korvane {

/// The tree code for the 3-D biharmonic sum of coeffs[j] |x - x_j|, on solid harmonics.
class FastBiphi3 final : public TreeEvaluator {
public:
    /// The sum, and its first and second derivatives.
    enum Component { VALUE, X, Y, Z, XX, XY, YY, XZ, YZ, ZZ, NUM_COMPONENTS };

    explicit FastBiphi3(const BasicFunction& bf) : TreeEvaluator(bf) {}

    int build(const EvalRequest& request) override;
    /// This and `multiply` build the tree if need be.
    int evaluate(const EvalRequest& request, const Targets& targets) override;
    /// Discards the expansions, since the next product comes with other coefficients.
    int multiply(const EvalRequest& request, double* values) override;
    void discard_expansions() override;
    double formed_accuracy() const override { return accuracy_; }
    size_t memory_size() const override;

    /// Forms what is missing of the expansions, with derivatives up to the order 0, 1 or 2.
    /// `evaluate` needs none of those: it differentiates the sum's own series as it goes.
    int form_far_field(const EvalRequest& request, int derivative_order);
    /// By panel of `tree()`, and set for those that have a far field; null unless formed.
    const biphi3::FarField* far_fields(Component component) const {
        return fields_[component].get();
    }
    const PanelTree& tree() const { return tree_; }

private:
    int check_sizes(const EvalRequest& request, int least_in_panel) const;
    int prepare(const EvalRequest& request, const char* operation, StageTimer& timer);
    void form_expansions(const EvalRequest& request);
    biphi3::Expansion form_panel(int index, double budget, const SolverFeedback* sf);
    biphi3::Expansion about_parent(const Panel& child, const biphi3::Expansion& own,
                                   const Panel& parent) const;
    biphi3::Expansion expand_centres(const Panel& source, const Panel& about) const;
    void set_thresholds(Panel& panel, const biphi3::Expansion& expansion, double budget) const;
    void form_derivatives(Component first, Component last);

    void add_far_field(const Interactions& found, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) override;

    int num_in_panel_ = 0;
    int64_t unreported_build_time_ = 0;  ///< milliseconds, for the first operation's timing lines
    double accuracy_ = 0;
    TrackedArray<biphi3::FarField> fields_[NUM_COMPONENTS];
};

/// An estimate of the bytes that expansions with derivatives up to an order take: on the tree of
/// `evaluator` (which may be null) if it has one, else on a balanced tree.
size_t FastBiphi3_MemorySize(int n, int num_in_panel, int derivative_order,
                             const FastBiphi3* evaluator);

}  // namespace korvane
