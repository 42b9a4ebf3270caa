// Each panel from the first level with a leaf downwards carries a series formed from its own
// centres. With R^2 its squared radius plus c^2, cutting the series at order p errs by about
//
//     F * sum of |coeffs| * (R / distance)^(p + 1),
//
// where F = (2R)^k for k > 0 and C(p, p + k + 1) R^k for k < 0. The thresholds hold this to a share
// of the accuracy that shrinks with the number of panels, as a point meets most of a level.

#include "toolkit/eval/treecode/tree_code.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <numeric>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

using treecode::NUM_ORDERS;

/// No series is used within 2R, where the estimate above fails and soon the series itself.
constexpr double LEAST_SQUARED_RATIO = 4;

// The costs of the two ways to sum a far panel, in one arbitrary unit.
double direct_cost(int count) { return 5.4 * count + 79.37; }
double series_cost(double order) {
    return (0.0386 * order + 1.2667) * order * order - 2.713 * order + 15.512;
}

double binomial(int n, int k) {
    double product = 1;
    for (int i = 1; i <= k; ++i) product *= (n - k + i) / static_cast<double>(i);
    return product;
}

}  // namespace

FastMQ3::FastMQ3(const BasicFunction& bf)
    : TreeCode(bf, {.name = "FastMQ3",
                    .description = "Multiquadric",
                    .k = bf.Type == TYPE_TRIHARMONIC ? 3 : bf.Exponent,
                    .c = std::abs(bf.Constant),
                    .scale = 1}) {}

FastASphere3::FastASphere3(const BasicFunction& bf)
    : TreeCode(bf, {.name = "FastASphere3",
                    .description = "approx spherical",
                    .k = bf.Exponent,
                    .c = bf.Constant,
                    .scale = 1 / bf.TailScale}) {}

int TreeCode::build(const EvalRequest& request) {
    StageTimer timer(request.sf, CATEGORY_TREE_CODE);
    num_in_panel_ = static_cast<int>(request.options.NumInPanel);
    if (num_in_panel_ < 2) return STATUS_BAD_PANEL;
    build_tree(request, num_in_panel_ - 1, SphereRule::ANY_SMALLEST);

    order_ = request.options.SeriesLength;
    first_level_ = tree_.deepest_level;
    for (const Panel& panel : tree_.panels) {
        if (panel.leaf) first_level_ = std::min(first_level_, panel.level);
    }
    timer.report(kernel_.name, "Init tree");
    return STATUS_OK;
}

/// Forms what is missing, then runs `sum()` and reports on it.
template <class Sum>
int TreeCode::run(const EvalRequest& request, int num_points, bool with_gradients, Sum sum) {
    StageTimer timer(request.sf, CATEGORY_TREE_CODE);
    if (accuracy_ == 0) {
        if (const int status = form_far_field(request)) return status;
        timer.report(kernel_.name, "Forming far field expansions");
    }
    if (with_gradients && derivatives_[0].empty()) {
        differentiate_far_field();
        timer.report(kernel_.name, "Differentiating far field expansions");
    }

    const SolverFeedback* detail = in_category(request.sf, CATEGORY_TREE_CODE);
    statistics_.reset();
    if (SolverFeedback_Wants(detail, LEVEL_DEBUG)) statistics_.emplace();
    if (const int status = sum()) return status;
    timer.report(kernel_.name, with_gradients ? "Gradient evaluation" : "Evaluation");
    if (statistics_) statistics_->report(tree_, first_level_, order_, num_points, detail);
    return STATUS_OK;
}

int TreeCode::evaluate(const EvalRequest& request, const Targets& targets) {
    return run(request, targets.count, targets.gradients != nullptr,
               [&] { return sum_at(targets, request.sf, request.end); });
}

int TreeCode::multiply(const EvalRequest& request, double* values) {
    return run(request, request.n, false,
               [&] { return sum_at_centres(values, request.sf, request.end); });
}

void TreeCode::discard_expansions() {
    accuracy_ = 0;
    series_ = TrackedVector<double>();
    for (auto& derivative : derivatives_) derivative = TrackedVector<double>();
}

size_t TreeCode::memory_size() const {
    // The planning figure for series of m degrees: their terms, and an overhead for each.
    const size_t m =
        std::clamp(order_ + int64_t{kernel_.k}, int64_t{1}, int64_t{treecode::MAX_DEGREE}) + 1;
    const size_t one_series = 4 * (m + m * (m + 1) / 2 + 2 * (m * (m + 1) * (m + 2) / 6));
    return 16 * m + one_series + (one_series + 56) * num_series();
}

/// An order whose series have a degree that is neither negative nor too long.
int TreeCode::usable_order(const EvalRequest& request) const {
    const int order = request.options.SeriesLength;
    if (kernel_.k >= -order) {
        return static_cast<int>(
            std::min<int64_t>(order, int64_t{treecode::MAX_DEGREE} - kernel_.k));
    }
    const int raised = 1 - std::max(kernel_.k, 2 - INT_MAX);
    SolverFeedback_Warning(request.sf, "%s order of expansion too small for given type. Set to %d",
                           kernel_.description, raised);
    return raised;
}

