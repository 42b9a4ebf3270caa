/*
 * Checks how points are divided into subdomains, and how the stored factors of those subdomains
 * follow changes to the points. Most tests build an `SDData`, factor it, perhaps edit or update
 * it, then hand it to shared checks. These demand that each point is inner to exactly one
 * subdomain, that stored factors precondition as freshly computed ones do, and that memory blocks
 * hold factors and nothing else. The freshness check discards the stored factors, so it must come
 * after checks that inspect them.
 */
#include <map>
#include <set>

#include "tests/toolkit/fit/fixtures.h"
#include "toolkit/fit/subdomains/preconditioner.h"
#include "toolkit/fit/subdomains/spatial_division.h"
#include "toolkit/fit/subdomains/update.h"

namespace korvane::testing {
namespace {

constexpr double RHO = 0.01;
/// How far stored factors, rounded to floats, may precondition from new ones of doubles.
constexpr double ROUNDED_TO_FLOATS = 1e-5;

// Counts how often each point is inner; in a partition the count one occurs n times. Outer points
// are left out, since subdomains may share them.
void expect_inner_sets_partition(const SDData& data, int n) {
    std::vector<int> times_inner(n);
    for (const Subdomain& subdomain : data.Subdomains) {
        for (const int point : subdomain.inner()) ++times_inner[point];
        // Sorts a copy, because the order within `Indices` carries meaning: outer points come
        // before inner ones.
        IndexList distinct = subdomain.Indices;
        IntList_SortUnique(distinct);
        ASSERT_EQ(distinct.size(), subdomain.Indices.size());
    }
    EXPECT_EQ(std::ranges::count(times_inner, 1), n);
}

void store_factors(const Table& points, SDData& data, const BasicFunction& bf) {
    ASSERT_EQ(SDData_FactorAll(points.rows(), &data, bf, RHO, SIZE_MAX, nullptr, 0), STATUS_OK);
}

/// The stored factors must precondition as new ones of the same points do, but for rounding.
void expect_factors_are_fresh(const Table& points, SDData& data, const BasicFunction& bf) {
    const std::vector<double> residual = uniform_numbers(points.size(), 9);
    const auto precondition = [&] {
        std::vector<double> output(points.size());
        EXPECT_EQ(SDData_Precondition(points.rows(), &data, output.data(), residual.data(), bf, RHO,
                                      nullptr, 0),
                  STATUS_OK);
        return output;
    };
    // The order matters: the first run uses the stored factors, and once they are freed the second
    // has to factor the points again.
    const std::vector<double> stored = precondition();
    SDData_FreeFactors(&data);
    EXPECT_LT(relative_difference(stored, precondition()), ROUNDED_TO_FLOATS) << bf.Name;
}

/// The blocks of the stored factors must hold nothing else: no room that an edited, dropped or
/// unrounded factor has left behind, and none beyond a factor's points, which the memory figures
/// count. Returns how many factors keep their doubles, each in a block of its own.
int expect_blocks_hold_only_factors(const SDData& data) {
    std::map<const CompactBlock*, size_t> entries;
    int doubles = 0;
    for (const Subdomain& subdomain : data.Subdomains) {
        if (!subdomain.has_factor()) continue;
        // The reduced factor leaves out the unisolvent points, so with 40 points and 4 of those
        // its order is 36.
        const int order = subdomain.NumPoints() - subdomain.NumUnisolvent;
        if (!subdomain.is_compact()) {
            ++doubles;
            // A factor in doubles has its block to itself, so block and factor must have the same
            // size.
            EXPECT_EQ(subdomain.ReducedFactor.capacity(), order);
            EXPECT_EQ(subdomain.ReducedFactor.block()->bytes(),
                      Triangle::entries(order) * sizeof(double));
            continue;
        }
        // Rounding must have released the doubles.
        EXPECT_EQ(subdomain.ReducedFactor.capacity(), 0);
        const CompactTriangle& factor = subdomain.CompactFactor;
        EXPECT_EQ(factor.capacity(), order);
        // Several factors can share a block, so their sizes are summed per block and compared once
        // the sums are complete: a hole left by a dropped factor makes the block larger than its
        // sum.
        entries[factor.block().get()] += CompactTriangle::entries(factor.capacity());
    }
    for (const auto& [block, held] : entries) EXPECT_EQ(block->bytes(), held * sizeof(float));
    return doubles;
}

TEST(SpatialDivision, SplitsInHalvesOrThirdsAlongTheLongestAxis) {
    // The sizes add up by halves and thirds, with 20 points at most in a box: 50 is 16 + 34 and 34
    // is 17 + 17; 85 is 28 + 57, where 28 is 2 * 14 and 57 is 3 * 19.
    const std::pair<int, std::vector<int>> cases[] = {
        {20, {20}}, {50, {16, 17, 17}}, {60, {15, 15, 15, 15}}, {85, {14, 14, 19, 19, 19}}};
    for (const auto& [n, expected] : cases) {
        const Table points = Table::random(n, 2, 1);
        // Makes the second axis by far the longest and its order that of the indices, which is why
        // the labels must come out sorted.
        for (int i = 0; i < n; ++i) points[i][1] = 10 * i;
        SpatialDivision division;
        ASSERT_EQ(SpatialDiv_Build(n, points.rows(), 2, 20, &division), STATUS_OK);
        std::vector<int> sizes;
        for (const SpatialBox& box : division.boxes) sizes.push_back(box.end - box.start);
        EXPECT_EQ(sizes, expected);
        EXPECT_TRUE(std::ranges::is_sorted(division.labels()));
    }
}

TEST(Decomposition, CoversFlatAndStretchedPointsByEitherMethod) {
    const int n = 1500;
    for (const double thickness : {1.0, 1e-3, 0.0}) {
        const Table points = Table::random(n, 3, 2);
        // A thickness of zero puts the points exactly in a plane, where the third axis has no
        // extent to divide or scale by.
        for (int i = 0; i < n; ++i) points[i][2] *= thickness;
        for (const int method : {SUBDOMAINS_BY_ORTHANTS, SUBDOMAINS_BY_LAYERS}) {
            for (const int scaling : {SCALING_NONE, SCALING_AUTOMATIC, SCALING_GIVEN}) {
                SCOPED_TRACE(::testing::Message() << thickness << " " << method << " " << scaling);
                const SDDataOptions options = {.MinNumOuter = 10,
                                               .Scaling = scaling,
                                               .Scale = {1, -2, 5, 0},
                                               .SubdomainMethod = method};
                SDData data;
                ASSERT_EQ(SDData_Init(n, 3, points.rows(), &options, &data, nullptr), STATUS_OK);
                expect_inner_sets_partition(data, n);
                for (const Subdomain& subdomain : data.Subdomains) {
                    // The upper bound catches subdomains that swallow a large part of a flat or
                    // stretched set to collect enough outer points.
                    ASSERT_GE(subdomain.NumOuter, 10);
                    ASSERT_LT(subdomain.NumOuter, 400);
                }
            }
        }
    }
}

TEST(Decomposition, EndsWhenThereAreTooFewOuterPoints) {
    const Table points = Table::random(16, 3, 3);
    // Degree 2 in three dimensions has 10 polynomial terms, so a subdomain needs at least 10
    // suitable outer points. Asking for 100 out of 16 must still end the search, and the shortage
    // is reported on factoring.
    const BasicFunction bf = make_function(TYPE_BIHARMONIC, 3, 2);
    for (const int method : {SUBDOMAINS_BY_ORTHANTS, SUBDOMAINS_BY_LAYERS}) {
        const SDDataOptions options = {
            .MaxPoints = 10, .MinNumOuter = 100, .SubdomainMethod = method};
        SDData data;
        ASSERT_EQ(SDData_Init(16, 3, points.rows(), &options, &data, nullptr), STATUS_OK);
        EXPECT_EQ(SDData_FactorAll(points.rows(), &data, bf, 0, SIZE_MAX, nullptr, 0),
                  STATUS_TOO_FEW_POINTS);
        EXPECT_EQ(data.BadSubdomain, 0);
    }
}

// Up to 3 new points of a kind at a time, up to 13, which the factor takes in several registers'
// worth at once, and up to 70 new inner ones, more than an update keeps the rows of on its stack.
struct MostNew {
    int outer, inner;
};

class SubdomainEdits : public ::testing::TestWithParam<MostNew> {};

TEST_P(SubdomainEdits, EqualRefactoringForBothSigns) {
    const MostNew most_new = GetParam();
    // Enough points for 30 rounds that each add the most: 100 + 30 * (3 + 70) is 2290.
    const Table points =
        Table::random(std::max(1000, 100 + 30 * (most_new.outer + most_new.inner)), 3, 4);
    for (const BasicFunction& bf :
         {make_function(TYPE_BIHARMONIC, 3, 1), make_function(TYPE_TRIHARMONIC, 3, 2)}) {
        SDData data;
        Subdomain& subdomain = data.Subdomains.emplace_back();
        subdomain.Indices = all_indices(100);
        subdomain.NumOuter = 70;
        store_factors(points, data, bf);
        RbfSystem system(bf, RHO);
        std::mt19937 random(5);
        int next_point = 100;
        // Picks up to three positions in [begin, end) to remove and up to `most` unused points to
        // add. Positions refer to the subdomain before the edit.
        const auto draw = [&](PointChanges& changes, int begin, int end, int most) {
            const IndexList positions = all_indices(end);
            std::sample(positions.begin() + begin, positions.end(),
                        std::back_inserter(changes.OldPos), random() % 4, random);
            // `std::sample` keeps the positions ascending; shuffling shows that an edit does not
            // rely on their order.
            std::ranges::shuffle(changes.OldPos, random);
            for (auto count = random() % (most + 1); count > 0; --count) {
                changes.New.push_back(next_point++);
            }
        };
        for (int round = 0; round < 30; ++round) {
            SubdomainDiff diff;
            // Starts behind the unisolvent points, which the reduced factor leaves out and which
            // are not removed here.
            draw(diff.Outer, subdomain.NumUnisolvent, subdomain.NumOuter, most_new.outer);
            draw(diff.Inner, subdomain.NumOuter, subdomain.NumPoints(), most_new.inner);
            ASSERT_EQ(SDData_UpdateSubdomain(&subdomain, diff, points.rows(), system, EDIT_FACTOR),
                      STATUS_OK);
            for (const int point : diff.Inner.New) {
                ASSERT_EQ(std::ranges::count(subdomain.inner(), point), 1);
            }
        }
        // Without a factor here, the comparison below would set a new one against another new one
        // and prove nothing.
        ASSERT_TRUE(subdomain.has_factor());
        expect_factors_are_fresh(points, data, bf);
    }
}

INSTANTIATE_TEST_SUITE_P(SubdomainUpdate, SubdomainEdits,
                         ::testing::Values(MostNew{3, 3}, MostNew{13, 13}, MostNew{3, 70}));

TEST(SubdomainUpdate, FollowsAddedPointsAndSplitsCrowdedSubdomains) {
    const int old_count = 2400;
    const int n = 2500;
    const Table points = Table::random(n + 1, 3, 6);
    for (int i = old_count; i < n; ++i) {
        // Odd points spread over 0.1 to 0.9, even ones crowd into 0.1 to 0.2, where subdomains
        // have to split.
        const double spread = i % 2 ? 0.8 : 0.1;
        for (int axis = 0; axis < 3; ++axis) points[i][axis] = 0.1 + spread * points[i][axis];
    }
    // Lies outside the unit cube that holds the others, so the update must refuse it.
    points[n][0] = 2;
    const BasicFunction bf = make_function(TYPE_BIHARMONIC, 3, 1);
    for (const int method : {SUBDOMAINS_BY_ORTHANTS, SUBDOMAINS_BY_LAYERS}) {
        const SDDataOptions options = {.MinNumOuter = 4, .SubdomainMethod = method};
        SDData data;
        ASSERT_EQ(SDData_Init(old_count, 3, points.rows(), &options, &data, nullptr), STATUS_OK);
        store_factors(points, data, bf);
        const int built = data.NumSubdomains();

        ASSERT_EQ(SDData_Update(&data, points.rows(), old_count, n, RHO, bf, nullptr), STATUS_OK);
        EXPECT_GT(data.NumSubdomains(), built);
        EXPECT_GT(data.NumCholeskys(), built / 2);
        EXPECT_EQ(expect_blocks_hold_only_factors(data), 0);
        expect_inner_sets_partition(data, n);
        expect_factors_are_fresh(points, data, bf);
        EXPECT_EQ(SDData_Update(&data, points.rows(), n, n + 1, RHO, bf, nullptr),
                  STATUS_MUST_REBUILD);
    }
}

TEST(SubdomainUpdate, FreesTheRoomOfFactorsThatItEdits) {
    // A few points in one corner: the factors around it are edited, and the others, which shared
    // their blocks, are kept.
    const int old_count = 1200;
    const int n = 1204;
    const Table points = Table::random(n, 3, 7);
    for (int i = old_count; i < n; ++i) {
        for (int axis = 0; axis < 3; ++axis) points[i][axis] = 0.02 + 0.1 * points[i][axis];
    }
    const BasicFunction bf = make_function(TYPE_BIHARMONIC, 3, 1);
    SDData data;
    ASSERT_EQ(SDData_Init(old_count, 3, points.rows(), nullptr, &data, nullptr), STATUS_OK);
    // Blocks for a few factors each, as a small memory limit gives.
    const size_t limit = 32 * SDData_FactorBytes(data, bf);
    ASSERT_EQ(SDData_FactorAll(points.rows(), &data, bf, RHO, limit, nullptr, 0), STATUS_OK);
    ASSERT_EQ(data.NumCholeskys(), data.NumSubdomains());
    std::set<const CompactBlock*> blocks;
    for (const Subdomain& subdomain : data.Subdomains) {
        blocks.insert(subdomain.CompactFactor.block().get());
    }
    // More than one block, yet fewer than there are factors, so some factors share. Otherwise the
    // update would have no shared block to tidy.
    ASSERT_GT(blocks.size(), 1);
    ASSERT_LT(blocks.size(), data.NumSubdomains());

    ASSERT_EQ(SDData_Update(&data, points.rows(), old_count, n, RHO, bf, nullptr), STATUS_OK);
    EXPECT_EQ(data.NumCholeskys(), data.NumSubdomains());
    EXPECT_EQ(expect_blocks_hold_only_factors(data), 0);
    expect_factors_are_fresh(points, data, bf);
}

// A point next to another makes a pivot tiny beside the rest: the factors of the subdomains that
// hold both keep their doubles, and leave no room in the blocks that the others share.
TEST(SubdomainFactors, ThoseWhosePivotsLieFarApartKeepTheirDoubles) {
    const int n = 1200;
    const Table points = Table::random(n, 3, 8);
    for (int axis = 0; axis < 3; ++axis) points[1][axis] = points[0][axis] + 1e-7;
    const BasicFunction bf = make_function(TYPE_BIHARMONIC, 3, 1);
    SDData data;
    ASSERT_EQ(SDData_Init(n, 3, points.rows(), nullptr, &data, nullptr), STATUS_OK);
    const size_t limit = 32 * SDData_FactorBytes(data, bf);
    // No smoothing here: a positive rho would be added to the diagonal and hide the tiny pivot.
    ASSERT_EQ(SDData_FactorAll(points.rows(), &data, bf, 0, limit, nullptr, 0), STATUS_OK);
    ASSERT_EQ(data.NumCholeskys(), data.NumSubdomains());
    const int doubles = expect_blocks_hold_only_factors(data);
    EXPECT_GE(doubles, 1);
    EXPECT_LT(doubles, data.NumSubdomains() / 4);
}

}  // namespace
}  // namespace korvane::testing
