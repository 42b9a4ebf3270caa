/*
 * Evaluates thin-plate spline sums by joining a far part, read from the Taylor expansion of a
 * leaf, to a near part summed directly. Evaluations and products share one tree, one set of
 * expansions and one NearField buffer, so their state has to be dropped together when the tree or
 * the coefficients change. An evaluation keeps its expansions for the next one, while a product
 * discards them and may then rebuild the tree with leaves of another size. Coefficients and sums
 * are held by position in the tree, and tree_.permutation leads back to the caller's order.
 */
#include "toolkit/eval/biharm2/fast_biharm2.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

using biharm2::Cell;
using biharm2::NearField;
using biharm2::NO_CELL;

/// What `gathered_leaf_` holds when the near field has every centre.
constexpr int ALL_CENTRES = -2;

constexpr size_t PLANNED_BYTES_PER_CELL = 1344;
constexpr size_t PLANNED_FIXED_BYTES = 3704;

// Each pass's share of the progress that remains when it starts.
constexpr double LAURENT_SHARE = 0.03;
// The shares compound: from 0 to an end of 1, the Laurent pass stops at 0.03, the Taylor pass at
// 0.03 + 0.5 * 0.97 = 0.515, and the sums take the rest.
constexpr double TAYLOR_SHARE = 0.5;

/// When and how far a product resizes the leaves, from the time of its sums over that of its Taylor
/// pass. The size is divided by the cube root of this ratio, times a factor.
struct TuningRule {
    // Ratios from lowest_ratio to highest_ratio, both included, leave the leaves as they are.
    double lowest_ratio;
    double highest_ratio;
    double factor_if_low;
    double factor_if_high;
};
constexpr TuningRule TUNING_WITH_STORE = {0.3, 5, 0.4, 1.25};
constexpr TuningRule TUNING_WITHOUT_STORE = {0.6, 3, 2.0 / 3, 0.8};

const SolverFeedback* detail(const EvalRequest& request) {
    return in_category(request.sf, CATEGORY_BIHARM2);
}

/// The progress after a share of what remains.
double progress_after(const EvalRequest& request, double share) {
    const double now = current_progress(request.sf);
    return now + share * (request.end - now);
}

/// An operation leaves the progress at its end, however it went.
int finish(const EvalRequest& request, int status) {
    raise_progress(request.sf, request.end);
    return status;
}

}  // namespace

int64_t thread_milliseconds() {
    timespec time = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    // Widened before the multiplication, so that seconds cannot overflow a narrower type. 2 s and
    // 345678901 ns give 2345. If the clock cannot be read, the zeroed time gives 0.
    return int64_t{time.tv_sec} * 1000 + time.tv_nsec / 1000000;
}

int FastBiharm2::build(const EvalRequest& request) {
    if (num_centres() > 0) return STATUS_OK;
    if (!serves(request)) return STATUS_BAD_ARGUMENT;
    if (!request.centres) return STATUS_BAD_WORKSPACE;
    return build_tree(request, request.options.NumInPanel, request.options.BoundingBox);
}

// The tree must be settled before the expansions are formed, because building it discards them and
// changes the positions of the centres.
int FastBiharm2::evaluate(const EvalRequest& request, const Targets& targets) {
    if (const int status = check_evaluation(request, targets)) return finish(request, status);
    if (const int status = cover(request, targets)) return finish(request, status);
    int64_t taylor_time = 0;
    if (const int status = form_expansions(request, taylor_time)) return finish(request, status);

    StageTimer timer(request.sf, CATEGORY_BIHARM2);
    const int status =
        targets.points ? sum_at_points(targets, request) : sum_at_nodes(targets, request);
    timer.report(targets.points ? "FastBiharm2_PointEval" : "FastBiharm2_GridEval", "Evaluation");
    return finish(request, status);
}

