/*
 * Turns a point list, accuracies and attributes into a fitted solution, for two or three
 * dimensions and with or without separate bounds about the values. Both public entries pack their
 * arguments into one struct and hand it to a short-lived call object, which checks input, takes
 * over any initial solution, copies the accuracies, locates the points, runs one of three fitters
 * and stores the function. The steps share the attributes, the basic function and the fit request,
 * so their order matters. Inner statuses become API codes through the front-end frame. While a
 * fitter runs, it has pointers to the solution's centre count and achieved accuracy.
 */
#include "toolkit/fit/fit.h"

#include <cstring>
#include <utility>

#include "toolkit/core/duplicates.h"
#include "toolkit/core/front_end.h"
#include "toolkit/eval/evaluate.h"
#include "toolkit/fit/fit_types.h"
#include "toolkit/fit/multilevel/stored_factors.h"
#include "toolkit/fit/reducer.h"

namespace korvane {
namespace {

// Copied together with its terminating null, 16 bytes in all, so the version field of a solution
// must hold at least that many. A longer text needs a matching field.
constexpr char VERSION[] = "Korvane V 1.4.1";
/// Of the fit's accuracy: that of evaluations which ask for none.
constexpr double EVAL_ACCURACY_FRACTION = 0.01;
/// A fit of more points than this may leave much free memory inside the heap.
constexpr int LARGE_FIT = 5000;

// Filled by position in the public entries, so a change in the order of the fields must be made
// there too. The call object keeps a reference to it; the temporary lives until the whole fit has
// returned.
struct FitArguments {
    const PointList* points;
    int alt;
    double accuracy;
    size_t memory_limit;
    FitAttr* attr;
    bool bounded;
    const int* bound_types;
};

const char* yes_or_no(bool yes) { return yes ? "Yes" : "No"; }

// An empty vector stands for an array that was not given. The fitters expect null for that, and
// data() of an empty vector need not be null.
const double* data_or_null(const TrackedVector<double>& vector) {
    return vector.empty() ? nullptr : vector.data();
}

/// Raises the entries to a positive `floor`; without one they must be positive already. Returns an
/// `ApiCode`.
int Fit_SanitiseVector(std::span<double> vector, const char* name, double floor,
                       Feedback* feedback) {
    // The negated comparison also catches NaN, which compares false with everything. With floor
    // 0.1, the entries 0.05, 0.3 and NaN become 0.1, 0.3 and 0.1, and two are reported. With floor
    // 0 or below, the limit is 0, and a zero or NaN entry is refused like a negative one.
    const auto is_too_small = [limit = floor > 0 ? floor : 0](double x) { return !(x > limit); };
    const int count = static_cast<int>(std::ranges::count_if(vector, is_too_small));
    if (count == 0) return API_OK;
    if (!(floor > 0)) {
        Feedback_Error(feedback, "%d negative values in %s vector ", count, name);
        return API_NEGATIVE_DISTANCE;
    }
    std::ranges::replace_if(vector, is_too_small, floor);
    Feedback_Warning(feedback, "%d entries in %s vector replaced with %.2g", count, name, floor);
    return API_OK;
}

/// Keeps the first of centres that name the same point.
void drop_repeated_centres(Rbf& rbf, int n) {
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
    // Indices 4, 7, 4, 2 become 4, 7, 2, and the second coefficient of point 4 is discarded, not
    // added to the first. The indices must already lie in 0 to n - 1, because they address this
    // array directly.
    TrackedVector<char> seen(n);
    int kept = 0;
    for (int i = 0; i < rbf.NumCentres(); ++i) {
        if (std::exchange(seen[rbf.Indices[i]], true)) continue;
        rbf.Indices[kept] = rbf.Indices[i];
        rbf.Coefficients[kept++] = rbf.Coefficients[i];
    }
    // Coefficients beyond the centres belong to the polynomial terms. Erasing just the gap between
    // the kept centres and the old count moves those terms down intact. The erase needs the old
    // count, so it precedes the resize of the indices.
    const auto coeffs = rbf.Coefficients.begin();
    rbf.Coefficients.erase(coeffs + kept, coeffs + rbf.NumCentres());
    rbf.Indices.resize(kept);
}

/// One call, between the start and the end of the front-end's frame. Methods that return an int
/// return an `ApiCode` unless they say otherwise.
template <int Dim>
class FitCall {
public:
    // The defaults are filled in even if the caller gave attributes, but attr_ then refers to the
    // caller's struct. Whatever the call writes to attr_ is therefore visible to the caller
    // afterwards.
    FitCall(Solution<Dim>& solution, const FitArguments& arguments, FrontEnd& frame,
            Feedback* feedback)
        : solution_(solution), args_(arguments), frame_(frame), feedback_(feedback) {
        FitAttr_SetDefaults(&defaults_);
    }

