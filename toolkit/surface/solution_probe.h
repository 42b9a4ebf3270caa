#pragma once

#include "toolkit/eval/evaluate.h"

namespace korvane {

/// Evaluates a solution at a few points at a time, on behalf of a longer operation. The
/// evaluations leave that operation's progress alone and cannot be aborted.
class SolutionProbe {
public:
    /// `attr` and `feedback` may be null; without a `slot` the probe has one of its own. Messages
    /// are passed on up to `max_level`.
    SolutionProbe(const Solution3* solution, const EvalAttr* attr, EvalWorkspace** slot,
                  Feedback* feedback, int max_level);

    /// `gradients` may be null. Returns an `ApiCode`. Several points that lie close together cost
    /// little more than one. The solution is checked, and the workspace settled, on the first call
    /// only: neither may change while the probe lives.
    int evaluate(int count, const double* points, double* values, double* gradients);

    /// Evaluates at all of `points` at once, with the probe's workspace but other attributes.
    int evaluate_list(PointList& points, const EvalAttr* attr, bool with_gradients,
                      Feedback* feedback);

    /// The record that passes messages on; null if there is nobody to pass them to.
    Feedback* inner_feedback() { return inner_.user ? &inner_ : nullptr; }

private:
    const Solution3* solution_;
    EvalAttr attr_;
    OwnedEvalSlot own_slot_;
    EvalWorkspace** slot_;
    Feedback inner_ = {};
    /// Made by the first `evaluate`, and kept while it prepares without fault.
    std::unique_ptr<PreparedPointEval> prepared_;
};

/// A list over `count` borrowed points and their outputs.
PointList borrowed_points(int count, const double* points, double* values, double* gradients);

}  // namespace korvane
