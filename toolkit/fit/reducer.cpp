// A greedy method. Each pass fits the centres, evaluates the fit at the other points, and adds the
// worst of those as centres. Three things keep the passes cheap: the points are divided into
// panels, each of which gives at most one centre per pass; a panel that is well fitted rests for a
// few passes; and the first passes look only at a subsample. Only a pass that has seen every point
// can end the run.

#include "toolkit/fit/reducer.h"

#include <utility>

#include "toolkit/core/sort.h"
#include "toolkit/core/status.h"
#include "toolkit/eval/tree/point_block.h"
#include "toolkit/fit/subdomains/spatial_division.h"

namespace korvane {
namespace {

/// Of both the first centres and `MaxAdd`.
constexpr int LEAST_COUNT = 10;
/// The run may give up after this many passes.
constexpr int TRIAL_PASSES = 3;
/// Of the threshold: a point with a larger residual is poor.
constexpr double POOR_FRACTION = 0.25;
/// When panels give fewer centres than this fraction of `MaxAdd`, each may give several.
constexpr double FEW_PICKS_FRACTION = 0.05;
constexpr int PICKS_PER_PANEL = 3;
/// Of the threshold: near the goal, a panel rests only when its points are this well fitted, as
/// the centres added nearby move the others.
constexpr double REST_FRACTION = 0.8;
/// Near the goal, negligible centres are removed once there are more than this.
constexpr int FINAL_REMOVAL_COUNT = 20;
/// Centres whose values are all below the accuracy are fitted to this fraction of those values.
constexpr double SMALL_VALUE_FRACTION = 0.05;
/// The most terms of direct sums that bounding the residuals of the finished fit may take.
constexpr double MAX_DIRECT_TERMS = 2e7;

/// The run's status when reduction does not pay.
constexpr int REDUCTION_UNLIKELY = STATUS_MUST_REBUILD;

/// The largest |phi| across the points. The logarithmic functions have it inside the range.
double largest_kernel_value(const FitData& data) {
    constexpr int STEPS = 64;
    const int dim = data.bf->Dimension;
    double box[2 * MAX_DIM];
    Points_BoundingBox(data.n, dim, data.points, box);
    const double step = Vec_Distance(box, box + dim, dim) / STEPS;
    double largest = 0;
    for (int i = 0; i <= STEPS; ++i) {
        largest = std::max(largest, std::abs(data.bf->Phi(data.bf, (i * step) * (i * step))));
    }
    return largest;
}

/// All the points, in runs of neighbours where the 3-D evaluators take them so (each pass
/// evaluates at a subset of them, which keeps that order); else in their own order.
IndexList evaluation_order(const FitData& data) {
    if (data.bf->Dimension != 3) return all_indices(data.n);
    TrackedVector<IndexedPoint> arranged = index_points(data.n, data.points);
    arrange_in_blocks(arranged);
    IndexList order(data.n);
    std::ranges::transform(arranged, order.begin(), &IndexedPoint::index);
    return order;
}

/// Keeps the `count` points with the largest keys, largest first.
void keep_largest(IndexList& points, const double* keys, int count) {
    heap_sort(
        points.data(), std::ssize(points), [&](int point) { return keys[point]; }, nullptr);
    std::ranges::reverse(points);
    points.resize(std::clamp<ptrdiff_t>(count, 0, std::ssize(points)));
}

class Reducer {
public:
    Reducer(const FitData& data, std::span<const double> accuracies, size_t memory_limit,
            ReducerOptions& options, const SolverFeedback* sf, double end)
        : data_(data),
          n_(data.n),
          accuracies_(accuracies),
          min_accuracy_(std::ranges::min(accuracies)),
          max_accuracy_(std::ranges::max(accuracies)),
          margin_(options.AccMargin * min_accuracy_),
          options_(options),
          sf_(sf),
          notes_(in_category(sf, CATEGORY_REDUCER)),
          centre_limit_(static_cast<int>(n_ * options.MaxNumCentres)),
          centres_(data, centre_limit_, memory_limit, options),
          was_removed_(n_),
          progress_(data, sf, end),
          approximation_(n_),
          residual_(n_),
          order_(evaluation_order(data)),
          sample_rate_(options.InitialIndices.empty() ? options.SampleRate : 1),
          max_add_(std::max(n_ / options.AddFrac, LEAST_COUNT)),
          removal_count_(n_ / options.SubtractThreshFrac),
          fit_accuracy_(fit_fraction() * min_accuracy_),
          negligible_(min_accuracy_ * options.SubtractCoefFactor / largest_kernel_value(data)) {}

