// Every panel carries a series formed from its own centres, and for each order the distance beyond
// which `tail_bounds` keeps what is left out within the panel's share of the accuracy. That share
// is its share of the centres. A point meets each centre in one panel only, so its error is bounded
// by the accuracy whatever the coefficients are.

#include "toolkit/eval/treecode/tree_code.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

using treecode::NUM_ORDERS;

/// No series is used where its panel's unit over the distance exceeds this.
constexpr double LARGEST_RATIO = 0.5;

// The costs of the two ways to sum a far panel, in one arbitrary unit.
double direct_cost(int count) { return 5.4 * count + 79.37; }
// Takes the order p, not the degree p + k. At order 10 it gives about 153.7, and direct summation
// is cheaper up to 13 centres (149.6); at order 7 it gives about 71.8, less than the 84.8 of a
// single centre summed directly.
double series_cost(double order) {
    return (0.0386 * order + 1.2667) * order * order - 2.713 * order + 15.512;
}

/// A ratio x, a little below the largest at which x^power / (1 - x)^pole <= exp(log_limit).
double largest_ratio(double log_limit, double power, double pole) {
    // From below, the iterates lie alternately above and below the solution.
    constexpr int EVEN_STEPS = 4;
    // Fixed-point steps for x = (L (1 - x)^pole)^(1 / power) with L = exp(log_limit), which need a
    // positive power. Starting from 0, an even number of them ends on the low side. With L = 0.01,
    // power 4 and pole 1 they give 0.316, 0.288, 0.2905 and 0.2902, where the left side is
    // 0.009995.
    double x = 0;
    for (int step = 0; step < EVEN_STEPS; ++step) {
        // With the exponential as its first argument, std::min passes a NaN on instead of
        // replacing it by the limit, and `set_thresholds` then stops at it.
        x = std::min(std::exp((log_limit + pole * std::log1p(-x)) / power), LARGEST_RATIO);
    }
    return x;
}

int highest_degree(int order, int k) {
    // Summed in 64 bits, as a large order plus k could overflow an int. Order 10 with k = 3 gives
    // 13, but order 1 with k = -3 gives -2, so callers set their own floor.
    return static_cast<int>(std::min<int64_t>(int64_t{order} + k, treecode::MAX_DEGREE));
}

}  // namespace

FastMQ3::FastMQ3(const BasicFunction& bf)
    : TreeCode(bf, {"FastMQ3", "Fast multiquadric", "Multiquadric"}) {}

FastASphere3::FastASphere3(const BasicFunction& bf)
    : TreeCode(bf, {"FastASphere3", "Fast approx spherical", "approx spherical"}) {}

// Two kernels that compare equal can share series, which is how `form_far_field` uses them. The
// kernel depends on c through its square, so taking the absolute value lets constants that differ
// only in sign compare equal.
TreeCode::Kernel::Kernel(const BasicFunction& bf)
    : k(bf.Type == TYPE_TRIHARMONIC ? 3 : bf.Exponent),
      c(std::abs(bf.Constant)),
      scale(bf.Type == TYPE_APPROX_SPHERICAL ? 1 / bf.TailScale : 1) {}

int TreeCode::build(const EvalRequest& request) {
    StageTimer timer(request.sf, CATEGORY_TREE_CODE);
    if (num_centres() > 0) {
        // The count alone decides whether the tree is kept; the request's centres, panel size and
        // order are not compared.
        if (num_centres() == request.n) return STATUS_OK;
        SolverFeedback_Warning(request.sf, "%s evaluator discarding entire workspace",
                               names_.evaluator);
        discard_expansions();
        tree_ = {};
    }
    if (request.n < 1) {
        SolverFeedback_Error(request.sf, "Number of centres must be positive");
        return STATUS_BAD_ARGUMENT;
    }
    num_in_panel_ = whole_num_in_panel(request);
    // The minimum of 2 keeps the value num_in_panel_ - 1 passed to `build_tree` at 1 or more.
    if (num_in_panel_ < 2) return STATUS_BAD_PANEL;
    if (bf_.Dimension != 3) return STATUS_BAD_DIMENSION;
    if (!request.centres) return STATUS_BAD_WORKSPACE;

    build_tree(request, num_in_panel_ - 1, SphereRule::ANY_SMALLEST);
    // Gives `memory_size()` an order to estimate with before any series exist; forming them sets
    // it anew.
    order_ = request.options.SeriesLength;
    timer.report(names_.operation, "Init tree");
    return STATUS_OK;
}

