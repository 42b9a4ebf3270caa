// An active-set method. Each centre is a constraint, pinned to one of its point's bounds. A pass
// fits the constraints, drops those whose multiplier (the coefficient times the basic function's
// sign) shows that the function would rather leave the bound inwards, and adds points whose bounds
// are broken, spread over a division into panels. The first passes look only at a subsample.
//
// Constraints are pinned a margin inside their bounds, which absorbs the error of fitting them and
// of evaluating the function.

#include "toolkit/fit/error_bar.h"

#include <numbers>
#include <optional>
#include <utility>

#include "toolkit/core/sort.h"
#include "toolkit/core/status.h"
#include "toolkit/fit/subdomains/spatial_division.h"

namespace korvane {
namespace {

/// Up to this many points, all start as constraints.
constexpr int FEW_POINTS = 50;
// A floor under the start fraction once there are more than `FEW_POINTS` points: 200 points at a
// fraction of 0.02 would give 5, so 20 are asked for.
constexpr int LEAST_FIRST_COUNT = 20;
/// Subsampling must leave this many points to add per pass.
constexpr int LEAST_ADDED_PER_SUBSAMPLE = 10;
constexpr double PANELS_PER_ADDED_POINT = 1.5;
constexpr double FIRST_FIT_PROGRESS = 0.05;
/// Keeps the nominal accuracy just below the widest bound.
constexpr double MARGIN_IN_ACCURACY = 0.999;
/// Of `MaxIterations`. Removing and adding constraints can go round in a circle, so the last
/// iterations only add.
constexpr double ITERATIONS_WITH_REMOVALS = 0.7;

// Without a list of types every point is bounded on both sides. The types work as bit flags, which
// `breaks` tests one side at a time.
int type_of(const ErrorBars& bars, int point) {
    return bars.types ? bars.types[point] : BOUND_BOTH;
}

// One array of widths serves both sides: with only `lower` given, its entry is the upper width
// too, and with neither given the single accuracy is. `lower_width` falls back on this function,
// so this one must read `lower` directly rather than call it.
double upper_width(const ErrorBars& bars, int point) {
    if (bars.upper) return bars.upper[point];
    return bars.lower ? bars.lower[point] : bars.accuracy;
}

double lower_width(const ErrorBars& bars, int point) {
    return bars.lower ? bars.lower[point] : upper_width(bars, point);
}

int check_bars(const ErrorBars& bars, int n, const SolverFeedback* sf) {
    if (!bars.upper && !bars.lower && !(bars.accuracy > 0)) {
        return refuse(sf, STATUS_BAD_ACCURACY, "Accuracy argument must be positive");
    }
    for (int i = 0; i < n; ++i) {
        if (in_range(type_of(bars, i), BOUND_LOWER, BOUND_BOTH)) continue;
        SolverFeedback_Error(sf, "Value out of range in BoundType argument at index %d", i);
        return STATUS_BAD_ARGUMENT;
    }
    for (int i = 0; i < n; ++i) {
        // A two-sided band must have some height, but need not contain the value: an upper width
        // of -0.1 with a lower width of 0.3 passes, as -0.1 > -0.3. Where one array gives both
        // widths, zero and negative entries fail, since w > -w needs w > 0. A NaN fails as well,
        // because the comparison is then false. The widths of one-sided points are not tested.
        if (type_of(bars, i) != BOUND_BOTH || upper_width(bars, i) > -lower_width(bars, i)) {
            continue;
        }
        if (bars.upper && bars.lower) {
            SolverFeedback_Error(sf, "Upper and Lower bounds intersect at index %d", i);
        } else {
            SolverFeedback_Error(sf, "%s bound has negative entry at index %d",
                                 bars.upper ? "Upper" : "Lower", i);
        }
        return STATUS_BAD_ACCURACY;
    }
    return STATUS_OK;
}

/// The narrowest bound, which sets how precisely the fit works.
double accuracy_used(const FitData& data, const ErrorBars& bars) {
    const bool both_given = bars.upper && bars.lower;
    double narrowest = both_given ? Mat_MaxAbs(data.points, data.n, data.bf->Dimension) : INFINITY;
    for (int i = 0; i < data.n; ++i) {
        const double upper = upper_width(bars, i);
        const double lower = lower_width(bars, i);
        const int type = type_of(bars, i);
        // A one-sided point counts by the width of its own side, a two-sided one by half the
        // height of its band: widths of 0.3 and -0.1 give 0.1.
        const double one_sided = type == BOUND_LOWER ? lower : upper;
        narrowest =
            std::min(narrowest, std::abs(type == BOUND_BOTH ? (upper + lower) / 2 : one_sided));
    }
    // A one-sided point may have a width of zero, which would leave no room for a margin; the
    // caller's single accuracy then stands in, and `ErrorBar_Fit` refuses if that is not positive
    // either.
    return narrowest > 0 ? narrowest : bars.accuracy;
}

// Whether s = 0 lies strictly inside the band at every point, so that nothing need be fitted. With
// widths of 0.5, a value of 0.3 passes, as -0.2 < 0 < 0.8, and a value of 0.6 does not. Both
// widths count even where a point is bounded on one side, so the test can only err towards
// fitting.
bool admits_zero(const FitData& data, const ErrorBars& bars) {
    for (int i = 0; i < data.n; ++i) {
        const double value = data.values[i];
        if (!(value - lower_width(bars, i) < 0 && 0 < value + upper_width(bars, i))) return false;
    }
    return true;
}

// One centre with a zero coefficient, followed by zeros for the polynomial, keeps the usual layout
// of an RBF. As the function is 0, the largest absolute value is also its largest error. Callers
// must expect `STATUS_TRIVIAL_SOLUTION` here, with a usable result, rather than `STATUS_OK`.
int deliver_zero_function(const FitData& data, Rbf* result, const SolverFeedback* sf) {
    const int status = catch_no_memory([&] {
        *result = {.Indices = {0},
                   .Coefficients = TrackedVector<double>(1 + data.bf->NumTerms),
                   .Accuracy = Vec_MaxAbs(data.values, data.n)};
        return STATUS_OK;
    });
    if (status) return refuse(sf, status, "Memory allocation failed initializing output RBF");
    return STATUS_TRIVIAL_SOLUTION;
}

// Changes a copy, so the caller's own level stays as it is, and null gives the default feedback.
// Users pass the copy's address down, so it has to outlive the call that it is made for.
SolverFeedback at_level(const SolverFeedback* sf, int level) {
    SolverFeedback changed = sf ? *sf : SolverFeedback{};
    changed.level = level;
    return changed;
}

// Holds one run of the method. `run` picks the first constraints and then repeats `run_pass`,
// whose steps hand their results on through members: the fit leaves coefficients in `active_`, in
// the same order as `targets_`; evaluation fills `residual_` at the points in `sample_`; removing
// and adding constraints read both. The data, the bars and the options are held by reference, so
// they must outlive the object.
class ErrorBarState {
public:
    // Members are initialised in the order of their declaration, and some need earlier ones: the
    // margin needs both accuracies, and the number to remove needs the number to add, which it
    // stays below. With 1000 points, an `AddRate` of 0.01 gives 12 to add, and a `RemoveRate` of
    // 0.02 gives 21, cut to 11. With 100 points, an `AccConfidence` of 0.75 allows 24 violations.
    ErrorBarState(const FitData& data, size_t memory_limit, const ErrorBars& bars, double accuracy,
                  ErrorBarOptions& options, const SolverFeedback* sf, double end)
        : data_(data),
          n_(data.n),
          bars_(bars),
          options_(options),
          sf_(sf),
          notes_(in_category(sf, CATEGORY_ERROR_BAR)),
          fit_accuracy_(accuracy * options.FitAccFrac),
          eval_accuracy_(accuracy * options.EvalAccFrac),
          margin_(fit_accuracy_ + eval_accuracy_),
          add_number_(static_cast<int>(n_ * options.AddRate) + 2),
          remove_number_(std::min(static_cast<int>(n_ * options.RemoveRate) + 1, add_number_ - 1)),
          allowed_(std::max(static_cast<int>((1 - options.AccConfidence) * n_) - 1, 0)),
          active_(data, n_, memory_limit, options),
          side_(n_),
          residual_(n_),
          progress_(data, sf, end),
          last_violations_(n_) {
        for (int i = 0; i < n_; ++i) {
            accuracy_base_ = std::max({accuracy_base_, std::abs(upper(i)), std::abs(lower(i))});
        }
        // `upper` and `lower` have the margin taken off, and this puts nearly all of it back. A
        // width of 1 with a margin of 0.2 gives 0.8 + 0.1998 = 0.9998.
        accuracy_base_ += MARGIN_IN_ACCURACY * margin_;
        report_options(memory_limit, options.InitialRbf);
    }