    /// Keeps `result` and `*achieved` up to date as it goes.
    int Reducer_SelectCentres(Rbf* result, double* achieved) {
        SolverFeedback_Verbose(notes_, "\nReducer: Acc = %.1e, NumPoints = %d, MaxAdd = %d",
                               min_accuracy_, n_, max_add_);
        if (const int status = start()) return status;
        const auto deliver = [&](double accuracy) {
            centres_.rbf.Accuracy = accuracy;
            *result = Rbf(centres_.rbf);
            if (achieved) store_shared(*achieved, accuracy);
        };

        bool converged = false;
        while (!converged) {
            const int num_added = begin_pass();
            if (const int status = add_and_fit()) return status;
            if (centres_.size() >= centre_limit_) {
                deliver(Vec_MaxAbs(centre_residuals_.data(), centres_.size()));
                return STATUS_OK;
            }
            if (const int status = plan_pass(num_added)) return status;
            if (const int status = evaluate()) return status;
            deliver(Vec_MaxAbs(residual_.data(), n_));
            if (const int status = judge_and_select(num_added, &converged)) return status;
        }
        double bound = 0;
        if (const int status = bound_residuals(&bound)) return status;
        deliver(bound);
        return STATUS_OK;
    }

private:
    /// Once every point has been evaluated: what bounds every residual. Those evaluations may err
    /// by `margin_`, so the points whose residual may be the largest are summed again directly,
    /// with the centres (whose residual the fit of the centres left) where nothing smooths them;
    /// or, if those sums would be too long, the margin is added.
    int bound_residuals(double* bound) const {
        const double largest = Vec_MaxAbs(residual_.data(), n_);
        IndexList candidates;
        for (int point = 0; point < n_; ++point) {
            const bool smoothed = centres_.contains(point) && options_.Fitter.Chol.Rho != 0;
            const bool may_be_largest =
                residual_[point] >= largest - 2 * margin_ || centres_.contains(point);
            if (may_be_largest && !smoothed) candidates.push_back(point);
        }
        if (static_cast<double>(candidates.size()) * centres_.size() > MAX_DIRECT_TERMS) {
            const double at_centres = Vec_MaxAbs(centre_residuals_.data(), centres_.size());
            *bound = std::max(largest, at_centres) + margin_;
            return STATUS_OK;
        }
        double miss = 0;
        const int status = centres_.largest_miss(candidates, &miss, sf_);
        *bound = std::max(largest, miss);
        return status;
    }

    double fit_fraction() const {
        return std::min(options_.TargetFrac, options_.EndThresh) - options_.AccMargin;
    }
    int room() const { return centre_limit_ - centres_.size() - static_cast<int>(pending_.size()); }
    double allowed_residual(int point) const { return accuracies_[point] - margin_; }

    // The first centres.

    int start() {
        if (options_.InitialIndices.empty()) {
            if (const int status = choose_first_centres()) return status;
        } else {
            pending_.assign(options_.InitialIndices.begin(), options_.InitialIndices.end());
            num_fixed_ = std::min(data_.bf->NumTerms + 2 * data_.bf->Dimension,
                                  static_cast<int>(pending_.size()));
        }
        max_add_ = std::max(max_add_ / sample_rate_, 1);
        if (const int status = Reducer_BuildPanels(sample_rate_ * max_add_)) return status;
        max_add_ = std::max(panels_.size() / sample_rate_, 1);
        if (sample_rate_ > 1) SolverFeedback_Verbose(notes_, "SampleRate is %d", sample_rate_);
        return STATUS_OK;
    }

