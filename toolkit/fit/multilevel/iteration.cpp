// Each iteration finds a direction (see step.cpp) and goes along it as far as minimises the
// residual's Euclidean norm. Slow convergence means that the coarser level misses some feature of
// the data, so it is given the points where the residual is largest. An iteration that makes the
// residual worse, judged by the geometric mean of its Euclidean and largest norms, is undone.
// Repeated short steps mean that the preconditioner does not suit the points; it has a second form.
//
// A finest level of a few thousand points can also be solved densely. The iteration changes course
// to that when it has taken longer than a dense solve would and, at the rate it goes, would take
// longer again; or when it stalls or fails before the accuracy. The dense solution is judged by the
// same direct sums as an iterated one, so what the fit promises does not depend on the course.

#include "toolkit/fit/multilevel/iteration.h"

#include <cfloat>
#include <optional>

#include "toolkit/core/direct_sums.h"
#include "toolkit/core/hot_loop.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/fit/multilevel/levels.h"
#include "toolkit/fit/multilevel/step.h"
#include "toolkit/fit/multilevel/stored_factors.h"
#include "toolkit/fit/reporting.h"

namespace korvane {
namespace {

// Shares of the progress: of the solve, of what is left of it then, and of one iteration.
constexpr double LEVELS_BUILT = 0.15;
constexpr double STARTED = 0.02;
constexpr double DIRECTION_FOUND = 0.7;

// The rates of convergence with which the progress is predicted.
constexpr double FIRST_RATE = 0.65;
/// The progress of an iteration goes no further than where this rate would bring the residual,
/// however fast the last ones went, so that it runs ahead of the residual by little.
constexpr double FASTEST_RATE = 0.5;
constexpr double SLOWEST_RATE = 0.9;

/// After this many short steps in a row, the preconditioner changes its form.
constexpr int STALLED_STEPS = 2;
/// The rate of a fit is that of the Euclidean norm of its residual (which every step minimises, so
/// that it grows only where a truer residual replaces the iterated one) over this many iterations.
/// The largest residual is no guide: on noisy values it may rise for many iterations while the fit
/// gains at its usual rate everywhere else.
constexpr int RATE_WINDOW = 4;
/// A fit has stalled when, at the rate of that many iterations that it kept, it would need this
/// many times the iterations it has left to bring its largest residual down to the accuracy; or
/// when, over a longer window, that norm has fallen by less than a hundredth.
constexpr double STALL_MARGIN = 3;
constexpr int STALL_WINDOW = 10;
constexpr double LEAST_WINDOW_GAIN = 0.99;
/// A stalled residual that is no more than this many times the rounding of the sums cannot be told
/// apart from that rounding.
constexpr double ROUNDING_SHARE_OF_RESIDUAL = 10;
/// Rounding grows with the coefficients: it is measured again when they have grown this much.
constexpr double COEFF_GROWTH = 10;

// Of the values: a direct solution may miss by this much, however fine the accuracy asked for.
constexpr double TOLERATED_ROUNDING = 1e-12;
constexpr double TOLERATED_INTERMEDIATE_ROUNDING = 1e-6;
constexpr int MAX_REFINEMENTS = 3;
/// Beyond those, and for a factor of a shifted system from the first, a solution is refined while
/// each pass cuts the largest miss at least by this factor, up to a limit.
constexpr int MOST_REFINEMENTS = 30;
constexpr double SLOWEST_REFINEMENT = 0.7;

/// What a dense solve of the finest level is expected to cost: the factor's multiply-adds (a third
/// of the cube of its order), at a rate for each width of vector register, and the kernel values
/// of the matrix and of a few residuals.
constexpr double DENSE_MULTIPLY_ADDS_PER_SECOND_PER_LANE = 1e9;
constexpr double DENSE_KERNELS_PER_SECOND = 2e8;
constexpr double DENSE_RESIDUALS = 8;
/// A status of the iteration that asks for a dense solve instead.
constexpr int CHANGE_COURSE = -1;

/// An iterated solution's residuals must agree with sums that hardly round, to a share of what the
/// accuracy leaves to spare: closely at a few points, or failing that at many.
constexpr struct {
    int num_points;
    double share;
} CONFIRMATIONS[] = {{32, 0.2}, {4096, 1}};
/// A sum in extended precision rounds by at most this many of its units of the sum of its terms'
/// absolute values: each term by some 16 (the squared distance's additions and products, phi, and
/// the product with the coefficient), and 31 more by the plain additions of a run of terms.
constexpr double EXTENDED_ROUNDINGS = 48;
/// Rounding of less than this share of the accuracy needs no sums in extended precision.
constexpr double NEGLIGIBLE_ROUNDING = 0.01;
/// |phi| is sampled at this many distances across the points' extent, for its largest value.
constexpr int PHI_SAMPLES = 16;
/// Up to this many centres, the sums are taken at every point.
constexpr int CONFIRM_EVERYWHERE = 2048;

// From these durations on, timings are given in whole seconds.
constexpr long LONG_ITERATION = 300;
constexpr long LONG_SOLVE = 900;

void publish(const LevelProblem& problem, double largest_residual) {
    if (problem.achieved) store_shared(*problem.achieved, largest_residual);
}

/// What the finest level's solution leaves of the values at the points of `sample`, by direct
/// sums: rounded as any evaluation in double precision rounds them or, when `extended`, hardly.
/// `allowances`, when given with `extended`, receives at each point a bound on how far those sums
/// and the residual's conversion to double may have rounded.
int direct_residuals(const FitterWorkspace& workspace, const LevelProblem& problem,
                     std::span<const int> sample, bool extended, TrackedVector<double>* residuals,
                     TrackedVector<double>* allowances = nullptr) {
    const BasicFunction& bf = workspace.BasicFunc;
    const int count = static_cast<int>(sample.size());
    const TrackedMatrix points = gathered_rows(sample, bf.Dimension, problem.centres);
    residuals->resize(count);
    TrackedVector<long double> sums(count);
    TrackedVector<long double> magnitudes(extended ? count : 0);
    int status;
    if (extended) {
        status = direct::ExtendedPointEval(&bf, problem.n, problem.centres, problem.coeffs, count,
                                           points.get(), sums.data(), magnitudes.data(),
                                           workspace.InnerFeedback, 0);
        for (int k = 0; k < count; ++k) {
            sums[k] += Poly_Value(bf.Dimension, bf.PolyDegree, problem.coeffs + problem.n,
                                  workspace.Origin(), problem.centres[sample[k]]);
        }
    } else {
        const RbfEvalOptions exactly = {.Method = METHOD_DIRECT};
        status = RbfEval_PointEval(problem.n, &bf, problem.centres, problem.coeffs,
                                   workspace.Origin(), &exactly, nullptr, problem.accuracy, count,
                                   points.get(), residuals->data(), workspace.InnerFeedback, 0);
        std::ranges::copy(*residuals, sums.begin());
    }
    const long double delta = diagonal_term(bf, workspace.Rho());
    for (int k = 0; k < count; ++k) {
        const int i = sample[k];
        (*residuals)[k] =
            static_cast<double>(problem.values[i] - delta * problem.coeffs[i] - sums[k]);
    }
    if (extended && allowances) {
        allowances->resize(count);
        for (int k = 0; k < count; ++k) {
            (*allowances)[k] =
                static_cast<double>(EXTENDED_ROUNDINGS * LDBL_EPSILON * magnitudes[k]) +
                DBL_EPSILON * std::abs((*residuals)[k]);
        }
    }
    return status;
}

/// How far a direct sum of the solution may round, at most. Each sum has n terms, of at most
/// the largest coefficient times the largest |phi| over the extent of the points; their
/// rounding, adding up like a random walk, would come to some epsilon sqrt(n) times that. The
/// bound allows n times more.
double direct_rounding_bound(const FitterWorkspace& workspace, const LevelProblem& problem) {
    const BasicFunction& bf = workspace.BasicFunc;
    const int n = problem.n;
    double bounds[2 * MAX_DIM];
    Points_BoundingBox(n, bf.Dimension, problem.centres, bounds);
    double diameter_sq = 0;
    for (int axis = 0; axis < bf.Dimension; ++axis) {
        diameter_sq += std::pow(bounds[bf.Dimension + axis] - bounds[axis], 2);
    }
    double largest_phi = 0;
    for (int step = 0; step <= PHI_SAMPLES; ++step) {
        largest_phi = std::max(largest_phi, std::abs(bf.Phi(&bf, diameter_sq * step * step /
                                                                     (PHI_SAMPLES * PHI_SAMPLES))));
    }
    const double terms = static_cast<double>(n) * Vec_MaxAbs(problem.coeffs, n) * largest_phi;
    return DBL_EPSILON * std::sqrt(n) * terms;
}

/// A system that is nearly singular can still be factored, but its solution misses. Solving again
/// for what is missed mends that, unless the system is singular to working precision. A factor of
/// a shifted system solves a nearby one, and its solution is refined for as long as that gains.
/// The solution is good when the share `Confidence` of the points miss by at most `limit`; if it
/// is not, `*left` receives the largest miss.
int refine_direct_solution(FitterWorkspace& workspace, const LevelProblem& problem,
                           RbfInterpData& direct, double limit, double* left) {
    const FitterOptions& options = workspace.Options;
    const int num_coeffs = problem.n + workspace.BasicFunc.NumTerms;
    TrackedVector<double> misses;
    TrackedVector<double> correction(num_coeffs);
    double previous = HUGE_VAL;
    // Once misses summed in double precision no longer fall, their rounding may be what is left:
    // the refinement goes on from misses summed in extended precision.
    bool extended = false;
    for (int refinements = 0;; ++refinements) {
        const int status =
            direct_residuals(workspace, problem, all_indices(problem.n), extended, &misses);
        if (status) return status;
        const auto good =
            std::ranges::count_if(misses, [&](double miss) { return std::abs(miss) <= limit; });
        if (good >= problem.n * options.Confidence) return STATUS_OK;
        const double largest = Vec_MaxAbs(misses.data(), problem.n);
        const bool gaining = largest < SLOWEST_REFINEMENT * previous;
        if (refinements >= MAX_REFINEMENTS && !gaining && !extended) {
            extended = true;
            previous = HUGE_VAL;
            continue;
        }
        if (refinements == MOST_REFINEMENTS || (refinements >= MAX_REFINEMENTS && !gaining) ||
            (direct.Shift != 0 && !gaining)) {
            *left = largest;
            return STATUS_NOT_DEFINITE;
        }
        previous = largest;

        double origin[MAX_DIM];
        if (const int solved = RbfChol_Solve(problem.n, misses.data(), &direct, correction.data(),
                                             origin, nullptr)) {
            return solved;
        }
        Vec_AddScaled(problem.coeffs, 1, correction.data(), num_coeffs);
    }
}

void report_singular(const SolverFeedback* sf, double left) {
    SolverFeedback_Error(sf,
                         "The equations are singular to working precision: solved directly, "
                         "they leave a residual of %.1e.",
                         left);
}

/// Rounding of less than this share of the accuracy is not noticeable.
bool is_noticeable(const LevelProblem& problem, double rounding) {
    return rounding > NEGLIGIBLE_ROUNDING * problem.accuracy;
}

struct DirectCheck {
    int status = STATUS_OK;
    double largest = 0;     ///< residual, by either sum, with the allowance for rounding
    double difference = 0;  ///< of the true residual from the one found
    int good = 0;           ///< points that meet the accuracy by both
};

/// The misses of the solution at the points of `sample`, summed directly in double precision, as
/// an evaluation rounds them, and where that rounding is noticeable in extended precision too, for
/// the true ones. `found` (or empty) holds the residuals that the fit took at every point, which
/// the check compares; `true_residuals` (or null) receives the residual that it took for the true
/// one.
DirectCheck check_directly(const FitterWorkspace& workspace, const LevelProblem& problem,
                           std::span<const int> sample, std::span<const double> found,
                           TrackedVector<double>* true_residuals = nullptr) {
    DirectCheck check;
    TrackedVector<double> rounded;
    TrackedVector<double> exact;
    check.status = direct_residuals(workspace, problem, sample, false, &rounded);
    if (check.status) return check;
    // Where rounding is negligible, the sums in double precision stand for the true ones, with
    // the bound on their rounding added, so that what is published bounds the truth; otherwise
    // those in extended precision do.
    const double bound = direct_rounding_bound(workspace, problem);
    TrackedVector<double> unknown(sample.size(), bound);
    if (is_noticeable(problem, bound)) {
        check.status = direct_residuals(workspace, problem, sample, true, &exact, &unknown);
        if (check.status) return check;
    } else {
        exact = rounded;
    }
    for (size_t k = 0; k < sample.size(); ++k) {
        // An evaluation in double precision must meet the accuracy too.
        const double worst = std::max(std::abs(rounded[k]), std::abs(exact[k]) + unknown[k]);
        check.largest = std::max(check.largest, worst);
        if (!found.empty()) {
            check.difference =
                std::max(check.difference, std::abs(exact[k] - found[sample[k]]) + unknown[k]);
        }
        check.good += worst < problem.accuracy;
    }
    if (true_residuals) *true_residuals = std::move(exact);
    return check;
}

/// What a direct solution may miss by at the finest level, however fine the accuracy asked for.
double tolerated_miss(const FitterWorkspace& workspace, const LevelProblem& problem) {
    const double rounding =
        workspace.Options.Intermediate ? TOLERATED_INTERMEDIATE_ROUNDING : TOLERATED_ROUNDING;
    return std::max(problem.accuracy, rounding * Vec_MaxAbs(problem.values, problem.n));
}

class LevelIteration {
public:
    /// `clock` has run since the solve began.
    LevelIteration(FitterWorkspace& workspace, const LevelProblem& problem, const Stopwatch& clock,
                   const ThreadClock& work)
        : workspace_(workspace),
          options_(workspace.Options),
          level_(workspace.level(problem.index)),
          problem_(problem),
          n_(problem.n),
          sf_(workspace.InnerFeedback),
          notes_(workspace.notes()),
          clock_(clock),
          work_(work),
          tolerance_(problem.accuracy - problem.accuracy * options_.EvalAccFactor),
          last_addition_(1 - options_.CoarseAddPeriod) {}