    // The limit is on `iteration_`, not on `pass_`, since several subsampled passes can make up
    // one sweep. Each pass delivers its function, so on `STATUS_MAX_ITERATIONS` `*result` holds
    // that of the last pass.
    int run(const Rbf* initial, Rbf* result) {
        const Stopwatch stopwatch;
        int status = choose_first_constraints(initial);
        for (bool converged = false; !converged && !status; ++pass_) {
            status = iteration_ < options_.MaxIterations ? run_pass(result, &converged)
                                                         : STATUS_MAX_ITERATIONS;
        }
        report_summary(*result, stopwatch);
        return status;
    }

private:
    // The widths at which constraints are pinned.
    double upper(int point) const { return upper_width(bars_, point) - margin_; }
    double lower(int point) const { return lower_width(bars_, point) - margin_; }

    // Tests against the full width, although constraints are pinned a margin inside it. With a
    // width of 1 and a margin of 0.2 a constraint is pinned at 0.8, and an error of up to 0.2
    // there does not count as a break. A side that the point's type lacks cannot be broken.
    bool breaks(int point, BoundType side, double slack = 0) const {
        if (!(type_of(bars_, point) & side)) return false;
        return side == BOUND_UPPER ? residual_[point] > upper_width(bars_, point) + slack
                                   : residual_[point] < -lower_width(bars_, point) - slack;
    }

    // A negative multiplier belongs to a constraint on the upper bound and a positive one to the
    // lower. The choice of first sides and the search for redundant constraints both rely on this;
    // if they disagreed, constraints would be pinned to a side and dropped again straight away.
    double multiplier(double coefficient) const { return data_.bf->Sign * coefficient; }

    // The first constraints.

    int choose_first_points(IndexList* points) const {
        if (n_ <= FEW_POINTS) {
            *points = all_indices(n_);
            return STATUS_OK;
        }
        const int wanted = std::max({static_cast<int>(n_ * options_.StartFraction) + 1,
                                     data_.bf->NumTerms + 2, LEAST_FIRST_COUNT});
        // At most half of the points are wanted, so the quotient is at least 2. With 1000 points
        // and a start fraction of 0.05, 51 are wanted and the quotient is 19.
        return SpatialDiv_SelectLargest(n_, data_.points, data_.values, data_.bf->Dimension,
                                        n_ / std::min(wanted, n_ / 2), points);
    }