int TreeCode::form_far_field(const EvalRequest& request) {
    order_ = usable_order(request);
    const SolverFeedback* detail = in_category(request.sf, CATEGORY_TREE_CODE);
    SolverFeedback_Verbose(detail, "%s: p = %d, k = %d, c = %.2g, NumInPanel = %d", kernel_.name,
                           order_, kernel_.k, kernel_.c, num_in_panel_);
    SolverFeedback_Verbose(detail, "%s: Forming series on levels %d to %d", kernel_.name,
                           first_level_, tree_.deepest_level);

    tree_.load_coefficients(request.coeffs);
    const size_t terms = treecode::num_terms(std::max(order_ + kernel_.k, 0));
    series_.resize(terms * num_series());
    first_term_.resize(tree_.num_panels());
    const double shares = std::max(1.0, std::numbers::ln2 * request.n / num_in_panel_);
    const double budget = request.accuracy / (kernel_.scale * shares);

    // Only a progress that is still undetermined, and so negative, moves.
    ProgressMeter progress(request.sf, 0, num_series());
    size_t next_term = 0;
    for (int index = 0; index < tree_.num_panels(); ++index) {
        Panel& panel = tree_.panels[index];
        if (panel.level < first_level_) continue;
        first_term_[index] = std::exchange(next_term, next_term + terms);
        const treecode::SeriesFrame full = frame(panel, 0);
        if (!panel.silent && full.unit > 0 && full.degree >= 0) {
            treecode::form_series(full, kernel_.c, kernel_.scale,
                                  tree_.centres(panel.first, panel.end), &tree_.coeffs[panel.first],
                                  &series_[first_term_[index]]);
            set_thresholds(panel, budget);
        }
        progress.advance();
        if (aborted(request.sf)) return STATUS_ABORTED;
    }
    accuracy_ = request.accuracy;
    return STATUS_OK;
}

void TreeCode::set_thresholds(Panel& panel, double budget) const {
    const int k = kernel_.k;
    const double r2 = panel.radius * panel.radius + kernel_.c * kernel_.c;
    const double factor = k > 0 ? std::pow(4 * r2, k / 2.0)
                                : std::pow(r2, k / 2.0) * binomial(order_, order_ + k + 1);
    const double weight = Vec_SumAbs(&tree_.coeffs[panel.first], panel.end - panel.first);
    const double base = factor * weight / budget;
    if (!std::isfinite(base)) return;

    for (int slot = 0; slot < NUM_ORDERS && slot <= order_; ++slot) {
        const double squared_ratio = std::pow(base, 2 / (order_ - slot + 1.0));
        panel.thresholds[slot] = std::max(squared_ratio, LEAST_SQUARED_RATIO) * r2;
    }
}

void TreeCode::differentiate_far_field() {
    for (auto& derivative : derivatives_) derivative.resize(series_.size());
    for (int index = 0; index < tree_.num_panels(); ++index) {
        const Panel& panel = tree_.panels[index];
        if (!panel.has_far_field()) continue;
        for (int axis = 0; axis < 3; ++axis) {
            treecode::differentiate_series(frame(panel, 0), &series_[first_term_[index]], axis,
                                           &derivatives_[axis][first_term_[index]]);
        }
    }
}

void TreeCode::add_far_field(const Interactions& found, const PointBlock& block,
                             bool with_gradients, BlockSums& sums) {
    for (int slot = 0; slot < NUM_ORDERS; ++slot) {
        for (const Visit& visit : found.far[slot].visits()) {
            add_far_panel(visit, slot, block, with_gradients, sums);
        }
    }
    if (statistics_) count_visits(found, with_gradients, *statistics_);
}

void TreeCode::add_far_panel(const Visit& visit, int slot, const PointBlock& block,
                             bool with_gradients, BlockSums& sums) const {
    const Panel& panel = tree_.panels[visit.panel];
    if (!with_gradients && direct_is_cheaper(panel, slot)) {
        return add_directly(panel.first, panel.end, visit.lanes, block, false, sums);
    }
    const treecode::SeriesFrame cut = frame(panel, slot);
    if (cut.degree < 0) return;

    const size_t first = first_term_[visit.panel];
    treecode::add_series(cut, &series_[first], block, visit.lanes, sums.value);
    if (!with_gradients) return;
    for (int a = 0; a < 3; ++a) {
        treecode::add_series(cut, &derivatives_[a][first], block, visit.lanes, sums.gradient[a]);
    }
}

void TreeCode::count_visits(const Interactions& found, bool with_gradients,
                            treecode::Statistics& statistics) const {
    const auto count = [&](const Visit& visit) {
        const int points = std::popcount(visit.lanes);
        statistics.by_level[tree_.panels[visit.panel].level] += points;
        return points;
    };
    for (const Visit& visit : found.near.visits()) statistics.direct += count(visit);
    for (int slot = 0; slot < NUM_ORDERS; ++slot) {
        for (const Visit& visit : found.far[slot].visits()) {
            const int points = count(visit);
            if (!with_gradients && direct_is_cheaper(tree_.panels[visit.panel], slot)) {
                statistics.direct += points;
                statistics.too_costly += points;
            } else {
                statistics.far_by_slot[slot] += points;
            }
        }
    }
}

bool TreeCode::direct_is_cheaper(const Panel& panel, int slot) const {
    return direct_cost(panel.count) < series_cost(order_ - slot);
}

treecode::SeriesFrame TreeCode::frame(const Panel& panel, int slot) const {
    return {panel.centre, panel.radius + kernel_.c, kernel_.k, order_ + kernel_.k - slot};
}

int TreeCode::num_series() const {
    return std::accumulate(tree_.level_counts.begin() + first_level_, tree_.level_counts.end(), 0);
}

}  // namespace korvane