    // A nonzero code ends the call at that step. Failures after the initial solution has been
    // taken leave an empty solution whose achieved accuracy is -1, since the old contents are gone
    // by then.
    int run() {
        if (const int code = check_arguments()) return code;
        if (const int code = take_initial_solution()) return code;
        if (const int code = args_.bounded ? take_bounds() : take_accuracies()) return code;
        Eval_CheckFast(bf_.Type, Dim, feedback_);
        if (!args_.bounded && attr_.fittype == FIT_REDUCE && n() < MIN_POINTS_TO_REDUCE) {
            Feedback_Warning(
                feedback_,
                "Centre reduction not supported for fewer than %d points.  Doing a direct fit.",
                MIN_POINTS_TO_REDUCE);
            // Changed in attr_ itself, so that the options reported later, the choice of fitter
            // and the stored fit type all agree.
            attr_.fittype = FIT_DIRECT;
        }
        if (const int code = locate_points()) return code;

        // Needs the rows that locate_points has just selected. A failure here returns without
        // finish_solution, as there is no function to store.
        int status = Duplicates_Check(Dim, n(), rows_.location, DEFAULT_DUPLICATE_DISTANCE, true,
                                      abort_word(feedback_));
        if (status) return frame_.conclude(status);
        Rbf result;
        // The result lives outside the guarded call, so a function measured before memory ran out
        // can still be stored by finish_solution.
        status = catch_no_memory([&] { return run_fitter(&result); });
        if (n() > LARGE_FIT) return_free_memory_to_system();
        return finish_solution(result, status);
    }

private:
    int n() const { return args_.points->Length; }
    // A bounded call is an error-bar fit whatever the attributes ask for. An unbounded call may
    // also choose that type, and then its accuracies serve as the bounds.
    int fittype() const { return args_.bounded ? FIT_ERROR_BAR : attr_.fittype; }
    const double* values() const { return PointList_Value(args_.points, args_.alt); }

    int check_arguments() {
        if (args_.attr && !FitAttr_Check(Dim, args_.attr, feedback_)) return API_BAD_ATTR;
        if (!in_range(fittype(), FIT_DIRECT, FIT_ERROR_BAR)) {
            return frame_.fail(API_BAD_ATTR, "Invalid fit type.");
        }
        int code = BasicFunc_SetUp(&attr_, 0, Dim, attr_.degree, &bf_, feedback_);
        if (code) return code;
        // Comes before the finiteness checks, which read the point count and the arrays through
        // the list.
        code = PointList_CheckAlt(args_.points, args_.alt, "Input", 1, feedback_,
                                  {.value = FIELD_WANTED});
        if (code) return code;
        // The product is formed in size_t because it can exceed an int: 800 million points in
        // three dimensions have 2.4 billion coordinates.
        if (!Vec_AllFinite(args_.points->Location, size_t{Dim} * n())) {
            return frame_.fail(API_BAD_ARGUMENT, "Point locations must be finite");
        }
        if (!Vec_AllFinite(values(), n())) {
            return frame_.fail(API_BAD_ARGUMENT, "Point values must be finite");
        }
        return API_OK;
    }

