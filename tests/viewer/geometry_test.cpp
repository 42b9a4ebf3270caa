/*
 * Checks the matrix, vector and plane helpers and the cutting of a box by a plane. The matrix
 * tests send the same steps through fixed-function GL and compare the modelview matrix, so they
 * need a current context, which a session provides. The other tests need no GL and compare with
 * values worked out by hand. The box tests count the sides of a section and ask whether they join
 * up into closed outlines.
 */
#include <GL/gl.h>

#include <algorithm>
#include <random>

#include "lib/base/tovelmath.h"
#include "lib/geometry/box_section.h"
#include "lib/gl/scopes.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

using MatrixTest = SceneTest;

// Reads the modelview stack of the current context, so the GL side must be built there. The
// tolerance leaves room for a GL that keeps its matrices in single precision.
void expect_equal_to_gl(const TovelMatrix& matrix) {
    TovelMatrix gl;
    glGetDoublev(GL_MODELVIEW_MATRIX, gl.m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix.m[i], gl.m[i], 1e-5) << "element " << i;
}

TEST_F(MatrixTest, ComposesInPlaceAsGlDoes) {
    const GlSession session(context);
    const MatrixScope modelview;
    const TovelVector axis = {2.0 / 7, -3.0 / 7, 6.0 / 7};
    const TovelVector offset = {1, -2, 3};
    glLoadIdentity();
    glRotated(-70, 0, 0, 1);
    glRotated(130, 0, 1, 0);
    glRotated(25, 1, 0, 0);
    glRotated(50, axis.x, axis.y, axis.z);
    gl_translate(offset);

    TovelMatrix matrix;
    TovelMatrix rotation;
    // GL multiplies on the right, so its last call acts on a point first. These functions multiply
    // on the left and therefore run in reverse order, writing over their own input.
    tovel_matrix_set_translation(&offset, &matrix);
    tovel_matrix_set_rotation_axis(&axis, 50, &rotation);
    tovel_matrix_multiply(&rotation, &matrix, &matrix);
    tovel_matrix_rotate_x(25, &matrix);
    tovel_matrix_rotate_y(130, &matrix);
    tovel_matrix_rotate_z(-70, &matrix);
    expect_equal_to_gl(matrix);

    // The translation takes -offset to the origin, where rotations leave it.
    TovelVector point = -offset;
    tovel_matrix_transform_point(&matrix, &point, &point);
    EXPECT_LT(length(point), 1e-14);
}

TEST_F(MatrixTest, ProjectsLopsidedVolumesAsGlDoes) {
    const GlSession session(context);
    const MatrixScope modelview;
    for (const bool is_perspective : {false, true}) {
        // Loaded into the modelview stack because that is the one compared. The uneven sides give
        // off-centre terms that a symmetric volume would hide, such as (3 - 1) / (3 + 1) = 0.5.
        glLoadIdentity();
        (is_perspective ? glFrustum : glOrtho)(-1, 3, -2, 0.5, 2, 7);
        expect_equal_to_gl(projection_matrix({is_perspective, -1, 3, -2, 0.5, 2, 7}));
    }
}

TEST(Vectors, FloatNormalsSurviveExtremeScales) {
    // Squares of 1e30 overflow a float and those of 1e-30 vanish, so a plain length would give
    // infinity or 0.
    for (const float scale : {1e-30F, 1.0F, 1e30F}) {
        float v[3] = {3 * scale, 0, 4 * scale};
        tovel_vectorf_normalise(v, v);
        EXPECT_LT(length(load_vector(v) - Vector3f{0.6F, 0, 0.8F}), 1e-6);

        const float corners[3][3] = {{0, 0, 0}, {scale, 0, 0}, {0, scale, 0}};
        tovel_vectorf_triangle_normal(corners[0], corners[1], corners[2], v);
        EXPECT_EQ(load_vector(v), (Vector3f{0, 0, 1}));
        // Two equal corners span no area, and the answer is a zero vector, not NaN.
        tovel_vectorf_triangle_normal(corners[0], corners[1], corners[1], v);
        EXPECT_EQ(load_vector(v), (Vector3f{0, 0, 0}));
    }
}