int TreeCode::form_far_field(const EvalRequest& request, const BasicFunction& bf,
                             bool with_gradients) {
    const Kernel kernel(bf);
    // A positive accuracy_ marks the series as formed. Formed at order 10 and 1e-6, they also
    // serve order 8 at 1e-4, but are replaced for 1e-8. Coefficients are not compared, so new ones
    // take effect only after `discard_expansions`.
    if (accuracy_ > 0 && (request.options.SeriesLength > order_ || kernel != kernel_ ||
                          request.accuracy < accuracy_)) {
        SolverFeedback_Warning(request.sf, "%s evaluator discarding workspace far field",
                               names_.evaluator);
        discard_expansions();
    }
    if (accuracy_ == 0) {
        StageTimer timer(request.sf, CATEGORY_TREE_CODE);
        // The sequence matters: the check is given the new k because kernel_ still holds the old
        // kernel, `usable_order` reads the new kernel_, and `form_series` reads order_. A failed
        // check leaves kernel_ and order_ as they were and accuracy_ at 0.
        if (const int status = check_far_field(request, kernel.k)) return status;
        use_basic_function(bf);
        kernel_ = kernel;
        order_ = usable_order(request);
        if (const int status = form_series(request)) return status;
        timer.report(names_.operation, "Forming far field expansions");
    }
    if (with_gradients) differentiate_far_field(request.sf);
    return STATUS_OK;
}

/// Runs `sum()` and reports on it.
template <class Sum>
int TreeCode::run(const SolverFeedback* sf, int num_points, const char* stage, Sum sum) {
    StageTimer timer(sf, CATEGORY_TREE_CODE);
    const SolverFeedback* detail = in_category(sf, CATEGORY_TREE_CODE);
    // Drops the tallies of an earlier run. `add_far_field` counts only if statistics_ holds a
    // value, so without debug output the counting is skipped.
    statistics_.reset();
    if (SolverFeedback_Wants(detail, LEVEL_DEBUG)) statistics_.emplace();
    if (const int status = sum()) return status;
    timer.report(names_.operation, stage);
    if (statistics_) statistics_->report(tree_, order_, num_points, detail);
    return STATUS_OK;
}

int TreeCode::evaluate_formed(const Targets& targets, const SolverFeedback* sf, double end) {
    if (accuracy_ == 0) {
        SolverFeedback_Error(sf, "%s workspace not initialized", names_.evaluator);
        return STATUS_BAD_ARGUMENT;
    }
    // Checked before differentiating, so that refused targets do not cost three derivative series
    // per panel.
    if (const int status = check_targets(targets)) return status;
    if (targets.gradients) differentiate_far_field(sf);
    return run(sf, targets.count, targets.gradients ? "Gradient evaluation" : "Evaluation",
               [&] { return sum_at(targets, sf, end); });
}

int TreeCode::evaluate(const EvalRequest& request, const Targets& targets) {
    if (const int status = form_far_field(request, bf_, false)) return status;
    return evaluate_formed(targets, request.sf, request.end);
}

int TreeCode::multiply(const EvalRequest& request, double* values) {
    if (!values) return STATUS_BAD_WORKSPACE;
    if (const int status = form_far_field(request, bf_, false)) return status;
    return run(request.sf, request.n, "Evaluation",
               [&] { return sum_at_centres(values, request.sf, request.end); });
}

void TreeCode::discard_expansions() {
    // Zero is what `form_far_field` and `evaluate_formed` take as unformed. The derivatives must
    // be emptied too, since `differentiate_far_field` takes a non-empty first one as finished. The
    // tree stays, so new series need no new `build`.
    accuracy_ = 0;
    series_ = TrackedVector<double>();
    for (auto& derivative : derivatives_) derivative = TrackedVector<double>();
}

size_t TreeCode::memory_size(int order, int k, bool with_gradients) const {
    // The planning figure for a series of m degrees: its terms, and an overhead for each.
    const auto series = [](size_t m) {
        return 4 * (m + m * (m + 1) / 2 + 2 * (m * (m + 1) * (m + 2) / 6));
    };
    // m is at least 2. Order 1 with k = -1 gives m = 2 and series(2) = 4 (2 + 3 + 2 * 4) = 52, so
    // the total without gradients is 84 + 108 per panel.
    const size_t m = std::max(highest_degree(order, k), 1) + 1;
    const size_t per_panel = series(m) + 56 + (with_gradients ? 3 * series(m + 1) : 0);
    return 16 * m + series(m) + per_panel * tree_.num_panels();
}