    int run() {
        level_.Iterations = 0;
        if (const int status = start()) return status;
        const Stopwatch iterating;
        const double setup_seconds = clock_.seconds();
        if (error_ >= problem_.accuracy && level_.SolveDensely) {
            if (const int status = solve_densely_first()) return status;
        } else if (error_ >= problem_.accuracy) {
            if (const int status = finish_iterating(iterate_until_done())) return status;
        }
        publish(problem_, error_);
        if (!is_finest()) return STATUS_OK;
        if (const int status = options_.Intermediate || confirmed_ ? STATUS_OK : confirm()) {
            return status;
        }
        if (options_.Residual) std::ranges::copy(level_.Residual, options_.Residual);
        if (workspace_.timings(1)) report_history(setup_seconds, iterating.seconds());
        return STATUS_OK;
    }

private:
    bool is_finest() const { return level_.Index == 1; }

    /// Whether this level may be solved densely instead.
    bool may_solve_densely() const {
        return is_finest() && !dense_failed_ && Fitter_MaySolveDensely(n_, workspace_);
    }

    /// Seconds that a dense solve of this level is expected to take.
    double dense_seconds() const {
        const double n = n_;
        return n * n * n / 3 / (DENSE_MULTIPLY_ADDS_PER_SECOND_PER_LANE * register_width()) +
               DENSE_RESIDUALS * n * n / DENSE_KERNELS_PER_SECOND;
    }

