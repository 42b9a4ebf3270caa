/*
 * Checks the records that the toolkit passes around: tracked memory and its pointer tables, point
 * lists with named alternate arrays, meshes, scans, grids and solver feedback. Most tests put a
 * record into a valid state, break or change one thing, and compare the status and logged text
 * with fixed expectations; the point list is instead edited at random beside a simple model. Sizes
 * near the integer limits recur, because a product or sum that wraps round could pass for a valid
 * one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/toolkit/support.h"
#include "toolkit/core/grid.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/mesh.h"
#include "toolkit/core/scan.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

using testing::Transcript;

TEST(Memory, BytesBalanceInsideAScopeAndDriftOutside) {
    const size_t before = Mem_CurrentBytes();
    void* const earlier = Mem_Malloc(1000);
    {
        const TrackingScope scope;
        // This block was allocated before the scope opened, and freeing it here does not take its
        // 1000 bytes off the count. They remain in both totals below.
        Mem_Free(earlier);
        { const TrackingScope nested; }
        void* const block = Mem_Realloc(Mem_Calloc(10, 10), 5000);
        // The 1000 bytes of drift plus the 5000 of the resized block; the 100 bytes it started
        // with have been taken off.
        EXPECT_EQ(Mem_CurrentBytes() - before, 6000u);
        EXPECT_GE(Mem_PeakBytes(), Mem_CurrentBytes());
        EXPECT_EQ(Mem_Realloc(block, SIZE_MAX), nullptr);
        // The product exceeds SIZE_MAX, so the call must refuse it instead of allocating a wrapped
        // size. The tracked matrix below reports the same kind of failure by throwing.
        EXPECT_EQ(Mem_Calloc(SIZE_MAX / 2, 3), nullptr);
        EXPECT_THROW(make_tracked_matrix(INT_MAX, INT_MAX), std::bad_alloc);
        Mem_FreeMatrix(Mem_ReallocTriangular(Mem_AllocTriangular(0), 9));
        Mem_Free3Level(Mem_AllocTriangularStack(3, 4));
    }
    EXPECT_EQ(Mem_CurrentBytes() - before, 1000u);
}

TEST(Memory, ShapesKeepTheirLayout) {
    double** matrix = Mem_AllocMatrix(3, 2);
    // Writing all six entries through row 0 relies on the rows lying one after another, so entry
    // (i, j) holds 2 * i + j.
    for (int i = 0; i < 6; ++i) matrix[0][i] = i;
    int cols = 2;
    for (const int new_cols : {5, 2, 1}) {
        // The exchange passes the old width and stores the new one in cols. The check below then
        // looks only at columns that still exist and were written at the start.
        matrix = Mem_ResizeMatrix(matrix, 3, std::exchange(cols, new_cols), new_cols);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < std::min(cols, 2); ++j) EXPECT_EQ(matrix[i][j], 2 * i + j);
        }
    }
    Mem_FreeMatrix(matrix);

    double*** const tetrahedron = Mem_AllocTetraArray(4);
    // Layer 0 of a tetrahedron of size 4 has rows of 4, 3, 2 and 1 entries, 10 in all. Layer 1
    // starts with rows of 3 and 2, so its row 2 lies at 10 + 3 + 2 = 15.
    EXPECT_EQ(tetrahedron[1][2] - tetrahedron[0][0], 15);
    tetrahedron[3][0][0] = 0;
    Mem_Free3Level(tetrahedron);

    double*** const stack = Mem_AllocTriangularStack(3, 4);
    // Each triangle of 4 rows takes 10 entries, and row 3 starts after 1 + 2 + 3 = 6 of them,
    // giving 2 * 10 + 6 = 26.
    EXPECT_EQ(stack[2][3] - stack[0][0], 26);
    stack[2][3][3] = 0;
    Mem_Free3Level(stack);
}

TEST(Memory, AGrownTriangleKeepsItsRowsAndAFailureFreesIt) {
    const TrackingScope scope;
    const size_t before = Mem_CurrentBytes();
    double** triangle = Mem_AllocTriangular(3);
    triangle[2][1] = 7;
    triangle = Mem_ReallocTriangular(triangle, 100);
    EXPECT_EQ(triangle[2][1], 7);
    // A triangle of 100 rows has 100 * 101 / 2 = 5050 entries, plus one pointer for each row.
    EXPECT_EQ(Mem_CurrentBytes() - before, 5050 * sizeof(double) + 100 * sizeof(double*));
    // On failure the old triangle is released too, as the count below shows, so the pointer must
    // not be used or freed afterwards.
    EXPECT_EQ(Mem_ReallocTriangular(triangle, INT_MAX), nullptr);
    EXPECT_EQ(Mem_CurrentBytes(), before);
}

TEST(PointList, RandomEditsMatchAModel) {
    std::mt19937 random(1);
    OwnedPointList list;
    ASSERT_EQ(PointList3_Resize(&list, 1), 0);
    std::map<std::string, std::vector<double>> model;
    for (int step = 0; step < 500; ++step) {
        const std::string name = "set_" + std::to_string(random() % 20);
        int index;
        if (step % 5 == 0) {
            ASSERT_EQ(PointList3_Resize(&list, 1 + random() % 30), 0);
            std::fill_n(list.Location, 3 * list.Capacity, 0.0);
            for (auto& [_, values] : model) {
                // Shrinking cuts the stored arrays to three numbers per remaining point. Growing
                // leaves the model as it was, so only values that were really written are
                // compared.
                values.resize(std::min<size_t>(values.size(), 3 * list.Capacity));
            }
        } else if (step % 5 == 1) {
            // The name may be absent. The index that the search then leaves behind must be one
            // that the removal refuses.
            PointList_FindAltArray(&list, name.c_str(), &index);
            ASSERT_EQ(PointList_RemoveAltArray(&list, index),
                      model.erase(name) ? 0 : API_BAD_ALT_ARRAY);
        } else {
            ASSERT_EQ(
                PointList3_AddAltArray(&list, name.c_str(), &index, {.gradient = FIELD_WANTED}),
                model.contains(name) ? API_ALREADY_EXISTS : 0);
            // This also runs when the name already existed, so the refused addition must still
            // give the index of the existing array.
            model[name] = testing::uniform_numbers(3 * list.Capacity, step);
            std::copy(model[name].begin(), model[name].end(), PointList_Gradient(&list, index));
        }

        ASSERT_EQ(list.NumAltArrays, std::ssize(model));
        for (const auto& [set, values] : model) {
            // The index is looked up by name again after every edit, as a removal may move other
            // arrays.
            ASSERT_EQ(PointList_FindAltArray(&list, set.c_str(), &index), 0);
            ASSERT_TRUE(std::equal(values.begin(), values.end(), PointList_Gradient(&list, index)));
        }
    }
    EXPECT_EQ(PointList3_AddAltArray(&list, "9lives", nullptr, {}), API_BAD_ALT_ARRAY);
}

TEST(PointList, ChecksWarnAndThenRefuse) {
    OwnedPointList list;
    ASSERT_EQ(PointList2_Alloc(&list, 4, {.accuracy = FIELD_WANTED}), 0);
    list.Length = 2;
    Transcript log;
    // The unwanted accuracy field only earns a warning, which is logged first; the missing value
    // field is what makes the check fail.
    EXPECT_FALSE(PointList_Check(&list, "Input", 1, &log,
                                 {.value = FIELD_WANTED, .accuracy = FIELD_UNWANTED}));
    EXPECT_EQ(PointList_CheckAlt(&list, MAIN_FIELDS, "Input", 3, &log), API_BAD_POINT_LIST);
    EXPECT_EQ(PointList_CheckAlt(&list, 0, "Input", 1, &log), API_BAD_POINT_LIST);
    PointList2_AddAltArray(&list, "a", nullptr, {});
    // With no alternates at all the list itself is refused. Once there is one, index 1 is merely
    // out of range and gets a different status.
    EXPECT_EQ(PointList_CheckAlt(&list, 1, "Input", 1, &log), API_BAD_ALT_ARRAY);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Input point list field 'Accuracy' is not used by this function",
                             "Input point list field 'Value' is required by this function",
                             "Input point list length (2), must be at least 3",
                             "Input point list alternate data required",
                             "Input point list alternate index out of range 1"}));
}

TEST(Mesh, APartBecomesAMeshWhoseIndicesAreChecked) {
    OwnedMeshPart part;
    ASSERT_EQ(MeshPart_Alloc(3, 1, 2, &part), 0);
    part.NumVerts = 3;
    part.NumTri = 1;
    OwnedMesh mesh;
    MeshPart_ToMesh(&mesh, &part);
    EXPECT_EQ(mesh.Quad, nullptr);
    // With 3 vertices the valid indices are 0 to 2, so the values tried are one below the range,
    // the last valid one and one past the end.
    for (const int corner : {-1, 2, 3}) {
        std::fill_n(mesh.Tri, 3, corner);
        Transcript log;
        EXPECT_EQ(Mesh_Check(&mesh, &log), corner == 2);
        EXPECT_EQ(Mesh_CheckAlt(&mesh, MAIN_FIELDS, &log), corner == 2 ? 0 : API_BAD_MESH);
        const std::string refusal = "FaceList structure is invalid: triangle 0 names vertex " +
                                    std::to_string(corner) + " of 3";
        EXPECT_EQ(log.last(), corner == 2 ? "" : refusal);
    }
}

TEST(Scan, SizesMustShareOutThePoints) {
    OwnedScan scan;
    ASSERT_EQ(Scan_Alloc(&scan, 10, 3), 0);
    scan.Length = 10;
    scan.NumScans = 3;
    const auto fault = [&](std::initializer_list<int> sizes) {
        std::copy(sizes.begin(), sizes.end(), scan.ScanSize);
        Transcript log;
        return Scan_Check(&scan, &log) ? "none" : log.last();
    };
    EXPECT_EQ(fault({4, 0, 6}), "none");
    // The sizes add up to 10, so only a check on each size catches the negative one.
    EXPECT_EQ(fault({15, -5, 0}), "Scan structure is invalid");
    // The true sum is 2^32 + 10, which would wrap to the expected 10 in 32 bits.
    EXPECT_EQ(fault({INT_MAX, INT_MAX, 12}), "Scan sizes do not sum to the number of points");
}

TEST(Grid, IsCompletedWithoutOverflow) {
    const double min[] = {0, 0}, max[] = {1.2, 1}, half[] = {0.5, 0.5}, tiny[] = {1e-300, 0};
    OwnedGrid<2> grid;
    ASSERT_EQ(Grid2_Specify(half, nullptr, min, max, &grid, nullptr), 0);
    // Nodes at 0, 0.5 and 1 fit below 1.2, so the grid has 3 of them and its maximum is pulled
    // back to the last.
    EXPECT_EQ(grid.Size[0], 3);
    EXPECT_EQ(grid.Max[0], 1.0);
    EXPECT_EQ(Grid2_Specify(tiny, nullptr, min, max, &grid, nullptr), API_BAD_SIZE);
    // The number of nodes is 2^32, which would wrap to 0 in 32 bits.
    const int huge[] = {65536, 65536};
    EXPECT_EQ(Grid2_Alloc(&grid, huge, false), API_NO_MEMORY);
}

TEST(SolverFeedback, LinesAreRoundedAlignedAndFiltered) {
    Transcript log(LEVEL_NONE);
    const SolverFeedback sf = forward_to(&log, LEVEL_INFO, CATEGORY_FITTER);
    // The percent sign must come out as it is, so this name is not treated as a format.
    SolverFeedback_Time(&sf, "100%", 1234);
    SolverFeedback_Time(&sf, "a", 61999);
    // 3723.4 seconds are 1 hour, 2 minutes and 3.4 seconds.
    SolverFeedback_TimeF(&sf, "level %d", 3723400, 2);
    SolverFeedback_Property(in_category(&sf, CATEGORY_FITTER), "Key", "%d", 7);
    SolverFeedback_Verbose(in_category(&sf, CATEGORY_REDUCER), "another component");
    SolverFeedback_Debug(&sf, "too detailed");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"100% 1.23s", "a  1:02.00s (62.00s)",
                                                   "level 2 1:02:03.40s (3723.40s)",
                                                   "Key:" + std::string(26, ' ') + "7"}));
}

}  // namespace
}  // namespace korvane