    /// The interpolant of the values shows which way each point pulls the function.
    int interpolate_first_points() {
        TrackedVector<double> values;
        for (const int point : active_.rbf.Indices) values.push_back(data_.values[point]);
        const SolverFeedback inner = at_level(sf_, options_.ReducerMsgLevel);
        // This fits the values themselves, as `targets_` needs sides that are not chosen yet. The
        // coefficients only guide that choice: `fit_afresh_` starts out true, so the first pass
        // begins from zero again.
        active_.fitter_options.UseLambda = START_FROM_ZERO;
        return active_.fit(values.data(), fit_accuracy_, &inner, FIRST_FIT_PROGRESS);
    }

    int choose_first_constraints(const Rbf* initial) {
        const Stopwatch stopwatch;
        IndexList points;
        if (initial) {
            points = initial->Indices;
        } else if (const int status = choose_first_points(&points)) {
            return status;
        }
        if (std::ssize(points) > n_) {
            return refuse(sf_, STATUS_BAD_ARGUMENT, "Invalid number of initial points.");
        }
        // The indices may come from the caller, and further down they are subscripts into the data
        // and `side_`, so they are checked before `activate` sees them.
        if (!Ints_InRange(points, 0, n_)) {
            return refuse(sf_, STATUS_BAD_ARGUMENT, "Initial indices values out of range.");
        }
        if (const int status = activate(points)) return status;

        // An initial function may bring indices alone, and then the interpolation supplies the
        // coefficients. Its own are used only to pick sides, one per index; further entries, such
        // as the polynomial's, are ignored.
        const bool has_coeffs = initial && initial->Coefficients.size() >= points.size();
        if (const int status = has_coeffs ? STATUS_OK : interpolate_first_points()) return status;
        const Rbf& guide = has_coeffs ? *initial : active_.rbf;
        for (size_t k = 0; k < points.size(); ++k) {
            const int type = type_of(bars_, points[k]);
            // Matters only for a point with both bounds. One with a single bound is pinned to that
            // bound whatever its pull, and if the pull is the wrong way its multiplier can get it
            // removed later.
            const int pulled_to = multiplier(guide.Coefficients[k]) < 0 ? BOUND_UPPER : BOUND_LOWER;
            side_[points[k]] = static_cast<char>(type == BOUND_BOTH ? pulled_to : type);
        }
        SolverFeedback_Verbose(notes_, "%d initial points selected", active_.size());
        SolverFeedback_Time(notes_, "Choosing initial set of centres took",
                            stopwatch.milliseconds());
        SolverFeedback_Info(notes_, "%s", "");
        return STATUS_OK;
    }

    /// A point that was a centre twice would make the system singular.
    int activate(std::span<const int> points) {
        // Counted before anything is added, so that a point which is a constraint already is told
        // apart from one listed twice.
        const auto existing =
            std::ranges::count_if(points, [&](int p) { return active_.contains(p); });
        if (existing > 0) {
            SolverFeedback_Error(sf_, "AddPointsToActiveSet selected %td existing constraints",
                                 existing);
            return STATUS_DUPLICATE_POINTS;
        }
        // Repeats within the list are skipped and show up as a shortfall: {3, 7, 3} adds two
        // points where three were expected, and one duplicate is reported. The distinct points
        // stay in the set on that error.
        const auto expected = active_.size() + std::ssize(points);
        for (const int point : points) {
            if (!active_.contains(point)) active_.add(point);
        }
        if (active_.size() == expected) return STATUS_OK;
        SolverFeedback_Error(sf_, "AddPointsToActiveSet selected %td duplicate indices",
                             expected - active_.size());
        return STATUS_DUPLICATE_POINTS;
    }

    // One pass.

    int run_pass(Rbf* result, bool* converged) {
        if (const int status = fit_constraints()) return status;
        choose_subsample();
        if (const int status = ErrorBar_Evaluate()) return status;
        const double excess = ErrorBar_ExceededSumSq();
        // Has to come before constraints are removed: coefficients and `targets_` are matched by
        // position, and a removal would break the match.
        if (const int status = deliver(excess, result)) return status;

        // Noted now because the steps below may change `rate_`, and the question is what this pass
        // evaluated.
        const bool saw_all_points = rate_ == 1;
        const bool removed = remove_redundant_constraints();
        IndexList violations = ErrorBar_FindViolations();
        const int num_violations = static_cast<int>(violations.size());
        // Scales the sample's count up to all the points: with 24 allowed and a rate of 4, 6
        // violations in the sample pass and 7 do not. The product is formed in 64 bits so that it
        // cannot overflow.
        const bool within_bounds = int64_t{num_violations} * rate_ <= allowed_;
        if (within_bounds) {
            // Ends subsampling for good, as the phase is now past the limit that
            // `choose_subsample` tests. If this pass saw only a sample, the next one looks at
            // every point, without which the fit cannot converge.
            rate_ = 1;
            offset_ = 0;
            phase_ = options_.NumSubsampleItns + 1;
        } else if (const int status = AddPointsToActiveSet(violations)) {
            return status;
        }
        if (offset_ == 0) ++iteration_;
        *converged = saw_all_points && within_bounds && !removed;
        // Constraints are left out of `violations`, so those that break a bound in spite of the
        // fit are counted here. All residuals are current at this point, because convergence
        // requires a pass over every point and no removal since the fit.
        if (*converged && num_violations + count_failed_constraints() > allowed_) {
            return refuse(sf_, STATUS_NO_CONVERGENCE, LOST_TO_ROUNDING);
        }

        if (SolverFeedback_Wants(notes_, LEVEL_INFO)) {
            SolverFeedback_TimeF(notes_, "Itn %2d.%.0f: %4d active constraints in",
                                 std::exchange(pass_clock_, {}).milliseconds(), iteration_,
                                 offset_ * 100.0 / rate_, active_.size());
            SolverFeedback_Verbose(notes_, "%s", "");
        }
        // The next pass takes the neighbouring subsample. At a rate of 4, points 0, 4, 8 and so on
        // are followed by 1, 5, 9 and so on, until `choose_subsample` wraps the offset round.
        if (rate_ > 1) ++offset_;
        progress_.update(excess, (static_cast<double>(num_violations) * rate_ - allowed_) / n_);
        return STATUS_OK;
    }