    /// Solves densely where the iteration has failed or asked to (a dense solution may need smaller
    /// coefficients, whose sums round less); and otherwise names the reason of a failure.
    int finish_iterating(int status) {
        const bool failed = status == STATUS_NO_CONVERGENCE || status == STATUS_MAX_ITERATIONS ||
                            status == STATUS_NOT_DEFINITE || status == STATUS_INDEFINITE;
        if (status == CHANGE_COURSE) {
            // Should the dense solve fail, the iteration goes on where it was.
            const int dense = solve_densely("the iterations cost more than that would");
            dense_failed_ = dense != STATUS_OK;
            if (dense != STATUS_NOT_DEFINITE) return dense;
            return finish_iterating(keep_iterating());
        }
        if (failed && may_solve_densely()) {
            const int dense = solve_densely(reason_);
            dense_failed_ = dense != STATUS_OK;
            if (dense == STATUS_OK || dense == STATUS_ABORTED) return dense;
            if (status == STATUS_NOT_DEFINITE || status == STATUS_INDEFINITE) {
                report_singular(sf_, dense_left_);
            } else if (dense_left_ > 0) {
                char with_dense[MESSAGE_SIZE];
                format_text(with_dense,
                            "%s Solved directly, the equations leave a residual of %.1e.", reason_,
                            dense_left_);
                std::ranges::copy(with_dense, reason_);
            }
        }
        if (status == STATUS_MAX_ITERATIONS && !reason_[0]) {
            format_text(reason_,
                        "The fit reached its limit of %d iterations at a residual of %.1e, for an "
                        "accuracy of %.1e.",
                        options_.MaxIteration, error_, problem_.accuracy);
        }
        if (status && is_finest() && reason_[0]) SolverFeedback_Error(sf_, "%s", reason_);
        return status;
    }