int FastBiharm2::multiply(const EvalRequest& request, double* values) {
    if (const int status = check_product(request, values)) return finish(request, status);
    if (num_centres() == 0) {
        const int status = build_tree(request, request.options.NumInPanel, nullptr);
        if (status) return finish(request, status);
    }

    // The product that first stores kernel values is slower than those to come.
    const bool atypical = request.options.SkipFirstTune && !stored_pairs_ && num_tunes_ == 0;
    // Stays 0 if the expansions exist already, and tune then keeps the tree, having no time to
    // compare with.
    int64_t taylor_time = 0;
    if (const int status = form_expansions(request, taylor_time)) return finish(request, status);

    StageTimer timer(request.sf, CATEGORY_BIHARM2);
    const int64_t start = clock_();
    int status = sum_at_centres(request, values);
    const int64_t sum_time = clock_() - start;
    timer.report("FastBiharm2_Multiply", "Evaluation");
    // Done even if the sums failed or were aborted, so that the next product cannot pick up
    // expansions of these coefficients.
    discard_expansions();

    if (status == STATUS_OK && !atypical && num_tunes_ < request.options.MaxTunes) {
        status = tune(request, sum_time, taylor_time);
    }
    return finish(request, status);
}

void FastBiharm2::discard_expansions() {
    // An accuracy of 0 marks the expansions as missing. gathered_leaf_ is reset with them because
    // near_ holds copies of the coefficients, and because products gather into the same buffers.
    accuracy_ = 0;
    locals_ = {};
    gathered_leaf_ = NO_CELL;
}

size_t FastBiharm2::memory_size() const {
    size_t cells = tree_.num_far_cells();
    // Without far cells the count is estimated from the leaf size: 1000 centres at 20 per leaf
    // count as 50 cells, or 1344 * 50 + 3704 = 70904 bytes.
    if (cells == 0) cells = static_cast<size_t>(num_centres() / num_in_panel_);
    return PLANNED_BYTES_PER_CELL * cells + PLANNED_FIXED_BYTES;
}

/// A tree serves only as many centres as it was built for.
bool FastBiharm2::serves(const EvalRequest& request) const {
    return dimension_ == 2 && (num_centres() > 0 ? request.n == num_centres() : request.n >= 1);
}

int FastBiharm2::check_evaluation(const EvalRequest& request, const Targets& targets) const {
    if (const int status = check_targets(targets)) return status;
    if (!serves(request) || targets.gradients) return STATUS_BAD_ARGUMENT;
    if (!targets.points && num_centres() == 0) return STATUS_BAD_ARGUMENT;
    return check_function(request);
}

int FastBiharm2::check_product(const EvalRequest& request, const double* values) const {
    if (!request.centres || !request.coeffs || !values) return STATUS_BAD_WORKSPACE;
    // Written as positive tests so that NaN is refused too.
    const bool positive = request.options.NumInPanel > 0 && request.accuracy > 0;
    return serves(request) && positive ? STATUS_OK : STATUS_BAD_ARGUMENT;
}

/// Builds the tree again unless it can find the leaves of the targets and of the request's box.
int FastBiharm2::cover(const EvalRequest& request, const Targets& targets) {
    double box[4];
    planar_box(targets, 0, box);
    // The box given is merged with that of the targets, so a rebuilt tree also suits later targets
    // inside it. The rebuild takes NumInPanel from the request, not a size that tune has found.
    if (const double* given = request.options.BoundingBox) include_planar_box(given, box);
    if (tree_.finds_leaves() && covers(box)) return STATUS_OK;
    return build_tree(request, request.options.NumInPanel, box);
}

int FastBiharm2::build_tree(const EvalRequest& request, double num_in_panel, const double* box) {
    const int64_t start = steady_milliseconds();
    discard_expansions();
    // The stored values follow the order of the leaves and their centres, so they mean nothing for
    // another tree.
    stored_pairs_.reset();

    // More than 16 leaves, where there are centres enough, so that some are far from each other.
    if (16 * num_in_panel > request.n) num_in_panel = std::floor(request.n / 17.0);
    // For 100 centres at 10 per leaf, 160 exceeds 100 and the size falls to floor(5.88) = 5. Below
    // 17 centres the floor can give 0, which is raised to 1.
    num_in_panel_ = std::max(1.0, num_in_panel);
    const int status = tree_.build(request.n, request.centres, num_in_panel_, box, request.sf);
    if (status == STATUS_OK) {
        SolverFeedback_Time(detail(request), "FastBiharm2_InitTree took",
                            steady_milliseconds() - start);
    }
    return status;
}