    // Pins the function at the narrowed width on the noted side. A value of 5 with widths of 1 and
    // a margin of 0.2 gives a target of 5.8 on the upper bound and 4.2 on the lower. The list is
    // rebuilt for each fit in the order of `Indices`, because adding and removing constraints
    // changes that order.
    void ErrorBar_SetTargets() {
        targets_.clear();
        for (const int point : active_.rbf.Indices) {
            const double offset = side_[point] == BOUND_UPPER ? upper(point) : -lower(point);
            targets_.push_back(data_.values[point] + offset);
        }
    }

    int fit_constraints() {
        const Stopwatch stopwatch;
        ErrorBar_SetTargets();
        SolverFeedback inner = at_level(sf_, options_.FitterMsgLevel);
        // The fitter gets no progress callback of its own; this class reports progress once per
        // pass, through `progress_`.
        inner.progress = nullptr;
        // The previous coefficients are a good start when constraints were only added. After a
        // removal the fit begins from zero, and the flag is cleared only once a fit has succeeded.
        active_.fitter_options.UseLambda = fit_afresh_ ? START_FROM_ZERO : START_FROM_COEFFS;
        if (const int status = active_.fit(targets_.data(), fit_accuracy_, &inner, 0)) {
            return status;
        }
        fit_afresh_ = false;
        ++num_fits_;
        total_fit_size_ += active_.size();

        if (active_.workspace.Levels.empty()) {
            SolverFeedback_TimeF(notes_, "Fitting on %d points took", stopwatch.milliseconds(),
                                 active_.size());
        } else {
            SolverFeedback_TimeF(notes_, "Fitting on %d points took %d iterations and",
                                 stopwatch.milliseconds(), active_.size(),
                                 active_.workspace.iterations());
        }
        return STATUS_OK;
    }

    /// A phase is one sweep of the offset through a rate.
    void choose_subsample() {
        if (offset_ >= rate_) offset_ = 0;
        // The rate is chosen afresh only at the start of a sweep, so that the offsets of one sweep
        // interleave.
        if (offset_ > 0) return;
        if (phase_ < options_.NumSubsampleItns) {
            const double wanted_per_pass = active_.size() * options_.SubsampleAddRate;
            if (wanted_per_pass < add_number_) {
                // Early on, a full quota of new points would swamp a small set, so the rate cuts
                // it down. With 50 constraints, a `SubsampleAddRate` of 0.5 and 100 points to add,
                // 25 are wanted per pass, and the rate becomes 100 / 25 + 1 = 5. That leaves 20
                // points per pass, enough to keep it; with fewer than 10 the rate would go back to
                // 1.
                rate_ = static_cast<int>(
                    std::min<double>(add_number_ / wanted_per_pass + 1, options_.MaxSubsampleRate));
                if (add_number_ / rate_ < LEAST_ADDED_PER_SUBSAMPLE) rate_ = 1;
            }
            ++phase_;
            // Nothing to announce: every point is looked at, as without subsampling.
            if (rate_ == 1) return;
        } else if (std::exchange(rate_, 1) == 1) {
            // Once the phases are used up the rate is always 1, and the message below appears only
            // in the pass where it drops to that.
            return;
        }
        SolverFeedback_Verbose(notes_, "Subsample rate set to %d", rate_);
    }

    int ErrorBar_Evaluate() {
        const Stopwatch stopwatch;
        sample_.clear();
        for (int point = offset_; point < n_; point += rate_) sample_.push_back(point);
        TrackedVector<double> values(sample_.size());
        const int status = active_.evaluate(sample_, eval_accuracy_, values.data(), nullptr, sf_);
        if (status) return status;
        // An infinity or NaN would make every later comparison with the bounds meaningless, so the
        // run stops before any residual is stored.
        if (!Vec_AllFinite(values.data(), values.size())) return STATUS_NO_CONVERGENCE;
        // Only the sample's entries are refreshed. The others date from earlier passes, so a
        // reader must go through `sample_` or know that the rate was 1.
        for (size_t k = 0; k < sample_.size(); ++k) {
            residual_[sample_[k]] = values[k] - data_.values[sample_[k]];
        }
        SolverFeedback_Time(notes_, "Evaluation took", stopwatch.milliseconds());
        return STATUS_OK;
    }