    /// The fixed centres, which span the polynomials and the box, and then a sample.
    int choose_first_centres() {
        const int dim = data_.bf->Dimension;
        int count = 0;
        pending_.resize(MAX_POLY_TERMS);
        int status = choose_unisolvent_points(*data_.bf, n_, data_.points, pending_.data(), &count);
        if (status) return status;
        pending_.resize(count);
        const auto append_new = [&](IndexList& points) {
            IntList_SortSubtract(points, pending_);
            pending_.insert(pending_.end(), points.begin(), points.end());
        };

        IndexList points;
        append_extreme_points(n_, dim, data_.points, points);
        append_new(points);
        num_fixed_ = static_cast<int>(pending_.size());

        const int wanted =
            std::max(std::max(n_ / options_.StartFrac, LEAST_COUNT) / sample_rate_, 1);
        status =
            SpatialDiv_SelectLargest(n_, data_.points, data_.values, dim, n_ / wanted, &points);
        if (status) return status;
        append_new(points);
        // The fitter needs more centres than the polynomial has terms.
        for (int point = 0; std::ssize(pending_) <= data_.bf->NumTerms; ++point) {
            points = {point};
            append_new(points);
        }
        return STATUS_OK;
    }

    // Panels and the subsample.

    int Reducer_BuildPanels(int wanted) {
        const int smallest = std::clamp(options_.MinPanelSize, 1, n_);
        const int size = n_ / wanted < smallest ? n_ / (n_ / smallest) : n_ / wanted;
        const int status = SpatialDiv_Build(n_, data_.points, data_.bf->Dimension, size, &panels_,
                                            {.abort = abort_word(sf_)});
        if (status) return status;
        panel_of_ = panels_.labels();
        wake_panels();
        return STATUS_OK;
    }

    void wake_panels() { countdown_.assign(panels_.size(), sample_rate_); }

    void end_subsampling() {
        if (sample_rate_ > 1) {
            saturated_passes_ /= sample_rate_;
            sample_rate_ = 1;
            max_add_ = panels_.size();
            SolverFeedback_Verbose(notes_, "SampleRate is 1");
        }
        wake_panels();
    }

    /// Returns how many centres the last pass asked for.
    int begin_pass() {
        ++pass_;
        ++passes_on_panels_;
        if (passes_on_panels_ % std::max(options_.RefreshPeriod * sample_rate_, 1) == 0) {
            wake_panels();
        }
        pending_.resize(pending_.size() + std::min(room(), 0));
        return static_cast<int>(pending_.size());
    }

    int grown(int count) const {
        return static_cast<int>(
            std::clamp<double>(std::ceil(count * options_.GrowthFactor), 1, n_));
    }

    int plan_pass(int num_added) {
        if (aborted(sf_)) return STATUS_ABORTED;
        if (num_added >= options_.FullAddFrac * max_add_ &&
            ++saturated_passes_ % std::max(options_.RefreshPeriod * sample_rate_ + 1, 1) == 0) {
            max_add_ = grown(max_add_);
            saturated_passes_ = 1;
            SolverFeedback_Verbose(notes_, "MaxAdd now %d", max_add_);
        }

        const bool few_added =
            num_added > 0 && num_added < max_add_ * options_.ResizeAddFrac / sample_rate_;
        const bool too_coarse =
            few_added || max_add_ > panels_.size() || passes_on_panels_ > options_.ResizePeriod;
        if (too_coarse && n_ / panels_.size() > options_.MinPanelSize && pass_ > 1) {
            const int status = Reducer_BuildPanels(std::max(grown(panels_.size()), max_add_));
            if (status) return status;
            passes_on_panels_ = 0;
            SolverFeedback_Verbose(notes_, "Resizing Panels (%d pts/panel)", n_ / panels_.size());
        }
        max_add_ = std::min(max_add_, panels_.size());

        if (sample_rate_ > 1 && pass_ == options_.NumSSItns * sample_rate_) end_subsampling();
        offset_ = (offset_ + 1) % sample_rate_;
        return STATUS_OK;
    }

    /// In the order of `order_`.
    IndexList points_to_evaluate() const {
        IndexList points;
        for (const int point : order_) {
            if (point % sample_rate_ == offset_ && !centres_.contains(point) &&
                countdown_[panel_of_[point]] > 0) {
                points.push_back(point);
            }
        }
        return points;
    }