int TreeCode::check_far_field(const EvalRequest& request, int k) const {
    if (request.n != num_centres() || request.n < 1) {
        SolverFeedback_Error(request.sf, "Number of Coeffs must be same as number of Centres");
        return STATUS_BAD_ARGUMENT;
    }
    if (k >= 0 && k % 2 == 0) {
        SolverFeedback_Error(request.sf, "%s parameter k = %d must be odd or negative",
                             names_.kernel, k);
        return STATUS_BAD_ARGUMENT;
    }
    if (request.options.SeriesLength < 1) {
        SolverFeedback_Error(request.sf, "%s order of expansion p must be positive", names_.kernel);
        return STATUS_BAD_ARGUMENT;
    }
    if (!request.coeffs) return STATUS_BAD_WORKSPACE;
    // A NaN accuracy fails this comparison too. Zero has to be refused because accuracy_ = 0 means
    // that nothing is formed.
    return request.accuracy > 0 ? STATUS_OK : STATUS_BAD_ACCURACY;
}

/// An order whose series have no negative degree.
int TreeCode::usable_order(const EvalRequest& request) const {
    if (kernel_.k >= -request.options.SeriesLength) return request.options.SeriesLength;
    // The raised order 1 - k gives degree 1: k = -5 with order 3 becomes order 6. Limiting k first
    // keeps 1 - k from overflowing near INT_MIN.
    const int raised = 1 - std::max(kernel_.k, 2 - INT_MAX);
    SolverFeedback_Warning(request.sf, "%s order of expansion too small for given type. Set to %d",
                           names_.kernel, raised);
    return raised;
}

int TreeCode::form_series(const EvalRequest& request) {
    const SolverFeedback* detail = in_category(request.sf, CATEGORY_TREE_CODE);
    SolverFeedback_Verbose(detail, "%s: p = %d, k = %d, c = %.2g, NumInPanel = %d",
                           names_.operation, order_, kernel_.k, kernel_.c, num_in_panel_);
    SolverFeedback_Verbose(detail, "%s: Forming series on levels %d to %d", names_.operation, 0,
                           tree_.deepest_level);

    tree_.load_coefficients(request.coeffs);
    // The floor matters where `usable_order` limited k, as the raised order plus the true k can
    // still be negative. `first_term` depends on degree_, so this comes before sizing or indexing
    // the arrays.
    degree_ = std::max(highest_degree(order_, kernel_.k), 0);
    series_.resize(first_term(tree_.num_panels()));
    TrackedVector<double> scratch(treecode::scratch_size(degree_));

    // Only a progress that is still undetermined, and so negative, moves.
    ProgressMeter progress(request.sf, 0, tree_.num_panels());
    for (int index = 0; index < tree_.num_panels(); ++index) {
        Panel& panel = tree_.panels[index];
        // The unit is 0 when both the radius and c are, and offsets cannot be measured in it; such
        // a panel gets neither series nor thresholds.
        if (const treecode::SeriesFrame full = frame(panel, 0); !panel.silent && full.unit > 0) {
            double* terms = &series_[first_term(index)];
            treecode::form_series(full, kernel_.c, kernel_.scale,
                                  tree_.centres(panel.first, panel.end), &tree_.coeffs[panel.first],
                                  scratch.data(), terms);
            // Overflowed or NaN terms leave the panel without thresholds. Otherwise, at accuracy
            // 1e-6, a panel with 50 of 1000 centres gets a budget of 5e-8.
            if (Vec_AllFinite(terms, treecode::num_terms(degree_))) {
                set_thresholds(panel, request.accuracy / request.n * panel.count);
            }
        }
        progress.advance();
        if (aborted(request.sf)) return STATUS_ABORTED;
    }
    // Set last, so that after an abort the far field still counts as unformed and the next call
    // starts over.
    accuracy_ = request.accuracy;
    return STATUS_OK;
}

