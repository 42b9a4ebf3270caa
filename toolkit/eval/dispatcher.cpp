/*
 * Sums radial basis functions and adds their polynomial, choosing for a request between a direct
 * sum and a tree code kept in a workspace. An evaluation checks its arguments and resolves its
 * options, then RbfEval_CheckWorkspace drops whatever cannot serve it, the chosen sum writes the
 * outputs, and the polynomial goes on top. The workspace's `state` steers this path from empty to
 * a built tree to formed expansions, and a failure inside with_workspace empties it again.
 * RbfEval_CheckWorkspace must run before the code that reads `workspace.bf`, because it fills that
 * field in.
 */
#include "toolkit/eval/dispatcher.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "toolkit/core/memory.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/eval/fast_evaluator.h"
#include "toolkit/eval/fast_methods.h"

namespace korvane {
namespace {

/// The function to evaluate, as every entry point takes it.
struct Function {
    int n;
    const BasicFunction* bf;
    ConstRows centres;
    // The first n entries belong to the centres, and the polynomial's terms start at coeffs + n.
    const double* coeffs;
    const double* origin;
};

// Reports and hands back the status, so that a check can end in one return expression. The text
// passes through "%s", so a percent sign in it is printed as it stands.
int fail(const SolverFeedback* sf, int status, const char* text) {
    SolverFeedback_Error(sf, "%s", text);
    return status;
}

void explain(const SolverFeedback* sf, const char* text) {
    SolverFeedback_Verbose(in_category(sf, CATEGORY_DISPATCHER), "%s", text);
}

// Kept apart from RbfEval_CheckArgs because RbfEval_SetUpMultiply runs before there are
// coefficients or an accuracy. The first failing test decides the status.
int check_centres(int n, const BasicFunction* bf, ConstRows centres, const SolverFeedback* sf) {
    if (n < 1) {
        SolverFeedback_Error(sf, "NumCentres was not positive (%d)", n);
        return STATUS_BAD_ARGUMENT;
    }
    if (!bf) return fail(sf, STATUS_BAD_BASIC_FUNCTION, "Basic function was NULL");
    if (!centres) return fail(sf, STATUS_BAD_ARGUMENT, "Centres array was NULL");
    return STATUS_OK;
}

// Entry points call this before they read through `bf`, as the grid functions do for its
// Dimension.
int RbfEval_CheckArgs(const Function& function, double accuracy, const SolverFeedback* sf) {
    if (const int status = check_centres(function.n, function.bf, function.centres, sf)) {
        return status;
    }
    if (!function.coeffs) return fail(sf, STATUS_BAD_ARGUMENT, "Coeffs array was NULL");
    // Written as a negation so that NaN is refused along with zero and negative numbers.
    if (!(accuracy > 0)) {
        SolverFeedback_Error(sf, "Accuracy was not positive (%.2g)", accuracy);
        return STATUS_BAD_ACCURACY;
    }
    return STATUS_OK;
}

bool same_kernel(const BasicFunction& a, const BasicFunction& b) {
    return a.Type == b.Type && a.Dimension == b.Dimension && a.Constant == b.Constant &&
           a.Exponent == b.Exponent;
}

// Leaves the field null, which keep_derivatives takes to mean that they are yet to be computed.
void drop_derivatives(RbfEvalWorkspace& workspace) {
    Mem_FreeMatrix(std::exchange(workspace.derivatives, nullptr));
}

/// Why the workspace's tree cannot serve the request, or null if it can.
const char* tree_mismatch(const RbfEvalWorkspace& workspace, const BasicFunction& bf,
                          const EvalRequest& request, bool multiply_only) {
    if (!same_kernel(workspace.bf, bf)) {
        return "Basic functions do not match. Workspace discarded";
    }
    // Compares the address and the count, not the coordinates, so centres moved in place go
    // unnoticed here.
    if (workspace.centres != request.centres || workspace.num_centres != request.n) {
        return "RBF centres do not match. Workspace discarded";
    }
    // Both numbers come from resolved options, so what counts is the panel size settled on, not
    // what the caller wrote.
    if (workspace.options.NumInPanel != request.options.NumInPanel) {
        return "NumInPanel option does not match. Workspace discarded";
    }
    // When a 2-D request names a box, coverage alone decides. Even a tree built for products may
    // then serve an evaluation, provided that it covers the box.
    if (is_planar_biharmonic(bf) && request.options.BoundingBox) {
        if (workspace.fast->covers(request.options.BoundingBox)) return nullptr;
        return "Workspace does not cover desired area. Workspace discarded";
    }
    // Only 2-D workspaces carry this flag, so this turns away a 2-D evaluation without a box of
    // its own. Products pass, since they evaluate at the centres, which such a tree covers.
    if (workspace.multiply_only && !multiply_only) {
        return "Workspace is for matrix multiply only. Workspace discarded";
    }
    return nullptr;
}

// At most one branch runs. The first two keep the tree and leave the state at EVAL_TREE_BUILT, so
// new coefficients can still be recorded afterwards; the last empties the workspace.
void discard_stale_expansions(RbfEvalWorkspace& workspace, const EvalRequest& request) {
    // Finer expansions serve a coarser request, but not the reverse: those formed for 1e-6 are
    // kept for a request of 1e-4, while those formed for 1e-4 are discarded for 1e-6.
    if (request.accuracy < workspace.accuracy) {
        explain(request.sf, "Workspace does not provide sufficent accuracy. Expansions discarded");
        RbfEval_DiscardExpansions(&workspace);
    } else if (request.options.SeriesLength != workspace.options.SeriesLength) {
        explain(request.sf, "Series length option does not match. Expansions discarded");
        RbfEval_DiscardExpansions(&workspace);
    } else if (request.coeffs != workspace.coeffs) {
        explain(request.sf, "RBF coefficients do not match. Workspace discarded");
        RbfEval_FreeWorkspace(&workspace);
    }
}

/// Drops whatever cannot serve the request, and records the request in its place.
void RbfEval_CheckWorkspace(RbfEvalWorkspace& workspace, const BasicFunction& bf,
                            const EvalRequest& request, bool multiply_only) {
    if (workspace.state != EVAL_EMPTY) {
        if (const char* reason = tree_mismatch(workspace, bf, request, multiply_only)) {
            explain(request.sf, reason);
            RbfEval_FreeWorkspace(&workspace);
        }
    }
    // The state is read afresh, because the block above may just have emptied the workspace.
    if (workspace.state == EVAL_EXPANDED) discard_stale_expansions(workspace, request);
    // Direct sums leave the state empty and may still keep derivatives, so these need a test that
    // does not depend on the state. The count matters because it fixes where the polynomial
    // starts: with the same array, n = 100 reads from coeffs + 100 and n = 101 from coeffs + 101.
    // The test must precede the block below, which overwrites the kernel and count that it
    // compares.
    if (workspace.coeffs != request.coeffs || workspace.num_centres != request.n ||
        !same_kernel(workspace.bf, bf)) {
        drop_derivatives(workspace);
    }

    if (workspace.state == EVAL_EMPTY) {
        workspace.multiply_only = multiply_only && is_planar_biharmonic(bf);
        workspace.bf = bf;
        workspace.num_centres = request.n;
        workspace.centres = request.centres;
    }
    // Expansions that survived the checks keep their own record. Overwriting it would, for
    // instance, replace the accuracy they were formed for with that of a coarser request.
    if (workspace.state != EVAL_EXPANDED) {
        workspace.coeffs = request.coeffs;
        workspace.accuracy = request.accuracy;
        workspace.options = request.options;
        // The box belongs to the caller and may not outlive the call, so no pointer to it is kept;
        // choose_box copies the four numbers instead.
        workspace.options.BoundingBox = nullptr;
    }
}

// Does nothing if a tree is there already. The request is taken by value because the box may be
// cleared for this build alone.
int RbfEval_BuildFast(RbfEvalWorkspace& workspace, EvalRequest request) {
    if (workspace.state != EVAL_EMPTY) return STATUS_OK;

    const FastMethod* method = find_fast_method(workspace.bf.Type, workspace.bf.Dimension);
    if (!method) {
        return fail(request.sf, STATUS_FAILED,
                    "No fast method available for specified basic function");
    }
    if (workspace.multiply_only) {
        request.options.BoundingBox = nullptr;
    } else if (is_planar_biharmonic(workspace.bf) && !request.options.BoundingBox) {
        return fail(request.sf, STATUS_BAD_WORKSPACE,
                    "Boundingbox must be specified for the 2D fast evaluator");
    }
    // The workspace takes ownership through a raw pointer, which RbfEval_FreeWorkspace deletes.
    workspace.fast = method->create(workspace.bf).release();
    // Set before the build, so after a failed build the state still claims a tree. Callers
    // therefore run inside with_workspace, which empties the workspace on any non-zero status.
    workspace.state = EVAL_TREE_BUILT;
    return workspace.fast->build(request);
}

/// Runs `step(FastEvaluator&)` on the workspace's evaluator, which is built if need be.
template <class Step>
int run_fast(RbfEvalWorkspace& workspace, const EvalRequest& request, Step step) {
    return catch_no_memory([&] {
        // A failed build returns here, so `step` sees only an evaluator whose build succeeded.
        if (const int status = RbfEval_BuildFast(workspace, request)) return status;
        const int status = step(*workspace.fast);

        // The evaluator may have formed its expansions again, for a coarser request.
        const double formed = workspace.fast->formed_accuracy();
        // This is the number that discard_stale_expansions compares with the next request. Without
        // a positive formed accuracy, the request's own is recorded.
        workspace.accuracy = formed > 0 ? formed : request.accuracy;
        return status;
    });
}

/// Runs `step(RbfEvalWorkspace&)` on the caller's workspace or a temporary one. Nothing half built
/// survives a failure.
template <class Step>
int with_workspace(RbfEvalWorkspace* workspace, Step step) {
    // Without a caller's workspace, the tree lives for this one call and is released on return,
    // whatever the status.
    if (!workspace) {
        OwnedRbfEvalWorkspace temporary;
        return step(temporary);
    }
    const int status = step(*workspace);
    // Frees the whole workspace, including a tree that earlier calls built successfully, and also
    // when it was a direct sum that failed.
    if (status) RbfEval_FreeWorkspace(workspace);
    return status;
}

bool uses_fast(const RbfEvalWorkspace& workspace, const EvalRequest& request,
               const Targets& targets) {
    const bool chosen = request.options.Method == METHOD_FAST;
    // Expansions already formed make the tree code worthwhile even for a few points, so they
    // override a choice of the direct method. Grids and gradients get no such override.
    if (!targets.gradients) return chosen || (targets.points && workspace.state == EVAL_EXPANDED);
    const FastMethod* method = find_fast_method(workspace.bf.Type, workspace.bf.Dimension);
    // A kernel without a fast method still answers true here, so that RbfEval_BuildFast reports
    // the error rather than a direct sum quietly replacing the method asked for. A method that
    // exists but lacks gradients falls back to the direct sum.
    return chosen && (!method || method->has_gradients);
}

/// Records the box that a quadtree is to cover: the caller's, or else that of the targets.
void choose_box(RbfEvalWorkspace& workspace, EvalRequest& request, const Targets& targets) {
    if (!is_planar_biharmonic(workspace.bf)) return;
    if (const double* given = request.options.BoundingBox) {
        // The caller may pass the workspace's own box back, in which case there is nothing to
        // copy.
        if (given != workspace.box) std::copy_n(given, 4, workspace.box);
    } else {
        planar_box(targets, 1, workspace.box);
    }
    // From here on the request points into the workspace, so the box lasts as long as the
    // workspace does.
    request.options.BoundingBox = workspace.box;
}

int sum_fast(RbfEvalWorkspace& workspace, EvalRequest request, const Targets& targets) {
    choose_box(workspace, request, targets);
    return run_fast(workspace, request, [&](FastEvaluator& fast) {
        // Set inside the step, after the build. Any earlier, RbfEval_BuildFast would take the
        // workspace for built and return with `fast` still null.
        workspace.state = EVAL_EXPANDED;
        return fast.evaluate(request, targets);
    });
}

int multiply_fast(RbfEvalWorkspace& workspace, const EvalRequest& request, double* values) {
    return run_fast(workspace, request, [&](FastEvaluator& fast) {
        // A 2-D product leaves the state as it found it. On a tree without expansions, the next
        // product may therefore bring another coefficient array without discard_stale_expansions
        // freeing the tree. For other kernels the state now ties the workspace to these
        // coefficients.
        if (!is_planar_biharmonic(workspace.bf)) workspace.state = EVAL_EXPANDED;
        return fast.multiply(request, values);
    });
}

int sum_directly(const Function& function, const Targets& targets, const SolverFeedback* sf,
                 double end) {
    explain(sf, "Doing direct evaluation");
    const auto& [n, bf, centres, coeffs, origin] = function;
    // The binding names each member of Targets in order, so adding or moving a member means
    // changing this line and its twin in add_polynomial. Null `points` mean a grid, and null
    // `gradients` mean values only.
    const auto& [count, points, grid, values, gradients, in_blocks] = targets;
    if (points && gradients) {
        return bf->PointGradient(bf, n, centres, coeffs, count, points, values, gradients, sf, end);
    }
    if (points) return bf->PointEval(bf, n, centres, coeffs, count, points, values, sf, end);
    if (gradients) {
        return bf->GridGradient(bf, n, centres, coeffs, grid.min, grid.spacing, grid.size, values,
                                gradients, sf, end);
    }
    return bf->GridEval(bf, n, centres, coeffs, grid.min, grid.spacing, grid.size, values, sf, end);
}

/// Those of a linear polynomial are its own coefficients. Gradients can do without the rows.
void keep_derivatives(RbfEvalWorkspace& workspace, const Function& function,
                      const SolverFeedback* sf) {
    const int dim = function.bf->Dimension;
    const int degree = function.bf->PolyDegree;
    if (degree < 2) return drop_derivatives(workspace);
    // Whatever is still here belongs to these coefficients, since RbfEval_CheckWorkspace has
    // dropped the rest.
    if (workspace.derivatives) return;

    // One row per axis, each holding a polynomial one degree lower: a quadratic in 3-D gets three
    // rows of linear terms.
    workspace.derivatives = Mem_AllocMatrix(dim, Poly_NumTerms(dim, degree - 1));
    // Running out of memory here costs only the cache: the pointer stays null, which
    // add_polynomial accepts.
    if (!workspace.derivatives) return SolverFeedback_Warning(sf, "Non-fatal malloc failure");
    for (int axis = 0; axis < dim; ++axis) {
        Poly_Derivative(dim, degree, function.coeffs + function.n, axis,
                        workspace.derivatives[axis]);
    }
}

/// `derivatives` may be null.
void add_polynomial(const Function& function, const Targets& targets, ConstRows derivatives) {
    const int dim = function.bf->Dimension;
    const int degree = function.bf->PolyDegree;
    const double* terms = function.coeffs + function.n;
    const double* origin = function.origin;
    const auto& [count, points, grid, values, gradients, in_blocks] = targets;
    if (points) {
        Poly_PointEval(dim, degree, terms, origin, count, points, values);
        if (!gradients) return;
        Poly_PointGradient(dim, degree, terms, derivatives, origin, count, points, gradients);
    } else {
        Poly_GridEval(dim, degree, terms, origin, grid.min, grid.spacing, grid.size, values);
        if (!gradients) return;
        Poly_GridGradient(dim, degree, terms, derivatives, origin, grid.min, grid.spacing,
                          grid.size, gradients);
    }
}

// `m` is the number of evaluation points. Like n, it feeds the resolving of the options, so the
// automatic choices can depend on both.
EvalRequest make_request(const Function& function, const RbfEvalOptions* options, double accuracy,
                         int m, const SolverFeedback* sf, double end) {
    return {.n = function.n,
            .centres = function.centres,
            .coeffs = function.coeffs,
            .accuracy = accuracy,
            .options = RbfEval_ResolveOptions(options, function.n, m, *function.bf),
            .sf = sf,
            .end = end};
}

int evaluate(const Function& function, const RbfEvalOptions* options, RbfEvalWorkspace* kept,
             double accuracy, const Targets& targets, const SolverFeedback* sf, double end) {
    const EvalRequest request = make_request(function, options, accuracy, targets.count, sf, end);
    return with_workspace(kept, [&](RbfEvalWorkspace& workspace) {
        // Must precede uses_fast, which reads the kernel and the state that this call settles.
        RbfEval_CheckWorkspace(workspace, *function.bf, request, false);
        const int status = uses_fast(workspace, request, targets)
                               ? sum_fast(workspace, request, targets)
                               : sum_directly(function, targets, sf, end);
        // Leaves before the polynomial, so failed outputs hold at most part of the sum.
        if (status != STATUS_OK) return status;
        // Only a caller's workspace is worth filling, since a temporary one would lose the rows
        // after a single use.
        if (kept && targets.gradients) keep_derivatives(workspace, function, sf);
        add_polynomial(function, targets, workspace.derivatives);
        return status;
    });
}

int check_points(int m, ConstRows points, const SolverFeedback* sf) {
    return m >= 1 && points ? STATUS_OK
                            : fail(sf, STATUS_BAD_ARGUMENT, "Invalid evaluation points");
}

int check_grid(const GridNodes& grid, const SolverFeedback* sf) {
    if (!grid.min || !grid.spacing || !grid.size) {
        return fail(sf, STATUS_BAD_ARGUMENT, "One of Base, Spacing or Size is NULL");
    }
    // Unlike the other refusals here, an empty grid is turned down without a message.
    if (grid.count() < 1) return STATUS_BAD_ARGUMENT;
    // Callers narrow the count to int once this passes. A grid of 2000 x 2000 x 1000 nodes has
    // 4,000,000,000, more than the 2,147,483,647 that a 32-bit int holds.
    return grid.count() > INT_MAX ? STATUS_NO_MEMORY : STATUS_OK;
}

int check_values(const double* values, const SolverFeedback* sf) {
    return values ? STATUS_OK : fail(sf, STATUS_BAD_ARGUMENT, "Values argument is NULL");
}

}  // namespace

void RbfEval_DefaultOptions(RbfEvalOptions* options) {
    if (options) *options = {};
}

// Overwrites without freeing, so on a workspace in use it would leak the tree and the derivatives.
// It is meant for raw storage or for a workspace whose contents were just released.
void RbfEval_InitWorkspace(RbfEvalWorkspace* workspace) {
    if (workspace) *workspace = {};
}

void RbfEval_FreeWorkspace(RbfEvalWorkspace* workspace) {
    if (!workspace) return;
    delete workspace->fast;
    drop_derivatives(*workspace);
    // Nulls the freed pointers and returns the state to EVAL_EMPTY, so that freeing again or
    // reusing the workspace is harmless.
    RbfEval_InitWorkspace(workspace);
}

void RbfEval_DiscardExpansions(RbfEvalWorkspace* workspace) {
    if (!workspace) return;
    // Comes before the state test, because derivatives can be present without any expansions.
    drop_derivatives(*workspace);
    // Also guards the call below, since `fast` is null in an empty workspace.
    if (workspace->state != EVAL_EXPANDED) return;
    workspace->fast->discard_expansions();
    workspace->state = EVAL_TREE_BUILT;
}

int RbfEval_SetUpMultiply(int n, int m, ConstRows centres, const BasicFunction* bf,
                          const RbfEvalOptions* options, bool multiply_only,
                          RbfEvalWorkspace* workspace, const SolverFeedback* sf) {
    if (!workspace) return fail(sf, STATUS_BAD_WORKSPACE, "Workspace was NULL");
    // Nothing is compared here, not even the centres; a mismatch comes to light at the next
    // product or evaluation.
    if (workspace->state != EVAL_EMPTY) return STATUS_OK;
    if (const int status = check_centres(n, bf, centres, sf)) return status;

    // There are no coefficients yet, and the accuracy is a dummy -1. RbfEval_CheckWorkspace
    // compares neither until expansions exist, and records the real ones at the first product or
    // evaluation.
    EvalRequest request = make_request({n, bf, centres, nullptr, nullptr}, options, -1, m, sf, 0);
    RbfEval_CheckWorkspace(*workspace, *bf, request, multiply_only);
    // For the direct method the workspace remains empty, apart from the record of this request.
    if (request.options.Method != METHOD_FAST) return STATUS_OK;

    // Without a box from the caller, a 2-D tree is to cover the centres, passed here as if they
    // were the targets. This reads `workspace.bf`, so it has to follow the check above.
    choose_box(*workspace, request, {n, centres, {}, nullptr, nullptr});
    return with_workspace(workspace, [&](RbfEvalWorkspace& empty) {
        return catch_no_memory([&] { return RbfEval_BuildFast(empty, request); });
    });
}

int RbfEval_Multiply(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                     const double* origin, const RbfEvalOptions* options,
                     RbfEvalWorkspace* workspace, double accuracy, double* values,
                     const SolverFeedback* sf, double end) {
    const Function function = {n, bf, centres, coeffs, origin};
    if (const int status = RbfEval_CheckArgs(function, accuracy, sf)) return status;
    if (const int status = check_values(values, sf)) return status;

    const EvalRequest request = make_request(function, options, accuracy, n, sf, end);
    const int status = with_workspace(workspace, [&](RbfEvalWorkspace& used) {
        RbfEval_CheckWorkspace(used, *bf, request, true);
        // The resolved method alone decides for products; expansions that happen to exist do not
        // sway it, as they do in uses_fast.
        if (request.options.Method == METHOD_FAST) return multiply_fast(used, request, values);
        explain(sf, "Doing direct evaluation");
        return bf->Multiply(bf, n, centres, coeffs, values, sf, end);
    });
    // The centres serve as the evaluation points. No derivatives are needed, as products have no
    // gradients.
    if (status == STATUS_OK) add_polynomial(function, {n, centres, {}, values, nullptr}, nullptr);
    return status;
}

int RbfEval_PointEval(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                      const double* origin, const RbfEvalOptions* options,
                      RbfEvalWorkspace* workspace, double accuracy, int m, ConstRows points,
                      double* values, const SolverFeedback* sf, double end) {
    const Function function = {n, bf, centres, coeffs, origin};
    if (const int status = RbfEval_CheckArgs(function, accuracy, sf)) return status;
    if (const int status = check_points(m, points, sf)) return status;
    if (const int status = check_values(values, sf)) return status;
    // `options` may be null, and the points then count as unsorted.
    const Targets targets = {m, points, {}, values, nullptr, options && options->PointsInBlocks};
    return evaluate(function, options, workspace, accuracy, targets, sf, end);
}

int RbfEval_PointGradient(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                          const double* origin, const RbfEvalOptions* options,
                          RbfEvalWorkspace* workspace, double accuracy, int m, ConstRows points,
                          double* values, Rows gradients, const SolverFeedback* sf, double end) {
    const Function function = {n, bf, centres, coeffs, origin};
    if (const int status = RbfEval_CheckArgs(function, accuracy, sf)) return status;
    if (const int status = check_points(m, points, sf)) return status;
    if (!values || !gradients) {
        return fail(sf, STATUS_BAD_ARGUMENT, "Values or Gradient argument is NULL");
    }
    const Targets targets = {m, points, {}, values, gradients, options && options->PointsInBlocks};
    return evaluate(function, options, workspace, accuracy, targets, sf, end);
}

int RbfEval_GridEval(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                     const double* origin, const RbfEvalOptions* options,
                     RbfEvalWorkspace* workspace, double accuracy, const double* base,
                     const double* spacing, const int* size, double* values,
                     const SolverFeedback* sf, double end) {
    const Function function = {n, bf, centres, coeffs, origin};
    if (const int status = RbfEval_CheckArgs(function, accuracy, sf)) return status;
    // Reads through `bf`, which is known to be non-null only after RbfEval_CheckArgs.
    const GridNodes grid = {bf->Dimension, base, spacing, size};
    if (const int status = check_grid(grid, sf)) return status;
    if (const int status = check_values(values, sf)) return status;
    // The null points mark these targets as a grid. The cast relies on check_grid having bounded
    // the count.
    const Targets targets = {static_cast<int>(grid.count()), nullptr, grid, values, nullptr};
    return evaluate(function, options, workspace, accuracy, targets, sf, end);
}

int RbfEval_GridGradient(int n, const BasicFunction* bf, ConstRows centres, const double* coeffs,
                         const double* origin, const RbfEvalOptions* options,
                         RbfEvalWorkspace* workspace, double accuracy, const double* base,
                         const double* spacing, const int* size, double* values, Rows gradients,
                         const SolverFeedback* sf, double end) {
    const Function function = {n, bf, centres, coeffs, origin};
    if (const int status = RbfEval_CheckArgs(function, accuracy, sf)) return status;
    const GridNodes grid = {bf->Dimension, base, spacing, size};
    if (const int status = check_grid(grid, sf)) return status;
    if (!values || !gradients) {
        return fail(sf, STATUS_BAD_ARGUMENT, "Values or Gradients argument is NULL");
    }
    const Targets targets = {static_cast<int>(grid.count()), nullptr, grid, values, gradients};
    return evaluate(function, options, workspace, accuracy, targets, sf, end);
}

size_t RbfEval_MemorySize(int /*n*/, const BasicFunction* /*bf*/,
                          const RbfEvalWorkspace* workspace) {
    // Only the evaluator's own estimate counts, so kept polynomial derivatives are left out.
    return workspace && workspace->fast ? workspace->fast->memory_size() : 0;
}

}  // namespace korvane