/// Sets `taylor_time` unless the expansions exist already.
int FastBiharm2::form_expansions(const EvalRequest& request, int64_t& taylor_time) {
    // Neither the coefficients nor the accuracy are compared with those of the request. A caller
    // that changes them must call discard_expansions first.
    if (accuracy_ > 0) return STATUS_OK;
    const char* operation = "FastBiharm2_InitExpansions";
    StageTimer timer(request.sf, CATEGORY_BIHARM2);
    // Ordered by position, a cell's coefficients form one run from first to end, as the passes and
    // the near field expect.
    coeffs_.resize(request.n);
    std::ranges::transform(tree_.permutation, coeffs_.begin(),
                           [&](int index) { return request.coeffs[index]; });

    // Lives for this call only: the moments go with it, and the leaves' Taylor expansions remain
    // in locals_.
    biharm2::FarFieldPasses passes(tree_, coeffs_, request.accuracy);
    if (const int status = passes.form_laurent(request.sf)) return status;
    raise_progress(request.sf, progress_after(request, LAURENT_SHARE));
    timer.report(operation, "Forming Laurent expansions");

    const int64_t start = clock_();
    const double end = progress_after(request, TAYLOR_SHARE);
    if (const int status = passes.form_taylor(request.sf, end, locals_)) return status;
    taylor_time = clock_() - start;
    timer.report(operation, "Forming Taylor expansions");
    // Set last, so that an aborted pass leaves it at 0 and the next call forms everything afresh.
    accuracy_ = request.accuracy;
    return STATUS_OK;
}

int FastBiharm2::sum_at_points(const Targets& targets, const EvalRequest& request) {
    // Points of one leaf share its gathered neighbours.
    TrackedVector<std::pair<int, int>> by_leaf(targets.count);
    for (int i = 0; i < targets.count; ++i) {
        by_leaf[i] = {tree_.leaf_at(targets.points[i][0], targets.points[i][1]), i};
        // A finite point without a leaf is beyond the tree's reach and is summed directly by
        // value_in; one that is not finite ends the evaluation.
        if (by_leaf[i].first != NO_CELL || Vec_AllFinite(targets.points[i], 2)) continue;
        SolverFeedback_Error(request.sf, "Point %d is not finite, so no cell holds it", i);
        return STATUS_FAILED;
    }
    // Sorts by leaf, then by index. Points in leaves 5, 2, 5 are visited as 1, 0, 2, which gathers
    // twice instead of three times; the index still puts each value in its place.
    std::ranges::sort(by_leaf);

    ProgressMeter progress(request.sf, request.end, targets.count);
    for (const auto& [leaf, i] : by_leaf) {
        if (aborted(request.sf)) return STATUS_ABORTED;
        targets.values[i] = value_in(leaf, targets.points[i]);
        progress.advance();
    }
    return STATUS_OK;
}

int FastBiharm2::sum_at_nodes(const Targets& targets, const EvalRequest& request) {
    const GridNodes& grid = targets.grid;
    ProgressMeter progress(request.sf, request.end, grid.size[1]);
    double* value = targets.values;
    for (int j = 0; j < grid.size[1]; ++j) {
        if (aborted(request.sf)) return STATUS_ABORTED;
        for (int i = 0; i < grid.size[0]; ++i) {
            // Multiplying by the index keeps rounding errors from piling up along a row. Values
            // are written with the first coordinate running fastest.
            const double node[2] = {grid.min[0] + i * grid.spacing[0],
                                    grid.min[1] + j * grid.spacing[1]};
            const int leaf = tree_.leaf_at(node[0], node[1]);
            if (leaf == NO_CELL && !Vec_AllFinite(node, 2)) return STATUS_FAILED;
            *value++ = value_in(leaf, node);
        }
        progress.advance();
    }
    return STATUS_OK;
}

