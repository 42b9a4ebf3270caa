/*
 * Wraps one solution for many small evaluations. The first call prepares an evaluator that later
 * calls reuse; if there is no memory for that object, the call goes through the general list
 * evaluation instead.
 */
#include "toolkit/surface/solution_probe.h"

#include <algorithm>
#include <new>
#include <utility>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

int pass_message_on(Feedback* inner, int level, const char* format, va_list arguments) {
    return Feedback_Forward(inner->user, level, format, arguments);
}

}  // namespace

SolutionProbe::SolutionProbe(const Solution3* solution, const EvalAttr* attr, EvalWorkspace** slot,
                             Feedback* feedback, int max_level)
    : solution_(solution), attr_(attr ? *attr : EvalAttr()), slot_(slot ? slot : own_slot_.get()) {
    attr_.repeated = 1;
    if (!feedback) return;
    inner_.message = pass_message_on;
    // The level is read once, so a later change to the caller's `maxlevel` does not reach the
    // probe.
    inner_.maxlevel = std::min(max_level, load_shared(feedback->maxlevel));
    inner_.user = feedback;
}

int SolutionProbe::evaluate(int count, const double* points, double* values, double* gradients) {
    if (!prepared_) {
        prepared_.reset(new (std::nothrow)
                            PreparedPointEval(solution_, &attr_, slot_, inner_feedback()));
        // A failure has been reported; the next call tries afresh, as a call on its own would.
        if (prepared_ && prepared_->status() != API_OK) {
            // The exchange empties `prepared_` but keeps the failed evaluator alive until its
            // status has been read.
            return std::exchange(prepared_, nullptr)->status();
        }
    }
    if (prepared_) return prepared_->evaluate(count, points, values, gradients);
    PointList list = borrowed_points(count, points, values, gradients);
    return evaluate_list(list, &attr_, gradients != nullptr, inner_feedback());
}

int SolutionProbe::evaluate_list(PointList& points, const EvalAttr* attr, bool with_gradients,
                                 Feedback* feedback) {
    return Korvane_PointEval3(solution_, attr, slot_, &points, MAIN_FIELDS, with_gradients,
                              feedback);
}

PointList borrowed_points(int count, const double* points, double* values, double* gradients) {
    PointList list = {};
    // The list's field is not const, so whoever gets this list must only read the locations.
    list.Location = const_cast<double*>(points);
    list.Value = values;
    list.Gradient = gradients;
    list.Length = list.Capacity = count;
    return list;
}

}  // namespace korvane
