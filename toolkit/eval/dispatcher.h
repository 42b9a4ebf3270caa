#pragma once

// Every evaluation of s(x) = sum of coeffs[j] phi(|x - centres[j]|) + p(x - origin) comes through
// here. Small problems are summed directly; large ones go to the fast evaluator of their basic
// function, if it has one, and are then right to within the absolute `accuracy`.
//
// `coeffs` holds one coefficient per centre, then the polynomial's. `options` and `workspace` may
// be null. Functions that return an int return an inner `Status`, move the progress towards `end`,
// and do not throw. After a failure the outputs are partly written and the workspace is empty.

#include <cstddef>

#include "toolkit/core/basic_function.h"
#include "toolkit/core/record.h"
#include "toolkit/core/solver_feedback.h"

namespace korvane {

class FastEvaluator;

enum EvalMethod : int { METHOD_AUTOMATIC = -1, METHOD_FAST = 0, METHOD_DIRECT = 1 };

struct RbfEvalOptions {
    int Method = METHOD_AUTOMATIC;
    double NumInPanel = -1;  ///< centres per leaf panel; below 1 means automatic
    int SeriesLength = -1;   ///< the order of the tree codes' series; below 1 means automatic

    // These three concern the 2-D biharmonic only.

    /// Null, or the minimum x and y and the maximum x and y that the quadtree must cover.
    const double* BoundingBox = nullptr;
    /// Non-zero: products store their near kernel values, and the first does not tune `NumInPanel`.
    /// Negative means automatic.
    int SkipFirstTune = -1;
    int MaxTunes = 10;  ///< how many products may tune `NumInPanel`

    /// If positive, the number of points for which the automatic choices plan.
    int NumEvals = 0;
    /// The points evaluated at come already in runs of neighbours, as `arrange_in_blocks` leaves
    /// them (or any subset of such an order, kept in it): the 3-D evaluators take them as they come
    /// instead of sorting them again. A caller that evaluates at many subsets of the same points
    /// sorts them once. Any order gives the same values; only the time differs.
    bool PointsInBlocks = false;
};

void RbfEval_DefaultOptions(RbfEvalOptions* options);

enum EvalState : int {
    EVAL_EMPTY = 0,
    EVAL_TREE_BUILT = 1,
    EVAL_EXPANDED = 2,  ///< expansions were formed for `coeffs` and `accuracy`
};

/// Keeps a fast evaluator's tree and expansions for later calls, one call at a time. It starts
/// zeroed and may be moved. Arrays are recognised by address: whoever changes coefficients in place
/// discards the expansions, and whoever changes centres frees the workspace.
struct RbfEvalWorkspace {
    int state;           ///< an `EvalState`
    bool multiply_only;  ///< a 2-D quadtree that covers only the centres
    BasicFunction bf;
    int num_centres;
    ConstRows centres;     ///< compared, never read
    const double* coeffs;  ///< compared, never read
    double accuracy;
    double box[4];  ///< what the last 2-D request gave as its `BoundingBox`, or asked to be covered
    RbfEvalOptions options;  ///< as resolved, without the box
    double** derivatives;    ///< owned; null, or the polynomial's derivative along each axis
    FastEvaluator* fast;     ///< owned; null while empty
};

void RbfEval_InitWorkspace(RbfEvalWorkspace* workspace);
void RbfEval_FreeWorkspace(RbfEvalWorkspace* workspace);
/// Drops all that depends on the coefficients, and keeps the tree.
void RbfEval_DiscardExpansions(RbfEvalWorkspace* workspace);

using OwnedRbfEvalWorkspace = Owned<RbfEvalWorkspace, RbfEval_FreeWorkspace>;

/// Builds the tree ahead of products, or of evaluations at `m` points, if they will use one. A
/// workspace that has a tree is left as it is.
int RbfEval_SetUpMultiply(int n, int m, ConstRows centres, const BasicFunction* bf,
                          const RbfEvalOptions* options, bool multiply_only,
                          RbfEvalWorkspace* workspace, const SolverFeedback* sf);

/// values[i] = s(centres[i]).
int RbfEval_Multiply(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                     const double* origin, const RbfEvalOptions* options,
                     RbfEvalWorkspace* workspace, double accuracy, double* values,
                     const SolverFeedback* sf, double end);

/// values[i] = s(points[i]). Uses the workspace's expansions however few the points are.
int RbfEval_PointEval(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                      const double* origin, const RbfEvalOptions* options,
                      RbfEvalWorkspace* workspace, double accuracy, int m, ConstRows points,
                      double* values, const SolverFeedback* sf, double end);

/// Values and gradients. The accuracy bounds only the values; in 2-D both are summed directly.
int RbfEval_PointGradient(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                          const double* origin, const RbfEvalOptions* options,
                          RbfEvalWorkspace* workspace, double accuracy, int m, ConstRows points,
                          double* values, Rows gradients, const SolverFeedback* sf, double end);

/// s at the nodes base + (i, j, k) * spacing, with x varying fastest.
int RbfEval_GridEval(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                     const double* origin, const RbfEvalOptions* options,
                     RbfEvalWorkspace* workspace, double accuracy, const double* base,
                     const double* spacing, const int* size, double* values,
                     const SolverFeedback* sf, double end);

/// The rows of `gradients`, one per node, are one block.
int RbfEval_GridGradient(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                         const double* origin, const RbfEvalOptions* options,
                         RbfEvalWorkspace* workspace, double accuracy, const double* base,
                         const double* spacing, const int* size, double* values, Rows gradients,
                         const SolverFeedback* sf, double end);

/// An estimate of the bytes that expansions on the workspace's tree take; 0 without a tree.
size_t RbfEval_MemorySize(int n, const BasicFunction* bf, const RbfEvalWorkspace* workspace);

}  // namespace korvane