    // Fitting the centres.

    int add_and_fit() {
        if (aborted(sf_)) return STATUS_ABORTED;
        if (pending_.empty()) return centres_.size() > 0 ? STATUS_OK : STATUS_TOO_FEW_POINTS;
        const int old_size = centres_.size();
        if (old_size > 0) std::ranges::sort(pending_);
        for (const int point : pending_) {
            if (centres_.contains(point)) continue;
            centres_.add(point);
            centre_residuals_.push_back(data_.values[point] - approximation_[point]);
        }
        const int num_added = centres_.size() - old_size;
        if (const int repeats = static_cast<int>(pending_.size()) - num_added) {
            SolverFeedback_Verbose(notes_, "%d duplicate points removed", repeats);
        }
        pending_.clear();

        // The workspace is updated, not built anew after a pass that took more iterations: on
        // the reduced fits of a torus at 25,000 to 300,000 points an updated level 1 reduces the
        // residual by 0.25 to 0.33 an iteration, as one built anew at as many centres does, and
        // the late passes take one iteration either way (the fitter extends a coarse level that
        // falls behind). Building anew costs some five iterations' time more than the update it
        // replaces, and raised the process's peak by up to 40 MB at 100,000 points.
        if (const int status = fit_centres(START_FROM_RESIDUAL)) return status;
        return removal_count_ < max_add_ ? remove_negligible_centres(num_added) : STATUS_OK;
    }

    int fit_centres(StartMode mode) {
        const Stopwatch stopwatch;
        TrackedVector<double> values;
        for (const int point : centres_.rbf.Indices) values.push_back(data_.values[point]);
        const double largest = Vec_MaxAbs(values.data(), centres_.size());
        if (largest > 0 && largest < min_accuracy_) {
            fit_accuracy_ = largest * SMALL_VALUE_FRACTION * fit_fraction();
        }

        centre_residuals_.resize(centres_.size());
        centres_.fitter_options.UseLambda = mode;
        centres_.fitter_options.Residual = centre_residuals_.data();
        if (const int status = centres_.fit(values.data(), fit_accuracy_, sf_, 0)) return status;

        const double achieved = Vec_MaxAbs(centre_residuals_.data(), centres_.size());
        if (centres_.workspace.Levels.empty()) {
            SolverFeedback_Verbose(notes_, "Fitter achieved %.2e accuracy in %.1fsec", achieved,
                                   stopwatch.seconds());
        } else {
            SolverFeedback_Verbose(notes_, "Fitter achieved %.2e accuracy in %.1fsec (%d itns)",
                                   achieved, stopwatch.seconds(), centres_.workspace.iterations());
        }
        return STATUS_OK;
    }

    /// Removes fewer centres than were just added, and none a second time, so that the run
    /// advances: centres that are negligible one by one may still be needed together.
    int remove_negligible_centres(int num_added) {
        const double weight = std::max(options_.Fitter.Chol.Rho, 1.0);
        TrackedVector<double> smallness(centres_.size());
        IndexList positions;
        for (int position = num_fixed_; position < centres_.size(); ++position) {
            if (was_removed_[centres_.rbf.Indices[position]]) continue;
            smallness[position] = -std::abs(centres_.rbf.Coefficients[position]);
            if (-smallness[position] * weight < negligible_) positions.push_back(position);
        }
        const int count = std::min(static_cast<int>(positions.size()), max_add_);
        if (count <= removal_count_) return STATUS_OK;
        const int spare = centres_.size() - data_.bf->NumTerms - 1;
        keep_largest(positions, smallness.data(), std::min({count, num_added - 1, spare}));
        if (positions.empty()) return STATUS_OK;

        SolverFeedback_Verbose(notes_, "Removing %zu unnecessary centres", positions.size());
        std::ranges::sort(positions, std::greater());
        for (const int position : positions) {
            was_removed_[centres_.rbf.Indices[position]] = true;
            centres_.remove(position);
        }
        return fit_centres(START_FROM_COEFFS);
    }

    // Judging the fit.