    // The initial solution.

    void clear_solution() {
        // An achieved accuracy of -1 means that there is no function yet; real ones are zero or
        // more. It is written as a shared word because it may be followed during the fit.
        solution_ = {};
        store_shared(solution_.achievedacc, -1.0);
    }

    // Copies what the fitters need, because the old solution is freed straight afterwards. The
    // centre count is the one before repeats are dropped, so it can exceed the number of indices
    // kept. The coordinates are compared exactly and in order, and only if the counts agree, which
    // keeps the comparison inside both arrays.
    InitialFit read_initial_fit() const {
        const Solution<Dim>& old = solution_;
        InitialFit initial = {
            .rbf = {},
            .num_centres = old.NumCentres,
            .degree = old.degree,
            .is_on_points =
                old.NumCentres == n() &&
                std::equal(old.centres, old.centres + size_t{Dim} * n(), args_.points->Location)};
        Rbf& rbf = initial.rbf;
        rbf.Coefficients.assign(old.coeffs, old.coeffs + old.NumCoeffs);
        // Old indices are ignored if the centres coincide with the points, as each centre then is
        // the point at its own position. Without indices, an equal count is still matched by
        // position even if the points have moved. With neither, the indices stay empty and just
        // the coefficients and the flags carry over.
        if (old.indices && !initial.is_on_points) {
            rbf.Indices.assign(old.indices, old.indices + old.NumCentres);
            drop_repeated_centres(rbf, n());
        } else if (old.NumCentres == n()) {
            rbf.Indices = all_indices(n());
        }
        return initial;
    }

    // Too many centres is reported as an error, yet the fit goes on from nothing. Indices out of
    // range end the call before the old solution is freed, so the caller keeps it. Without the
    // initial attribute the old members are overwritten and their arrays are not freed here.
    int take_initial_solution() {
        if (attr_.initial) {
            if (!Solution_Check(&solution_, feedback_)) return API_BAD_SOLUTION;
            if (solution_.NumCentres > n()) {
                Feedback_Error(feedback_, "Initial Rbf has too many centres. Discarding");
            } else if (solution_.indices &&
                       !Ints_InRange(std::span(solution_.indices, solution_.NumCentres), 0, n())) {
                return frame_.fail(API_BAD_SOLUTION, "Rbf indices out of range");
            } else {
                request_.initial = read_initial_fit();
            }
            Solution_Free(&solution_);
        }
        clear_solution();
        return API_OK;
    }

    // Accuracies and bounds, of which the fit has its own copies.

    int copy_field(const double* field, const char* name, TrackedVector<double>& copy) {
        // A null field leaves the copy empty. Copies are needed because sanitising may raise
        // entries, and the caller's arrays must stay as they are.
        const int code = catch_no_memory([&] {
            if (field) copy.assign(field, field + n());
            return API_OK;
        });
        return code ? frame_.fail(code, "Memory allocation for %s vector failed.", name) : API_OK;
    }

    void report_points() const {
        if (args_.alt >= 0) {
            Feedback_Report(feedback_, "Fitting To", "%s", args_.points->AltArrays[args_.alt].Name);
        }
        Feedback_Report(feedback_, "Number of Points", "%d", n());
        Feedback_Report(feedback_, "Fitting Accuracy", "%g", args_.accuracy);
    }

    void report_options() const {
        FitAttr_Report(Dim, attr_, bf_.Name, feedback_);
        Feedback_Report(feedback_, "Memory To Use", "%zuMB", args_.memory_limit / MEGABYTE);
    }

