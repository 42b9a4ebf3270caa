// What the fitter and the surface follower ask of evaluation, and Python cannot.

#include "toolkit/eval/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tests/toolkit/support.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"
#include "toolkit/eval/biharm2/fast_biharm2.h"
#include "toolkit/eval/biphi3/fast_biphi3.h"
#include "toolkit/eval/evaluate.h"
#include "toolkit/eval/fast_methods.h"
#include "toolkit/eval/tree/point_block.h"
#include "toolkit/eval/treecode/tree_code.h"

namespace korvane {
namespace {

using testing::Table;
using testing::Transcript;
using testing::uniform_numbers;

// The absolute error asked of the evaluators by default, and the same bound that is_right_at
// applies to their results.
constexpr double ACCURACY = 1e-5;

struct Family {
    int type;
    int dim;
};
constexpr Family BIHARM2 = {TYPE_BIHARMONIC, 2};
constexpr Family BIHARM3 = {TYPE_BIHARMONIC, 3};
constexpr Family TRIHARM3 = {TYPE_TRIHARMONIC, 3};

/// A random function without a polynomial, with a workspace and a record of its messages.
struct Problem {
    // The coefficient array has room for the polynomial terms after those of the centres. They
    // start at 0 and draw_coefficients leaves them alone, so the polynomial adds nothing to the
    // sums.
    Problem(Family family, int count) : n(count), centres(Table::random(n, family.dim, 1)) {
        BasicFunc_Init(family.type, family.dim, 2, 1, 1, &bf, nullptr);
        coeffs.resize(n + bf.NumTerms);
        draw_coefficients();
    }

    void draw_coefficients() {
        // The seed moves on with each draw, giving new but repeatable numbers. They are written in
        // place, so the array keeps its address; a workspace that holds expansions of the old
        // values has to be told to discard them.
        std::ranges::copy(uniform_numbers(n, ++seed, -1, 1), coeffs.begin());
    }

    int multiply(double accuracy = ACCURACY) {
        // NaN in every slot makes a value that was never written fail the comparison in
        // is_right_at.
        values.assign(n, NAN);
        return RbfEval_Multiply(n, &bf, centres.rows(), coeffs.data(), origin, &options, &workspace,
                                accuracy, values.data(), &sf, 1);
    }

    int evaluate(const Table& points, double accuracy = ACCURACY) {
        values.assign(points.size(), NAN);
        return RbfEval_PointEval(n, &bf, centres.rows(), coeffs.data(), origin, &options,
                                 &workspace, accuracy, points.size(), points.rows(), values.data(),
                                 &sf, 1);
    }

    /// For calling an evaluator itself.
    EvalRequest request() const {
        // An evaluator called directly does not go through the dispatcher, so its options are
        // given here as definite numbers. The request borrows the centres, coefficients and
        // feedback of this problem, and must not outlive it.
        const RbfEvalOptions resolved = {.NumInPanel = 50, .SeriesLength = 10, .SkipFirstTune = 0};
        return {n, centres.rows(), coeffs.data(), ACCURACY, resolved, &sf, 1};
    }

    Targets targets(const Table& points) {
        // The result points into values, so a later call that resizes that vector can leave it
        // dangling. It also borrows the rows of the table, which must stay alive.
        values.assign(points.size(), NAN);
        return {points.size(), points.rows(), {}, values.data(), nullptr};
    }

    double phi(double r) const {
        // The square root of r^2 + c^2 is what hypot returns, so raising it to the exponent gives
        // the multiquadric. Constant and Exponent are not used for the other families.
        if (bf.Type == TYPE_MULTIQUADRIC) return std::pow(std::hypot(r, bf.Constant), bf.Exponent);
        if (bf.Dimension == 2) return r > 0 ? r * r * std::log(r) : 0;
        return bf.Type == TYPE_TRIHARMONIC ? r * r * r : r;
    }