    /// Returns the most by which a point that breaks a bound is beyond where it would be pinned.
    double ErrorBar_ExceededSumSq() const {
        double largest = 0;
        double sum_sq = 0;
        for (const int point : sample_) {
            double excess = 0;
            // Measured from the pinned place and not from the bound. With a width of 1 and a
            // margin of 0.2, a residual of 1.1 is an excess of 0.3, while a residual of 0.9 is
            // within the bound and counts as none.
            if (breaks(point, BOUND_LOWER)) excess = -lower(point) - residual_[point];
            if (breaks(point, BOUND_UPPER)) excess = residual_[point] - upper(point);
            largest = std::max(largest, excess);
            sum_sq += excess * excess;
        }
        SolverFeedback_Debug(notes_, "Sum Of Squares Of Exceeded Upper is %.3e", sum_sq);
        return largest;
    }

    int deliver(double excess, Rbf* result) {
        active_.rbf.Accuracy = accuracy_base_ + excess;
        // The result is a copy, since the next pass goes on from `active_.rbf`. Delivering in
        // every pass means that a later failure still leaves the caller the latest function.
        const int status = catch_no_memory([&] {
            *result = Rbf(active_.rbf);
            return STATUS_OK;
        });
        if (status) return refuse(sf_, status, "Memory allocation failed creating output RBF");
        if (options_.AchievedAccOut) store_shared(*options_.AchievedAccOut, result->Accuracy);
        SolverFeedback_Debug(notes_, "Error bounds exceeded by %.4g", excess);
        SolverFeedback_Debug(notes_, "Energy in RBF is %.4g",
                             ErrorBar_Energy(*data_.bf, result->Coefficients.data(),
                                             targets_.data(), result->NumCentres()));
        return STATUS_OK;
    }

    // Removing constraints.

    /// Their positions; enough are spared for a fit.
    IndexList ErrorBar_FindRedundant() const {
        // With 10 constraints and 4 polynomial terms at most 4 are listed, which leaves 6. In a
        // very small set the limit is zero or negative, and the signed comparison then lists none.
        const int most = active_.size() - data_.bf->NumTerms - 2;
        IndexList positions;
        for (int k = 0; k < active_.size() && std::ssize(positions) < most; ++k) {
            const double pull = multiplier(active_.rbf.Coefficients[k]);
            const bool on_upper = side_[active_.rbf.Indices[k]] == BOUND_UPPER;
            // A multiplier of exactly zero keeps its constraint, as both tests are strict.
            if (on_upper ? pull > 0 : pull < 0) positions.push_back(k);
        }
        return positions;
    }

    /// Returns whether any were removed.
    bool remove_redundant_constraints() {
        IndexList positions = ErrorBar_FindRedundant();
        const int count = static_cast<int>(positions.size());
        // The limits on removals guarantee that they stop, after which the set can only grow. The
        // `max` keeps a `RemoveFreq` of 0 from dividing by zero and makes it mean every pass.
        if (count == 0 || num_removals_ >= options_.MaxNumRemoves ||
            iteration_ >= ITERATIONS_WITH_REMOVALS * options_.MaxIterations ||
            pass_ % std::max(options_.RemoveFreq, 1) != 0) {
            return false;
        }
        // Each removal costs a fit from zero, so a handful of redundant constraints is left in
        // place for now.
        if (count < active_.size() * options_.MinRemoveFrac) {
            SolverFeedback_Verbose(notes_, "Too few redundant constraints (%d)", count);
            return false;
        }

        // A batch no larger than the last addition goes as a whole, and a larger one is cut to
        // those with the largest coefficients. With a `remove_number_` of 11 and 40 points added
        // last, 30 redundant constraints all go, but of 50 only 11 do. The key is negated to bring
        // the largest to the front.
        if (count > std::max(remove_number_, last_added_)) {
            const auto key = [&](int k) { return -std::abs(active_.rbf.Coefficients[k]); };
            heap_sort(positions.data(), count, key, nullptr);
            positions.resize(remove_number_);
        }
        // Highest position first, so that no removal disturbs a position still to come.
        std::ranges::sort(positions, std::greater());
        for (const int position : positions) active_.remove(position);
        fit_afresh_ = true;
        ++num_removals_;
        SolverFeedback_Verbose(notes_, "Removed %zu of %d redundant constraints", positions.size(),
                               count);
        return true;
    }

    // Adding constraints.

    /// Notes the side of each.
    IndexList ErrorBar_FindViolations() {
        IndexList violations;
        // No point is listed twice, though both sides are searched: `check_bars` made sure that
        // the bounds of a two-sided point do not cross, so a residual cannot be beyond both.
        for (const BoundType side : {BOUND_UPPER, BOUND_LOWER}) {
            for (const int point : sample_) {
                // Skipping constraints also protects their entries in `side_`, which must go on
                // naming the bound that they are pinned to.
                if (active_.contains(point) || !breaks(point, side)) continue;
                violations.push_back(point);
                side_[point] = static_cast<char>(side);
            }
        }
        return violations;
    }

    /// Those that break a bound although they were fitted, by more than evaluation can explain.
    int count_failed_constraints() const {
        // The tolerance covers what the evaluation may be off by and what the fitter may have left
        // over. A break within it is put down to those and not to a constraint that the fit lost.
        const double slack = eval_accuracy_ + fit_accuracy_ * options_.Fitter.EvalAccFactor;
        return static_cast<int>(std::ranges::count_if(active_.rbf.Indices, [&](int point) {
            return breaks(point, BOUND_UPPER, slack) || breaks(point, BOUND_LOWER, slack);
        }));
    }

