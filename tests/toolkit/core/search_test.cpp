/*
 * Checks the searching and sorting routines against slow but plain references. The k-d tree must
 * return box queries in the order of a tree built recursively here, the neighbour finder must
 * agree with a full sort of all distances, and duplicates and small sorts are compared with fixed
 * answers. The tree and neighbour tests share a collection of degenerate point sets, where ties,
 * flat directions and tiny counts are most likely to upset a split. Exact order is demanded only
 * where the routines promise it; elsewhere distances or permutations are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/toolkit/support.h"
#include "toolkit/core/duplicates.h"
#include "toolkit/core/neighbour_finder.h"
#include "toolkit/core/sort.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

using testing::Table;
using testing::Transcript;
using Indices = std::vector<int>;

// The identity permutation: it serves as a starting order for sorts and as the expected contents
// of an index array that nothing has changed.
Indices all_indices(int n) {
    Indices indices(n);
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

/// Random, lattice with repeats, flat, collinear, clustered, identical and tiny sets.
std::vector<Table> awkward_sets(int dim) {
    std::vector<Table> sets;
    const auto add = [&](int n, auto shape) {
        // The number of sets so far is the seed, so each set differs but repeats from run to run.
        // The reference holds only until the next set is added, which may move the vector's
        // elements.
        const Table& set = sets.emplace_back(Table::random(n, dim, sets.size()));
        for (int i = 0; i < n; ++i) {
            for (int axis = 0; axis < dim; ++axis) set[i][axis] = shape(set[i][axis], i, axis);
        }
    };
    add(500, [](double x, int, int) { return x; });
    add(500, [](double x, int, int) { return std::floor(x * 4) / 4; });
    add(400, [](double x, int, int axis) { return axis == 1 ? 0.5 : x; });
    add(400, [](double x, int, int axis) { return axis == 1 ? x : 0.25; });
    // Nine points in ten crowd around 0.5 at a scale of 1e-6, while every tenth stays where it was
    // drawn.
    add(400, [](double x, int i, int) { return i % 10 ? 0.5 + x * 1e-6 : x; });
    add(200, [](double, int, int) { return 0.5; });
    for (int n = 1; n <= 4; ++n) add(n, [](double x, int, int) { return std::round(x); });
    return sets;
}

// A box holds all its minima and then all its maxima. The lower side belongs to the box and the
// upper does not, which matters for lattice points lying exactly on a side.
bool in_box(const double* point, const double* box, int dim) {
    for (int axis = 0; axis < dim; ++axis) {
        if (point[axis] < box[axis] || point[axis] >= box[dim + axis]) return false;
    }
    return true;
}

/// The points in the order of a tree built the plain way: node, right subtree, left subtree.
void append_in_tree_order(const Table& points, const std::vector<Indices>& sorted,
                          const Indices& members, int axis, Indices& order) {
    if (members.empty()) return;
    Indices line;
    for (const int i : sorted[axis]) {
        // Filtering the presorted axis keeps the order that Sort_IndexCoord gave to ties. Sorting
        // the members afresh could order them differently and predict another tree.
        if (std::count(members.begin(), members.end(), i)) line.push_back(i);
    }
    const int n = static_cast<int>(line.size()), middle = n / 2;
    const auto starts_run = [&](int at) {
        return points[line[at - 1]][axis] < points[line[at]][axis];
    };
    int split = 0;
    for (int d = 0; n >= 3 && d < middle && split == 0; ++d) {
        // Looks outwards from the middle for the nearest place where the coordinate changes,
        // trying the lower side first. For 1, 2, 2, 2, 3 the middle is 2 and nothing changes
        // there; at distance 1 the lower place 1 does, so the first 2 becomes the node, with 1 on
        // its left and 2, 2, 3 on its right. If no change is found, split stays 0 and the left
        // side is empty.
        split = starts_run(middle - d) ? middle - d : starts_run(middle + d) ? middle + d : 0;
    }
    // The node is written before its subtrees, and the right one comes before the left, which is
    // the order the queries must reproduce.
    order.push_back(line[split]);
    const int next = (axis + 1) % points.width();
    append_in_tree_order(points, sorted, {line.begin() + split + 1, line.end()}, next, order);
    append_in_tree_order(points, sorted, {line.begin(), line.begin() + split}, next, order);
}

TEST(KdTree, BoxQueriesGiveTheRightPointsInTreeOrder) {
    for (int dim = 2; dim <= 4; ++dim) {
        for (const Table& points : awkward_sets(dim)) {
            const int n = points.size();
            std::vector<Indices> sorted(dim, Indices(n));
            for (int axis = 0; axis < dim; ++axis) {
                Sort_IndexCoord(points.rows(), sorted[axis].data(), n, axis, nullptr);
            }
            Indices order;
            append_in_tree_order(points, sorted, all_indices(n), 0, order);

            KdTreeN tree;
            ASSERT_EQ(KdTreeN_Build(n, dim, points.rows(), &tree, nullptr, nullptr), 0);
            for (int i = 0; i < n; i += 17) {
                // The radii run from almost nothing to twice the unit length. The middle one
                // equals the lattice spacing, so box sides fall on lattice points.
                for (const double r : {1e-7, 0.25, 2.0}) {
                    double box[2 * MAX_DIM];
                    KdTreeN_BoxAroundPoint(dim, points[i], r, box);
                    Indices expected = order;
                    // Erasing keeps the remaining indices in tree order, so the comparison below
                    // checks the sequence as well as the membership.
                    std::erase_if(expected, [&](int j) { return !in_box(points[j], box, dim); });
                    const int count = KdTreeN_QueryBox(&tree, box);
                    ASSERT_EQ(Indices(tree.found.begin(), tree.found.begin() + count), expected);
                }
            }
        }
    }
}

TEST(NeighbourFinder, MatchesAFullSort) {
    const Table queries(testing::uniform_numbers(3 * 20, 9, -1, 2), 3);
    for (const Table& points : awkward_sets(3)) {
        const int n = points.size();
        NeighbourFinder finder;
        ASSERT_TRUE(NeighbourFinder_Init(n, points.data(), &finder));
        for (int q = 0; q < 2 * queries.size(); ++q) {
            // Even turns query a point of the set itself, with a distance of 0 to be found, and
            // odd turns a random one, possibly well outside the set.
            const double* p = q % 2 ? queries[q / 2] : points[q % n];
            // Distances are compared instead of indices, because equally distant points may be
            // returned in any order. Both sides use the same function, so exact equality can be
            // asked for.
            const auto distances = [&](const Indices& indices, int count) {
                std::vector<double> result;
                for (int i = 0; i < count; ++i) {
                    result.push_back(Vec_DistanceSq(p, points[indices[i]], 3));
                }
                return result;
            };
            std::vector<double> all = distances(all_indices(n), n);
            std::sort(all.begin(), all.end());
            // The radius is inclusive, and it is squared here to match the squared distances.
            const int within =
                std::count_if(all.begin(), all.end(), [](double d) { return d <= 0.3 * 0.3; });

            // Room for n indices is enough even when k is 1000, since no more than the smaller of
            // k and n may be returned.
            Indices found(n);
            int count = 0;
            for (const int k : {1, 6, 300, 1000}) {
                ASSERT_TRUE(NeighbourFinder_Nearest(p, k, &count, found.data(), &finder));
                ASSERT_EQ(distances(found, count),
                          std::vector(all.begin(), all.begin() + std::min(k, n)));
                ASSERT_TRUE(NeighbourFinder_WithinRadius(p, 0.3, k, &count, found.data(), &finder));
                ASSERT_EQ(distances(found, count),
                          std::vector(all.begin(), all.begin() + std::min(k, within)));
            }
        }
        // A single NaN coordinate is enough for the query to be refused.
        const double nowhere[] = {0, NAN, 0};
        int count, index;
        EXPECT_FALSE(NeighbourFinder_Nearest(nowhere, 1, &count, &index, &finder));
    }
}

TEST(Duplicates, TheLastKeptPointClaimsADuplicateAndKeptPointsComeFirst) {
    const Table points({0, 0, 1.2, 0, 0.5, 0, 0.6, 0.9, 9, 9}, 2);
    Indices flags(5), order(5), map(5);
    int kept;
    ASSERT_EQ(Duplicates_Find(points.rows(), 2, 5, 1, false, flags.data(), order.data(), map.data(),
                              &kept, nullptr),
              0);
    EXPECT_EQ(flags, (Indices{0, 0, 1, 1, 0}));
    // Point 2 lies 0.5 from point 0 and 0.7 from point 1, yet it maps to 1: the later kept point
    // wins, not the nearer. Kept points map to themselves.
    EXPECT_EQ(map, (Indices{0, 1, 1, 1, 4}));
    // Kept points come first in ascending order, followed by the duplicates, here 3 before 2.
    EXPECT_EQ(order, (Indices{0, 1, 4, 3, 2}));
    EXPECT_EQ(kept, 3);
    // The closest two points are 0.5 apart, so 0.1 as a plain distance finds nothing, as the next
    // line shows. With the flag true the same 0.1 does report duplicates.
    EXPECT_EQ(Duplicates_Check(2, 5, points.rows(), 0.1, true, nullptr), STATUS_DUPLICATE_POINTS);
    EXPECT_EQ(Duplicates_Check(2, 5, points.rows(), 0.1, false, nullptr), 0);
}

TEST(Duplicates, AnAbortShowsTheFlagsFoundSoFarUninverted) {
    const Table points({0, 0, 0, 0, 0.5, 0, 0, 0, 0, 9, 9, 9}, 3);
    // The arrays start at 7, a value no result can have here, so the checks prove that an aborted
    // search still writes all its outputs.
    Indices flags(4, 7), order(4, 7), map(4, 7);
    int kept = 7;
    const int abort = 1;
    EXPECT_EQ(Duplicates_Find(points.rows(), 3, 4, 1, false, flags.data(), order.data(), map.data(),
                              &kept, &abort),
              STATUS_ABORTED);
    EXPECT_EQ(flags, Indices(4, 0));
    EXPECT_EQ(order, all_indices(4));
    EXPECT_EQ(map, all_indices(4));
    EXPECT_EQ(kept, 0);

    PointList list = {};
    list.Location = points.data();
    list.Length = list.Capacity = 4;
    Transcript feedback(LEVEL_INFO);
    feedback.abort = 1;
    Indices keep(4, 7);
    map.assign(4, 7);
    EXPECT_EQ(Korvane_Unique3(&list, 1, false, keep.data(), map.data(), &kept, &feedback),
              API_ABORTED);
    EXPECT_EQ(keep, Indices(4, 0));  // no duplicate found yet, and the flags are not inverted
    EXPECT_EQ(map, all_indices(4));
    EXPECT_EQ(kept, 0);
    // The summary is logged despite the abort and ends with 4, the number of points, in step with
    // a kept count of 0.
    EXPECT_TRUE(std::any_of(feedback.lines.begin(), feedback.lines.end(), [](const auto& line) {
        return line.starts_with("Duplicate Points:") && line.ends_with(" 4");
    }));
}

TEST(Sorts, OrderAnyKeysAndSurviveNaN) {
    for (const int n : {0, 1, 2, 3, 4, 5, 6, 7, 100, 1000}) {
        std::vector<double> keys = testing::uniform_numbers(n, n);
        // Rounding down leaves few distinct keys, so the larger sizes contain many ties.
        for (double& key : keys) key = std::floor(key * 20);
        // The clean pass has to come first, because the second one overwrites keys with NaN in
        // place.
        for (const bool spoiled : {false, true}) {
            for (int i = 0; spoiled && i < n; i += 3) keys[i] = NAN;
            // sort_with_context rearranges indices that are already there, so its array starts as
            // the identity, while Sort_IndexDouble fills its own.
            Indices by_heap(n), by_partition = all_indices(n);
            Sort_IndexDouble(keys.data(), by_heap.data(), n, nullptr);
            sort_with_context(by_partition.data(), n, NeighbourFinder_Compare, keys.data());
            for (Indices order : {by_heap, by_partition}) {
                // NaN has no place in an order, so spoiled keys are never tested for one. What
                // must still hold is that no index is lost or repeated, which the sort below makes
                // easy to compare.
                EXPECT_TRUE(spoiled ||
                            std::is_sorted(order.begin(), order.end(),
                                           [&](int a, int b) { return keys[a] < keys[b]; }));
                std::sort(order.begin(), order.end());
                EXPECT_EQ(order, all_indices(n));
            }
        }
    }
}

TEST(Sorts, TiesAndGroups) {
    const Indices keys = {5, 3, 5, 1, 3};
    Indices order(5), distinct(5), sizes(5);
    Sort_IndexInt(keys.data(), order.data(), 5, nullptr);
    // Ties do not keep their original order: index 4 comes before 1, and 2 before 0. The exact
    // sequence is pinned.
    EXPECT_EQ(order, (Indices{3, 4, 1, 2, 0}));  // worked by hand
    int groups;
    Sort_GroupInt(5, keys.data(), distinct.data(), sizes.data(), &groups, nullptr);
    // Only the first entries, as many as there are groups, are compared, since the arrays were
    // sized for the case where all keys differ.
    EXPECT_EQ(Indices(distinct.begin(), distinct.begin() + groups), (Indices{1, 3, 5}));
    EXPECT_EQ(Indices(sizes.begin(), sizes.begin() + groups), (Indices{1, 2, 2}));
}

}  // namespace
}  // namespace korvane