    /// For a level that was built to be solved densely; should that fail, its subdomains are
    /// factored, and it is iterated after all.
    int solve_densely_first() {
        const int status = solve_densely("that is quicker than factoring their subdomains");
        if (status != STATUS_NOT_DEFINITE) return status;
        dense_failed_ = true;
        level_.SolveDensely = false;
        const int factored = Fitter_FactorSubdomains(workspace_, level_, problem_.progress_end);
        return factored ? factored : finish_iterating(iterate_until_done());
    }

    /// Replaces the iterated solution by a dense one, refined against direct sums, which then goes
    /// to the checks that end the fit. If that fails, the iterated solution stays.
    int solve_densely(const char* why) {
        if (iteration() == 0) {
            SolverFeedback_Info(notes_, "Solving the %d points directly: %s", n_, why);
        } else {
            SolverFeedback_Info(notes_, "Solving the %d points directly after %d iterations: %s",
                                n_, iteration(), why);
        }
        const int num_coeffs = static_cast<int>(level_.Direction.size());
        TrackedVector<double> iterated(problem_.coeffs, problem_.coeffs + num_coeffs);
        RbfCholOptions choices = options_.Chol;
        choices.MaxCholeskySize = DENSE_LIMIT;
        choices.MallocRatio = 1;
        RbfInterpData dense;
        double origin[MAX_DIM];
        int status = RbfChol_Init(n_, problem_.centres, &workspace_.BasicFunc, &choices, &dense,
                                  workspace_.InnerFeedback);
        if (!status) {
            status = RbfChol_Solve(n_, problem_.values, &dense, problem_.coeffs, origin, nullptr);
        }
        if (!status) {
            const double limit =
                options_.Intermediate ? tolerated_miss(workspace_, problem_) : tolerance_;
            status = refine_direct_solution(workspace_, problem_, dense, limit, &dense_left_);
        }
        TrackedVector<double> misses;
        if (!status) {
            status = direct_residuals(workspace_, problem_, all_indices(n_), false, &misses);
        }
        if (status) {
            std::ranges::copy(iterated, problem_.coeffs);
            publish(problem_, error_);
            SolverFeedback_Verbose(notes_, "The direct solve failed");
            return status == STATUS_ABORTED ? status : STATUS_NOT_DEFINITE;
        }
        std::ranges::copy(misses, level_.Residual.begin());
        measure_residual();
        publish(problem_, error_);
        raise_progress(sf_, problem_.progress_end);
        return STATUS_OK;
    }
    int iteration() const { return level_.Iterations; }

    void measure_residual() {
        error_ = Vec_MaxAbs(level_.Residual.data(), n_);
        composite_ = std::sqrt(Vec_Norm2(level_.Residual.data(), n_) * error_);
        num_bad_ = static_cast<int>(std::ranges::count_if(
            level_.Residual, [&](double r) { return !(std::abs(r) < tolerance_); }));
    }

    bool is_done() const {
        const double confidence = is_finest() ? options_.Confidence : (options_.Confidence + 1) / 2;
        return n_ - num_bad_ >= n_ * confidence;
    }

    int compute_true_residual(double accuracy) {
        const int status = Fitter_FastMultiply(workspace_, level_, problem_.coeffs, accuracy);
        if (status) return status;
        for (int i = 0; i < n_; ++i) level_.Residual[i] = problem_.values[i] - level_.Product[i];
        measure_residual();
        publish(problem_, error_);
        return STATUS_OK;
    }

    /// The iteration also fits the rounding errors of its products. With huge coefficients those
    /// are large at all points, and any other way of summing has different ones. So the residual is
    /// summed again directly, both as an evaluation in double precision would round it and in
    /// extended precision, for the true one: at every point when that is affordable, and then those
    /// are judged and published. Otherwise at a sample, where they must agree with the residual
    /// found; what is published then is the largest of the sample's or, if larger, the one found,
    /// plus the larger of the error allowed to the last product and the largest difference seen.
    int confirm() {
        if (n_ <= CONFIRM_EVERYWHERE) {
            return judge_everywhere(
                check_directly(workspace_, problem_, all_indices(n_), level_.Residual));
        }
        const double slack = problem_.accuracy - std::min(error_, tolerance_);
        for (const auto& [num_points, share] : CONFIRMATIONS) {
            IndexList sample;
            for (int i = 0; i < n_; i += std::max(n_ / num_points, 1)) sample.push_back(i);
            const DirectCheck check = check_directly(workspace_, problem_, sample, level_.Residual);
            if (check.status) return check.status;
            // A sample of every point leaves nothing to infer.
            if (std::ssize(sample) == n_) return judge_everywhere(check);
            if (check.difference <= share * slack) {
                const double margin =
                    std::max(check.difference, tolerance_ * options_.EvalAccFactor);
                publish(problem_, std::max(check.largest, error_ + margin));
                return STATUS_OK;
            }
        }
        return refuse(sf_, STATUS_NO_CONVERGENCE, LOST_TO_ROUNDING);
    }