    /// More than usual while each added point cures few other violations.
    int number_to_add(int num_violations) const {
        // The quota is shared out among the passes of a sweep: 100 points at a rate of 5 become 21
        // per pass.
        if (rate_ > 1) return add_number_ / rate_ + 1;
        const int most = static_cast<int>(active_.size() * options_.MaxAddFrac);
        if (most <= add_number_ || last_added_ == 0) return add_number_;
        // The share of last time's progress that the added points account for themselves, between
        // 0 and 1. If 10 points brought 100 violations down to 60, it is 10 / 40 = 0.25, and its
        // square moves the number 1/16 of the way from the usual to the most: from 12 towards 112
        // gives 18. If the violations did not fall, it is 1 and the most are added.
        const double per_cure = static_cast<double>(last_added_) /
                                std::max(last_violations_ - num_violations, last_added_);
        return static_cast<int>(std::lerp(add_number_, most, per_cure * per_cure));
    }

    int ensure_panels(int count) {
        // The points do not move, so a division is kept until a larger count needs more panels
        // than it has.
        if (count <= num_panels_) return STATUS_OK;
        // For 12 points out of 1000 this wants 18 panels. There are never more than half as many
        // as points, and at least one, so the division by `wanted` below is defined.
        const int wanted = std::max(std::min<int>(PANELS_PER_ADDED_POINT * count, n_ / 2), 1);
        SpatialDivision panels;
        const int status = SpatialDiv_Build(n_, data_.points, data_.bf->Dimension, n_ / wanted,
                                            &panels, {.abort = abort_word(sf_)});
        if (status == STATUS_ABORTED) return status;
        if (status) return refuse(sf_, status, "Error building spatial division tree");
        panel_of_ = panels.labels();
        num_panels_ = panels.size();
        return STATUS_OK;
    }

    /// Keeps the `count` worst, with as few from any one panel as will make up that number.
    int keep_worst_spread_out(IndexList& violations, int count) {
        if (const int status = ensure_panels(count)) return status;
        // Relative to the pinned width, so that a break of a narrow bound weighs more: a residual
        // of 0.3 against 0.1 scores 3, and one of 0.5 against 0.4 only 1.25. On the lower side
        // both numbers are negative and the ratio is positive again.
        const auto size = [&](int point) {
            return residual_[point] / (side_[point] == BOUND_UPPER ? upper(point) : -lower(point));
        };
        heap_sort(violations.data(), std::ssize(violations), size, abort_word(sf_));
        if (aborted(sf_)) return STATUS_ABORTED;
        std::ranges::reverse(violations);

        TrackedVector<int> seen_in_panel(num_panels_);
        TrackedVector<int> ranks;
        // With the worst first, a point's rank is the number of worse ones in its own panel, so
        // the worst of each panel has rank 0.
        for (const int point : violations) ranks.push_back(seen_in_panel[panel_of_[point]]++);
        TrackedVector<int> sorted_ranks = ranks;
        // Finds the lowest rank limit that leaves enough points. If the worst four lie in panels
        // A, A, A and B, their ranks are 0, 1, 2 and 0; for a count of 2 the limit is 0, and the
        // first A and the B are kept. The caller makes sure that there are more violations than
        // `count`, so the element exists.
        std::ranges::nth_element(sorted_ranks, sorted_ranks.begin() + count - 1);

        int kept = 0;
        // Ends without testing `k`, since at least `count` ranks are within the limit. Writing in
        // place is fine, as `kept` never overtakes `k`.
        for (size_t k = 0; kept < count; ++k) {
            if (ranks[k] <= sorted_ranks[count - 1]) violations[kept++] = violations[k];
        }
        violations.resize(count);
        return STATUS_OK;
    }

    int AddPointsToActiveSet(IndexList& violations) {
        const int num_violations = static_cast<int>(violations.size());
        const int count = number_to_add(num_violations);
        // Worked out before the rate may be halved below, because the count belongs to the old
        // rate.
        const int64_t likely_violations = int64_t{num_violations} * rate_;
        if (num_violations > count) {
            if (const int status = keep_worst_spread_out(violations, count)) return status;
        } else if (rate_ > 1) {
            // The sample gave too few violations to fill the quota, so the following ones are
            // taken twice as densely. The offset is halved along with the rate to keep its place
            // in the sweep: 2 of 4 becomes 1 of 2.
            rate_ /= 2;
            offset_ /= 2;
        }
        // Both are kept for the next pass: `number_to_add` judges from them how much an added
        // point achieves, and `remove_redundant_constraints` allows a batch as large as this
        // addition.
        last_added_ = static_cast<int>(violations.size());
        last_violations_ = num_violations;
        SolverFeedback_Verbose(notes_, "Added %d of %jd exceeded constraints", last_added_,
                               intmax_t{likely_violations});
        return activate(violations);
    }

    // Reports.

    void report_data(size_t memory_limit) const {
        const BasicFunction& bf = *data_.bf;
        SolverFeedback_Property(notes_, "Points", "%d", n_);
        SolverFeedback_Property(notes_, "Dimension", "%d", bf.Dimension);
        SolverFeedback_Property(notes_, "Basic Function", "%s", bf.Name);
        if (bf.Type == TYPE_MULTIQUADRIC) {
            SolverFeedback_Property(notes_, "Multiquadric constant", "%.4g", bf.Constant);
            SolverFeedback_Property(notes_, "Multiquadric type", "%d", bf.Exponent);
        }
        SolverFeedback_Property(notes_, "Memory Limit", "%zuMb", memory_limit / MEGABYTE);
        if (bars_.upper || bars_.lower) {
            const char* one_side = bars_.upper ? "Upper" : "Lower";
            SolverFeedback_Property(notes_, "Accuracy used", "%s Upper",
                                    bars_.upper && bars_.lower ? "Upper and Lower" : one_side);
        } else {
            SolverFeedback_Property(notes_, "Accuracy used", "%.4g", bars_.accuracy);
        }
    }

