// Which edge collapses keep a mesh manifold, on small patches around the edge from vertex 0 to 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "toolkit/surface/simplify/adj_mesh.h"

namespace korvane {
namespace {

// Corners are zero-based vertex numbers, three to a triangle and four to a quad; `collapses` is
// the expected answer for edge 0-1.
struct Patch {
    const char* name;
    std::vector<int> tris;
    std::vector<int> quads;
    bool collapses;
};

// Merging 1 into 0 removes the triangles on the edge. In the first patch the quads become 2 0 3 4
// and 0 2 4 5, which share both 0-2 and 2-4, so the collapse is refused. In the second, triangle 2
// 4 6 lies between them and only 0-2 is shared.
TEST(AdjMesh, CollapsesOnlyWhereNoTwoFacesComeToMeetTwice) {
    // 0 and 1 are the edge's ends, 2 and 4 its triangles' apices.
    const Patch patches[] = {
        {"two quads around an apex of three faces", {0, 1, 2}, {2, 1, 3, 4, 0, 2, 4, 5}, false},
        {"the same apex with a fourth face", {0, 1, 2, 2, 4, 6}, {2, 1, 3, 4, 0, 2, 6, 5}, true},
        {"two quads beyond both triangles", {0, 1, 2, 1, 0, 4}, {2, 1, 4, 3, 4, 0, 2, 5}, false},
        {"a tetrahedron", {0, 1, 2, 1, 0, 3, 2, 1, 3, 0, 2, 3}, {}, false},
    };
    for (auto [name, tris, quads, collapses] : patches) {
        SCOPED_TRACE(name);
        int num_points = 0;
        for (const int corner : tris) num_points = std::max(num_points, corner + 1);
        for (const int corner : quads) num_points = std::max(num_points, corner + 1);
        // All points stay at the origin, so the expected answers rest on connectivity alone.
        std::vector<double> points(3 * num_points);
        const int num_tris = static_cast<int>(tris.size() / 3);
        const int num_quads = static_cast<int>(quads.size() / 4);
        const Mesh3 input = {{{}, points.data(), num_points, num_points, 0, 0, nullptr},
                             {num_tris, num_tris, tris.data(), num_quads, num_quads, quads.data()}};
        std::optional<AdjMesh> mesh = AdjMesh_Build(input);
        ASSERT_TRUE(mesh);
        // Each patch starts with triangle 0 1 2, so the edge exists.
        AdjEdge& edge = *AdjMesh_FindEdge(*mesh, 0, 1);
        EXPECT_EQ(AdjMesh_CanCollapse(*mesh, edge), collapses);
        if (collapses) {
            EXPECT_TRUE(AdjMesh_Collapse(*mesh, edge));
        }
    }
}

}  // namespace
}  // namespace korvane