    /// Points that are not evaluated get residual 0.
    int evaluate() {
        IndexList points = points_to_evaluate();
        if (points.empty()) {
            wake_panels();
            points = points_to_evaluate();
        }
        num_active_ = panels_.size() - static_cast<int>(std::ranges::count(countdown_, 0));
        std::ranges::fill(residual_, 0.0);
        if (points.empty()) return STATUS_OK;

        const int dim = data_.bf->Dimension;
        TrackedVector<double> values(points.size());
        TrackedMatrix gradients;
        if (options_.UseGradient) {
            gradients = make_tracked_matrix(static_cast<int>(points.size()), dim);
        }
        const int status = centres_.evaluate(points, margin_, values.data(), gradients.get(), sf_,
                                             data_.bf->Dimension == 3);
        if (status) return status;
        for (size_t k = 0; k < points.size(); ++k) {
            const double slope = gradients ? std::min(Vec_MaxAbs(gradients[k], dim), 1.0) : 1;
            approximation_[points[k]] = values[k];
            residual_[points[k]] =
                std::abs(values[k] - data_.values[points[k]]) / (slope > 0 ? slope : 1);
        }
        return Vec_AllFinite(values.data(), values.size()) ? STATUS_OK : STATUS_NO_CONVERGENCE;
    }

    int judge_and_select(int num_added, bool* converged) {
        if (aborted(sf_)) return STATUS_ABORTED;
        const bool partial = num_active_ < panels_.size() || sample_rate_ > 1;
        const int others = n_ - centres_.size();
        int num_bad = 0;
        for (int point = 0; point < n_; ++point) {
            num_bad += residual_[point] >= allowed_residual(point);
        }
        const double unseen = static_cast<double>(panels_.size()) / num_active_ * sample_rate_;
        const double likely_bad = std::min<double>(std::trunc(unseen * num_bad), others);
        const double centres_per_good = centres_.size() / (n_ - likely_bad);
        SolverFeedback_Verbose(notes_, "NumCentres / NumGood = %.2f", centres_per_good);
        if (!partial && pass_ > TRIAL_PASSES && centres_per_good > options_.ReductionThresh) {
            return REDUCTION_UNLIKELY;
        }

        const bool good_enough = likely_bad <= (1 - options_.Fitter.Confidence) * others;
        if (!good_enough) select_centres(unseen);
        *converged = good_enough && !partial;
        const double achieved = centres_.rbf.Accuracy;
        const bool near_goal = achieved < options_.EndAccFactor * max_accuracy_;
        // Near the goal, poorer points are taken, and every panel is looked at once more; from
        // then on a panel rests only when its points are well fitted (see `worst_of_each_panel`).
        // All are looked at again periodically, and when a partial pass looks converged: only a
        // pass that has seen every point can end the run.
        if ((near_goal && !end_game_) || (good_enough && partial)) {
            end_game_ = true;
            threshold_ = options_.EndThresh;
            end_subsampling();
        }
        if (near_goal && removal_count_ > max_add_) removal_count_ = FINAL_REMOVAL_COUNT;

        progress_.update(achieved - max_accuracy_, likely_bad / n_, 1.0 / sample_rate_);
        SolverFeedback_Info(
            notes_, "%2d: +%d = %d pts, in %.1fs, acc %.2e on %d pts in %d/%d panels\n", pass_,
            num_added, centres_.size(), std::exchange(pass_clock_, {}).seconds(), achieved, num_bad,
            num_active_ / sample_rate_, panels_.size());
        return STATUS_OK;
    }

    // Choosing the next centres. From here on, residuals are multiples of what is allowed.

    /// One point in `unseen` was evaluated.
    void select_centres(double unseen) {
        for (int point = 0; point < n_; ++point) {
            residual_[point] /= allowed_residual(point);
            if (residual_[point] > POOR_FRACTION * threshold_) pending_.push_back(point);
        }
        if (unseen * std::ssize(pending_) >= options_.AddAllFrac * max_add_) pending_.clear();

        IndexList picks = worst_of_each_panel();
        const int limit = std::min({max_add_, panels_.size(), room()});
        if (!picks.empty() && std::ssize(picks) < FEW_PICKS_FRACTION * max_add_) {
            picks = Reducer_PickPerPanel();
        } else if (std::ssize(picks) > limit) {
            keep_largest(picks, residual_.data(), limit);
        }
        pending_.insert(pending_.end(), picks.begin(), picks.end());
    }