    int judge_everywhere(const DirectCheck& check) const {
        if (check.status) return check.status;
        if (check.good < n_ * options_.Confidence) {
            return refuse(sf_, STATUS_NO_CONVERGENCE, LOST_TO_ROUNDING);
        }
        publish(problem_, check.largest);
        return STATUS_OK;
    }

    int start() {
        const int mode = is_finest() ? options_.UseLambda : START_FROM_ZERO;
        if (mode == START_FROM_COEFFS) {
            // No step would repair coefficients that were fitted on other centres.
            int status = impose_side_conditions(level_, problem_.coeffs);
            if (!status) status = compute_true_residual(problem_.accuracy);
            if (status) return status;
            SolverFeedback_Verbose(notes_, "Using Passed Lambda. Residual is %.2e", error_);
        } else if (mode == START_FROM_RESIDUAL) {
            std::copy_n(options_.Residual, n_, level_.Residual.begin());
            measure_residual();
            publish(problem_, error_);
            SolverFeedback_Verbose(notes_, "Using Passed Residual. InfNorm is %.2e", error_);
        } else {
            std::fill_n(problem_.coeffs, level_.Direction.size(), 0.0);
            std::copy_n(problem_.values, n_, level_.Residual.begin());
            measure_residual();
        }
        return Vec_AllFinite(level_.Residual.data(), n_) ? STATUS_OK : STATUS_NO_CONVERGENCE;
    }

    /// The share of the way from the first largest residual down to the tolerance that `error`
    /// stands for, on a logarithmic scale, so that the progress tracks the residual.
    double share_done(double error) const {
        const double whole = std::log(history_[0] / tolerance_);
        if (!(whole > 0)) return 1;
        return std::clamp(std::log(history_[0] / error) / whole, 0.0, 1.0);
    }

    int iterate_until_done() {
        if (clock_.whole_seconds() > 0) {
            SolverFeedback_Verbose(notes_, "%*sInitialization took %lds", level_.indent(), "",
                                   clock_.whole_seconds());
        }
        ProgressSpan(sf_, problem_.progress_end).reach(STARTED);
        if (aborted(sf_)) return STATUS_ABORTED;
        if (!(tolerance_ > 0)) return STATUS_FAILED;
        history_.push_back(error_);
        norms_.push_back(Vec_Norm2(level_.Residual.data(), n_));
        SolverFeedback_Verbose(notes_,
                               "%*sItn    Time  Alpha   Inf. Err  Comp. Err   Rate  NumBad    ",
                               level_.indent(), "");

        whole_.emplace(sf_, problem_.progress_end);
        goal_ = whole_->at(share_done(error_ * FIRST_RATE));
        iteration_start_ = work_.seconds();
        return keep_iterating();
    }

    int keep_iterating() {
        while (!is_done()) {
            if (iteration() == options_.MaxIteration) return STATUS_MAX_ITERATIONS;
            ++level_.Iterations;
            if (const int status = iterate(ProgressSpan(sf_, goal_))) return status;
            raise_progress(sf_, whole_->at(share_done(error_)));
            const bool added = last_addition_ == iteration();
            const double rate =
                std::clamp(added ? FASTEST_RATE : error_rate_, FASTEST_RATE, SLOWEST_RATE);
            goal_ = whole_->at(share_done(error_ * rate));
            if (aborted(sf_)) return STATUS_ABORTED;
            if (!is_done() && is_costlier_than_dense()) return CHANGE_COURSE;
        }
        return STATUS_OK;
    }

    /// The rate per iteration at which the residual's Euclidean norm has fallen lately.
    double recent_rate() const {
        const int i = iteration();
        const int judged = std::min(i, RATE_WINDOW);
        if (judged < 1) return 1;
        return std::pow(norms_[i] / norms_[i - judged], 1.0 / judged);
    }

    /// Iterations still needed at the recent rate; infinite for a rate of 1 or more.
    double iterations_needed(double rate) const {
        if (!(rate < 1)) return HUGE_VAL;
        return std::max(std::log(tolerance_ / error_) / std::log(rate), 0.0);
    }

    /// Whether the iteration has taken longer than a dense solve would, and at its recent rate
    /// would take longer again. It is judged on the processor time that the fit has spent, which a
    /// busy machine does not stretch as it does the time on the wall.
    bool is_costlier_than_dense() const {
        if (!may_solve_densely()) return false;
        const double dense = dense_seconds();
        const double spent = work_.seconds();
        const double per_iteration = (spent - iteration_start_) / iteration();
        return spent > dense && iterations_needed(recent_rate()) * per_iteration > dense;
    }

