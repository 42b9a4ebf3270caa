#pragma once

#include <cstdint>

#include "toolkit/core/memory.h"
#include "toolkit/eval/biharm2/far_field.h"
#include "toolkit/eval/biharm2/near_field.h"
#include "toolkit/eval/biharm2/quadtree.h"
#include "toolkit/eval/fast_evaluator.h"

namespace korvane {

/// Whole milliseconds of this thread's processor time.
int64_t thread_milliseconds();

/// The fast multipole method for the thin-plate spline, sum of coeffs[j] r_j^2 ln r_j: the Taylor
/// expansion of a point's leaf, plus a direct sum over that leaf and its neighbours. It gives no
/// gradients.
class FastBiharm2 final : public FastEvaluator {
public:
    using Clock = int64_t (*)();

    /// Products tune the size of the leaves by this clock, so their last bits vary from run to run.
    explicit FastBiharm2(const BasicFunction& bf, Clock clock = thread_milliseconds)
        : dimension_(bf.Dimension), near_(bf), clock_(clock) {}

    /// A tree without a `BoundingBox` is built again for the first evaluation.
    int build(const EvalRequest& request) override;
    /// Builds the tree again unless it covers the targets and the `BoundingBox`, if any, within its
    /// reach. A grid needs some tree to exist. A target that is not finite gives `STATUS_FAILED`.
    int evaluate(const EvalRequest& request, const Targets& targets) override;
    /// Builds the tree if need be. Discards the expansions, since the next product comes with other
    /// coefficients.
    int multiply(const EvalRequest& request, double* values) override;
    void discard_expansions() override;
    double formed_accuracy() const override { return accuracy_; }
    size_t memory_size() const override;
    /// Whether the tree covers the part of the box within its reach; targets beyond are summed
    /// directly.
    bool covers(const double* box) const override;

private:
    int num_centres() const { return static_cast<int>(tree_.x.size()); }
    bool serves(const EvalRequest& request) const;
    int check_evaluation(const EvalRequest& request, const Targets& targets) const;
    int check_product(const EvalRequest& request, const double* values) const;

    int cover(const EvalRequest& request, const Targets& targets);
    int build_tree(const EvalRequest& request, double num_in_panel, const double* box);
    int form_expansions(const EvalRequest& request, int64_t& taylor_time);

    int sum_at_points(const Targets& targets, const EvalRequest& request);
    int sum_at_nodes(const Targets& targets, const EvalRequest& request);
    int sum_at_centres(const EvalRequest& request, double* values);
    double value_in(int leaf, const double* point);
    double far_value(int leaf, double x, double y) const;
    bool allocate_store(const SolverFeedback* sf);
    int tune(const EvalRequest& request, int64_t sum_time, int64_t taylor_time);

    int dimension_;
    biharm2::Quadtree tree_;
    double num_in_panel_ = 1;
    TrackedVector<double> coeffs_;  ///< by position
    biharm2::LocalExpansions locals_;
    double accuracy_ = 0;

    biharm2::NearField near_;
    int gathered_leaf_ = biharm2::NO_CELL;  ///< whose surroundings `near_` holds
    TrackedArray<double> stored_pairs_;     ///< near kernel values that products reuse

    Clock clock_;
    int num_tunes_ = 0;
};

}  // namespace korvane