    /// A panel with nothing to give comes a pass nearer to its rest; near the goal, only if its
    /// points are well within their accuracy.
    IndexList worst_of_each_panel() {
        IndexList picks;
        for (int panel = 0; panel < panels_.size(); ++panel) {
            if (countdown_[panel] == 0) continue;
            const int worst = std::ranges::max(panels_.points_of(panel), {},
                                               [&](int point) { return residual_[point]; });
            if (residual_[worst] >= threshold_) {
                picks.push_back(worst);
            } else if (!end_game_ || residual_[worst] < REST_FRACTION * threshold_) {
                --countdown_[panel];
            }
        }
        return picks;
    }

    IndexList Reducer_PickPerPanel() const {
        IndexList picks;
        IndexList bad;
        for (int panel = 0; panel < panels_.size() && std::ssize(picks) < max_add_; ++panel) {
            bad.clear();
            std::ranges::copy_if(panels_.points_of(panel), std::back_inserter(bad),
                                 [&](int point) { return residual_[point] >= threshold_; });
            keep_largest(bad, residual_.data(), PICKS_PER_PANEL);
            picks.insert(picks.end(), bad.begin(), bad.end());
        }
        return picks;
    }

    const FitData& data_;
    int n_;
    std::span<const double> accuracies_;
    double min_accuracy_;
    double max_accuracy_;
    double margin_;  ///< the accuracy of evaluations
    const ReducerOptions& options_;
    const SolverFeedback* sf_;
    const SolverFeedback* notes_;

    int centre_limit_;
    CentreSet centres_;
    int num_fixed_ = 0;  ///< the first centres are never removed
    TrackedVector<double> centre_residuals_;
    IndexList pending_;                ///< the points that the next pass adds, perhaps some twice
    TrackedVector<char> was_removed_;  ///< per point

    GreedyProgress progress_;
    Stopwatch pass_clock_;
    TrackedVector<double> approximation_;  ///< at each point, when it was last evaluated
    TrackedVector<double> residual_;
    IndexList order_;  ///< of the points, in which they are evaluated

    SpatialDivision panels_;
    IndexList panel_of_;
    TrackedVector<int> countdown_;  ///< per panel; at 0 it rests
    int num_active_ = 0;
    int sample_rate_;
    int offset_ = -1;

