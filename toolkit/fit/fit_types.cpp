/*
 * Runs a checked request through one of three solvers: a direct fit on all points, a centre
 * reduction or an error-bar fit. Each function turns the attributes into solver options, takes
 * what it can use of an earlier solution, forwards the solver's messages to the caller's feedback
 * and returns the solver's status. The shared centre count and achieved accuracy are handed down
 * by pointer, so that another thread can follow them. The direct and error-bar fits try a second
 * time, with a memory limit of 0, if memory runs out.
 */
#include "toolkit/fit/fit_types.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/reducer.h"

namespace korvane {
namespace {

/// The inner fitters speak at every level that the caller listens to, so that their iterations
/// show (errors always pass: the last one becomes the failure's text).
int forwarded_level(const Feedback* feedback) {
    if (!feedback) return LEVEL_ERROR;
    return std::clamp(load_shared(feedback->maxlevel), static_cast<int>(LEVEL_ERROR),
                      static_cast<int>(LEVEL_DEBUG));
}

/// Those of the inner fits of a reduction or an error-bar fit, with their levels' updates, show at
/// `LEVEL_DEBUG`.
uint32_t forwarded_categories(const Feedback* feedback, uint32_t own) {
    return forwarded_level(feedback) >= LEVEL_DEBUG
               ? own | CATEGORY_FITTER | CATEGORY_SUBDOMAIN_UPDATE
               : own;
}

// The base of all three fits. Rho and the confidence are not set here, since the error-bar fit
// ignores the one and has an option of its own for the other.
FitterOptions fitter_options(const FitRequest& request) {
    FitterOptions options;
    options.Memory = request.memory;
    // At `LEVEL_DEBUG` the finest level's iterations are timed, and its error history given.
    if (forwarded_level(request.feedback) >= LEVEL_DEBUG) options.LevsToTime = 1;
    // The solver has to use the request's origin, because the polynomial's coefficients have a
    // meaning only together with the origin they were fitted about.
    options.Chol.AllowCentredPoly = CENTRE_AS_GIVEN;
    std::ranges::copy(request.origin, options.Chol.PolyCentre);
    return options;
}

FitterOptions smoothing_options(const FitRequest& request) {
    FitterOptions options = fitter_options(request);
    options.Smoothing = request.attr->rho != 0 ? SMOOTHING_ON : SMOOTHING_OFF;
    options.Chol.Rho = request.attr->rho;
    options.Confidence = request.attr->confidence;
    return options;
}

void announce_memory_retry(Feedback* feedback) {
    Feedback_Warning(feedback, "Memory allocation failed. MemLimit set to 0. Trying again");
    set_progress(feedback, 0);
}

void report_memory(Feedback* feedback, double min_mb, double max_mb) {
    Feedback_Report(feedback, "Min memory required", "%.0fMb", min_mb);
    Feedback_Report(feedback, "Max memory desired", "%.0fMb", max_mb);
}

/// The initial fit's coefficients with all points as centres, or none if they are of no use.
TrackedVector<double> starting_coefficients(const FitRequest& request) {
    if (!request.initial) return {};
    const InitialFit& initial = *request.initial;
    const int n = request.data.n;
    if (initial.num_centres == n && !initial.is_on_points) {
        Feedback_Warning(request.feedback, "Initial RBF centres do not match points. Discarding.");
        return {};
    }
    const TrackedVector<double>& coeffs = initial.rbf.Coefficients;
    // Another degree means another number of polynomial terms, so the coefficients would not line
    // up: in two dimensions degree 1 has 3 terms and degree 2 has 6. A single NaN or infinity also
    // rules out the whole set, as it would spread through the iterations.
    if (initial.degree != request.attr->degree || !Vec_AllFinite(coeffs.data(), coeffs.size())) {
        return {};
    }
    if (!initial.rbf.Indices.empty()) return coefficients_on_all_points(initial.rbf, n);
    // With unknown indices the centres are taken to be the first points in order, so 100 centres
    // stand for points 0 to 99.
    return coefficients_on_all_points({all_indices(initial.num_centres), coeffs}, n);
}

/// The initial fit, unless its centres are too few to be fitted with the present polynomial.
const Rbf* starting_centres(const FitRequest& request) {
    if (!request.initial) return nullptr;
    const Rbf& rbf = request.initial->rbf;
    // Only 1 to `NumTerms` centres are refused: with 3 terms, 3 centres give null and 4 are used.
    // An empty set is passed on, so callers must allow for zero centres. The pointer leads into
    // the request, which must outlive its use.
    return in_range(rbf.NumCentres(), 1, request.data.bf->NumTerms) ? nullptr : &rbf;
}

}  // namespace

int fit_directly(const FitRequest& request, double accuracy, Rbf* result) {
    const FitData& data = request.data;
    FitterOptions options = smoothing_options(request);
    options.AchievedAccOut = request.achieved;
    if (request.attr->usespatialscale == 1) {
        options.SDOptions.Scaling = SCALING_GIVEN;
        std::ranges::copy(request.attr->spatialscale, options.SDOptions.Scale);
    }
    double box[4];
    cover_points(&options, *data.bf, data.n, data.points, box);
    // These coefficients are both the starting guess and the output, so they are filled before the
    // solver is told to start from them.
    result->Coefficients = starting_coefficients(request);
    if (!result->Coefficients.empty()) options.UseLambda = START_FROM_COEFFS;
    std::ranges::copy(request.origin, result->Origin);
    store_shared(*request.num_centres, data.n);

    const SolverFeedback sf =
        forward_to(request.feedback, forwarded_level(request.feedback), CATEGORY_FITTER);
    FitterWorkspace workspace;
    // Captures by reference, so that changes made to `options` and `workspace` after a failure
    // reach the second call.
    const auto fit = [&](size_t memory_limit) {
        return Fitter_Fit(data.n, data.points, data.values, data.bf, accuracy, memory_limit,
                          &options, &workspace, &result->Coefficients, result->Origin, &sf, 1);
    };
    int status = fit(request.memory_limit);
    if (status == STATUS_NO_MEMORY) {
        announce_memory_retry(request.feedback);
        // Once an iteration has run, the coefficients hold a partial fit worth continuing. The
        // count has to be read before the workspace is freed.
        if (workspace.iterations() > 0) options.UseLambda = START_FROM_COEFFS;
        Fitter_FreeWorkspace(&workspace);
        options.MallocRatio = 1;
        status = fit(0);
    }
    // Taken whatever the status, so that a partial fit carries its accuracy too.
    result->Accuracy = load_shared(*request.achieved);
    report_memory(request.feedback, workspace.MinMemoryMb, workspace.MaxMemoryMb);
    return status;
}

// Running out of memory is not retried at this level: that status goes straight back to the
// caller.
int fit_with_reduction(const FitRequest& request, double accuracy, const double* point_accuracies,
                       Rbf* result) {
    ReducerOptions options;
    options.Fitter = smoothing_options(request);
    options.ReductionThresh = request.attr->reductionthresh;
    options.NumCentresOut = request.num_centres;
    // Only the indices of the earlier solution serve here, not its coefficients. If they are
    // unknown, the list stays empty.
    if (const Rbf* start = starting_centres(request)) options.InitialIndices = start->Indices;

    const SolverFeedback sf = forward_to(request.feedback, forwarded_level(request.feedback),
                                         forwarded_categories(request.feedback, CATEGORY_REDUCER));
    const int status = Reducer_Fit(request.data, accuracy, point_accuracies, request.memory_limit,
                                   &options, result, request.achieved, &sf, 1);
    report_memory(request.feedback, options.MinMemoryMb, options.MaxMemoryMb);
    return status;
}

int fit_within_bars(const FitRequest& request, const ErrorBars& bars, bool tuned, Rbf* result) {
    const FitAttr& attr = *request.attr;
    if (attr.rho != 0) Feedback_Warning(request.feedback, "Rho smoothing parameter ignored.");
    ErrorBarOptions options;
    options.Fitter = fitter_options(request);
    options.AccConfidence = attr.confidence;
    options.NumCentresOut = request.num_centres;
    options.AchievedAccOut = request.achieved;
    options.InitialRbf = starting_centres(request);
    if (tuned) {
        options.FitAccFrac = attr.fitaccfactor;
        // Evaluation must be no coarser than the fitting of centres. A factor of 0.05 would lower
        // a default of 0.1, while a factor of 0.2 would leave it.
        options.EvalAccFrac = std::min(options.EvalAccFrac, attr.fitaccfactor);
        if (!attr.allowredundant) options.MinRemoveFrac = 0;
    }
    // Forwarded messages are not tested against the caller's level.
    const int level = forwarded_level(request.feedback);
    // Three cases: a caller who does not want warnings gets only errors from the inner fits, one
    // at `LEVEL_DEBUG` gets everything up to that level, and for those between the options keep
    // their default levels.
    if (!Feedback_Wants(request.feedback, LEVEL_WARNING)) {
        options.FitterMsgLevel = options.ReducerMsgLevel = LEVEL_ERROR;
    } else if (level >= LEVEL_DEBUG) {
        options.FitterMsgLevel = options.ReducerMsgLevel = level;
    }

    const SolverFeedback sf = forward_to(
        request.feedback, level, forwarded_categories(request.feedback, CATEGORY_ERROR_BAR));
    int status = ErrorBar_Fit(request.data, request.memory_limit, bars, &options, result, &sf, 1);
    if (status == STATUS_NO_MEMORY) {
        announce_memory_retry(request.feedback);
        // Centres found before the failure replace the caller's starting ones; if there are none,
        // the earlier choice stands. `result` is then both the starting point and the output of
        // the second call, so it must not be cleared in between.
        if (result->NumCentres() > 0) options.InitialRbf = result;
        options.Fitter.MallocRatio = 1;
        status = ErrorBar_Fit(request.data, 0, bars, &options, result, &sf, 1);
    }
    report_memory(request.feedback, options.MinMemoryMb, options.MaxMemoryMb);
    return status;
}

}  // namespace korvane
