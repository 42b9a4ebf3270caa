// What the Python wrappers do not pass on: shells, null records, and the slice callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "toolkit/core/status.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/isosurface.h"
#include "toolkit/surface/mcubes/cases.h"
#include "toolkit/surface/mcubes/mcubes.h"

namespace korvane {
namespace {

TEST(Isosurface, AShellHasTwoSheets) {
    // The distance from the origin.
    double centre[3] = {}, coeffs[2] = {1, 0};
    Solution3 solution = {};
    solution.NumCentres = 1;
    solution.NumCoeffs = 2;
    solution.centres = centre;
    solution.coeffs = coeffs;
    solution.defaultevalacc = 1e-6;

    // One seed lies beyond the outer sheet, at distance 1.2, and the other within the inner one,
    // at 0.4, so both sheets have a seed nearby.
    double seed_points[6] = {0, 0, 1.2, 0, 0, -0.4}, min[3] = {-2, -2, -2}, max[3] = {2, 2, 2};
    PointList seeds = {};
    seeds.Location = seed_points;
    seeds.Length = seeds.Capacity = 2;
    const IsosurfAttr attr = {.seedlimit = 0, .seeds = &seeds, .shellthickness = 0.3};
    OwnedMesh mesh;
    ASSERT_EQ(
        Korvane_Isosurf3(&solution, nullptr, nullptr, &mesh, 1, 0.1, min, max, &attr, nullptr),
        API_OK);
    // A closed triangle mesh has three edges for every two faces, so Euler's V - E + F becomes V -
    // F / 2. That is 2 for one sphere, and 4 for two separate ones.
    EXPECT_EQ(mesh.Length - mesh.NumTri / 2, 4);
    for (int n = 0; n < mesh.Length; ++n) {
        // The shell reaches inwards from radius 1 to 0.7, so a vertex on either sheet is 0.15 from
        // the middle radius, 0.85.
        ASSERT_NEAR(std::abs(Vec_Norm2(mesh.Location + 3 * n, 3) - 0.85), 0.15, 0.01);
    }

    const IsosurfAttr negative = {.shellthickness = -1};
    EXPECT_EQ(
        Korvane_Isosurf3(&solution, nullptr, nullptr, &mesh, 1, 0.1, min, max, &negative, nullptr),
        API_BAD_ATTR);
}

// Bit n of a case is set when corner n is below the level. In case 5 the diagonal corners 0 and 2
// are below, and two triangles cut them off separately; in the complement, 250, two quads join
// them instead. The choice must depend on which corners are below, so that two cubes cut their
// common face alike and leave no hole. Cases 1 and 254 cross the same edges in opposite order,
// which turns the polygon over.
TEST(MarchingCubes, TellingCases) {
    // Each edge as its corner and its axis.
    const std::pair<int, std::string> expected[] = {
        {1, "0x0y0z "},        {3, "1y0y0z1z "},
        {5, "0x0y0z 2z3x1y "}, {7, "3x0y0z1z2z "},
        {23, "3x0y4y4x1z2z "}, {250, "0x0z2z1y 3x2z0z0y "},
        {254, "0x0z0y "},      {255, ""},
    };
    for (const auto& [below_bits, polygons] : expected) {
        const mcubes::CubeCase& entry = mcubes::cube_cases()[below_bits];
        // The polygons lie end to end in one array, so this pointer runs on from each to the next
        // and is never reset.
        const mcubes::CubeEdge* edge = entry.edges.data();
        std::string text;
        for (const int size : entry.sizes) {
            for (int n = 0; n < size; ++n, ++edge) {
                text += {"01234567"[edge->corner], "xyz"[edge->axis]};
            }
            if (size > 0) text += ' ';
        }
        EXPECT_EQ(text, polygons);
    }
}

TEST(MarchingCubes, AsksForEachSliceOnceAndPassesOnAFailure) {
    // The plane x = 0.3, until slice 6 fails.
    const MCubesSliceFn slice = [](int z, double* values, void* asked) {
        static_cast<std::vector<int>*>(asked)->push_back(z);
        for (int n = 0; n < 9; ++n) values[n] = n % 3;
        return z == 6 ? 42 : 0;
    };
    const double min[3] = {10, 0, 0}, spacing[3] = {2, 1, 1};
    for (const int nz : {6, 9}) {
        const int size[3] = {3, 3, nz};
        std::vector<int> asked;
        OwnedMesh mesh;
        EXPECT_EQ(mcubes_extract(size, 0.3, slice, &asked, min, spacing, false, 4, nullptr, nullptr,
                                 &mesh),
                  nz == 6 ? 0 : 42);
        EXPECT_EQ(asked,
                  (nz == 6 ? std::vector{0, 1, 2, 3, 4, 5} : std::vector{0, 1, 2, 3, 4, 5, 6}));
        // The plane crosses 2 cells in each layer: 6 slices bound 5 layers and give 10 quads. When
        // slice 6 fails, the quads so far are kept, but only 4 layers of them, without the one
        // between slices 4 and 5.
        ASSERT_EQ(mesh.NumQuad, nz == 6 ? 10 : 8);
        // The level 0.3 becomes 0.25 of an edge, and 10 + 0.25 * 2 = 10.5.
        EXPECT_EQ(mesh.Location[0], 10.5);  // rounded to a quarter of the edge
    }
}

}  // namespace
}  // namespace korvane
