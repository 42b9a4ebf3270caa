/*
 * Fits smooth and noisy scattered values with the iterative solver, the greedy reducer and the
 * error-bar fit, then evaluates the resulting functions by a plain sum and compares them with the
 * data. The fixture owns the points, values, options and workspace, and its helpers run a fit and
 * check its residual. Since workspace, options and transcript persist between the fits of one
 * test, later steps see what earlier ones stored, set or logged. Messages matter here: tests
 * search their text to learn which path the solver took. Abort tests repeat an operation, stopping
 * it later each time.
 */
#include <functional>
#include <numeric>

#include "tests/toolkit/fit/fixtures.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/fit/dense/rbf_chol.h"
#include "toolkit/fit/error_bar.h"
#include "toolkit/fit/fit.h"
#include "toolkit/fit/reducer.h"

namespace korvane::testing {
namespace {

constexpr size_t AMPLE = 1000 * MEGABYTE;
/// Too little to hold the whole system of a thousand points or more, which is then never solved at
/// once.
constexpr size_t NO_ROOM_TO_SOLVE_AT_ONCE = 2 * MEGABYTE;

bool mentions(const Transcript& transcript, const std::string& text) {
    return std::ranges::any_of(transcript.lines, [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

/// Smooth values in the unit cube, for the biharmonic.
class Fitters : public ::testing::Test {
protected:
    Fitters() {
        for (int i = 0; i < points.size(); ++i) {
            values.push_back(std::sin(5 * points[i][0]) * std::cos(3 * points[i][1]) +
                             points[i][2]);
        }
    }

    FitData first(int n) const { return {n, points.rows(), values.data(), &bf}; }

    /// s - value at a point, by the plain sum.
    double miss(const Rbf& rbf, int point) const {
        const double* polynomial = rbf.Coefficients.data() + rbf.NumCentres();
        double sum = Poly_Value(3, bf.PolyDegree, polynomial, rbf.Origin, points[point]);
        for (int k = 0; k < rbf.NumCentres(); ++k) {
            // The biharmonic in three dimensions is the distance itself, so this sum suits no
            // other type. `Indices` turns the k-th centre into a point number.
            sum += rbf.Coefficients[k] * Vec_Distance(points[point], points[rbf.Indices[k]], 3);
        }
        return sum - values[point];
    }

    // With smoothing, the function must miss the value at centre i by `rho` times that centre's
    // coefficient, so that share is taken off. This pairs `Coefficients[i]` with point i and so
    // needs centres numbered as the points are.
    double largest_miss(const Rbf& rbf, int n, double rho = 0) const {
        double largest = 0;
        // Samples large sets: 1000 points give a step of 1 and are checked in full, 10000 give a
        // step of 6 and 1667 checks.
        for (int i = 0; i < n; i += 1 + n / 2000) {
            largest =
                std::max(largest, std::abs(miss(rbf, i) - (rho ? rho * rbf.Coefficients[i] : 0)));
        }
        return largest;
    }

    // Hands over the fixture's workspace and options, so a second call may build on the first.
    int fit(int n, double accuracy, size_t memory_limit = AMPLE) {
        fitted.Indices = all_indices(n);
        options.AchievedAccOut = &fitted.Accuracy;
        return Fitter_Fit(n, points.rows(), values.data(), &bf, accuracy, memory_limit, &options,
                          &workspace, &fitted.Coefficients, fitted.Origin, &sf, 1);
    }

    // A failed ASSERT leaves this helper but not the test that called it.
    void expect_fits(int n, double accuracy = 1e-4, size_t memory_limit = AMPLE) {
        ASSERT_EQ(fit(n, accuracy, memory_limit), STATUS_OK) << transcript.last();
        EXPECT_LT(largest_miss(fitted, n, options.Chol.Rho), accuracy);
    }

    /// Runs `attempt` until it ends without being aborted, each time a few messages later.
    void abort_at_each_stage(size_t step, const std::function<int()>& attempt,
                             const std::function<void()>& check) {
        // With zero, the first message already raises the abort. A step of 7 then lets attempts
        // run to message 7, 14, 21 and so on, until one ends before its limit.
        size_t last_message = 0;
        std::function<void()> count_message = [&] {
            // Empty lines serve as the counter, so `mentions` finds no text from these runs.
            transcript.lines.emplace_back();
            transcript.abort = transcript.lines.size() >= last_message;
        };
        // From here `sf` points at a local of this call, so it may be used afterwards only once it
        // is set again.
        sf.user = &count_message;
        sf.callback = [](void* user, int, const char*, va_list) {
            (*static_cast<std::function<void()>*>(user))();
            return 0;
        };
        // Starts as aborted to enter the loop. The check also runs after the attempt that
        // succeeds, so it must hold for finished results too.
        for (int status = STATUS_ABORTED; status != STATUS_OK; last_message += step) {
            // Both must be reset: an abort still raised, or old lines still counted, would stop
            // the next attempt too early.
            transcript.lines.clear();
            transcript.abort = 0;
            status = attempt();
            ASSERT_TRUE(status == STATUS_OK || status == STATUS_ABORTED) << status;
            check();
        }
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    const TrackingScope tracking;
    const Table points = Table::random(10000, 3, 1);
    std::vector<double> values;
    BasicFunction bf = make_function(TYPE_BIHARMONIC, 3, 1);
    Transcript transcript;
    SolverFeedback sf = forward_to(&transcript, LEVEL_DEBUG,
                                   CATEGORY_FITTER | CATEGORY_REDUCER | CATEGORY_ERROR_BAR);
    FitterOptions options;
    FitterWorkspace workspace;
    Rbf fitted;
};

TEST_F(Fitters, PreconditionerNeedsFewIterations) {
    options.LevsToTime = 2;
    expect_fits(10000);
    EXPECT_EQ(workspace.NumLevels(), 3);
    EXPECT_LE(workspace.iterations(), 7);
    EXPECT_TRUE(mentions(transcript, "Error History:"));
    EXPECT_EQ(transcript.progress, 1);
}

TEST_F(Fitters, WorkspaceIsReusedOnlyWhereItIsValid) {
    expect_fits(1500);
    options.Smoothing = SMOOTHING_ON;
    options.Chol.Rho = 0.05;
    expect_fits(1500);
    EXPECT_TRUE(mentions(transcript, "Rho does not match"));
    // Lines pile up over the whole test, so this speaks for both fits so far.
    EXPECT_FALSE(mentions(transcript, "Discarding"));

    bf = make_function(TYPE_BIHARMONIC, 3, 2);
    expect_fits(1500);
    EXPECT_TRUE(mentions(transcript, "Basic function does not match"));
    expect_fits(1400);
    EXPECT_TRUE(mentions(transcript, "NumCent does not match"));
}

TEST_F(Fitters, UpdatesCarryALevelFromDirectToIterated) {
    for (const bool allow_updates : {true, false}) {
        options.AllowUpdates = allow_updates;
        // Each pass starts from an empty workspace, so the first update, to 700, must succeed with
        // nothing stored.
        Fitter_FreeWorkspace(&workspace);
        for (const int n : {700, 800, 900, 950}) {
            ASSERT_EQ(Fitter_Update(n, points.rows(), &workspace, &sf), STATUS_OK);
            expect_fits(n);
        }
    }
    EXPECT_FALSE(mentions(transcript, "Discarding"));
    // The workspace stands at 950 points by now, and an update to fewer must be refused.
    EXPECT_EQ(Fitter_Update(900, points.rows(), &workspace, &sf), STATUS_BAD_ARGUMENT);
}

// A level that gets few points edits the factors of the subdomains around them; one that gets many
// is built anew, which is then quicker. Either way the fit is the interpolant that a dense solve
// gives, away from the centres too.
TEST_F(Fitters, UpdatedLevelsFitAsADenseSolveDoes) {
    // The first centres hold the extremes, as a reduction's do, so that the others lie in their
    // box.
    IndexList extremes;
    append_extreme_points(2400, 3, points.rows(), extremes);
    IntList_SortUnique(extremes);
    // Sorted and distinct entries satisfy `extremes[k] >= k`, so a swap never moves an extreme
    // still to come: for 4, 7 and 9 the swaps are 0 with 4, 1 with 7 and 2 with 9. A duplicate
    // would fetch a point already swapped away.
    for (int k = 0; k < std::ssize(extremes); ++k) {
        std::swap_ranges(points[k], points[k] + 3, points[extremes[k]]);
        std::swap(values[k], values[extremes[k]]);
    }
    sf.categories |= CATEGORY_SUBDOMAIN_UPDATE;
    const double accuracy = 1e-7;
    // From 2000 points, 20 more must be edited in and 400 more must lead to a rebuild.
    for (const auto& [n, rebuilt] : {std::pair{2020, false}, std::pair{2400, true}}) {
        SCOPED_TRACE(n);
        Fitter_FreeWorkspace(&workspace);
        expect_fits(2000, accuracy);
        const int fresh_iterations = workspace.iterations();
        transcript.lines.clear();
        ASSERT_EQ(Fitter_Update(n, points.rows(), &workspace, &sf), STATUS_OK);
        EXPECT_EQ(mentions(transcript, "rebuilding is quicker"), rebuilt);
        EXPECT_EQ(mentions(transcript, "Subdomains:"), !rebuilt);
        expect_fits(n, accuracy);
        EXPECT_LE(workspace.iterations(), fresh_iterations + 1);

        Rbf dense;
        dense.Indices = all_indices(n);
        dense.Coefficients.resize(n + bf.NumTerms);
        const RbfCholOptions direct = {.MaxCholeskySize = n};
        ASSERT_EQ(RbfChol_Fit(n, points.rows(), values.data(), &bf, &direct,
                              dense.Coefficients.data(), dense.Origin, nullptr),
                  STATUS_OK);
        double largest = 0;
        for (int point = n; point < n + 500; ++point) {
            // The value cancels in the difference of the two misses, leaving the difference of the
            // functions at points that are not centres.
            largest = std::max(largest, std::abs(miss(fitted, point) - miss(dense, point)));
        }
        EXPECT_LT(largest, accuracy);
    }
}

// Coarse points are added after every iteration, until the level is sampled afresh. The fit may not
// turn to a dense solve, which a slow build would choose before the level is sampled afresh.
TEST_F(Fitters, DeepLevelsGrowAndAreRebuiltWithoutRaisingTheMessageLevel) {
    options.Chol.MaxCholeskySize = 100;
    options.CoarseSampleRate = 3;
    options.DesiredRate = 1e-3;
    options.CoarseAddPeriod = 1;
    options.CoarseAddFrac = 0.3;
    options.VerboseLevels = 1;
    expect_fits(1000, 1e-6, NO_ROOM_TO_SOLVE_AT_ONCE);
    EXPECT_TRUE(mentions(transcript, "points added to level 2"));
    EXPECT_TRUE(mentions(transcript, "level 2 too large"));
    EXPECT_FALSE(mentions(transcript, "points added to level 3"));
    const IndexList& coarse = workspace.level(1).CoarseIdx;
    IndexList extremes;
    append_extreme_points(1000, 3, points.rows(), extremes);
    for (const int point : extremes) EXPECT_EQ(std::ranges::count(coarse, point), 1);

    transcript.lines.clear();
    sf.level = LEVEL_ERROR;
    sf.categories = CATEGORY_ALL;
    expect_fits(1000, 1e-2);
    EXPECT_EQ(transcript.lines, std::vector<std::string>());
}

TEST_F(Fitters, FactorsStayWithinTheLimitAndGiveWayOnRequest) {
    const size_t limit = 8 * MEGABYTE;
    ASSERT_EQ(fit(3000, 1e-2, limit), STATUS_OK);
    const SDData& finest = workspace.level(1).Decomposition;
    EXPECT_LE(options.Memory.in_use(), limit);
    // Staying below the limit is not enough, as storing nothing would do that too: more than half
    // must be put to use.
    EXPECT_GT(options.Memory.in_use(), limit / 2);
    EXPECT_TRUE(mentions(transcript, "Memory limit (8Mb) is too small"));

    // The next fit serves the request: the factors go, the number returns to zero, and the
    // accuracy must still be reached without them.
    int megabytes = 100;
    options.FreeRequest = &megabytes;
    expect_fits(3000, 1e-2);
    EXPECT_EQ(finest.NumCholeskys(), 0);
    EXPECT_EQ(megabytes, 0);
}

TEST_F(Fitters, ReportsWhyItStopped) {
    options.MaxIteration = 2;
    EXPECT_EQ(fit(1000, 1e-9, NO_ROOM_TO_SOLVE_AT_ONCE), STATUS_MAX_ITERATIONS);
    // At 1000 points `largest_miss` skips none, so it can be compared with the reported accuracy
    // instead of merely bounding it.
    EXPECT_NEAR(largest_miss(fitted, 1000), fitted.Accuracy, 1e-9);
    EXPECT_TRUE(mentions(transcript, "The fit reached its limit of 2 iterations at a residual of"));
    // Where it may, the fit solves the whole system instead.
    EXPECT_EQ(fit(1000, 1e-9), STATUS_OK);
    EXPECT_LT(largest_miss(fitted, 1000), 1e-9);
    EXPECT_LT(fitted.Accuracy, 1e-9);
    EXPECT_TRUE(mentions(transcript, "Solving the 1000 points directly after"));
    options.MinAlpha = 0.6;
    EXPECT_EQ(fit(1000, 1e-3), STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(mentions(transcript, "MinAlpha must be less than 0.5."));
    EXPECT_EQ(Fitter_FormatDuration(3660), "1:01:00s");
}

// The same workspace serves every attempt, whatever the abort left of it.
// Noise on close points needs coefficients so large that their sums round by more than the
// accuracy: no iteration can confirm it, so the fit gives up as soon as that shows, rather than
// iterate until it may iterate no more. (Solved at once, the system needs smaller ones: the limit
// leaves no room for that.)
TEST(FitterLimits, AccuracyLostToRoundingEndsTheFit) {
    const TrackingScope tracking;
    const int n = 4000;
    const Table points = Table::random(n, 2, 3);
    const std::vector<double> noise = uniform_numbers(n, 4, -0.07, 0.07);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(std::sin(6 * points[i][0]) * std::cos(4 * points[i][1]) + noise[i]);
    }
    BasicFunction bf;
    ASSERT_EQ(BasicFunc_Init(TYPE_MULTIQUADRIC, 2, 1, 0.05, 1, &bf, nullptr), STATUS_OK);
    Transcript transcript;
    const SolverFeedback sf = forward_to(&transcript, LEVEL_ERROR, CATEGORY_FITTER);
    FitterWorkspace workspace;
    TrackedVector<double> coeffs;
    double origin[2] = {};
    // A triangle for 4000 points takes about 64 MB in doubles, roughly four times the limit given
    // here.
    EXPECT_EQ(Fitter_Fit(n, points.rows(), values.data(), &bf, 1e-5, 16 * MEGABYTE, nullptr,
                         &workspace, &coeffs, origin, &sf, 1),
              STATUS_NO_CONVERGENCE);
    // Whichever shows first: the rounding, or a rate too slow to reach the accuracy in time.
    EXPECT_LT(workspace.iterations(), FitterOptions().MaxIteration / 4);
    EXPECT_TRUE(mentions(transcript, "The accuracy is lost to rounding: with coefficients up to") ||
                mentions(transcript, "The fit has stalled at a residual of"))
        << transcript.last();
}

TEST_F(Fitters, AbortedFitHasTheAccuracyThatItClaims) {
    options.DesiredRate = 1e-3;
    abort_at_each_stage(
        1, [&] { return fit(1000, 1e-4); },
        [&] {
            // A negative accuracy marks an attempt that was stopped before it had a function to
            // return.
            if (fitted.Accuracy >= 0) {
                EXPECT_NEAR(largest_miss(fitted, 1000), fitted.Accuracy, 2e-5);
            }
        });
}

TEST_F(Fitters, AbortedGreedyFitsAreWholeFunctions) {
    const FitData data = first(1500);
    int partial_results = 0;
    ReducerOptions reducer;
    reducer.SampleRate = 1;
    abort_at_each_stage(
        7,
        [&] { return Reducer_Fit(data, 0.01, nullptr, AMPLE, &reducer, &fitted, nullptr, &sf, 1); },
        [&] {
            if (fitted.Accuracy < 0) return;
            ++partial_results;
            // A greedy fit stopped early may still miss points that are not yet centres, so the
            // accuracy is required at its centres alone.
            for (const int centre : fitted.Indices) ASSERT_LT(std::abs(miss(fitted, centre)), 0.01);
        });
    ErrorBarOptions bars;
    bars.MaxSubsampleRate = 1;
    abort_at_each_stage(
        13, [&] { return ErrorBar_Fit(data, AMPLE, {0.02}, &bars, &fitted, &sf, 1); },
        [&] {
            if (fitted.Accuracy < 0) return;
            ++partial_results;
            EXPECT_NEAR(largest_miss(fitted, data.n), fitted.Accuracy, 0.003);
        });
    // Guards against the checks above being skipped throughout because no attempt left a result.
    EXPECT_GT(partial_results, 10);
}

TEST_F(Fitters, ReducerRefitsAfterRemovingCentres) {
    ReducerOptions reducer;
    reducer.SubtractThreshFrac = 2000;
    ASSERT_EQ(Reducer_Fit(first(4000), 2e-3, nullptr, AMPLE, &reducer, &fitted, nullptr, &sf, 1),
              STATUS_OK);
    EXPECT_TRUE(mentions(transcript, "unnecessary centres"));
    EXPECT_GT(fitted.NumCentres(), reducer.Fitter.Chol.MaxCholeskySize);
    // Loops here because `largest_miss` would take each third point of 4000.
    for (int i = 0; i < 4000; ++i) ASSERT_LT(std::abs(miss(fitted, i)), 2e-3);
    const auto coeffs = std::span(fitted.Coefficients).first(fitted.NumCentres());
    // The constant term of the polynomial demands that the coefficients sum to zero. Dropping
    // centres without solving again would upset that.
    EXPECT_NEAR(std::accumulate(coeffs.begin(), coeffs.end(), 0.0), 0, 1e-9);
}

TEST_F(Fitters, ReducerKeepsItsCentreLimitAndJudgesByGradients) {
    ReducerOptions reducer;
    reducer.UseGradient = true;
    ASSERT_EQ(Reducer_Fit(first(2000), 0.02, nullptr, AMPLE, &reducer, &fitted, nullptr, &sf, 1),
              STATUS_OK);
    EXPECT_LT(largest_miss(fitted, 2000), 0.02);

    // A fraction of the points: 0.05 of 2000 is the 100 expected below. Stopping at this limit
    // counts as success, though the accuracy asked for is far tighter.
    reducer.MaxNumCentres = 0.05;
    ASSERT_EQ(Reducer_Fit(first(2000), 1e-4, nullptr, AMPLE, &reducer, &fitted, nullptr, &sf, 1),
              STATUS_OK);
    EXPECT_EQ(fitted.NumCentres(), 100);
}

TEST_F(Fitters, UnequalBoundsComeFromAnAlternateFieldSet) {
    const int n = 500;
    std::vector<double> lower(n, 0.2);
    std::vector<double> upper(n, 0.02);
    char name[] = "second";
    AltArray fields = {{values.data(), nullptr, lower.data(), upper.data(), nullptr}, name};
    const PointList list = {{}, points.data(), n, n, 1, 1, &fields};
    OwnedSolution<3> solution;
    ASSERT_EQ(Korvane_Fit3Bounds(&solution, &list, 0, 0, nullptr, AMPLE, nullptr, &transcript),
              API_OK);
    EXPECT_TRUE(mentions(transcript, "second"));

    // Copied into `fitted` so that `miss` can evaluate it, which needs the polynomial stored after
    // the centres' coefficients.
    fitted.Indices.assign(solution.indices, solution.indices + solution.NumCentres);
    fitted.Coefficients.assign(solution.coeffs, solution.coeffs + solution.NumCoeffs);
    std::ranges::copy(solution.polybase, fitted.Origin);
    // The bounds allow a miss from -0.2 to 0.02, whose middle is -0.09 and half width 0.11; 0.002
    // is added as tolerance.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(miss(fitted, i), -0.09, 0.112);
}

TEST_F(Fitters, SmallValuesGiveTheZeroFunction) {
    const PointList list = {{values.data(), nullptr, nullptr, nullptr, nullptr},
                            points.data(),
                            200,
                            200,
                            0,
                            0,
                            nullptr};
    FitAttr attr;
    FitAttr_SetDefaults(&attr);
    for (const int fittype : {FIT_DIRECT, FIT_REDUCE, FIT_ERROR_BAR}) {
        attr.fittype = fittype;
        OwnedSolution<3> solution;
        // The values lie between -1 and 2, so zero is within the accuracy of 5, and each fit type
        // must say so with this code rather than plain success.
        ASSERT_EQ(Korvane_Fit3(&solution, &list, MAIN_FIELDS, 5, AMPLE, &attr, nullptr),
                  API_TRIVIAL_SOLUTION);
        EXPECT_TRUE(Solution3_Check(&solution, nullptr));
        EXPECT_EQ(std::vector(solution.coeffs, solution.coeffs + solution.NumCoeffs),
                  std::vector<double>(5));
    }
}

}  // namespace
}  // namespace korvane::testing