    int iterate(const ProgressSpan& progress) {
        const Stopwatch stopwatch;
        const double old_error = error_;
        const double old_composite = composite_;
        if (const int status = Fitter_Iterate(progress.at(DIRECTION_FOUND))) return status;
        error_rate_ = error_ / old_error;
        const double rate = composite_ / old_composite;
        history_.push_back(error_);
        norms_.push_back(Vec_Norm2(level_.Residual.data(), n_));
        report_iteration(stopwatch, rate);

        if (!is_done()) {
            const int status = react_to_rate(rate, old_error, progress.at(1));
            if (last_undo_ != iteration()) {
                kept_rates_.push_back(norms_[iteration()] / norms_[iteration() - 1]);
            }
            return status ? status : check_progress(rate);
        }
        // The iterated residual has gathered the error of every product.
        if (!is_finest() || iteration() == 1) return STATUS_OK;
        if (const int status = compute_true_residual(tolerance_)) return status;
        SolverFeedback_Verbose(notes_, "Actual Residual is %.2e", error_);
        if (is_done() || options_.Intermediate) return STATUS_OK;
        // Only the rounding of the product can have hidden so much from the iteration. While
        // that is less than the accuracy, further iterations may still meet it: the stall rule
        // judges whether they do.
        const double rounding = measure_rounding();
        if (rounding < 0) return STATUS_ABORTED;
        if (rounding > problem_.accuracy) return lost_to_rounding(rounding);
        // Once the product rounds by more than the margin that the stopping test leaves, another
        // product can no more tell whether the accuracy is met; sums that hardly round can, and
        // where they are affordable at every point the iteration goes on from what they leave.
        if (rounding > problem_.accuracy - tolerance_ && n_ <= CONFIRM_EVERYWHERE) {
            return take_direct_residual();
        }
        return STATUS_OK;
    }

    /// The check that ends the fit, at every point, taken early: the fit is done when it passes,
    /// and otherwise goes on from the true residual, with the points that failed as its bad ones.
    int take_direct_residual() {
        TrackedVector<double> exact;
        const DirectCheck check =
            check_directly(workspace_, problem_, all_indices(n_), level_.Residual, &exact);
        if (check.status) return check.status;
        std::ranges::copy(exact, level_.Residual.begin());
        measure_residual();
        num_bad_ = n_ - check.good;
        confirmed_ = is_done();
        publish(problem_, confirmed_ ? check.largest : error_);
        SolverFeedback_Verbose(notes_, "Direct Residual is %.2e", error_);
        return STATUS_OK;
    }

    /// The largest difference, at a few points, between the residual and one summed in extended
    /// precision; -1 if the sums were aborted.
    double measure_rounding() const {
        if (!rounding_matters()) return 0;
        IndexList sample;
        for (int i = 0; i < n_; i += std::max(n_ / CONFIRMATIONS[0].num_points, 1)) {
            sample.push_back(i);
        }
        TrackedVector<double> exact;
        if (direct_residuals(workspace_, problem_, sample, true, &exact)) return -1;
        double rounding = 0;
        for (size_t k = 0; k < sample.size(); ++k) {
            rounding = std::max(rounding, std::abs(exact[k] - level_.Residual[sample[k]]));
        }
        SolverFeedback_Verbose(notes_, "Sums round by %.2e", rounding);
        return rounding;
    }

    /// Whether a direct sum of the solution may round by a noticeable part of the accuracy.
    bool rounding_matters() const { return is_noticeable(rounding_bound()); }

    bool is_noticeable(double rounding) const { return korvane::is_noticeable(problem_, rounding); }

    double rounding_bound() const { return direct_rounding_bound(workspace_, problem_); }

    /// Whether, at the rate of the last few iterations, the fit would need many times the
    /// iterations it has left to reach the accuracy.
    bool has_stalled() const {
        const int i = iteration();
        if (i >= STALL_WINDOW && !(norms_[i] < LEAST_WINDOW_GAIN * norms_[i - STALL_WINDOW])) {
            return true;
        }
        // An undone iteration leaves the norm as it was, and gives the coarser level points: the
        // rate is that of the iterations kept.
        if (std::ssize(kept_rates_) < RATE_WINDOW) return false;
        const int left = options_.MaxIteration - i;
        return iterations_needed(kept_rate()) > STALL_MARGIN * std::max(left, 1);
    }

    /// The rate per iteration of the last few iterations that were kept.
    double kept_rate() const {
        const size_t judged = std::min(kept_rates_.size(), static_cast<size_t>(RATE_WINDOW));
        if (judged == 0) return 1;
        double product = 1;
        for (const double rate : std::span(kept_rates_).last(judged)) product *= rate;
        return std::pow(product, 1.0 / static_cast<double>(judged));
    }

    /// After an iteration that failed to gain, or one that made the coefficients grow a lot,
    /// whether they have grown so large that the iteration cannot tell its residual to within the
    /// accuracy; and whether the iteration has stalled, on rounding or otherwise. An intermediate
    /// fit may round by more than its own accuracy and still serve, but not stall.
    int check_progress(double rate) {
        if (!is_finest()) return STATUS_OK;
        const bool setback = rate > 1 || alpha_ < options_.MinAlpha || error_rate_ > SLOWEST_RATE;
        const bool stalled = has_stalled();
        const double largest_coeff = Vec_MaxAbs(problem_.coeffs, n_);
        const bool probe =
            !options_.Intermediate && (setback || largest_coeff > COEFF_GROWTH * probed_coeff_);
        if (!probe && !stalled) return STATUS_OK;
        if (probe) probed_coeff_ = largest_coeff;
        const double rounding = measure_rounding();
        if (rounding < 0) return STATUS_ABORTED;
        if (probe && rounding > problem_.accuracy) return lost_to_rounding(rounding);
        if (!stalled) return STATUS_OK;
        if (ROUNDING_SHARE_OF_RESIDUAL * rounding >= error_) return lost_to_rounding(rounding);
        format_text(reason_,
                    "The fit has stalled at a residual of %.1e, falling by %.2g%% an iteration "
                    "after %d iterations: the basic function may be too flat for the spacing of "
                    "the points.",
                    error_, 100 * (1 - kept_rate()), iteration());
        return STATUS_NO_CONVERGENCE;
    }

