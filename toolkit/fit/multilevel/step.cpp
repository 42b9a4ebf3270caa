// The subdomains remove the residual's fine detail but leave a smooth remainder, which the coarser
// levels can represent. They fit it in turn, the coarsest first, each what the ones before have
// left at its points. Their sum is carried upwards as one function on the centres of the level
// reached.

#include "toolkit/fit/multilevel/step.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/multilevel/iteration.h"
#include "toolkit/fit/multilevel/stored_factors.h"
#include "toolkit/fit/reporting.h"
#include "toolkit/fit/subdomains/preconditioner.h"

namespace korvane {
namespace {

// How far the progress of a step stands after its first parts.
constexpr double SUBDOMAINS_SOLVED = 0.15;
constexpr double MULTIPLIED = 0.3;
/// Of a coarse level's share of the progress, the part for its solve.
constexpr double COARSE_SOLVED = 0.6;

/// Silences the detail from a deep level for its scope.
class QuietIfDeep {
public:
    QuietIfDeep(FitterWorkspace& workspace, int index)
        : workspace_(workspace), original_(workspace.InnerFeedback) {
        if (!original_ || index <= workspace.Options.VerboseLevels) return;
        quiet_ = *original_;
        quiet_.level = std::min<int>(quiet_.level, LEVEL_PROGRESS);
        workspace.InnerFeedback = &quiet_;
    }
    ~QuietIfDeep() { workspace_.InnerFeedback = original_; }
    QuietIfDeep(const QuietIfDeep&) = delete;
    QuietIfDeep& operator=(const QuietIfDeep&) = delete;

private:
    FitterWorkspace& workspace_;
    const SolverFeedback* original_;
    SolverFeedback quiet_ = {};
};

const SolverFeedback* step_timings(const FitterWorkspace& workspace, const FitterLevel& level) {
    return level.Iterations <= workspace.Options.ItnsToTime ? workspace.timings(level.Index)
                                                            : nullptr;
}

int solve_subdomains(FitterWorkspace& workspace, FitterLevel& level, double end) {
    const Stopwatch stopwatch;
    std::ranges::fill(level.Direction, 0.0);
    int status = SDData_Precondition(level.Centres, &level.Decomposition, level.Direction.data(),
                                     level.Residual.data(), workspace.BasicFunc, workspace.Rho(),
                                     workspace.InnerFeedback, end);
    if (status) return status;
    serve_free_request(workspace);
    status = impose_side_conditions(level, level.Direction.data());
    SolverFeedback_Debug(step_timings(workspace, level), "%*sCholesky Backsubs took %.3e sec",
                         level.indent(), "", stopwatch.seconds());
    return status;
}

/// What is left to fit at the points of `coarse`, whose `Product` holds the correction so far.
void restrict_remainder(FitterWorkspace& workspace, const FitterLevel& level, FitterLevel& coarse) {
    for (int j = 0; j < coarse.NumPoints; ++j) {
        int point = j;
        for (int k = coarse.Index - 1; k >= level.Index; --k) {
            point = workspace.level(k).CoarseIdx[point];
        }
        coarse.Rhs[j] = level.Smoothed[point] - coarse.Product[j];
    }
}

/// Fits `Rhs` into `Lambda`, to a fraction of the smallest remainder that any level has had.
int solve_coarse_level(FitterWorkspace& workspace, FitterLevel& coarse, double& smallest_remainder,
                       double end) {
    const double remainder = Vec_MaxAbs(coarse.Rhs.data(), coarse.NumPoints);
    if (remainder == 0) {
        std::ranges::fill(coarse.Lambda, 0.0);
        return STATUS_OK;
    }
    smallest_remainder = std::min(smallest_remainder, remainder);

    const QuietIfDeep quiet(workspace, coarse.Index);
    const int status = Fitter_SolveLevel(
        workspace, {.index = coarse.Index,
                    .n = coarse.NumPoints,
                    .centres = coarse.Centres,
                    .values = coarse.Rhs.data(),
                    .coeffs = coarse.Lambda.data(),
                    .accuracy = smallest_remainder * workspace.Options.EvalAccFactor,
                    .progress_end = end});
    // A correction that falls short is still a correction.
    return status == STATUS_NO_CONVERGENCE || status == STATUS_MAX_ITERATIONS ? STATUS_OK : status;
}

/// Adds the coarse level's solution to `correction`, evaluates the sum into the next finer level's
/// `Product`, and moves its coefficients to their places on that level.
int prolong(FitterWorkspace& workspace, FitterLevel& coarse, double* correction, double accuracy) {
    const FitterOptions& options = workspace.Options;
    const BasicFunction& bf = workspace.BasicFunc;
    FitterLevel& finer = workspace.level(coarse.Index - 1);
    double* const sum = coarse.Lambda.data();
    Vec_AddScaled(sum, 1, correction, coarse.NumPoints + bf.NumTerms);

    const bool separate = options.SeparateCoarseEval;
    RbfEvalWorkspace* const work = separate ? &coarse.CoarseEvalWork : &coarse.EvalWork;
    const int status = RbfEval_PointEval(
        coarse.NumPoints, &bf, coarse.Centres, sum, workspace.Origin(),
        separate ? &options.CoarseEvalOptions : &options.EvalOptions, work, accuracy,
        finer.NumPoints, finer.Centres, finer.Product.data(), workspace.InnerFeedback, 0);
    RbfEval_DiscardExpansions(work);
    if (status) return status;

    const double delta = diagonal_term(bf, workspace.Rho());
    std::fill_n(correction, finer.NumPoints, 0.0);
    for (int j = 0; j < coarse.NumPoints; ++j) {
        correction[finer.CoarseIdx[j]] = sum[j];
        finer.Product[finer.CoarseIdx[j]] += delta * sum[j];
    }
    std::copy_n(sum + coarse.NumPoints, bf.NumTerms, correction + finer.NumPoints);
    return STATUS_OK;
}

/// Fits `Smoothed` on the coarser levels: the coefficients go to `Correction`, the values to
/// `Product`.
int correct_from_coarser_levels(FitterWorkspace& workspace, FitterLevel& level, double tolerance,
                                double largest_residual, double end) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    std::ranges::fill(level.Correction, 0.0);
    std::ranges::fill(workspace.Levels.back().Product, 0.0);
    double smallest_remainder = largest_residual;

