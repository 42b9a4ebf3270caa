// Every panel below the root carries an expansion, and for each truncation order the distance
// beyond which the omitted terms stay within the panel's share of the accuracy.
//
// That distance rests on a bound that holds for any coefficients. The omitted degrees that were
// formed are bounded by their own norms, which gain from the cancellation among fitted
// coefficients; those beyond, by the sum of |coeff| distance^16 over the panel's centres.

#include "toolkit/eval/biphi3/fast_biphi3.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "toolkit/core/status.h"
#include "toolkit/eval/biphi3/far_gradient.h"

namespace korvane {
namespace {

using biphi3::Expansion;
using biphi3::FarField;
using biphi3::MAX_DEGREE;
using biphi3::ORDERS;

/// A translation costs about as much as expanding this many centres afresh.
constexpr int MOST_EXPANDED_AGAIN = 1000;

/// The norm of a degree is nearly attained, unlike the bound on the tail, and a point sums the
/// errors of many panels: so the formed degrees count this many times over.
constexpr double FORMED_DEGREE_WEIGHT = 10;

/// No expansion is used nearer than its panel's radius over this.
constexpr double LARGEST_RATIO = 0.9;

/// By the order of the derivatives.
constexpr size_t PLANNED_BYTES_PER_PANEL[] = {4032, 27888, 75600};

/// How each component but the value is formed: as the derivative of an earlier one along an axis.
constexpr struct {
    FastBiphi3::Component of;
    int axis;
} DERIVATIONS[] = {
    {FastBiphi3::VALUE, 0}, {FastBiphi3::VALUE, 1}, {FastBiphi3::VALUE, 2},
    {FastBiphi3::X, 0},     {FastBiphi3::Y, 0},     {FastBiphi3::Y, 1},
    {FastBiphi3::Z, 0},     {FastBiphi3::Z, 1},     {FastBiphi3::Z, 2},
};

/// Whether a series of this order is cheaper than summing so many centres.
bool series_pays(int order, int count) { return (order + 2) * (order + 2) <= 4 * int64_t{count}; }

/// What a truncation omits, in units of the radius and as a function of x = radius / distance.
struct OmittedTerms {
    std::array<double, MAX_DEGREE + 1> formed;
    double tail;