    int lost_to_rounding(double rounding) {
        format_text(reason_,
                    "The accuracy is lost to rounding: with coefficients up to %.1e, sums of the "
                    "function round by %.1e.",
                    Vec_MaxAbs(problem_.coeffs, n_), rounding);
        return STATUS_NO_CONVERGENCE;
    }

    void move(double length) {
        Vec_AddScaled(problem_.coeffs, length, level_.Direction.data(),
                      static_cast<int>(level_.Direction.size()));
        Vec_AddScaled(level_.Residual.data(), -length, level_.Product.data(), n_);
    }

    int Fitter_Iterate(double end) {
        if (const int status = find_direction(workspace_, level_, tolerance_, error_, end)) {
            return status;
        }
        const double* const effect = level_.Product.data();
        const double effect_sq = Vec_Dot(effect, effect, n_);
        alpha_ = effect_sq == 0 ? 0 : Vec_Dot(level_.Residual.data(), effect, n_) / effect_sq;
        if (!std::isfinite(alpha_)) return STATUS_NO_CONVERGENCE;
        move(alpha_);
        measure_residual();
        publish(problem_, error_);
        return STATUS_OK;
    }

    bool is_converging_slowly() const {
        const int period = options_.CoarseAddPeriod;
        if (iteration() - period < last_addition_) return false;
        const int judged = std::min(iteration(), period);
        return error_ > history_[iteration() - judged] * std::pow(options_.DesiredRate, judged);
    }

    int add_coarse_points(double end) {
        last_addition_ = iteration();
        return Fitter_AddCoarsePoints(workspace_, level_, end);
    }

    /// The composite error stays that of the discarded iteration.
    void undo(double old_error) {
        if (is_finest()) {
            SolverFeedback_Warning(sf_, "Iteration %d discarded", iteration());
        } else {
            SolverFeedback_Verbose(notes_, "%*sLevel %d iteration %d discarded", level_.indent(),
                                   "", level_.Index, iteration());
        }
        move(-alpha_);
        last_undo_ = iteration();
        history_.back() = error_ = old_error;
        norms_.back() = Vec_Norm2(level_.Residual.data(), n_);
        publish(problem_, error_);
    }

    int react_to_rate(double rate, double old_error, double end) {
        short_steps_ = alpha_ < options_.MinAlpha ? short_steps_ + 1 : 0;
        if (short_steps_ == STALLED_STEPS) {
            level_.Decomposition.Transposed = !level_.Decomposition.Transposed;
            short_steps_ = 0;
        }
        if (is_converging_slowly() || alpha_ < options_.MinAlpha) {
            if (const int status = add_coarse_points(end)) return status;
        }
        if (rate > options_.RateUndoThresh) {
            undo(old_error);
            if (last_addition_ != iteration()) {
                if (const int status = add_coarse_points(end)) return status;
            }
        }
        if (rate > 1 && ++num_growths_ > options_.MaxConvergeErrors) {
            format_text(reason_, "%d of %d iterations have not converged. Giving up.",
                        options_.MaxConvergeErrors, iteration());
            return STATUS_NO_CONVERGENCE;
        }
        return STATUS_OK;
    }

    void report_iteration(const Stopwatch& stopwatch, double rate) const {
        SolverFeedback_Verbose(notes_, "%*s%-3d %6.2fs  %-6.3f %-7.2e  %-7.2e  %-7.3f  %d    ",
                               level_.indent(), "", iteration(), stopwatch.seconds(), alpha_,
                               error_, composite_, rate, num_bad_);
        if (iteration() > options_.ItnsToTime) return;
        const SolverFeedback* timings = workspace_.timings(level_.Index);
        if (stopwatch.whole_seconds() < LONG_ITERATION) {
            SolverFeedback_Debug(timings, "%*sItn %d achieved error of %.4e and took %.3e sec\n",
                                 level_.indent(), "", iteration(), error_, stopwatch.seconds());
        } else {
            SolverFeedback_Debug(timings, "%*sItn %d achieved error of %.4e and took %ld sec\n",
                                 level_.indent(), "", iteration(), error_,
                                 stopwatch.whole_seconds());
        }
        SolverFeedback_Debug(timings, "%s", "");
    }

    void report_history(double setup_seconds, double iteration_seconds) const {
        for (int k = iteration(); k >= 1; --k) {
            SolverFeedback_Debug(notes_, "   %d        %.4e (rate %.2f)", k, history_[k],
                                 history_[k] / history_[k - 1]);
        }
        SolverFeedback_Debug(notes_, "Iteration      Error");
        SolverFeedback_Debug(notes_, "\nError History:");

        const bool is_long = clock_.whole_seconds() >= LONG_SOLVE;
        const auto duration = [&](double seconds) {
            if (is_long) return Fitter_FormatDuration(static_cast<long>(seconds));
            char text[MESSAGE_SIZE];
            format_text(text, "%.3e sec", seconds);
            return std::string(text);
        };
        SolverFeedback_Debug(notes_, "Initialization took %s", duration(setup_seconds).c_str());
        SolverFeedback_Debug(notes_, "Solving to accuracy %.4e took %d iterations and %s", error_,
                             iteration(), duration(iteration_seconds).c_str());
        SolverFeedback_Debug(notes_, "Total Time taken was %s", duration(clock_.seconds()).c_str());
    }

