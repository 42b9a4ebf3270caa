#pragma once

#include <optional>

#include "toolkit/core/memory.h"
#include "toolkit/eval/tree/tree_evaluator.h"
#include "toolkit/eval/treecode/series.h"
#include "toolkit/eval/treecode/statistics.h"

namespace korvane {

/// The tree code for 3-D kernels that are scale (r^2 + c^2)^(k/2) wherever r >= c, with a k that is
/// odd or negative.
///
/// `SeriesLength` is the order p of its series, which have degree p + k. A p that is too low for k
/// is raised with a warning.
class TreeCode : public TreeEvaluator {
public:
    /// A tree for another number of centres is replaced, with a warning.
    int build(const EvalRequest& request) override;
    int evaluate(const EvalRequest& request, const Targets& targets) override;
    int multiply(const EvalRequest& request, double* values) override;
    void discard_expansions() override;
    double formed_accuracy() const override { return accuracy_; }
    size_t memory_size() const override { return memory_size(order_, kernel_.k, false); }

    /// The first half of `evaluate`, for any basic function of the evaluator's family. Series of a
    /// lower order, another function or a coarser accuracy are replaced, with a warning.
    int form_far_field(const EvalRequest& request, const BasicFunction& bf, bool with_gradients);
    /// The second half; an error unless the first has run.
    int evaluate_formed(const Targets& targets, const SolverFeedback* sf, double end);

    /// The estimate for any order and exponent on this tree.
    size_t memory_size(int order, int k, bool with_gradients) const;

protected:
    /// How messages begin.
    struct Names {
        const char* operation;
        const char* evaluator;
        const char* kernel;
    };

    TreeCode(const BasicFunction& bf, const Names& names)
        : TreeEvaluator(bf), names_(names), kernel_(bf) {}

private:
    struct Kernel {
        explicit Kernel(const BasicFunction& bf);
        bool operator==(const Kernel&) const = default;

        int k;
        double c;
        double scale;
    };

    template <class Sum>
    int run(const SolverFeedback* sf, int num_points, const char* stage, Sum sum);
    int check_far_field(const EvalRequest& request, int k) const;
    int usable_order(const EvalRequest& request) const;
    int form_series(const EvalRequest& request);
    void set_thresholds(Panel& panel, double budget) const;
    void differentiate_far_field(const SolverFeedback* sf);

    void add_far_field(const Interactions& found, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) override;
    void add_far_panel(const Visit& visit, int slot, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) const;
    void count_visits(const Interactions& found, bool with_gradients,
                      treecode::Statistics& statistics) const;
    bool direct_is_cheaper(const Panel& panel, int slot) const;

    treecode::SeriesFrame frame(const Panel& panel, int slot) const;
    /// Where a panel's series starts in the arrays below.
    size_t first_term(size_t panel) const { return panel * treecode::num_terms(degree_); }

    Names names_;
    Kernel kernel_;
    int num_in_panel_ = 0;
    int order_ = 0;
    int degree_ = 0;
    double accuracy_ = 0;

    TrackedVector<double> series_;
    TrackedVector<double> derivatives_[3];
    std::optional<treecode::Statistics> statistics_;  ///< gathered only when they will be sent
};

/// The multiquadric, and the triharmonic as its case k = 3, c = 0.
class FastMQ3 final : public TreeCode {
public:
    explicit FastMQ3(const BasicFunction& bf);
};

/// The approximate spherical function. No series is used within c of a centre, so its linear core
/// is always summed directly.
class FastASphere3 final : public TreeCode {
public:
    explicit FastASphere3(const BasicFunction& bf);
    /// The fitter's plans leave this evaluator out.
    size_t memory_size() const override { return 0; }
};

}  // namespace korvane