    /// The largest x up to `start` at which the terms beyond an order stay within `budget`; 0 if
    /// none is found. The logarithm of their bound is convex in ln x, so Newton's steps descend to
    /// it.
    double largest_ratio(int order, double budget, double start) const {
        constexpr int MOST_STEPS = 40;
        constexpr double TOLERANCE = 1e-3;
        double x = start;
        for (int step = 0; step < MOST_STEPS; ++step) {
            // The bound over x^(order + 2), and its derivative, by Horner's rule.
            double sum = tail / (1 - x);
            double slope = sum / (1 - x);
            for (int n = MAX_DEGREE; n > order + 2; --n) {
                slope = slope * x + sum;
                sum = sum * x + FORMED_DEGREE_WEIGHT * formed[n];
            }
            const double excess = sum * std::pow(x, order + 2) / budget;
            if (excess <= 1) return x;

            const double factor = std::pow(excess, -1 / (order + 2 + x * slope / sum));
            x *= factor;
            if (factor >= 1 - TOLERANCE) return x;
        }
        return 0;
    }
};

}  // namespace

int FastBiphi3::build(const EvalRequest& request) {
    if (num_centres() > 0) return STATUS_OK;
    if (bf_.Dimension != 3) return STATUS_BAD_DIMENSION;
    if (request.n < 1) return STATUS_BAD_ARGUMENT;
    if (!request.centres) return STATUS_BAD_WORKSPACE;

    num_in_panel_ = std::max(1, whole_num_in_panel(request));
    const int64_t start = steady_milliseconds();
    build_tree(request, num_in_panel_, SphereRule::WITHIN_DIAGONAL);
    unreported_build_time_ = steady_milliseconds() - start;
    return STATUS_OK;
}

int FastBiphi3::evaluate(const EvalRequest& request, const Targets& targets) {
    if (const int status = check_sizes(request, 0)) return status;
    if (const int status = check_targets(targets)) return status;
    if (const int status = check_function(request)) return status;
    if (const int status = build(request)) return status;

    const char* operation = targets.points ? "FastBiphi3_PointEval" : "FastBiphi3_GridEval";
    StageTimer timer(request.sf, CATEGORY_BIPHI3);
    if (const int status = prepare(request, operation, timer)) return status;
    if (targets.points) {
        // The more centres there are per point, the more of the work is behind us.
        const int centres_per_point = request.n / targets.count;
        const double share = std::min((centres_per_point + 1.0) * 0.05, 0.8);
        ProgressMeter(request.sf, request.end, 1).advance(share);
    }
    const int status = sum_at(targets, request.sf, request.end);
    timer.report(operation, "Evaluation");
    return status;
}

int FastBiphi3::multiply(const EvalRequest& request, double* values) {
    if (const int status = check_sizes(request, 1)) return status;
    if (!values) return STATUS_BAD_WORKSPACE;
    if (const int status = check_function(request)) return status;

    if (request.n <= 2 * int64_t{whole_num_in_panel(request)}) {
        SolverFeedback_Verbose(in_category(request.sf, CATEGORY_BIPHI3),
                               "FastBiphi3_Multiply: Doing direct multiply");
        return bf_.Multiply(&bf_, request.n, request.centres, request.coeffs, values, request.sf,
                            request.end);
    }
    if (const int status = build(request)) return status;
    const char* operation = "FastBiphi3_Multiply";
    StageTimer timer(request.sf, CATEGORY_BIPHI3);
    int status = prepare(request, operation, timer);
    // The fitter accounts for the progress of these products itself.
    if (status == STATUS_OK) status = sum_at_centres(values, request.sf, PROGRESS_UNKNOWN);
    discard_expansions();
    timer.report(operation, "Evaluation");
    return status;
}

void FastBiphi3::discard_expansions() {
    accuracy_ = 0;
    for (auto& fields : fields_) fields.reset();
}

size_t FastBiphi3::memory_size() const {
    return FastBiphi3_MemorySize(num_centres(), num_in_panel_, 0, this);
}

int FastBiphi3::form_far_field(const EvalRequest& request, int derivative_order) {
    if (request.n != num_centres() || request.n < 1) return STATUS_BAD_ARGUMENT;
    if (const int status = check_function(request)) return status;

    if (!fields_[VALUE]) form_expansions(request);
    if (aborted(request.sf)) return STATUS_ABORTED;
    if (derivative_order >= 1) form_derivatives(X, Z);
    if (derivative_order >= 2) form_derivatives(XX, ZZ);
    return STATUS_OK;
}

/// A tree serves only as many centres as it was built for.
int FastBiphi3::check_sizes(const EvalRequest& request, int least_in_panel) const {
    if (bf_.Dimension != 3) return STATUS_BAD_DIMENSION;
    const bool counted = num_centres() > 0 ? request.n == num_centres() : request.n >= 1;
    return counted && whole_num_in_panel(request) >= least_in_panel ? STATUS_OK
                                                                    : STATUS_BAD_ARGUMENT;
}

int FastBiphi3::prepare(const EvalRequest& request, const char* operation, StageTimer& timer) {
    timer.report(operation, "Tree building", std::exchange(unreported_build_time_, 0));
    if (const int status = form_far_field(request, 0)) return status;
    timer.report(operation, "Far field expansions");
    return STATUS_OK;
}

void FastBiphi3::form_expansions(const EvalRequest& request) {
    tree_.load_coefficients(request.coeffs);
    fields_[VALUE] = make_tracked_array<FarField>(tree_.num_panels());
    accuracy_ = request.accuracy;

    // A point meets a like number of panels on every level.
    const double levels = std::log(static_cast<double>(request.n) / num_in_panel_);
    const double budget = request.accuracy / std::max(1.0, levels);
    for (int child = 1; child < tree_.num_panels(); child = tree_.panels[child].next) {
        form_panel(child, budget, request.sf);
    }
}

/// Forms the expansions of a panel and its descendants. Returns the panel's own, which is empty if
/// its radius is 0.
Expansion FastBiphi3::form_panel(int index, double budget, const SolverFeedback* sf) {
    Panel& panel = tree_.panels[index];
    if (panel.silent || !(panel.radius > 0) || aborted(sf)) return {};

    Expansion expansion;
    if (panel.leaf || panel.count <= MOST_EXPANDED_AGAIN) expansion = expand_centres(panel, panel);
    for (int child = index + 1; child < panel.next; child = tree_.panels[child].next) {
        const Expansion own = form_panel(child, budget, sf);
        if (panel.count > MOST_EXPANDED_AGAIN) {
            expansion += about_parent(tree_.panels[child], own, panel);
        }
    }
    fields_[VALUE][index] = FarField::from(expansion, 1);
    set_thresholds(panel, expansion, budget);
    return expansion;
}

Expansion FastBiphi3::about_parent(const Panel& child, const Expansion& own,
                                   const Panel& parent) const {
    if (child.count <= MOST_EXPANDED_AGAIN || !(child.radius > 0)) {
        return expand_centres(child, parent);
    }
    double shift[3];
    for (int a = 0; a < 3; ++a) shift[a] = (child.centre[a] - parent.centre[a]) / parent.radius;
    return biphi3::FastBiphi3_Translate(own, child.radius / parent.radius, shift);
}

Expansion FastBiphi3::expand_centres(const Panel& source, const Panel& about) const {
    return biphi3::FastBiphi3_ExpandCentres(tree_.centres(source.first, source.end),
                                            &tree_.coeffs[source.first], about.centre,
                                            about.radius);
}

void FastBiphi3::set_thresholds(Panel& panel, const Expansion& expansion, double budget) const {
    const OmittedTerms omitted = {
        biphi3::degree_bounds(expansion),
        biphi3::tail_bound(tree_.centres(panel.first, panel.end), &tree_.coeffs[panel.first],
                           panel.centre, panel.radius)};
    double ratio = LARGEST_RATIO;
    for (int slot = 0; slot < MAX_ORDER_SLOTS && ratio > 0; ++slot) {
        ratio = omitted.largest_ratio(ORDERS[slot], budget / panel.radius, ratio);
        const double distance = panel.radius / ratio;
        panel.thresholds[slot] = distance * distance;
    }

    // An order that costs more than the direct sum gives way to the next.
    for (int slot = MAX_ORDER_SLOTS - 1; slot >= 0; --slot) {
        if (series_pays(ORDERS[slot], panel.count)) continue;
        panel.thresholds[slot] = slot + 1 < MAX_ORDER_SLOTS ? panel.thresholds[slot + 1] : INFINITY;
    }
}

void FastBiphi3::form_derivatives(Component first, Component last) {
    for (int component = first; component <= last; ++component) {
        if (fields_[component]) continue;
        fields_[component] = make_tracked_array<FarField>(tree_.num_panels());
        const auto [of, axis] = DERIVATIONS[component - X];
        for (int index = 0; index < tree_.num_panels(); ++index) {
            const Panel& panel = tree_.panels[index];
            if (!panel.has_far_field()) continue;
            const Expansion derivative = differentiate(fields_[of][index].expansion(), axis);
            fields_[component][index] = FarField::from(derivative, 1 / panel.radius);
        }
    }
}

void FastBiphi3::add_far_field(const Interactions& found, const PointBlock& block,
                               bool with_gradients, BlockSums& sums) {
    const Panel* panels = tree_.panels.data();
    const FarField* fields = fields_[VALUE].get();
    for (int slot = 0; slot < MAX_ORDER_SLOTS; ++slot) {
        const std::span<const Visit> visits = found.far[slot].visits();
        if (visits.empty()) continue;
        if (with_gradients) {
            biphi3::add_far_fields_with_gradients(slot, visits, panels, fields, block, sums);
        } else {
            biphi3::add_far_fields(slot, visits, panels, fields, block, sums.value);
        }
    }
}

size_t FastBiphi3_MemorySize(int n, int num_in_panel, int derivative_order,
                             const FastBiphi3* evaluator) {
    size_t panels = evaluator ? std::max(evaluator->tree().num_panels() - 1, 0) : 0;
    if (panels == 0) {
        const unsigned leaves = std::max(n / std::max(num_in_panel, 1), 1);
        panels = 2 * (size_t{std::bit_ceil(leaves)} - 1);
    }
    return PLANNED_BYTES_PER_PANEL[std::clamp(derivative_order, 0, 2)] * panels;
}

}  // namespace korvane
