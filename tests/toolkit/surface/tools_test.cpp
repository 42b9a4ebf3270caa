// What the wrappers of the point and mesh tools cannot reach.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/toolkit/support.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/points/density.h"
#include "toolkit/surface/points/nearby_search.h"
#include "toolkit/surface/points/normals.h"
#include "toolkit/surface/points/principal_axes.h"
#include "toolkit/surface/topology/mesh_measures.h"

namespace korvane::testing {
namespace {

// Each box is centred on (1, 1, 1), with half-lengths a >= b >= c along the three turned sides.
// All its corners are equally far from the centre, from the long axis and from the middle plane,
// so the expected root mean squares are simply hypot(a, b, c), hypot(b, c) and c. The list goes
// from a full box through flat ones and a line to a single repeated point, and ends with a cube.
TEST(PrincipalAxes, FindTheSidesOfATurnedBoxOfAnyRank) {
    const double sides[3][3] = {{2, 3, 6}, {3, -6, 2}, {6, 2, -3}};  // orthogonal, of length 7
    const double halves[][3] = {{3, 2, 1}, {1, 0.5, 1e-9}, {2, 1, 0},
                                {5, 0, 0}, {0, 0, 0},      {1, 1, 1}};
    std::vector<double> scratch;
    for (const auto& [a, b, c] : halves) {
        Table corners(8, 3);
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose the signs: corner 5 is at +a, -b, +c.
            const double along[3] = {i & 1 ? a : -a, i & 2 ? b : -b, i & 4 ? c : -c};
            std::fill_n(corners[i], 3, 1.0);
            for (int k = 0; k < 3; ++k) {
                Vec3_AddScaled(corners[i], along[k] / 7, sides[k], corners[i]);
            }
        }
        PrincipalAxes axes;
        ASSERT_TRUE(Pca3_Axes(8, corners.data(), &axes, scratch));
        EXPECT_NEAR(axes.rms_radius, std::hypot(a, b, c), 1e-14);
        EXPECT_NEAR(axes.rms_off_axis, std::hypot(b, c), 1e-14);
        EXPECT_NEAR(axes.rms_off_plane, c, 1e-14);
        EXPECT_NEAR(Vec3_Dot(axes.normal, axes.major_axis), 0, 1e-14);
        // A direction is determined only if its length differs from the next one, so equal lengths
        // excuse it. A unit vector parallel to a side of length 7 has a dot product of 7 or -7
        // with it, as either sense will do.
        EXPECT_TRUE(a == b || std::abs(Vec3_Dot(axes.major_axis, sides[0])) > 7 - 1e-13);
        EXPECT_TRUE(b == c || std::abs(Vec3_Dot(axes.normal, sides[2])) > 7 - 1e-13);
        EXPECT_FALSE(Pca3_Axes(2, corners.data(), &axes, scratch));
    }
}

TEST(NearbySearch, IsExactWhateverTheLastQueryWas) {
    // Very uneven density, with a heap of identical points.
    const Table points = Table::random(1500, 3, 1);
    for (int i = 0; i < points.size(); ++i) {
        // The first 100 points collapse onto the origin, more than the 40 that a query returns.
        // The others shrink by the fourth power of their own x: 0.5 gives a factor of 1/16.
        Vec3_Scale(points[i], i < 100 ? 0 : std::pow(points[i][0], 4), points[i]);
    }
    NeighbourFinder finder;
    ASSERT_TRUE(NeighbourFinder_Init(points.size(), points.data(), &finder));
    // One search object serves all the queries, so whatever it keeps from one must not affect the
    // next.
    NearbySearch search(finder, 40);
    for (int i = 0; i < 1000; ++i) {
        // The queries first follow the order of the table, then that of the tree.
        const double* const query = points[i < 500 ? i : finder.tree.index_at(i)];
        std::vector<double> expected(points.size());
        for (int j = 0; j < points.size(); ++j) expected[j] = Vec_DistanceSq(query, points[j], 3);
        std::partial_sort(expected.begin(), expected.begin() + 40, expected.end());
        const auto found = search.nearest(query);
        for (int k = 0; k < 40; ++k) {
            // Only distances are compared, since identical points may be returned in any order.
            // They can be compared exactly, because both sides come from the same function.
            ASSERT_EQ(Vec_DistanceSq(query, points[found[k].index], 3), expected[k]);
        }
    }
}

TEST(PointTools, WorkInAnAlternateSetAndCarryTheOthersAlong) {
    constexpr int N = 100;
    OwnedPointList list;
    ASSERT_EQ(PointList3_Alloc(&list, N, {.value = FIELD_WANTED, .upper = FIELD_WANTED}), API_OK);
    // Length is itself the counter, so it covers just the points already written.
    for (list.Length = 0; list.Length < N; ++list.Length) {
        const auto [row, column] = std::div(list.Length, 10);
        const double point[3] = {1.0 * row, 1.0 * column, 0};
        Vec3_Copy(point, list.Location + 3 * list.Length);
        list.Value[list.Length] = list.Upper[list.Length] = list.Length;
    }
    int alt = 0;
    ASSERT_EQ(PointList3_AddAltArray(&list, "distance", &alt, {}), API_OK);
    // There is no set after the one just added, so its number is refused.
    EXPECT_EQ(Korvane_NormalsFromPoints3(&list, alt + 1, 0, 2, true, 9, nullptr),
              API_BAD_ALT_ARRAY);
    ASSERT_EQ(Korvane_NormalsFromPoints3(&list, alt, 0, 2, true, 9, nullptr), API_OK);
    ASSERT_EQ(Korvane_DensityFromNormals3(&list, alt, 0.25, 0, nullptr, nullptr), API_OK);

    ASSERT_EQ(list.Length, 2 * N);
    EXPECT_EQ(list.Gradient, nullptr);
    // This is looked up only now, because the list has grown to twice the N points it was
    // allocated for and earlier pointers into it may be stale.
    const AltArray& set = list.AltArrays[alt];
    for (int i = 0; i < list.Length; ++i) {
        const double* const point = list.Location + 3 * i;
        // An added point lies straight above or below its source, with the same x and y, so this
        // also shows that it took over the value of its source.
        EXPECT_EQ(list.Value[i], 10 * point[0] + point[1]);
        EXPECT_EQ(list.Upper[i], list.Value[i]);
        EXPECT_EQ(set.Accuracy[i], 0);
        EXPECT_EQ(std::abs(set.Value[i]), i < N ? 0 : 0.25);
        // The signed distance times the normal's z gives the height: 0 for the original points,
        // and 0.25 or -0.25 for those added. The product holds whichever way the normals face.
        EXPECT_EQ(set.Value[i] * set.Gradient[3 * i + 2], point[2]);
    }
}

// With the last argument false, a lone triangle, which encloses nothing, gives a number instead of
// an error. The area is not wanted here, hence the null pointer.
TEST(AreaAndVolume, UncheckedGivesTheFluxOfAnOpenMesh) {
    double points[] = {0, 0, 1, 2, 0, 4, 0, 1, 1};
    int triangle[] = {0, 1, 2};
    Mesh3 mesh = {{{}, points, 3, 3, 0, 0, nullptr}, {1, 1, triangle, 0, 0, nullptr}};
    double volume = 0;
    ASSERT_EQ(Mesh3_AreaAndVolume(&mesh, nullptr, &volume, false), API_OK);
    EXPECT_DOUBLE_EQ(volume, 1);
    // The mesh has 3 points, so 3 is the first index out of range. That is an error even when the
    // check for a closed mesh is off.
    triangle[2] = 3;
    EXPECT_EQ(Mesh3_AreaAndVolume(&mesh, nullptr, &volume, false), API_BAD_MESH);
}

}  // namespace
}  // namespace korvane::testing