// At x = unit / distance, a cut that leaves out degree n errs by at most
// scale * bound * unit^k x^(n - k) / (1 - x)^max(1, -k).
void TreeCode::set_thresholds(Panel& panel, double budget) const {
    const treecode::SeriesFrame full = frame(panel, 0);
    const double k = kernel_.k;
    const auto bounds = treecode::tail_bounds(
        full, kernel_.c, tree_.centres(panel.first, panel.end), &tree_.coeffs[panel.first]);
    // Logarithms keep unit^k from overflowing or vanishing when |k| is large.
    const double log_budget = std::log(budget) - std::log(kernel_.scale) - k * std::log(full.unit);

    double ratio = LARGEST_RATIO;
    for (int slot = 0; slot < NUM_ORDERS; ++slot) {
        // The lowest degree left out, less k. Degree 13 with k = 3 gives 11 down to 8 over the
        // slots; degree 4 with k = 3 gives 2, 1, 0, so only two slots get thresholds. Once a cut
        // leaves out everything, the lowest degree stays 0, and the threshold is where the whole
        // panel fits the budget.
        const double power = std::max(degree_ + 1 - slot, 0) - k;
        if (power < 1) break;
        const double log_limit = log_budget - std::log(bounds[slot]);
        // Taking the minimum with the previous ratio means that a shorter series is not accepted
        // nearer than a longer one.
        ratio = std::min(largest_ratio(log_limit, power, std::max(1.0, -k)), ratio);
        // Written as a negation so that a NaN ratio stops the loop as well as a zero one, before
        // either reaches the division.
        if (!(ratio > 0)) break;
        panel.thresholds[slot] = (full.unit / ratio) * (full.unit / ratio);
    }
}

void TreeCode::differentiate_far_field(const SolverFeedback* sf) {
    if (!derivatives_[0].empty()) return;
    StageTimer timer(sf, CATEGORY_TREE_CODE);
    // The derivatives use the same layout as series_, so `first_term` finds a panel's terms in all
    // four arrays.
    for (auto& derivative : derivatives_) derivative.resize(series_.size());
    for (int index = 0; index < tree_.num_panels(); ++index) {
        const Panel& panel = tree_.panels[index];
        if (!panel.has_far_field()) continue;
        for (int axis = 0; axis < 3; ++axis) {
            treecode::differentiate_series(frame(panel, 0), &series_[first_term(index)], axis,
                                           &derivatives_[axis][first_term(index)]);
        }
    }
    timer.report(names_.operation, "Differentiating far field expansions");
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
    // Restricted to values: the direct call passes false for gradients, and the costs are compared
    // for a value alone.
    if (!with_gradients && direct_is_cheaper(panel, slot)) {
        return add_directly(panel.first, panel.end, visit.lanes, block, false, sums);
    }
    const treecode::SeriesFrame cut = frame(panel, slot);
    // A negative degree leaves no terms to add, and the slot's threshold has already charged the
    // whole panel to its budget.
    if (cut.degree < 0) return;

    const size_t first = first_term(visit.panel);
    if (!with_gradients) {
        return treecode::add_series(cut, &series_[first], block, visit.lanes, sums.value);
    }
    treecode::add_series_with_gradient(
        cut,
        {&series_[first], &derivatives_[0][first], &derivatives_[1][first],
         &derivatives_[2][first]},
        block, visit.lanes, {sums.value, sums.gradient[0], sums.gradient[1], sums.gradient[2]});
}

void TreeCode::count_visits(const Interactions& found, bool with_gradients,
                            treecode::Statistics& statistics) const {
    // Also adds to the level's tally, so it must be called once per visit.
    const auto count = [&](const Visit& visit) {
        const int points = std::popcount(visit.lanes);
        statistics.by_level[tree_.panels[visit.panel].level] += points;
        return points;
    };
    for (const Visit& visit : found.near.visits()) statistics.direct += count(visit);
    for (int slot = 0; slot < NUM_ORDERS; ++slot) {
        for (const Visit& visit : found.far[slot].visits()) {
            const int points = count(visit);
            // Must stay the same test as in `add_far_panel`, or the tallies would no longer show
            // which sum was used.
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
    // With c included, radius 3 and c = 4 give unit 5. As the ratio is at most 0.5, series start
    // at distance 10, at least 7 from any centre within the radius and so beyond c, where the
    // kernel has the form that the series expand.
    const double unit = std::sqrt(panel.radius * panel.radius + kernel_.c * kernel_.c);
    return {panel.centre, unit, kernel_.k, degree_ - slot};
}

}  // namespace korvane