    // The single accuracy is the floor of the per-point ones, and may be zero or negative if those
    // are given and all positive. Afterwards either upper_ has positive entries or the single
    // accuracy is positive.
    int take_accuracies() {
        int code = copy_field(PointList_Accuracy(args_.points, args_.alt), "accuracy", upper_);
        if (!code) {
            code = Fit_SanitiseVector(upper_, "Accuracy per point", args_.accuracy, feedback_);
        }
        if (code) return code;
        if (upper_.empty() && !(args_.accuracy > 0)) {
            return frame_.fail(
                API_NEGATIVE_DISTANCE,
                "Accuracy argument is negative or zero & per-point accuracy is NULL: %g",
                args_.accuracy);
        }
        report_points();
        Feedback_Report(feedback_, "Accuracy Per Point", "%s", yes_or_no(!upper_.empty()));
        report_options();
        return API_OK;
    }

    int take_bounds() {
        const double* lower = PointList_Lower(args_.points, args_.alt);
        const double* upper = PointList_Upper(args_.points, args_.alt);
        // The accuracy field counts only if neither bound is given, and is then copied to both
        // sides. If one bound is given, the other vector stays empty, and the error bars apply the
        // given one to both sides.
        const double* both = lower || upper ? nullptr : PointList_Accuracy(args_.points, args_.alt);
        int code = copy_field(both ? both : lower, "Lower error bar", lower_);
        if (!code) code = copy_field(both ? both : upper, "Upper error bar", upper_);
        if (!code) code = Fit_SanitiseVector(lower_, "Lower error bar", args_.accuracy, feedback_);
        if (!code) code = Fit_SanitiseVector(upper_, "Upper error bar", args_.accuracy, feedback_);
        if (code) return code;
        if (lower_.empty() && upper_.empty() && !(args_.accuracy > 0)) {
            return frame_.fail(
                API_NEGATIVE_DISTANCE,
                "Accuracy argument is negative or zero & Lower & Upper bounds NULL: %g",
                args_.accuracy);
        }

        // With just a lower array, the upper line reads "Using Lower Field" and the lower line
        // "Yes". With no array at all, both read "No" and the single accuracy applies.
        const auto source = [&](const double* own, const double* other, const char* using_other) {
            if (both) return "Using Accuracy Field";
            return !own && other ? using_other : yes_or_no(own);
        };
        report_points();
        Feedback_Report(feedback_, "UpperBounds", "%s", source(upper, lower, "Using Lower Field"));
        Feedback_Report(feedback_, "LowerBounds", "%s", source(lower, upper, "Using Upper Field"));
        Feedback_Report(feedback_, "BoundTypes", "%s", yes_or_no(args_.bound_types));
        report_options();
        return API_OK;
    }

    // The fit.

    int locate_points() {
        const int code = PointList_SelectFields(Dim, args_.alt, args_.points, feedback_, &rows_);
        if (code) return code;
        Points_BoundingBox(n(), Dim, args_.points->Location, box_);
        report_vector(feedback_, "Data Min", Dim, box_);
        report_vector(feedback_, "Data Max", Dim, box_ + Dim);
        // The box holds the minima of all axes and then the maxima. An axis from 2 to 10 gives the
        // origin 6, which is later stored as the solution's polynomial base.
        for (int axis = 0; axis < Dim; ++axis) {
            request_.origin[axis] = (box_[axis] + box_[Dim + axis]) / 2;
        }
        return API_OK;
    }

    /// Returns an inner status.
    int run_fitter(Rbf* result) {
        request_.data = {n(), rows_.location, values(), &bf_};
        request_.attr = &attr_;
        request_.memory_limit = args_.memory_limit;
        request_.feedback = feedback_;
        // These point into the caller's solution, so progress shows there during the fit. The
        // solution must not move or be cleared until the fitter returns.
        request_.num_centres = &solution_.NumCentres;
        request_.achieved = &solution_.achievedacc;

        if (fittype() == FIT_ERROR_BAR) {
            const ErrorBars bars = {args_.accuracy, data_or_null(upper_), data_or_null(lower_),
                                    args_.bound_types};
            return fit_within_bars(request_, bars, args_.bounded, result);
        }
        if (fittype() == FIT_REDUCE) {
            return fit_with_reduction(request_, args_.accuracy, data_or_null(upper_), result);
        }
        if (upper_.empty()) return fit_directly(request_, args_.accuracy, result);
        Feedback_Warning(feedback_,
                         "Accuracy per point not supported for direct fitting.\n"
                         "Using maximum value in accuracy vector.");
        // One accuracy must serve all points here, and the loosest is taken: 0.1 and 0.5 give 0.5.
        // The default evaluation accuracy still follows the tightest entry.
        return fit_directly(request_, std::ranges::max(upper_), result);
    }