    int pass_ = 0;
    int passes_on_panels_ = 0;
    int saturated_passes_ = 1;
    int max_add_;
    int removal_count_;
    double threshold_ = 1;
    bool end_game_ = false;  ///< the goal has been near
    double fit_accuracy_;
    double negligible_;  ///< a smaller coefficient
};

int interpolate_few_points(const FitData& data, double rho, Rbf* result) {
    const RbfCholOptions options = {.Rho = rho, .MallocRatio = 1};
    result->Indices = all_indices(data.n);
    result->Coefficients.resize(data.n + data.bf->NumTerms);
    return RbfChol_Fit(data.n, data.points, data.values, data.bf, &options,
                       result->Coefficients.data(), result->Origin, nullptr);
}

/// Goes on from the reduced fit in `result`.
int fit_all_points(const FitData& data, double accuracy, size_t memory_limit,
                   ReducerOptions& options, Rbf* result, double* achieved, const SolverFeedback* sf,
                   double end) {
    SolverFeedback_Warning(sf,
                           "Significant centre reduction unlikely. Using all points as centres.");
    SolverFeedback with_fitter = sf ? *sf : SolverFeedback{};
    if (with_fitter.categories & CATEGORY_REDUCER) with_fitter.categories |= CATEGORY_FITTER;

    IndexList indices = all_indices(data.n);
    result->Coefficients = coefficients_on_all_points(*result, data.n);
    result->Indices = std::move(indices);
    if (options.NumCentresOut) store_shared(*options.NumCentresOut, data.n);

    FitterOptions fitter = options.Fitter;
    fitter.UseLambda = START_FROM_COEFFS;
    fitter.AchievedAccOut = achieved ? achieved : &result->Accuracy;
    double box[4];
    cover_points(&fitter, *data.bf, data.n, data.points, box);
    FitterWorkspace workspace;
    const int status =
        Fitter_Fit(data.n, data.points, data.values, data.bf, accuracy, memory_limit, &fitter,
                   &workspace, &result->Coefficients, result->Origin, &with_fitter, end);
    options.MinMemoryMb = workspace.MinMemoryMb;
    options.MaxMemoryMb = workspace.MaxMemoryMb;
    result->Accuracy = load_shared(*fitter.AchievedAccOut);
    return status;
}

int reduce(const FitData& data, std::span<const double> accuracies, size_t memory_limit,
           ReducerOptions& options, Rbf* result, double* achieved, const SolverFeedback* sf,
           double end) {
    if (!std::ranges::all_of(accuracies, [](double a) { return a > 0; })) {
        return STATUS_BAD_ACCURACY;
    }
    const auto is_within = [](double accuracy, double value) { return std::abs(value) < accuracy; };
    if (std::equal(accuracies.begin(), accuracies.end(), data.values, is_within)) {
        if (achieved) store_shared(*achieved, Vec_MaxAbs(data.values, data.n));
        return STATUS_TRIVIAL_SOLUTION;
    }

    const Stopwatch stopwatch;
    int status = Reducer(data, accuracies, memory_limit, options, sf, end)
                     .Reducer_SelectCentres(result, achieved);
    if (status == REDUCTION_UNLIKELY) {
        status = fit_all_points(data, std::ranges::min(accuracies), memory_limit, options, result,
                                achieved, sf, end);
    }
    SolverFeedback_TimeF(in_category(sf, CATEGORY_REDUCER),
                         "Reduction to %.2e accuracy and %d points took", stopwatch.milliseconds(),
                         result->Accuracy, result->NumCentres());
    return status;
}

}  // namespace

int Reducer_CheckOptions(const ReducerOptions& options, const SolverFeedback* sf) {
    const bool valid = all_met(
        {
            {options.StartFrac >= 2, "StartFrac must be greater than 1"},
            {options.AddFrac >= 2, "AddFrac must be greater than 1"},
            {in_range(options.MaxNumCentres, 0, 1), "MaxNumCentres must be between 0.0 and 1.0"},
            {options.SubtractThreshFrac >= 1, "SubtractThreshFrac must be positive"},
            {options.SampleRate >= 1, "SampleRate must be positive"},
            {options.NumSSItns >= 1, "NumSSItns must be positive"},
            {options.InitialIndices.empty() || options.InitialIndices.data(),
             "No data for initial indices."},
            {options.ReductionThresh > 0, "Reduction factor threshold must be positive."},
        },
        sf);
    return valid ? Fitter_CheckOptions(options.Fitter, sf) : STATUS_BAD_ARGUMENT;
}

int Reducer_Fit(const FitData& data, double accuracy, const double* point_accuracies,
                size_t memory_limit, ReducerOptions* options, Rbf* result, double* achieved,
                const SolverFeedback* sf, double end) {
    if (!data.bf) return STATUS_BAD_BASIC_FUNCTION;
    if (!result || !data.points || !data.values) return STATUS_BAD_WORKSPACE;
    *result = Rbf();
    if (data.n <= data.bf->NumTerms) return STATUS_TOO_FEW_POINTS;
    ReducerOptions defaults;
    ReducerOptions& chosen = options ? *options : defaults;
    if (const int status = Reducer_CheckOptions(chosen, sf)) return status;
    if (!Ints_InRange(chosen.InitialIndices, 0, data.n)) return STATUS_BAD_ARGUMENT;

    return catch_no_memory([&] {
        if (data.n < MIN_POINTS_TO_REDUCE) {
            return interpolate_few_points(data, chosen.Fitter.Chol.Rho, result);
        }
        const TrackedVector<double> uniform(point_accuracies ? 0 : data.n, accuracy);
        const std::span accuracies(point_accuracies ? point_accuracies : uniform.data(), data.n);
        return reduce(data, accuracies, memory_limit, chosen, result, achieved, sf, end);
    });
}

}  // namespace korvane