    FitterWorkspace& workspace_;
    const FitterOptions& options_;
    FitterLevel& level_;
    const LevelProblem& problem_;
    int n_;
    const SolverFeedback* sf_;
    const SolverFeedback* notes_;
    const Stopwatch& clock_;
    const ThreadClock& work_;
    double tolerance_;  ///< the accuracy, less the error that a product may have

    double error_ = 0;      ///< the largest residual
    double composite_ = 0;  ///< the geometric mean of that and the residual's Euclidean norm
    int num_bad_ = 0;
    double alpha_ = 0;  ///< the length of the last step
    double error_rate_ = 1;
    TrackedVector<double> history_;  ///< the error after each iteration, from 0
    int last_addition_;              ///< the iteration in which the coarser level last grew
    int num_growths_ = 0;
    int last_undo_ = 0;  ///< the iteration last undone; 0 for none
    /// The residual's Euclidean norm after each iteration that was kept, over that before it.
    TrackedVector<double> kept_rates_;
    int short_steps_ = 0;          ///< in a row, with the present form of the preconditioner
    TrackedVector<double> norms_;  ///< the residual's Euclidean norm after each iteration, from 0
    double probed_coeff_ = 0;      ///< the largest coefficient when the rounding was last measured
    bool confirmed_ = false;       ///< by the check that ends the fit
    bool dense_failed_ = false;    ///< a dense solve has been tried, and failed
    double dense_left_ = 0;        ///< the largest miss of that dense solve
    std::optional<ProgressSpan> whole_;  ///< of the iterations
    double goal_ = 0;                    ///< of the progress, after the next iteration
    double iteration_start_ = 0;         ///< on `work_`
    char reason_[MESSAGE_SIZE] = "";     ///< of a failure, sent once it is final
};

/// The check that ends a fit solved in one step: its misses, summed again at every point, must
/// meet the accuracy as the iteration's must, and the largest is published. The refinement met a
/// limit by its own sums in double precision, which other sums may not share.
int confirm_direct_solution(FitterWorkspace& workspace, const LevelProblem& problem) {
    TrackedVector<double> exact;
    const DirectCheck check =
        check_directly(workspace, problem, all_indices(problem.n), {}, &exact);
    if (check.status) return check.status;
    if (check.good < problem.n * workspace.Options.Confidence) {
        return refuse(workspace.InnerFeedback, STATUS_NO_CONVERGENCE, LOST_TO_ROUNDING);
    }
    publish(problem, check.largest);
    if (workspace.Options.Residual) std::ranges::copy(exact, workspace.Options.Residual);
    return STATUS_OK;
}

int solve_directly(FitterWorkspace& workspace, const LevelProblem& problem,
                   const Stopwatch& clock) {
    double origin[MAX_DIM];
    int status = RbfChol_Solve(problem.n, problem.values, &workspace.level(problem.index).Direct,
                               problem.coeffs, origin, workspace.InnerFeedback);
    if (!status && problem.index == 1) {
        double left = 0;
        status = refine_direct_solution(workspace, problem, workspace.level(1).Direct,
                                        tolerated_miss(workspace, problem), &left);
        if (status == STATUS_NOT_DEFINITE) report_singular(workspace.InnerFeedback, left);
    }
    if (status) return status;
    if (problem.index > 1) {
        publish(problem, 0);
        return STATUS_OK;
    }
    if (workspace.Options.Intermediate) {
        publish(problem, 0);
        if (workspace.Options.Residual) std::fill_n(workspace.Options.Residual, problem.n, 0.0);
    } else if (const int checked = confirm_direct_solution(workspace, problem)) {
        return checked;
    }
    if (workspace.Options.LevsToTime == 0) {
        SolverFeedback_Info(workspace.notes(), "Fitting %d points took %.1f sec", problem.n,
                            clock.seconds());
    }
    return STATUS_OK;
}

}  // namespace

int Fitter_SolveLevel(FitterWorkspace& workspace, const LevelProblem& problem) {
    const Stopwatch clock;
    const ThreadClock work;
    const BasicFunction& bf = workspace.BasicFunc;
    const double largest_value = Vec_MaxAbs(problem.values, problem.n);
    if (problem.accuracy > largest_value) {
        std::fill_n(problem.coeffs, problem.n + bf.NumTerms, 0.0);
        publish(problem, largest_value);
        return STATUS_TRIVIAL_SOLUTION;
    }
    if (problem.n > workspace.Options.Chol.MaxCholeskySize) {
        SolverFeedback_Verbose(workspace.notes(),
                               "\n%*sNumCent = %d %dD, Residual %.2e, Acc %.2e, rho %.2e",
                               2 * problem.index - 2, "", problem.n, bf.Dimension, largest_value,
                               problem.accuracy, workspace.Rho());
    }
    if (problem.index == 1) {
        const double end =
            ProgressSpan(workspace.InnerFeedback, problem.progress_end).at(LEVELS_BUILT);
        if (const int status = Fitter_CompleteLevels(problem.n, problem.centres, workspace, end)) {
            return status;
        }
    }
    if (aborted(workspace.InnerFeedback)) return STATUS_ABORTED;
    if (workspace.level(problem.index).is_coarsest()) {
        return solve_directly(workspace, problem, clock);
    }
    return LevelIteration(workspace, problem, clock, work).run();
}

}  // namespace korvane