    for (int k = workspace.NumLevels(); k > level.Index; --k) {
        const Stopwatch stopwatch;
        FitterLevel& coarse = workspace.level(k);
        const int depth = k - level.Index;
        const ProgressSpan progress(sf,
                                    ProgressSpan(sf, end).at(depth > 1 ? 1.0 / (depth + 2) : 1));
        restrict_remainder(workspace, level, coarse);
        serve_free_request(workspace);

        int status =
            solve_coarse_level(workspace, coarse, smallest_remainder, progress.at(COARSE_SOLVED));
        if (status) return status;
        if (k <= workspace.Options.LevsToTime) {
            SolverFeedback_Debug(step_timings(workspace, level),
                                 "%*sLevel %d fit took %d iterations and %.3e sec", level.indent(),
                                 "", k, coarse.Iterations, stopwatch.seconds());
        }
        status = prolong(workspace, coarse, level.Correction.data(),
                         tolerance * workspace.Options.EvalAccFactor);
        if (status) return status;
        progress.reach(1);
        if (aborted(sf)) return STATUS_ABORTED;
        serve_free_request(workspace);
        enforce_memory_limit(workspace);
    }
    return STATUS_OK;
}

}  // namespace

int Fitter_FastMultiply(FitterWorkspace& workspace, FitterLevel& level, const double* coeffs,
                        double accuracy) {
    const Stopwatch stopwatch;
    const FitterOptions& options = workspace.Options;
    const int status = RbfEval_Multiply(level.NumPoints, &workspace.BasicFunc, level.Centres,
                                        coeffs, workspace.Origin(), &options.EvalOptions,
                                        &level.EvalWork, accuracy * options.EvalAccFactor,
                                        level.Product.data(), workspace.InnerFeedback, 0);
    RbfEval_DiscardExpansions(&level.EvalWork);
    if (status) return status;
    SolverFeedback_Debug(step_timings(workspace, level), "%*sFast Multiply took %.3e sec",
                         level.indent(), "", stopwatch.seconds());
    Vec_AddScaled(level.Product.data(), diagonal_term(workspace.BasicFunc, workspace.Rho()), coeffs,
                  level.NumPoints);
    return STATUS_OK;
}

int impose_side_conditions(const FitterLevel& level, double* coeffs) {
    const int rank = level.PolyRank;
    return rank > 0 ? Vec_ProjectOut(rank, level.NumPoints, level.PolyBasis.get(), coeffs) : 0;
}

int find_direction(FitterWorkspace& workspace, FitterLevel& level, double tolerance,
                   double largest_residual, double end) {
    const int n = level.NumPoints;
    const ProgressSpan progress(workspace.InnerFeedback, end);
    int status = solve_subdomains(workspace, level, progress.at(SUBDOMAINS_SOLVED));
    if (status) return status;
    if (!Vec_AllFinite(level.Direction.data(), n)) return STATUS_NO_CONVERGENCE;
    status = Fitter_FastMultiply(workspace, level, level.Direction.data(), tolerance);
    if (status) return status;
    for (int i = 0; i < n; ++i) level.Smoothed[i] = level.Residual[i] - level.Product[i];
    serve_free_request(workspace);
    progress.reach(MULTIPLIED);

    status = correct_from_coarser_levels(workspace, level, tolerance, largest_residual, end);
    if (status) return status;
    for (int i = 0; i < n; ++i) level.Product[i] += level.Residual[i] - level.Smoothed[i];
    Vec_AddScaled(level.Direction.data(), 1, level.Correction.data(),
                  n + workspace.BasicFunc.NumTerms);
    return STATUS_OK;
}

}  // namespace korvane