    // The solution.

    bool allocate_solution(int num_centres, bool with_indices) {
        // One coefficient per centre, followed by the polynomial terms. All three arrays are
        // resized before any outcome is examined; after a failure, finish_solution frees those
        // that succeeded.
        const int num_coeffs = num_centres + bf_.NumTerms;
        const char* complaint = first_complaint({
            {resize_array(solution_.coeffs, num_coeffs),
             "Memory allocation failed allocating RBF coefficients."},
            {resize_array(solution_.centres, num_centres, Dim),
             "Memory allocation failed creating RBF centres."},
            {resize_array(solution_.indices, with_indices ? num_centres : 0),
             "Memory allocation failed."},
        });
        if (complaint) {
            Feedback_Error(feedback_, "%s", complaint);
            return false;
        }
        store_shared(solution_.NumCentres, num_centres);
        solution_.NumCoeffs = num_coeffs;
        return true;
    }

    // Uses a single centre at zero with zero coefficients, so the solution still has a centre. The
    // zero function misses each value by its magnitude, so values -3 and 2 give an achieved
    // accuracy of 3.
    bool store_zero_function() {
        if (!allocate_solution(1, false)) return false;
        std::fill_n(solution_.centres, Dim, 0.0);
        std::fill_n(solution_.coeffs, solution_.NumCoeffs, 0.0);
        store_shared(solution_.achievedacc, Vec_MaxAbs(values(), n()));
        return true;
    }

    // Empty indices mean that all points are centres, in their own order, and the solution then
    // gets no index array. The coefficients must number the centres plus the polynomial terms, the
    // size just allocated.
    bool store_function(const Rbf& rbf) {
        const bool all_points = rbf.Indices.empty();
        const int count = all_points ? n() : rbf.NumCentres();
        if (!allocate_solution(count, !all_points)) return false;
        for (int i = 0; i < count; ++i) {
            std::copy_n(rows_.location[all_points ? i : rbf.Indices[i]], Dim,
                        solution_.centres + size_t{Dim} * i);
        }
        std::ranges::copy(rbf.Coefficients, solution_.coeffs);
        std::ranges::copy(rbf.Indices, solution_.indices);
        store_shared(solution_.achievedacc, rbf.Accuracy);
        return true;
    }

    void describe_solution() {
        std::copy_n(request_.origin, Dim, solution_.polybase);
        std::copy_n(box_, Dim, solution_.datamin);
        std::copy_n(box_ + Dim, Dim, solution_.datamax);
        // Assigns just the part that the solution and the attributes have in common; the
        // solution's arrays and counts are untouched.
        static_cast<BasicFuncChoice&>(solution_) = attr_;
        solution_.degree = attr_.degree;
        solution_.rho = attr_.rho;
        // A reduction that kept all the points is recorded as a direct fit. This reads the stored
        // centre count, so the function must be stored first.
        const bool unreduced = fittype() == FIT_REDUCE && solution_.NumCentres == n();
        solution_.fittype = unreduced ? FIT_DIRECT : fittype();
        std::ranges::fill(solution_.version, ' ');
        std::memcpy(solution_.version, VERSION, sizeof VERSION);
    }

    // An unbounded fit with accuracies 0.2 and 0.5 gives 0.002, from the tightest. A bounded fit
    // uses the achieved accuracy instead, so that must be final before this is called.
    double default_eval_accuracy() const {
        if (args_.bounded) return EVAL_ACCURACY_FRACTION * solution_.achievedacc;
        return EVAL_ACCURACY_FRACTION *
               (upper_.empty() ? args_.accuracy : std::ranges::min(upper_));
    }