    /// Whether a sample of `values` agrees with the sum by definition at these points.
    ::testing::AssertionResult is_right_at(const Table& points) const {
        // The stride keeps the quadratic cost of the reference down: 2500 points are checked at
        // every 26th, which makes 97 samples, and fewer than 100 points are all checked.
        for (int i = 0; i < points.size(); i += 1 + points.size() / 100) {
            long double sum = 0;
            double rounding = 0;
            for (int j = 0; j < n; ++j) {
                const double term =
                    coeffs[j] * phi(Vec_Distance(points[i], centres[j], bf.Dimension));
                sum += term;
                // The allowance grows with the size of the terms, so rounding in large cancelling
                // sums is not mistaken for a failure of the method.
                rounding += 1e-15 * std::abs(term);
            }
            // Written as a negated comparison so that a NaN value or sum counts as wrong.
            if (!(std::abs(values[i] - sum) <= ACCURACY + rounding)) {
                return ::testing::AssertionFailure() << i << ": " << values[i] << " for " << sum;
            }
        }
        return ::testing::AssertionSuccess();
    }

    /// How many messages so far start with this text.
    int said(const std::string& text) const {
        return std::ranges::count_if(
            transcript.lines, [&](const std::string& line) { return line.starts_with(text); });
    }

    // The count comes before centres because members are initialised in this order and the centres
    // are drawn from it.
    int n;
    Table centres;
    std::vector<double> coeffs;
    unsigned seed = 1;
    double origin[3] = {};
    BasicFunction bf = {};
    RbfEvalOptions options;
    OwnedRbfEvalWorkspace workspace;
    Transcript transcript;
    // The feedback holds a pointer to the transcript beside it, so a copied Problem would go on
    // writing to the original's record.
    SolverFeedback sf = forward_to(&transcript, LEVEL_DEBUG);
    std::vector<double> values;
};

// Pins the choice of method and panel size on both sides of the crossover. For the 2D biharmonic,
// 180 by 180 is still summed directly and 180 by 181 is not. The Gaussian is summed directly even
// at 9999 by 9999 and has no panel size.
TEST(Dispatcher, AutomaticChoices) {
    const struct {
        Family family;
        int n, m, method;
        double num_in_panel;
    } cases[] = {
        {BIHARM2, 180, 180, METHOD_DIRECT, 40},
        {BIHARM2, 180, 181, METHOD_FAST, 39},
        {BIHARM2, 1000, 1, METHOD_DIRECT, 40},
        {BIHARM2, 1000, 1000000, METHOD_FAST, 1},
        {BIHARM3, 2000, 2000, METHOD_DIRECT, 100},
        {BIHARM3, 200001, 20, METHOD_FAST, 400},
        {TRIHARM3, 10, 1000000, METHOD_DIRECT, 100},
        {TRIHARM3, 150, 2000, METHOD_FAST, 30},
        {TRIHARM3, 3000, 1000000, METHOD_FAST, 200},
        {{TYPE_GAUSSIAN, 3}, 9999, 9999, METHOD_DIRECT, -1},
    };
    for (const auto& [family, n, m, method, num_in_panel] : cases) {
        // The one-centre problem is made only for its basic function. The counts are passed
        // separately, so a row with a million points costs nothing.
        const RbfEvalOptions options = RbfEval_ResolveOptions(nullptr, n, m, Problem(family, 1).bf);
        EXPECT_EQ(options.Method, method) << n << " x " << m;
        EXPECT_EQ(options.NumInPanel, num_in_panel) << n << " x " << m;
    }
}

TEST(Dispatcher, ProductsAndEvaluationsShareOneTree) {
    for (const Family family : {BIHARM2, BIHARM3, TRIHARM3}) {
        const TrackingScope tracking;
        const size_t bytes_before = Mem_CurrentBytes();
        Problem p(family, 2500);
        // Without tuning, the panel size stays at 30 and no tree is rebuilt merely because of a
        // timing.
        p.options.MaxTunes = 0;
        p.options.NumInPanel = 30;
        ASSERT_EQ(RbfEval_SetUpMultiply(p.n, p.n, p.centres.rows(), &p.bf, &p.options, false,
                                        &p.workspace, &p.sf),
                  0);
        EXPECT_GT(RbfEval_MemorySize(p.n, &p.bf, &p.workspace), 0u);

        // The first product is coarse: whatever it stores must not spoil the later ones.
        ASSERT_EQ(p.multiply(1), 0);
        // The points reach beyond the unit range on every side, so an evaluation cannot rely on a
        // tree that just encloses the centres.
        const Table points(uniform_numbers(2000 * family.dim, 9, -0.2, 1.2), family.dim);
        EXPECT_EQ(p.workspace.state, family.dim == 2 ? EVAL_TREE_BUILT : EVAL_EXPANDED);
        // A product after the evaluation is included because the evaluation may have changed the
        // tree that the two share.
        for (const bool product : {true, true, false, true}) {
            // The next line rewrites the coefficients in place, so expansions made from the old
            // ones must be dropped first; the tree itself can stay.
            RbfEval_DiscardExpansions(&p.workspace);
            p.draw_coefficients();
            ASSERT_EQ(product ? p.multiply() : p.evaluate(points), 0);
            EXPECT_TRUE(p.is_right_at(product ? p.centres : points));
        }
        // None of these messages may appear: they would mean that a sum was done directly or that
        // the workspace was found not to match.
        EXPECT_EQ(p.said("Doing direct") + p.said("Workspace") + p.said("RBF"), 0);
        // The quadtree was built again to reach the points.
        EXPECT_EQ(p.said("FastBiharm2_Multiply: Storing"), family.dim == 2 ? 2 : 0);
        RbfEval_FreeWorkspace(&p.workspace);
        // Freeing the workspace must return every counted byte while the problem itself is still
        // alive.
        EXPECT_EQ(Mem_CurrentBytes(), bytes_before);
    }
}

TEST(Dispatcher, DiscardsWhatDoesNotMatch) {
    Problem p(BIHARM2, 400);
    const Table points = Table::random(200, 2, 5);
    p.options.NumInPanel = 10;
    // Each use follows a single change to the problem. The messages are cleared first, so exactly
    // one mismatch must be reported by this evaluation, and the values must still be right after
    // the rebuild.
    const auto expect = [&](const std::string& message) {
        p.transcript.lines.clear();
        ASSERT_EQ(p.evaluate(points), 0);
        EXPECT_EQ(p.said(message), 1) << message;
        EXPECT_TRUE(p.is_right_at(points)) << message;
    };
    ASSERT_EQ(p.multiply(), 0);
    expect("Workspace is for matrix multiply only");
    RbfEval_DiscardExpansions(&p.workspace);
    // A coarse evaluation, with an allowed error of 1, leaves expansions that the next call at
    // 1e-5 must refuse to reuse.
    ASSERT_EQ(p.evaluate(points, 1), 0);
    expect("Workspace does not provide sufficent accuracy");
    // Assigning a fresh vector moves the coefficients to another buffer before they are redrawn.
    // No discard is called here, so the workspace has to notice the change itself.
    p.coeffs = std::vector<double>(p.coeffs);
    p.draw_coefficients();
    expect("RBF coefficients do not match");
    p.options.NumInPanel = 11;
    expect("NumInPanel option does not match");
    const double box[4] = {-1, -1, 0.5, 0.5};
    p.options.BoundingBox = box;
    expect("Workspace does not cover desired area");
    // The slot after the last centre's coefficient belongs to the polynomial. Once n drops by one,
    // the old last coefficient would be read as the constant term, so it is set to 0.
    p.coeffs[--p.n] = 0;
    expect("RBF centres do not match");
}

TEST(Dispatcher, KeptPolynomialDerivativesFollowTheCoefficients) {
    Problem p(BIHARM3, 1);
    const Table point({1, 0, 0}, 3), gradient(1, 3);
    // Returns the x component of the gradient at (1, 0, 0), always through the same workspace. The
    // centre's coefficient is 0, so only the polynomial contributes.
    const auto slope_with = [&](std::vector<double>& coeffs) {
        double value;
        RbfEval_PointGradient(1, &p.bf, p.centres.rows(), coeffs.data(), p.origin, nullptr,
                              &p.workspace, 1, 1, point.rows(), &value, gradient.rows(), nullptr,
                              1);
        return gradient[0][0];
    };
    // After the centre's coefficient come those of 1, x and x^2.
    std::vector<double> first = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, second = first;
    second[3] = 2;
    // The derivative of x^2 at x = 1 is 2, so coefficients of 1, 2 and 3 must give 2, 4 and 6.
    EXPECT_EQ(slope_with(first), 2);
    EXPECT_NE(p.workspace.derivatives, nullptr);
    EXPECT_EQ(slope_with(second), 4);
    second[3] = 3;
    // The same array has been changed in place, unlike the switch from first to second, so the
    // kept derivatives are discarded explicitly.
    RbfEval_DiscardExpansions(&p.workspace);
    EXPECT_EQ(slope_with(second), 6);
}

TEST(Dispatcher, ForcedFastMethod) {
    for (const Family family : {BIHARM2, BIHARM3, TRIHARM3}) {
        for (const int n : {1, 3, 15, 60}) {
            Problem p(family, n);
            p.options.Method = METHOD_FAST;
            p.options.SkipFirstTune = 0;
            // Fewer than 10 centres are refused by the forced fast method for this family, with a
            // status of its own, so the later checks are skipped.
            if (family.type == TYPE_TRIHARMONIC && n < 10) {
                EXPECT_EQ(p.multiply(), STATUS_BAD_PANEL);
                continue;
            }
            // A fifth of the centres go into a panel, and a product needs one at least.
            ASSERT_EQ(p.multiply(), n < 5 ? STATUS_BAD_ARGUMENT : STATUS_OK);
            EXPECT_TRUE(n < 5 || p.is_right_at(p.centres)) << n;
            const Table points = Table::random(20, family.dim, 5);
            // Evaluating at separate points has to work even for the counts whose product was
            // refused above.
            ASSERT_EQ(p.evaluate(points), 0);
            EXPECT_TRUE(p.is_right_at(points)) << n;
        }
    }
    Problem gaussian({TYPE_GAUSSIAN, 3}, 50);
    gaussian.options.Method = METHOD_FAST;
    // Forcing the fast method where none exists is an error and does not fall back to direct
    // summation.
    EXPECT_EQ(gaussian.multiply(), STATUS_FAILED);
    EXPECT_EQ(gaussian.transcript.last(), "No fast method available for specified basic function");
    // The same problem now reports the accuracy, so that check comes before the search for a fast
    // method.
    EXPECT_EQ(gaussian.multiply(NAN), STATUS_BAD_ACCURACY);
}

TEST(TreeCode, AnySeriesLengthMeetsTheAccuracy) {
    const Table points(uniform_numbers(3 * 200, 5, -9, 9), 3);
    // The series length may affect the cost but not the accuracy, so both very short and very long
    // series must meet the same bound.
    for (const int length : {1, 5, 16, 1000}) {
        Problem p(TRIHARM3, 1500);
        p.options.NumInPanel = 700;
        p.options.SeriesLength = length;
        // Starting from an unknown value ensures that the final 1 comes from this evaluation.
        p.transcript.progress = PROGRESS_UNKNOWN;
        ASSERT_EQ(p.evaluate(points), 0);
        EXPECT_TRUE(p.is_right_at(points)) << length;
        EXPECT_EQ(p.transcript.progress, 1);
        EXPECT_EQ(p.said("NumDirectPanelEvals"), 1);
        // The comma ends the number, so a length of 1 cannot be matched by a message that says 16
        // or 1000.
        EXPECT_EQ(p.said("FastMQ3: p = " + std::to_string(length) + ","), 1);
    }
}

// Walks through the steps in their required order: build the tree, form the far field, evaluate.
// Each step is also called too early or with a bad value, to see that it refuses with a message
// and that the evaluator can go on once the value is corrected.
TEST(TreeCode, StepsCheckTheirArgumentsAndWhatIsFormed) {
    Problem p({TYPE_MULTIQUADRIC, 3}, 600);
    const Table points(uniform_numbers(3 * 50, 5, -9, 9), 3);
    const Targets targets = p.targets(points);
    EvalRequest request = p.request();
    FastMQ3 fast(p.bf);
    // The step runs while the arguments are being evaluated, so its messages are already recorded
    // when this body counts them. Clearing them afterwards confines the next count to the next
    // step.
    const auto expect = [&](int status, int expected, const std::string& message) {
        EXPECT_EQ(status, expected) << message;
        EXPECT_EQ(p.said(message), 1) << message;
        p.transcript.lines.clear();
    };
    const auto form = [&] { return fast.form_far_field(request, p.bf, false); };
    constexpr int BAD = STATUS_BAD_ARGUMENT;

    request.n = 0;
    expect(fast.build(request), BAD, "Number of centres must be positive");
    request.n = 100;
    ASSERT_EQ(fast.build(request), 0);
    // The tree holds 100 centres while the request now names 600, so forming must fail until the
    // tree is built again.
    request.n = p.n;
    expect(form(), BAD, "Number of Coeffs must be same");
    expect(fast.build(request), 0, "Fast multiquadric evaluator discarding entire workspace");
    // The tree has been rebuilt but no far field formed from it, so there is nothing yet to
    // evaluate.
    expect(fast.evaluate_formed(targets, &p.sf, 1), BAD, "Fast multiquadric workspace not init");
    request.options.SeriesLength = 0;
    expect(form(), BAD, "Multiquadric order of expansion p must be positive");
    request.options.SeriesLength = 10;
    p.bf.Exponent = 2;
    expect(form(), BAD, "Multiquadric parameter k = 2 must be odd or negative");
    p.bf.Exponent = -12;
    // The length of 10 is too short for an exponent of -12. It is raised to 13 with a message, and
    // the step still succeeds.
    expect(form(), 0, "Multiquadric order of expansion too small for given type. Set to 13");

    // The far field depends on the exponent, so each change must discard it while the tree is
    // kept. The reference reads the same record and follows the change.
    for (const int k : {7, -2, 1}) {
        p.bf.Exponent = k;
        expect(form(), 0, "Fast multiquadric evaluator discarding workspace far field");
        ASSERT_EQ(fast.evaluate_formed(targets, &p.sf, 1), 0);
        EXPECT_TRUE(p.is_right_at(points)) << k;
    }
    // A larger permitted error is already met by the far field formed for the smaller one, so it
    // is kept without a message.
    request.accuracy *= 2;
    EXPECT_EQ(form() + p.said("Fast multiquadric"), 0);
}

TEST(FastEvaluators, BiharmonicOnesCheckTheirArgumentsAndBuildTheirTrees) {
    for (const Family family : {BIHARM2, BIHARM3}) {
        Problem p(family, 600);
        const Table points = Table::random(50, family.dim, 5);
        const Targets targets = p.targets(points);
        const auto create = find_fast_method(family.type, family.dim)->create;
        const auto fast = create(p.bf);
        // Copies a good request, replaces the one field named by the member pointer, and
        // evaluates. Every failure thus has a single cause.
        const auto status_with = [&](auto EvalRequest::*field, auto value) {
            EvalRequest request = p.request();
            request.*field = value;
            return fast->evaluate(request, targets);
        };
        EXPECT_EQ(status_with(&EvalRequest::n, 0), STATUS_BAD_ARGUMENT);
        EXPECT_EQ(status_with(&EvalRequest::coeffs, nullptr), STATUS_BAD_WORKSPACE);
        EXPECT_EQ(status_with(&EvalRequest::accuracy, NAN), STATUS_BAD_ACCURACY);
        EXPECT_EQ(fast->multiply(p.request(), nullptr), STATUS_BAD_WORKSPACE);
        // Nothing has called build: evaluate has to make its own tree, and the refused calls
        // before it must not have left a broken one.
        ASSERT_EQ(fast->evaluate(p.request(), targets), 0);
        EXPECT_TRUE(p.is_right_at(points));
        // The request differs from the one above only in its count, which no longer agrees with
        // the tree now in place.
        EXPECT_EQ(status_with(&EvalRequest::n, p.n - 1), STATUS_BAD_ARGUMENT);

        p.bf.Dimension = 4;
        EXPECT_EQ(create(p.bf)->evaluate(p.request(), targets),
                  family.dim == 3 ? STATUS_BAD_DIMENSION : STATUS_BAD_ARGUMENT);
    }
    EXPECT_EQ(FastBiphi3_MemorySize(10000, 100, 0, nullptr), 254u * 4032);
}

TEST(FastBiphi3, SecondDerivativesOfAPanel) {
    Problem p(BIHARM3, 600);
    FastBiphi3 fast(p.bf);
    ASSERT_EQ(fast.build(p.request()), 0);
    // The 2 asks for enough far-field components to give second derivatives, which are read back
    // one by one below. The tree must be built first.
    ASSERT_EQ(fast.form_far_field(p.request(), 2), 0);

    const PanelTree& tree = fast.tree();
    const Visit visit = {.panel = 1, .lanes = 1};
    // The point is far from the centres compared with their spread, so the expansion of a whole
    // panel should represent their sum closely.
    const double point[3] = {3, -2, 4};
    PointBlock block;
    block.add(point, 0);
    int component = FastBiphi3::XX;
    // This visits the pairs as xx, xy, yy, xz, yz, zz. The component counter below advances in
    // step, so the loops must follow the order of the Component values.
    for (int b = 0; b < 3; ++b) {
        for (int a = 0; a <= b; ++a) {
            double exact = 0;
            // Centres and coefficients are read from the tree, in its own order, because a panel
            // is a contiguous range there and not in the caller's arrays.
            for (int at = tree.panels[1].first; at < tree.panels[1].end; ++at) {
                double d[3];
                for (int axis = 0; axis < 3; ++axis) d[axis] = point[axis] - tree.axis[axis][at];
                const double r = std::hypot(d[0], d[1], d[2]);
                // The second derivative of r along axes a and b. For a centre at the origin d is
                // (3, -2, 4) and r^2 is 29, so the xx term is (1 - 9 / 29) / sqrt(29), about
                // 0.128.
                exact += tree.coeffs[at] * ((a == b) - d[a] * d[b] / (r * r)) / r;
            }
            BlockSums sums;
            biphi3::add_far_fields(0, {&visit, 1}, tree.panels.data(),
                                   fast.far_fields(FastBiphi3::Component(component++)), block,
                                   sums.value);
            EXPECT_NEAR(sums.value[0], exact, 1e-9) << a << b;
        }
    }
}

TEST(FastBiharm2, TunesByTheClockAndStillFindsLeaves) {
    // A product reads the clock around its Taylor pass, then around its sums: 1 ms and 27 ms.
    const FastBiharm2::Clock clock = [] {
        // The counter is static because a lambda without captures is needed for conversion to a
        // plain function pointer. Four readings make up one product, and the sequence then
        // repeats.
        static int calls = 0;
        constexpr int64_t READINGS[] = {0, 1, 1, 28};
        return READINGS[calls++ % 4];
    };
    Problem p(BIHARM2, 2000);
    const double box[4] = {0, 0, 1, 1};
    const RbfEvalOptions options = {
        .NumInPanel = 48, .BoundingBox = box, .SkipFirstTune = 0, .MaxTunes = 2};
    const EvalRequest request = {p.n, p.centres.rows(), p.coeffs.data(), ACCURACY, options, &p.sf,
                                 1};
    FastBiharm2 fast(p.bf, clock);
    ASSERT_EQ(fast.build(request), 0);
    p.values.resize(p.n);
    for (int product = 0; product < 3; ++product) {
        ASSERT_EQ(fast.multiply(request, p.values.data()), 0);
        EXPECT_TRUE(p.is_right_at(p.centres));
    }
    // The sums seem to take 27 times as long as the Taylor pass, so the panels shrink from 48. One
    // of the two adjustments must arrive at 20.
    EXPECT_EQ(p.said("FastBiharm2_Multiply: NumInPanel optimised to 20.0"), 1);
    EXPECT_EQ(p.said("FastBiharm2_Multiply: NumInPanel optimised"), 2);

    const Table points = Table::random(50, 2, 5);
    // The tree has been retuned by the products, and an evaluation at other points must still find
    // its way through it.
    ASSERT_EQ(fast.evaluate(request, p.targets(points)), 0);
    EXPECT_TRUE(p.is_right_at(points));
}

TEST(PointEval, PointsSaidToComeInBlocksGiveTheSameValuesInAnyOrder) {
    // Points in the order that the evaluator would give them, and in a random one; NaN points
    // among them, where they would share a block with ordered ones, must spoil no other point.
    Problem p(BIHARM3, 3000);
    p.options.Method = METHOD_FAST;
    Table scattered(uniform_numbers(3 * 2000, 7, -0.5, 1.5), 3);
    // Uses the evaluator's own arrangement to produce points that keep the promise made by
    // PointsInBlocks; the scattered table breaks it on purpose.
    TrackedVector<IndexedPoint> arranged = index_points(scattered.size(), scattered.rows());
    arrange_in_blocks(arranged);
    Table ordered(scattered.size(), 3);
    for (int k = 0; k < ordered.size(); ++k) std::ranges::copy(arranged[k].at, ordered[k]);
    for (Table* points : {&ordered, &scattered}) {
        // Point number at gets NaN in coordinate at % 3. The loop below finds these points again
        // by the same rule.
        for (const int at : {1, 4, 1001, 1999}) (*points)[at][at % 3] = NAN;
        p.options.PointsInBlocks = false;
        ASSERT_EQ(p.evaluate(*points), 0);
        // Copied before the next evaluation overwrites values. It is the reference in which the
        // evaluator arranged the points itself.
        const std::vector<double> sorted_again = p.values;
        p.options.PointsInBlocks = true;
        ASSERT_EQ(p.evaluate(*points), 0);
        // With 2000 points every 21st is sampled, and none of the spoiled indices 1, 4, 1001 and
        // 1999 is a multiple of 21, so only ordinary points are compared with the sum.
        EXPECT_TRUE(p.is_right_at(*points));
        for (int k = 0; k < points->size(); ++k) {
            const bool has_nan = std::isnan((*points)[k][k % 3]);
            ASSERT_EQ(std::isnan(p.values[k]), std::isnan(sorted_again[k])) << k;
            if (!has_nan) {
                // Each result may be off by the accuracy in either direction, so two correct ones
                // can differ by twice that.
                ASSERT_NEAR(p.values[k], sorted_again[k], 2 * ACCURACY) << k;
            }
        }
    }
}

TEST(PointEval, OnePointOnAWarmWorkspaceAllocatesNothing) {
    for (const Family family : {BIHARM3, TRIHARM3}) {
        Problem p(family, 3000);
        Solution3 solution = {};
        solution.basicfunc = family.type;
        solution.NumCentres = p.n;
        // The array includes the polynomial terms for degree 2, the degree with which Problem set
        // up its basic function, so the degree set below has to be 2 as well.
        solution.NumCoeffs = static_cast<int>(p.coeffs.size());
        solution.centres = p.centres.data();
        solution.coeffs = p.coeffs.data();
        solution.degree = 2;

        const Table points(uniform_numbers(3 * 60, 5, -2, 3), 3);
        p.values.resize(points.size());
        const EvalAttr attr = {.accuracy = ACCURACY, .repeated = 1};
        // One slot serves all the calls, which is what lets the workspace survive from one point
        // to the next.
        OwnedEvalSlot slot;
        for (int i = 0; i < points.size(); ++i) {
            double gradient[3];
            PointList list = {};
            list.Location = points[i];
            list.Value = &p.values[i];
            list.Gradient = gradient;
            list.Length = list.Capacity = 1;
            // Lowering the peak to the current count makes any allocation during the call show up
            // as a higher peak, even if it is freed before the call returns.
            Mem_SetPeakBytes(Mem_CurrentBytes());
            const size_t peak = Mem_PeakBytes();
            // The gradient is asked for on every other point, starting with the first. That first
            // call therefore warms the workspace for both kinds.
            ASSERT_EQ(Korvane_PointEval3(&solution, &attr, slot.get(), &list, MAIN_FIELDS,
                                         i % 2 == 0, nullptr),
                      0);
            // The first call has to allocate and later ones must not, so the test also fails if
            // the peak stops recording anything.
            EXPECT_EQ(Mem_PeakBytes() == peak, i > 0);
        }
        EXPECT_TRUE(p.is_right_at(points));
    }
}

/// Points evaluated as the simplifier evaluates them, a few at a time, give the bits that a call of
/// their own gives, in the solution's own frame and in one scaled to unit size, and in both the
/// values are right to the accuracy.
TEST(PointEval, PreparedGivesTheBitsOfSeparateCalls) {
    for (const Family family : {BIHARM3, TRIHARM3}) {
        // Multiplying by a power of two changes only the exponent of a number, so the larger frame
        // has exactly the same digits.
        for (const double size : {1.0, 0x1p40}) {
            Problem p(family, 3000);
            const auto scaled = [size](const Table& table) {
                Table copy = table;
                for (int i = 0; i < copy.size() * 3; ++i) copy.data()[i] *= size;
                return copy;
            };
            const Table centres = scaled(p.centres);
            Solution3 solution = {};
            solution.basicfunc = family.type;
            solution.NumCentres = p.n;
            solution.NumCoeffs = static_cast<int>(p.coeffs.size());
            solution.centres = centres.data();
            solution.coeffs = p.coeffs.data();
            solution.degree = 2;
            const EvalAttr attr = {.accuracy = ACCURACY, .repeated = 1};

            // Each way of calling has a slot of its own, so neither can profit from what the other
            // has stored.
            OwnedEvalSlot separate_slot, prepared_slot;
            PreparedPointEval prepared(&solution, &attr, prepared_slot.get(), nullptr);
            ASSERT_EQ(prepared.status(), API_OK);
            const Table points(uniform_numbers(3 * 200, 7, -0.5, 1.5), 3);
            const Table located = scaled(points);
            std::vector<double> values(points.size()), gradients(3 * points.size());
            // The expected arrays start as copies of the zeroed ones. Batches without gradients
            // leave both untouched, so the whole arrays can be compared at the end.
            std::vector<double> expected_values = values, expected_gradients = gradients;
            for (int first = 0, batch = 0; first < points.size(); first += batch) {
                // The batch is limited to the points that are left. It begins with 1 point at
                // offset 0, then 9 at offset 1 and 9 at offset 10; even offsets ask for gradients,
                // so the batch at 1 does not.
                batch = std::min(std::array{1, 9, 40}[first % 3], points.size() - first);
                const bool with_gradients = first % 2 == 0;
                double* gradient = with_gradients ? &gradients[3 * first] : nullptr;
                ASSERT_EQ(prepared.evaluate(batch, located[first], &values[first], gradient), 0);

                PointList list = {};
                list.Location = located[first];
                list.Value = &expected_values[first];
                list.Gradient = with_gradients ? &expected_gradients[3 * first] : nullptr;
                list.Length = list.Capacity = batch;
                ASSERT_EQ(Korvane_PointEval3(&solution, &attr, separate_slot.get(), &list,
                                             MAIN_FIELDS, with_gradients, nullptr),
                          0);
            }
            // Plain equality without a tolerance: both ways must carry out the same arithmetic,
            // not just agree to the accuracy.
            EXPECT_EQ(values, expected_values) << size;
            EXPECT_EQ(gradients, expected_gradients) << size;
            // The reference sum measures distances from the unscaled centres of the problem, so it
            // applies only to the frame of size 1.
            if (size == 1) {
                p.values = values;
                EXPECT_TRUE(p.is_right_at(points));
            }
        }
    }
}

}  // namespace
}  // namespace korvane
