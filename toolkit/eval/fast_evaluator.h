#pragma once

// What the dispatcher asks of a fast evaluator. Each sums the kernel part of one family of basic
// functions, and sits in a folder of its own.

#include <cstddef>
#include <cstdint>

#include "toolkit/core/grid.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/eval/dispatcher.h"

namespace korvane {

/// Where to evaluate, and where the results go.
struct Targets {
    int count;
    ConstRows points;  ///< null for the nodes of `grid`
    GridNodes grid;
    double* values;
    Rows gradients;          ///< null if none are wanted
    bool in_blocks = false;  ///< the points come in runs of neighbours (see `PointsInBlocks`)
};

/// `STATUS_BAD_ARGUMENT` for no targets, and `STATUS_BAD_WORKSPACE` for a missing array.
int check_targets(const Targets& targets);

/// The arguments of one call.
struct EvalRequest {
    int n;
    ConstRows centres;
    const double* coeffs;
    double accuracy;
    RbfEvalOptions options;  ///< resolved: nothing is left automatic
    const SolverFeedback* sf;
    double end;  ///< where the progress should stand afterwards
};

/// `STATUS_BAD_WORKSPACE` for a missing array, and `STATUS_BAD_ACCURACY`.
int check_function(const EvalRequest& request);

// A planar box is the minimum x and y, then the maximum x and y.

/// Widens `box` to hold `other`.
void include_planar_box(const double* other, double* box);
/// The box around 2-D targets. That of a grid reaches `margin` spacings beyond its last nodes.
void planar_box(const Targets& targets, int margin, double* box);

/// Functions that return an int return an inner `Status`, and may throw `std::bad_alloc`. They
/// check their arguments first; after any later failure the evaluator is only fit to be destroyed.
class FastEvaluator {
public:
    virtual ~FastEvaluator() = default;

    /// Copies the centres into a tree, unless there is one. Reads neither coefficients nor
    /// accuracy.
    virtual int build(const EvalRequest& request) = 0;

    // These two form expansions for the request's coefficients and accuracy, unless some exist.

    virtual int evaluate(const EvalRequest& request, const Targets& targets) = 0;
    /// The sum at the centres themselves. It may discard the expansions afterwards.
    virtual int multiply(const EvalRequest& request, double* values) = 0;

    virtual void discard_expansions() = 0;

    /// The accuracy for which the present expansions were formed; 0 without any.
    virtual double formed_accuracy() const = 0;

    /// An estimate of the bytes that the expansions take, against which the fitter plans.
    virtual size_t memory_size() const = 0;

    /// Whether the tree serves every point of a box (the minima, then the maxima).
    virtual bool covers(const double* /*box*/) const { return true; }
};

/// Sends the timing lines of an operation's stages. It reads no clock unless they are wanted.
class StageTimer {
public:
    StageTimer(const SolverFeedback* sf, Category category)
        : sf_(SolverFeedback_Wants(sf, LEVEL_SUCCESS) ? in_category(sf, category) : nullptr),
          start_(sf_ ? steady_milliseconds() : 0) {}

    /// Sends "<operation>: <stage> took" with the time since the last line, plus any
    /// milliseconds that the stage took earlier.
    void report(const char* operation, const char* stage, int64_t earlier = 0) {
        if (!sf_) return;
        const int64_t now = steady_milliseconds();
        SolverFeedback_TimeF(sf_, "%s: %s took", now - start_ + earlier, operation, stage);
        start_ = now;
    }

private:
    const SolverFeedback* sf_;
    int64_t start_;
};

}  // namespace korvane