    // A failed or aborted fit still yields a solution if its result has a measured accuracy, that
    // is, one not below zero; the returned code then tells of the failure. If storing runs out of
    // memory, that status replaces the fitter's own.
    int finish_solution(const Rbf& result, int status) {
        const bool trivial = status == STATUS_TRIVIAL_SOLUTION;
        const bool usable = trivial || result.Accuracy >= 0;
        const bool stored = usable && (trivial ? store_zero_function() : store_function(result));
        if (usable && !stored) status = STATUS_NO_MEMORY;
        if (stored) {
            describe_solution();
        } else {
            // Frees arrays from a partly successful allocation before the members that point to
            // them are reset.
            Solution_Free(&solution_);
            clear_solution();
        }
        solution_.defaultevalacc = default_eval_accuracy();

        const int code = frame_.conclude(status);
        if (status == STATUS_ABORTED && !stored) {
            Feedback_Warning(feedback_, "No partial RBF to return. Output RBF is invalid.");
        }
        if (stored) {
            Feedback_Report(feedback_, "Number of Centres", "%d", solution_.NumCentres);
            Feedback_Report(feedback_, "Achieved Accuracy", "%g", solution_.achievedacc);
        }
        return code;
    }

    Solution<Dim>& solution_;
    const FitArguments& args_;
    FrontEnd& frame_;
    Feedback* feedback_;
    FitAttr defaults_ = {};
    FitAttr& attr_ = args_.attr ? *args_.attr : defaults_;

    FitRequest request_ = {};
    BasicFunction bf_ = {};
    TrackedVector<double> upper_;  ///< also the accuracies of a fit without bounds
    TrackedVector<double> lower_;
    PointRows rows_;
    double box_[2 * Dim] = {};
};

// The null check precedes the call object, which holds the solution by reference. That object is
// destroyed before the peak is reported, and the tracking scope, declared first, outlives the
// frame.
template <int Dim>
int fit(Solution<Dim>* solution, const FitArguments& arguments, Feedback* feedback) {
    const TrackingScope tracking;
    FrontEnd frame(feedback, Dim == 2 ? FUNC_FIT2 : FUNC_FIT3);
    const int code = catch_no_memory([&] {
        if (!solution) return frame.fail(API_BAD_SOLUTION, "Rbf argument was NULL");
        return FitCall<Dim>(*solution, arguments, frame, feedback).run();
    });
    frame.report_peak_memory();
    return code;
}

}  // namespace

template <int Dim>
int Korvane_Fit(Solution<Dim>* solution, const PointList* points, int alt, double accuracy,
                size_t memory_limit, FitAttr* attr, Feedback* feedback) {
    return fit(solution, {points, alt, accuracy, memory_limit, attr, false, nullptr}, feedback);
}

template <int Dim>
int Korvane_FitBounds(Solution<Dim>* solution, const PointList* points, int alt, double accuracy,
                      const int* bound_types, size_t memory_limit, FitAttr* attr,
                      Feedback* feedback) {
    return fit(solution, {points, alt, accuracy, memory_limit, attr, true, bound_types}, feedback);
}

// The template bodies are visible in this source file alone, so other callers can link just these
// two- and three-dimensional versions. A further dimension would need its own instantiations here.
template int Korvane_Fit(Solution2*, const PointList*, int, double, size_t, FitAttr*, Feedback*);
template int Korvane_Fit(Solution3*, const PointList*, int, double, size_t, FitAttr*, Feedback*);
template int Korvane_FitBounds(Solution2*, const PointList*, int, double, const int*, size_t,
                               FitAttr*, Feedback*);
template int Korvane_FitBounds(Solution3*, const PointList*, int, double, const int*, size_t,
                               FitAttr*, Feedback*);

}  // namespace korvane
