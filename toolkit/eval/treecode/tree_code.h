#pragma once

#include <optional>

#include "toolkit/core/memory.h"
#include "toolkit/eval/tree/tree_evaluator.h"
#include "toolkit/eval/treecode/series.h"
#include "toolkit/eval/treecode/statistics.h"

namespace korvane {

/// The tree code for 3-D kernels that are scale (r^2 + c^2)^(k/2), with an odd k, wherever r >= c.
///
/// `SeriesLength` is the order p of its series, which have degree p + k. A p that is too low for k
/// is raised with a warning, and one that would pass `treecode::MAX_DEGREE` is lowered.
class TreeCode : public TreeEvaluator {
public:
    int build(const EvalRequest& request) override;
    int evaluate(const EvalRequest& request, const Targets& targets) override;
    int multiply(const EvalRequest& request, double* values) override;
    void discard_expansions() override;
    double formed_accuracy() const override { return accuracy_; }
    size_t memory_size() const override;

protected:
    struct Kernel {
        const char* name;         ///< in timing and detail lines
        const char* description;  ///< in warnings
        int k;
        double c;
        double scale;
    };

    TreeCode(const BasicFunction& bf, const Kernel& kernel) : TreeEvaluator(bf), kernel_(kernel) {}

private:
    template <class Sum>
    int run(const EvalRequest& request, int num_points, bool with_gradients, Sum sum);
    int form_far_field(const EvalRequest& request);
    int usable_order(const EvalRequest& request) const;
    void set_thresholds(Panel& panel, double budget) const;
    void differentiate_far_field();

    void add_far_field(const Interactions& found, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) override;
    void add_far_panel(const Visit& visit, int slot, const PointBlock& block, bool with_gradients,
                       BlockSums& sums) const;
    void count_visits(const Interactions& found, bool with_gradients,
                      treecode::Statistics& statistics) const;
    bool direct_is_cheaper(const Panel& panel, int slot) const;

    treecode::SeriesFrame frame(const Panel& panel, int slot) const;
    int num_series() const;

    Kernel kernel_;
    int num_in_panel_ = 0;
    int first_level_ = 0;  ///< the first that holds a leaf; panels above it carry no series
    int order_ = 0;
    double accuracy_ = 0;

    TrackedVector<size_t> first_term_;  ///< by panel: where its series starts in the arrays below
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