TEST(Vectors, BoundsReadOnlyTheGivenPoints) {
    const TovelVector points[] = {{1, 5, -2}, {3, -1, -2}, {2, 0, 4}};
    TovelVector min;
    TovelVector centre;
    TovelVector size;
    tovel_vector_bounds(points, 3, &min, nullptr, &centre, &size);
    EXPECT_EQ(min, (TovelVector{1, -1, -2}));
    EXPECT_EQ(centre, (TovelVector{2, 2, 1}));
    EXPECT_EQ(size, (TovelVector{2, 6, 6}));

    const ExpectLog log("assertion `n > 0' failed");
    float max[3] = {7, 7, 7};
    tovel_vectorf_bounds(nullptr, 0, nullptr, max, nullptr, nullptr);
    EXPECT_EQ(load_vector(max), (Vector3f{0, 0, 0}));
}

TEST(Planes, MeetLinesUnlessParallel) {
    const TovelVector on_plane = {9, 9, 3};
    const TovelVector normal = {0, 0, 2};
    double plane[4];
    tovel_plane_equation_set(&on_plane, &normal, plane);

    TovelVector point = {1, 1, 1};
    // The normal is not scaled to unit length, so the distance comes out multiplied by its length:
    // 2 * (1 - 3) = -4.
    EXPECT_EQ(tovel_plane_equation_distance(&point, plane), -4);
    const TovelVector slanted = {1, 0, -1};
    // The line extends both ways: z = 3 is reached at -2 times the direction, giving (-1, 1, 3).
    // The result also overwrites the point.
    EXPECT_EQ(*tovel_plane_equation_line_intersect(&point, &slanted, plane, &point),
              (TovelVector{-1, 1, 3}));
    const TovelVector level = {1, 1, 0};
    // The point now lies in the plane, but a parallel line still yields the far-away marker.
    EXPECT_EQ(*tovel_plane_equation_line_intersect(&point, &level, plane, &point),
              (TovelVector{1e100, 1e100, 1e100}));
}

constexpr Box3d UNIT_BOX = {{0, 0, 0}, {1, 1, 1}};

// Each end must occur exactly twice, compared without tolerance, so neighbouring sides have to
// share bit-identical corners. No sides at all also count as closed, as the missed boxes need.
bool is_closed(const std::vector<Segment>& sides) {
    std::vector<Vector3d> ends;
    for (const Segment& side : sides) ends.insert(ends.end(), {side.from, side.to});
    return std::ranges::all_of(ends,
                               [&](Vector3d end) { return std::ranges::count(ends, end) == 2; });
}

TEST(BoxSection, HandlesPlanesThroughCornersEdgesAndFaces) {
    const struct {
        Plane3d plane;
        size_t n_sides;
    } cases[] = {
        {{{0, 0, 1}, -0.5}, 4},  // parallel to a face
        {{{0, 0, 1}, -1}, 4},    // in a face
        {{{1, -1, 0}, 0}, 4},    // through two edges
        {{{1, 1, 1}, -1}, 3},    // through three corners
        {{{1, 1, -2}, 0}, 4},    // through two opposite corners
        {{{1, 1, 1}, -1.5}, 6},  // a hexagon
        {{{1, 1, 1}, 0}, 0},     // touching a corner
        {{{1, 1, 1}, 1}, 0},     // missing
    };
    for (const auto& [plane, n_sides] : cases) {
        const std::vector<Segment> sides = box_section(UNIT_BOX, plane);
        EXPECT_EQ(sides.size(), n_sides) << "offset " << plane.offset;
        EXPECT_TRUE(is_closed(sides));
    }
}

TEST(BoxSection, ClosesForAnyPlaneThroughACornerAndTheInterior) {
    const Box3d box = {{0.1, -0.7, 1.3}, {0.9, 0.3, 2.9}};
    std::mt19937 random(1);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 400; ++trial) {
        const Vector3d corner = box.corner(trial % 8);
        const Vector3d any = {normal(random), normal(random), normal(random)};
        // The normal is perpendicular to the line from corner to centre, so the plane holds both
        // and surely cuts the interior. The box's uneven coordinates bring in rounding, which must
        // not add or lose a side at the corner.
        const auto plane = Plane3d::through(corner, normalised(cross(any, box.centre() - corner)));
        const std::vector<Segment> sides = box_section(box, plane);
        ASSERT_GE(sides.size(), 3U);
        ASSERT_TRUE(is_closed(sides)) << "trial " << trial;
        for (const Segment& side : sides) ASSERT_NEAR(plane.distance(side.from), 0, 1e-14);
    }
}

}  // namespace
}  // namespace tovel::test