int FastBiharm2::sum_at_centres(const EvalRequest& request, double* values) {
    // Only the product that allocates the store fills it; later ones find stored_pairs_ set and
    // read it. If the allocation fails, stored is null and the kernel is computed directly.
    const bool storing =
        request.options.SkipFirstTune && !stored_pairs_ && allocate_store(request.sf);
    double* stored = stored_pairs_.get();
    // Starts at 0 and is kept apart from values, because a leaf also adds to the sums of its
    // earlier neighbours: no sum is final until the last leaf is done.
    TrackedVector<double> sums(request.n);

    const biharm2::Level& leaves = tree_.leaves();
    ProgressMeter progress(request.sf, request.end, static_cast<double>(leaves.size()));
    for (int index = 0; index < std::ssize(leaves); ++index) {
        if (aborted(request.sf)) return STATUS_ABORTED;
        const Cell& leaf = leaves[index];
        if (stored) {
            near_.add_stored_pairs(tree_, leaf, coeffs_.data(), stored, storing, sums.data());
            // Skips this leaf's block. Leaves must be visited in the same order each time, or
            // values would be read for the wrong pairs.
            stored += NearField::count_pairs(tree_, leaf);
        } else {
            near_.add_pairs(tree_, leaf, coeffs_.data(), sums.data());
        }
        for (int i = leaf.first; i < leaf.end; ++i) {
            sums[i] += far_value(index, tree_.x[i], tree_.y[i]);
        }
        progress.advance();
    }
    // If permutation[0] is 7, the first sum goes to values[7]. An aborted product leaves values
    // untouched.
    for (int i = 0; i < request.n; ++i) values[tree_.permutation[i]] = sums[i];
    return STATUS_OK;
}

bool FastBiharm2::covers(const double* box) const {
    double reached[4];
    // Clipping changes the box in place, so it works on a copy.
    std::copy_n(box, 4, reached);
    tree_.clip_to_reach(reached);
    return tree_.covers(reached);
}

double FastBiharm2::value_in(int leaf, const double* point) {
    if (leaf == NO_CELL) {
        // Beyond the tree's reach: every centre, directly.
        if (std::exchange(gathered_leaf_, ALL_CENTRES) != ALL_CENTRES) {
            near_.gather_all(tree_, coeffs_.data());
        }
        return near_.value_at(point);
    }
    // Exchanges and compares in one step, so consecutive points in one leaf gather its
    // surroundings once. The marker ALL_CENTRES must differ from NO_CELL and from any leaf index.
    if (std::exchange(gathered_leaf_, leaf) != leaf) {
        near_.gather_around(tree_, tree_.leaves()[leaf], coeffs_.data());
    }
    return far_value(leaf, point[0], point[1]) + near_.value_at(point);
}

double FastBiharm2::far_value(int leaf, double x, double y) const {
    const int level = tree_.deepest_level();
    const Complex offset = tree_.offset(level, tree_.leaves()[leaf], x, y);
    // The series gives the field in squared sides of the leaf, hence the factor. The logarithm of
    // the side is already in its terms.
    return tree_.side(level) * tree_.side(level) * biharm2::local_value(locals_[leaf], offset);
}

/// Products can do without the store, so lack of memory is no error.
bool FastBiharm2::allocate_store(const SolverFeedback* sf) {
    size_t pairs = 0;
    for (const Cell& leaf : tree_.leaves()) pairs += NearField::count_pairs(tree_, leaf);
    stored_pairs_.reset(Mem_AllocDoubles(pairs));
    if (!stored_pairs_) return false;
    SolverFeedback_Verbose(in_category(sf, CATEGORY_BIHARM2),
                           "FastBiharm2_Multiply: Storing TPS values");
    return true;
}

int FastBiharm2::tune(const EvalRequest& request, int64_t sum_time, int64_t taylor_time) {
    // Counts towards MaxTunes even if the size is kept.
    ++num_tunes_;
    if (sum_time <= 0 || taylor_time <= 0) return STATUS_OK;
    const double ratio = static_cast<double>(sum_time) / static_cast<double>(taylor_time);
    const TuningRule& rule = stored_pairs_ ? TUNING_WITH_STORE : TUNING_WITHOUT_STORE;
    if (ratio >= rule.lowest_ratio && ratio <= rule.highest_ratio) return STATUS_OK;

    // Both rules have bounds on either side of 1, so a ratio that gets here and is at most 1 lies
    // below the lowest.
    const double factor = ratio <= 1 ? rule.factor_if_low : rule.factor_if_high;
    // With a store, a ratio of 8 divides the size by 2 * 1.25, taking 25 to 10; a ratio of 0.125
    // divides it by 0.5 * 0.4, taking 25 to 125.
    const double tuned = num_in_panel_ / (std::cbrt(ratio) * factor);
    SolverFeedback_Verbose(detail(request), "FastBiharm2_Multiply: NumInPanel optimised to %.1f",
                           tuned);
    // This also drops the stored values, which the next product may store again for the new
    // leaves. Without a box, the tree is made for products.
    return build_tree(request, tuned, nullptr);
}

}  // namespace korvane
