/*
 * Checks slice_triangles on small meshes whose cuts can be worked out independently, mostly in
 * both float and double. Triangles.cut passes a mesh to the slicer and collects the log texts in
 * messages, which it empties first, so a test sees just those of its latest cut. The torus test
 * compares the points with a brute-force search over edges; the others spell out the expected
 * result.
 */
#include "lib/geometry/plane_slicer.h"

#include <gtest/gtest.h>

#include <numbers>
#include <set>
#include <string>

namespace {

std::vector<std::string> messages;

template <typename Real>
struct Triangles {
    std::vector<std::array<Real, 3>> vertices;
    std::vector<int> corners;

    // The plane is a, b, c, d of ax + by + cz + d = 0. The stride counts bytes, so 2 means int16_t
    // values side by side. The mesh needs at least one vertex, as vertices[0] is read.
    tovel::PlaneSlice<Real> cut(std::array<Real, 4> plane, const int16_t* values = nullptr,
                                std::size_t value_stride = 2) const {
        messages.clear();
        return tovel::slice_triangles<Real>(
            {.n_vertices = static_cast<int>(vertices.size()),
             .n_triangles = static_cast<int>(corners.size() / 3),
             .vertices = vertices[0].data(),
             .values = values,
             .value_stride = value_stride,
             .triangles = corners.data()},
            plane, [](tovel::SliceLogLevel, const char* text) { messages.emplace_back(text); });
    }
};

template <typename Real>
Triangles<Real> torus(int around, int across) {
    Triangles<Real> mesh;
    // Both indices wrap, which closes the surface: with 40 by 17 vertices, index(40, 3) is 3
    // again.
    const auto index = [=](int i, int j) { return i % around * across + j % across; };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const double u = 2 * std::numbers::pi * i / around;
            const double v = 2 * std::numbers::pi * j / across;
            const double radius = 2 + 0.5 * std::cos(v);
            mesh.vertices.push_back(
                {Real(radius * std::cos(u)), Real(radius * std::sin(u)), Real(0.5 * std::sin(v))});
            mesh.corners.insert(mesh.corners.end(),
                                {index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j),
                                 index(i + 1, j + 1), index(i, j + 1)});
        }
    }
    return mesh;
}

template <typename Real>
std::vector<std::array<double, 3>> brute_force_crossings(const Triangles<Real>& mesh,
                                                         std::array<Real, 4> plane) {
    std::set<std::pair<int, int>> edges;
    for (std::size_t k = 0; k < mesh.corners.size(); ++k) {
        // The second end is the next corner of the same triangle, so corner 5 pairs with corner 3.
        // Sorting the ends makes an edge shared by two triangles count once.
        edges.insert(std::minmax(mesh.corners[k], mesh.corners[k - k % 3 + (k + 1) % 3]));
    }
    const auto distance = [&](const auto& p) {
        return double(plane[0]) * p[0] + double(plane[1]) * p[1] + double(plane[2]) * p[2] +
               plane[3];
    };
    std::vector<std::array<double, 3>> crossings;
    for (const auto& [i, j] : edges) {
        const auto &p = mesh.vertices[i], &q = mesh.vertices[j];
        // Zero counts as below, the rule the slicer is held to as well. Ends on different sides
        // also keep the next divisor from being zero.
        if ((distance(p) > 0) == (distance(q) > 0)) continue;
        const double t = distance(p) / (distance(p) - distance(q));
        crossings.push_back(
            {p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])});
    }
    return crossings;
}

template <typename Real>
class PlaneSlicer : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(PlaneSlicer, Precisions);

TYPED_TEST(PlaneSlicer, TorusGivesTwoOrderedLoopsOfTheEdgeCrossings) {
    const auto mesh = torus<TypeParam>(40, 17);
    // These coefficients are exact in float, so both precisions cut with the same plane.
    const std::array<TypeParam, 4> plane{0.0625, 0.03125, 1, -0.125};
    const auto slice = mesh.cut(plane);
    const auto expected = brute_force_crossings(mesh, plane);
    const auto apart = [](const auto& p, const auto& q) {
        return std::hypot(double(p[0]) - q[0], double(p[1]) - q[1], double(p[2]) - q[2]);
    };

    ASSERT_EQ(slice.lengths.size(), 2u);
    // A closed loop repeats its first three points at its end, hence three extra for each loop.
    ASSERT_EQ(slice.points.size(), expected.size() + 2 * 3);
    const auto* loop = slice.points.data();
    for (int length : slice.lengths) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(loop[k], loop[length - 3 + k]);
        // Neighbours lie on two sides of one triangle, so they are no farther apart than its
        // longest side, about 0.43 here.
        for (int k = 1; k < length; ++k) EXPECT_LT(apart(loop[k - 1], loop[k]), 0.45);
        loop += length;
    }
    const double tolerance = sizeof(TypeParam) == 4 ? 1e-5 : 1e-12;
    for (const auto& crossing : expected) {
        EXPECT_TRUE(std::ranges::any_of(
            slice.points, [&](const auto& p) { return apart(p, crossing) < tolerance; }));
    }
    EXPECT_TRUE(messages.empty());
}

TYPED_TEST(PlaneSlicer, OpenChainComesOutOnceEvenWhenStartedInItsMiddle) {
    // The middle triangle is listed first, so the chain must grow both ways from it. The plane x =
    // 1 crosses four edges, at y = 0, 1, 2 and 3.
    const Triangles<TypeParam> strip{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {0, 4, 0}},
                                     {1, 3, 2, 0, 1, 2, 2, 3, 4}};
    auto slice = strip.cut({1, 0, 0, -1});
    ASSERT_EQ(slice.lengths, std::vector{4});
    if (slice.points[0][1] != 0) std::ranges::reverse(slice.points);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(slice.points[k], (std::array<TypeParam, 3>{1, 1.f * k}));
}

TYPED_TEST(PlaneSlicer, VertexOnThePlaneCountsAsBelow) {
    const Triangles<TypeParam> mesh{{{0, 0.1f, 0}, {2, 0, 0}, {3, 2, 0}}, {0, 1, 2}};
    // Vertex 0 is on the plane and the others are above, so both of its edges cross at the vertex
    // itself. With the plane reversed, nothing is above.
    EXPECT_EQ(mesh.cut({1, 0, 0, 0}).points, std::vector(2, mesh.vertices[0]));
    EXPECT_TRUE(mesh.cut({-1, 0, 0, 0}).lengths.empty());
}

TEST(PlaneSlicer, InterpolatesStridedValues) {
    const Triangles<float> mesh{{{0, 0, 0}, {2, 0, 0}, {4, 2, 0}}, {0, 1, 2}};
    // A stride of 4 bytes skips the sevens. The edges are cut at 1/2 and 1/4 of their length,
    // where the exact values are -0.5 and -16384.25.
    const int16_t pairs[] = {-32768, 7, 32767, 7, 32767, 7};
    EXPECT_EQ(mesh.cut({1, 0, 0, -1}, pairs, 4).values, (std::vector<int16_t>{0, -16384}));
}

TEST(PlaneSlicer, WarnsOnceOfAMeshThatIsNotManifold) {
    // Four triangles share the edge from vertex 0 to vertex 1, yet each text may come only once.
    const Triangles<float> fins{
        {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
        {0, 1, 2, 0, 1, 3, 0, 1, 4, 0, 1, 5}};
    EXPECT_EQ(fins.cut({1, 0, 0, -1}).lengths.size(), 3u);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"mesh is not manifold", "link consistancy failure"}));
}

}  // namespace