    void report_options(size_t memory_limit, const Rbf* initial) const {
        const ErrorBarOptions& o = options_;
        const SolverFeedback* sf = notes_;
        report_data(memory_limit);
        SolverFeedback_Verbose(sf, "Options:");
        SolverFeedback_Property(sf, "Fit acc fraction (value)", "%.4g (%.4g)", o.FitAccFrac,
                                fit_accuracy_);
        SolverFeedback_Property(sf, "Eval acc fraction (value)", "%.4g (%.4g)", o.EvalAccFrac,
                                eval_accuracy_);
        SolverFeedback_Property(sf, "Add rate (num)", "%.4g (%d)", o.AddRate, add_number_);
        SolverFeedback_Property(sf, "Max add frac (num)", "%.4g", o.MaxAddFrac);
        SolverFeedback_Property(sf, "Remove rate (num)", "%.4g (%d)", o.RemoveRate, remove_number_);
        SolverFeedback_Property(sf, "Remove frequency", "%d", o.RemoveFreq);
        SolverFeedback_Property(sf, "Max num removes", "%d", o.MaxNumRemoves);
        SolverFeedback_Property(sf, "Min remove frac", "%.4g", o.MinRemoveFrac);
        SolverFeedback_Property(sf, "Subsample add rate", "%.4g", o.SubsampleAddRate);
        SolverFeedback_Property(sf, "Num subsample itns", "%d", o.NumSubsampleItns);
        SolverFeedback_Property(sf, "Max subsample rate", "%.4g",
                                static_cast<double>(o.MaxSubsampleRate));
        if (initial) {
            SolverFeedback_Property(sf, "Size of initial RBF", "%d", initial->NumCentres());
        } else {
            SolverFeedback_Property(sf, "Start fraction (value)", "%.4g (%.0f)", o.StartFraction,
                                    n_ * o.StartFraction);
        }
        SolverFeedback_Property(sf, "Max iterations", "%d", o.MaxIterations);
        SolverFeedback_Property(sf, "Accuracy confidence", "%.4g", o.AccConfidence);
        SolverFeedback_Property(sf, "Fitter message level", "%d", o.FitterMsgLevel);
        SolverFeedback_Property(sf, "Reducer message level", "%d", o.ReducerMsgLevel);
        SolverFeedback_Verbose(sf, "%s", "");
    }

    void report_summary(const Rbf& result, const Stopwatch& stopwatch) const {
        // Before the first sweep is counted there may be no function to describe. After it at
        // least one fit has been made, so the average below does not divide by zero.
        if (iteration_ == 0 || !SolverFeedback_Wants(notes_, LEVEL_INFO)) return;
        SolverFeedback_Verbose(notes_, "%s", "");
        SolverFeedback_Property(notes_, "Number of iterations", "%d", iteration_);
        SolverFeedback_Property(notes_, "Number of RBF centres", "%d", result.NumCentres());
        SolverFeedback_Property(notes_, "Achieved accuracy", "%.4g", result.Accuracy);
        if (SolverFeedback_Wants(notes_, LEVEL_DEBUG)) {
            SolverFeedback_Property(notes_, "Number of RBF fits", "%d", num_fits_);
            SolverFeedback_Property(notes_, "Average RBF fit size", "%d",
                                    static_cast<int>(total_fit_size_ / num_fits_));
        }
        SolverFeedback_Time(notes_, "Smooth RBF fit took:         ", stopwatch.milliseconds());
    }

    const FitData& data_;
    int n_;
    const ErrorBars& bars_;
    const ErrorBarOptions& options_;
    const SolverFeedback* sf_;
    const SolverFeedback* notes_;
    double fit_accuracy_;
    double eval_accuracy_;
    double margin_;
    double accuracy_base_ = 0;  ///< the result's accuracy when no bound is broken
    int add_number_;
    int remove_number_;
    int allowed_;  ///< violations

    CentreSet active_;
    TrackedVector<char> side_;  ///< per point: the bound that it is pinned to, or breaks
    TrackedVector<double> targets_;
    bool fit_afresh_ = true;

    int rate_ = 1;
    int offset_ = 0;
    int phase_ = 0;
    IndexList sample_;
    TrackedVector<double> residual_;  ///< s - value, at the points of the sample
    IndexList panel_of_;
    int num_panels_ = 0;

    GreedyProgress progress_;
    Stopwatch pass_clock_;
    int pass_ = 0;
    int iteration_ = 0;  ///< counts sweeps through all the points
    int num_removals_ = 0;
    int last_added_ = 0;
    int last_violations_;
    int num_fits_ = 0;
    int64_t total_fit_size_ = 0;
};

// The points, values and basic function are checked here because `accuracy_used` and `admits_zero`
// read them without asking. The count comes before the bars, whose arrays are read up to it.
int check_arguments(const FitData& data, const ErrorBars& bars, const Rbf* result,
                    const SolverFeedback* sf) {
    if (data.n < 1) return refuse(sf, STATUS_TOO_FEW_POINTS, "NumPoints argument must be positive");
    if (!data.points) return refuse(sf, STATUS_TOO_FEW_POINTS, "Points argument was NULL");
    if (!data.values) return refuse(sf, STATUS_BAD_WORKSPACE, "Values argument was NULL");
    if (!data.bf) return refuse(sf, STATUS_BAD_BASIC_FUNCTION, "Basic function argument was NULL");
    if (const int status = check_bars(bars, data.n, sf)) return status;
    return result ? STATUS_OK : refuse(sf, STATUS_BAD_WORKSPACE, "Output Rbf argument was NULL");
}

}  // namespace

int ErrorBar_CheckOptions(const ErrorBarOptions& options, const SolverFeedback* sf) {
    const ErrorBarOptions& o = options;
    const bool rates_valid = all_met(
        {
            {o.FitAccFrac >= 0 && o.FitAccFrac < 1,
             "Relative fitting accuracy must be between 0 and 1"},
            {o.EvalAccFrac >= 0 && o.EvalAccFrac < 1,
             "Relative evaluation accuracy must be between 0 and 1"},
            {in_range(o.AddRate, 0, 1), "Point add rate must be between 0 and 1"},
            {in_range(o.MaxAddFrac, 0, 1), "Maximum add fraction must be between 0 and 1"},
            {in_range(o.RemoveRate, 0, 1), "Point removal rate must be between 0 and 1"},
            {in_range(o.StartFraction, 0, 1), "Start fraction must be between 0 and 1"},
            {o.MaxIterations >= 1, "Maximum number of iterations must be 1 or greater."},
            {in_range(o.MinRemoveFrac, 0, 1), "Minimum remove fraction must be between 0 and 1."},
            {o.SubsampleAddRate > 0, "Subsample add rate must be between positive."},
        },
        sf);
    if (!rates_valid) return STATUS_BAD_ARGUMENT;
    // Sweeps over subsamples alone must not use up the iterations, as only a pass over every point
    // can end in convergence.
    if (o.NumSubsampleItns >= o.MaxIterations) {
        SolverFeedback_Warning(sf, "NumSubsample iterations must be less than MaxIterations");
        return STATUS_BAD_ARGUMENT;
    }
    // An initial function may lack coefficients but not indices. One with neither gets the first
    // of the two messages below, and one with coefficients alone gets the second.
    const Rbf* initial = o.InitialRbf;
    const bool valid = all_met(
        {
            {o.MaxSubsampleRate >= 1, "Maximum subsample rate must be 1 or greater."},
            {is_positive_fraction(o.AccConfidence), "Accuracy confidence must be between 0 and 1."},
            {!initial || !initial->Indices.empty() || !initial->Coefficients.empty(),
             "Invalid number of centres in initial RBF."},
            {!initial || !initial->Indices.empty(), "Initial RBF must have Indices field present."},
        },
        sf);
    return valid ? Fitter_CheckOptions(o.Fitter, sf) : STATUS_BAD_ARGUMENT;
}

int ErrorBar_Fit(const FitData& data, size_t memory_limit, const ErrorBars& bars,
                 ErrorBarOptions* options, Rbf* result, const SolverFeedback* sf, double end) {
    // Stands in where the caller passes no options, and has to live as long as the state, which
    // keeps a reference to the options.
    ErrorBarOptions defaults;
    ErrorBarOptions& chosen = options ? *options : defaults;
    if (const int status = ErrorBar_CheckOptions(chosen, sf)) return status;
    if (const int status = check_arguments(data, bars, result, sf)) return status;
    const double accuracy = accuracy_used(data, bars);
    if (!(accuracy > 0)) {
        return refuse(sf, STATUS_FAILED, "Calculated fitting accuracy is not positive.");
    }

    if (admits_zero(data, bars)) return deliver_zero_function(data, result, sf);

    std::optional<ErrorBarState> state;
    const int status = catch_no_memory([&] {
        // Built before `*result` is emptied: the constructor reports the size of the initial
        // function, which may be `*result` itself. A failed allocation here also leaves the
        // caller's result untouched.
        state.emplace(data, memory_limit, bars, accuracy, chosen, sf, end);
        return STATUS_OK;
    });
    if (status) return refuse(sf, status, "Memory allocation failed initializing data");
    // The caller may start from the very object that is to receive the result. Its old contents
    // are moved aside and serve as the initial function, as each pass overwrites `*result`.
    const Rbf previous = std::exchange(*result, {});
    const Rbf* initial = chosen.InitialRbf == result ? &previous : chosen.InitialRbf;
    return catch_no_memory([&] { return state->run(initial, result); });
}

// By the side conditions the polynomial part of the function adds nothing to the product of the
// coefficients with its values at the centres, so a dot product gives the kernel's quadratic form.
// Only the first `n` coefficients enter; any polynomial coefficients after them are left out.
// Without centres the energy is 0.
double ErrorBar_Energy(const BasicFunction& bf, const double* coeffs, const double* values, int n) {
    using std::numbers::pi;
    double factor = bf.Sign;
    if (bf.Type == TYPE_BIHARMONIC) factor = -1 / (8 * pi);
    if (bf.Type == TYPE_TRIHARMONIC) factor = 1 / (96 * pi);
    if (bf.Dimension != 2 && bf.Dimension != 3) factor = 1;
    return n < 1 ? 0 : factor * Vec_Dot(coeffs, values, n);
}

}  // namespace korvane
