// What the data shapes are made of, and Python cannot reach: spheres, orders, array sets, vertex
// buffers, tessellation and the mesh slice.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <set>

#include "lib/geometry/ordering.h"
#include "lib/geometry/sphere.h"
#include "lib/gl/scopes.h"
#include "lib/shapes/tovelmeshslice.h"
#include "lib/shapes/toveltessellation.h"
#include "lib/shapes/tovelvbuffer.h"
#include "lib/shapes/vshapeparts.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

// The counts agree with Euler's formula for a closed surface: frequency 3 gives 92 vertices, 180
// triangles and 270 edges, and 92 - 270 + 180 = 2.
TEST(Sphere, IsClosedRoundAndWoundOutwards) {
    for (size_t frequency = 1; frequency <= MAX_SPHERE_FREQUENCY; ++frequency) {
        const SphereMesh& sphere = unit_sphere(static_cast<int>(frequency));
        EXPECT_EQ(sphere.vertices.size(), 10 * frequency * frequency + 2);
        EXPECT_EQ(sphere.triangles.size(), 20 * frequency * frequency);
        EXPECT_EQ(sphere.vertices[0], (Vector3f{0, 0, 1}));
        EXPECT_LT(length(sphere.vertices[1] - Vector3f{0.894427F, 0, 0.447214F}), 1e-6);

        std::set<std::pair<int, int>> edges;
        for (const auto [a, b, c] : sphere.triangles) {
            const auto& p = sphere.vertices;
            EXPECT_NEAR(length(p[a]), 1, 1e-6);
            // On a plain icosahedron, the coarsest case, the cosine between a face's normal and
            // its corners is 0.7947. The bound sits just below that, while a triangle wound
            // inwards gives a negative product.
            EXPECT_GT(dot(triangle_normal(p[a], p[b], p[c]), p[a]), 0.79);
            edges.insert({{a, b}, {b, c}, {c, a}});
        }
        // Edges are stored with their direction, so two triangles that ran along one edge the same
        // way would merge in the set and leave it short of three per triangle. Since the reverse
        // of each edge must be present too, each edge borders exactly two triangles of matching
        // winding, and no hole is left.
        EXPECT_EQ(edges.size(), 3 * sphere.triangles.size());
        for (const auto& [from, to] : edges) EXPECT_TRUE(edges.contains({to, from}));
    }
}

// Equal keys must keep the order of their indices. That covers 0.0 with -0.0, and NaNs of either
// sign, which an ordering by raw bits would separate.
TEST(Ordering, EqualsAStableSortWithNanLast) {
    std::vector<float> keys{NAN, 0.0F, -0.0F, INFINITY, -INFINITY, -NAN, 1e-42F, -1e-42F, 0.0F};
    std::mt19937 random(1);
    for (int i = 0; i < 5000; ++i) {
        // The exponent runs from -20 to 19, so the keys cover many magnitudes of both signs.
        keys.push_back(std::ldexp(std::normal_distribution<float>()(random), i % 40 - 20));
        // Repeating an earlier key, possibly a NaN or a zero, makes ties common; without ties the
        // test would say nothing about stability.
        keys.push_back(keys[random() % keys.size()]);
    }
    std::vector<uint32_t> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    // A plain less-than is no valid ordering once NaN takes part. Here a NaN never comes before
    // anything, a number comes before a NaN, and two NaNs tie.
    std::ranges::stable_sort(expected, [&](uint32_t a, uint32_t b) {
        return !std::isnan(keys[a]) && (std::isnan(keys[b]) || keys[a] < keys[b]);
    });
    EXPECT_EQ(ascending_order(keys), expected);
}

TEST(Arrays, ChangeLengthTogetherOrNotAtAll) {
    PackedNormal* required = nullptr;
    PackedColour* optional = nullptr;
    float *absent = nullptr, *derived = nullptr;
    // The set holds the addresses of the four pointers and writes to them, even when it is freed,
    // so it is declared after them and destroyed before them.
    OwnedArrays owner(tovel_arrays_new(4));
    TovelArrays* arrays = owner.get();
    tovel_arrays_add(arrays, 0, &required, TOVEL_ARRAYS_REQUIRED);
    tovel_arrays_add(arrays, 1, &optional);
    // The item size is chosen to overflow: eight items of a quarter of G_MAXSIZE do not fit in a
    // size_t, so allocating this array must fail.
    tovel_arrays_add(arrays, 2, G_MAXSIZE / 4, &absent, TOVEL_ARRAYS_OPTIONAL);
    tovel_arrays_add(arrays, 3, &derived, TOVEL_ARRAYS_DISCARD);

    const double row[] = {0.5, -3, 1.7};
    // One row of three doubles. The row stride can be 0 because there is no second row to step to.
    const TovelNumpyArray source{TOVEL_NUMPY_DOUBLE, 2, {1, 3}, {0, sizeof(double)}, row};
    ASSERT_TRUE(tovel_arrays_set_length(arrays, 1));
    ASSERT_TRUE(tovel_arrays_set_normals(arrays, 0, &source, nullptr));
    ASSERT_TRUE(tovel_arrays_set_colours(arrays, 1, &source, nullptr));
    // The derived array has to exist before the length changes; otherwise its null pointer further
    // down would not show that a change of length discards it.
    ASSERT_TRUE(tovel_arrays_ensure(arrays, 3));
    ASSERT_TRUE(tovel_arrays_set_length(arrays, 8));
    {
        // Both failing calls must leave the set as it was, which the checks after this block
        // confirm: the length is still 8 and the first row is intact.
        const ExpectLog out_of_memory("out of memory", 2);
        EXPECT_FALSE(tovel_arrays_ensure(arrays, 2));
        EXPECT_FALSE(tovel_arrays_set_length(arrays, G_MAXUINT));
        const ExpectLog wrong_size("array item size (6) is incorrect for \"locations\" (12)");
        EXPECT_FALSE(tovel_arrays_set_locations_from_floats(arrays, 0, nullptr));
    }
    EXPECT_EQ(arrays->length, 8);
    // Components outside the range are clamped: -3 becomes -32768 and 1.7 becomes 32767, while 0.5
    // becomes 16383. As a colour the same row gives 128, 0 and 255, with an opaque alpha because
    // the source has only three columns.
    EXPECT_EQ(required[0], (PackedNormal{16383, -32768, 32767}));
    EXPECT_EQ(optional[0], (PackedColour{128, 0, 255, 255}));
    EXPECT_EQ(optional[7], PackedColour{});
    EXPECT_TRUE(absent == nullptr && derived == nullptr);

    GError* error = nullptr;
    // A null source removes an optional array without an error, but is refused for a required one,
    // whose data stays in place.
    EXPECT_TRUE(tovel_arrays_set_colours(arrays, 1, nullptr, &error));
    EXPECT_FALSE(tovel_arrays_set_normals(arrays, 0, nullptr, &error));
    EXPECT_TRUE(g_error_matches(error, tovel_numpy_error_quark(), TOVEL_NUMPY_ERROR_NULL));
    g_clear_error(&error);
    EXPECT_TRUE(optional == nullptr && required != nullptr);
    owner.reset();
    EXPECT_EQ(required, nullptr);
}

/// Reads back what is drawn through GL's feedback mode, within the cube from -8 to 8.
class FeedbackTest : public SceneTest {
protected:
    // One corner read back from GL, in the coordinates that were passed to it.
    struct Vertex {
        Vector3d point;
        // The first texture coordinate.
        double value;
    };
    using Primitive = std::vector<Vertex>;

    // The members are initialised before this body runs, so the GL session is already open here.
    FeedbackTest() { tovel_context_init_draw_params(context, &params); }

    // Runs the callback in feedback mode and undoes the transformation on what GL returns. The
    // callback may emit only lines and polygons, since the parser knows no other tokens. The scale
    // and the viewport are chosen to be easy to invert: x = 4 becomes 0.5, then 1.5 in the window,
    // and (1.5 - 1) * 8 gives 4 again.
    static std::vector<Primitive> capture(const std::function<void()>& draw) {
        constexpr double HALF = 8;
        // Each vertex takes three floats of position, four of colour and four of texture
        // coordinates, so the texture starts at 3 + 4 = 7.
        constexpr int VERTEX_FLOATS = 11, S_OFFSET = 7;  // of GL_3D_COLOR_TEXTURE
        const AttribScope attributes;
        const MatrixScope modelview;
        glLoadMatrixd(Matrix4::scaling({1 / HALF, 1 / HALF, 1 / HALF}).m);
        glViewport(0, 0, 2, 2);
        std::vector<GLfloat> buffer(100000);
        glFeedbackBuffer(static_cast<int>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        // Leaving feedback mode returns the number of floats written, or a negative number if the
        // buffer was too small. A triangle takes 35 floats: a token, a count and three vertices of
        // 11.
        const GLfloat* end = buffer.data() + glRenderMode(GL_RENDER);
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});

        std::vector<Primitive> primitives;
        for (const GLfloat* at = buffer.data(); at < end;) {
            // Only a polygon's token is followed by a count; a line always has two vertices.
            const int count = *at++ == GL_POLYGON_TOKEN ? static_cast<int>(*at++) : 2;
            Primitive& primitive = primitives.emplace_back();
            for (int i = 0; i < count; ++i, at += VERTEX_FLOATS) {
                primitive.push_back(
                    {Vector3d{at[0] - 1, at[1] - 1, 2 * at[2] - 1} * HALF, at[S_OFFSET]});
            }
        }
        return primitives;
    }

    // Sums vector areas, so triangles of opposite winding cancel and the direction shows which way
    // the surface faces. Each primitive needs at least three vertices, and only the first three
    // are used.
    static Vector3d area_of(const std::vector<Primitive>& triangles) {
        Vector3d sum{};
        for (const Primitive& t : triangles) {
            sum += cross(t[1].point - t[0].point, t[2].point - t[0].point) / 2.0;
        }
        return sum;
    }

    GlSession session{context};
    TovelDrawParams params{};
};

using VBufferTest = FeedbackTest;

// The first call comes before any source is set and the buffer is later marked dirty although it
// is static, so each must log its failed precondition. The data's contents do not matter, only its
// address: an offset of 12 bytes is three floats.
TEST_F(VBufferTest, PointsGlIntoItsSource) {
    const auto buffer = adopt(tovel_vbuffer_new());
    const ClientAttribScope arrays;
    const ExpectLog no_source("vbuffer->source != NULL"), is_static("!vbuffer->is_static");
    tovel_vbuffer_vertex_pointer(buffer, 3, GL_FLOAT, 0, 0, &params);

    const float data[6] = {};
    tovel_vbuffer_set_source(buffer, data, sizeof data, TRUE, FALSE);
    tovel_vbuffer_set_dirty(buffer);
    tovel_vbuffer_normal_pointer(buffer, GL_FLOAT, 12, 12, &params);
    void* pointer = nullptr;
    glGetPointerv(GL_NORMAL_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, data + 3);
}

class TessellationTest : public FeedbackTest {
protected:
    // Feeds one complete run, with its calls nested as the tessellator requires: run, polygon,
    // contour, vertex. Repeated calls add to the same figure.
    void run(const std::vector<std::vector<Vector3d>>& contours) {
        tovel_tessellation_begin(figure);
        tovel_tessellation_begin_polygon(figure);
        for (const auto& contour : contours) {
            tovel_tessellation_begin_contour(figure);
            for (const Vector3d& point : contour) tovel_tessellation_vertexv(figure, point.data());
            tovel_tessellation_end_contour(figure);
        }
        tovel_tessellation_end_polygon(figure);
        tovel_tessellation_end(figure);
    }

    std::vector<Primitive> drawn() {
        return capture([&] { tovel_tessellation_draw(figure); });
    }

    Ref<TovelTessellation> figure = adopt(tovel_tessellation_new());
};

// Both contours run counterclockwise, so the hole is cut by the odd winding rule and not by its
// direction: 16 - 1 = 15. The second run adds a triangle of area 2 * 3 / 2 = 3.
TEST_F(TessellationTest, CutsHolesAndAddsUpRuns) {
    run({{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}},
         {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}}});
    EXPECT_NEAR(area_of(drawn()).z, 15, 1e-4);

    run({{{-3, 0, 1}, {-1, 0, 1}, {-1, 3, 1}}});
    EXPECT_NEAR(area_of(drawn()).z, 18, 1e-4);
    TovelBoundingBox box{};
    tovel_tessellation_get_bbox(figure, &box);
    // The box covers the latest run only; the first run reached x = 4 and z = 0.
    EXPECT_EQ(box, (TovelBoundingBox{{-3, 0, 1}, {-1, 3, 1}}));
}

TEST_F(TessellationTest, LineModeShowsOnlyTheOutline) {
    run({{{20, 20, 0}, {120, 20, 0}, {120, 120, 0}, {20, 120, 0}}});
    add_shape()->priv->on_draw = [&](const TovelDrawParams*) {
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
        glLineWidth(5);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        tovel_tessellation_draw(figure);
    };
    look_at_pixels(context);
    const auto image = render(context);
    const auto at = [&](int x, int y) { return pixel_at(image, x, HEIGHT - y); };
    // The wide line covers about two pixels on either side, so sampling on the ideal edge does not
    // depend on rounding.
    for (const Pixel& side : {at(70, 20), at(120, 70), at(70, 120), at(20, 70)}) {
        EXPECT_EQ(side, WHITE);
    }
    // Whichever way the square is split into triangles, the diagonal passes through its centre.
    // Black there shows that inner edges are not drawn.
    EXPECT_EQ(at(70, 70), BLACK);
}

TEST_F(TessellationTest, ReportsCrossingsAndBadCallsWithoutDrawing) {
    const ExpectLog errors("glu tessellation error", 3);
    // The first and third sides cross at (1, 1), where the input has no vertex.
    run({{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}});
    run({{{0, 0, 0}, {NAN, 2, 0}, {2, 0, 0}}});
    tovel_tessellation_vertex(figure, 1, 2, 3);  // outside a run
    tovel_tessellation_begin(figure);
    tovel_tessellation_vertex(figure, 1, 2, 3);  // outside a polygon
    tovel_tessellation_begin_polygon(figure);    // left open
    EXPECT_TRUE(drawn().empty());
}

class MeshSliceTest : public FeedbackTest {
protected:
    /// Each vertex's value is its x.
    void add_sphere(const Vector3f& centre, float radius) {
        // Indices are offset by the vertices already present, so several spheres can share one
        // mesh.
        const int first = static_cast<int>(vertices.size());
        for (const Vector3f& direction : unit_sphere(3).vertices) {
            vertices.push_back(centre + direction * radius);
            values.push_back(vertices.back().x);
        }
        for (const auto [a, b, c] : unit_sphere(3).triangles) {
            triangles.push_back({first + a, first + b, first + c});
        }
    }

    /// Returns whether there is a cap.
    bool cut(const Plane3d& plane) {
        const double equation[] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.offset};
        tovel_mesh_slice_reset(slice);
        tovel_mesh_slice_set_vertices(slice, vertices.size(), vertices.data(), values.data());
        tovel_mesh_slice_set_triangles(slice, triangles.size(), triangles.data());
        tovel_mesh_slice_set_plane(slice, equation);
        tovel_mesh_slice_generate(slice);
        return tovel_mesh_slice_generate_face(slice);
    }

    std::vector<Primitive> drawn(bool cap) {
        return capture([&] {
            tovel_mesh_slice_draw_begin(slice, &params);
            cap ? tovel_mesh_slice_draw_face(slice) : tovel_mesh_slice_draw_lines(slice, TRUE);
            tovel_mesh_slice_draw_end(slice, &params);
        });
    }

    size_t count_cut_triangles(const Plane3d& plane) const {
        return std::ranges::count_if(triangles, [&](const Corners<3>& triangle) {
            // A vertex exactly on the plane counts as in front. A triangle is crossed when one or
            // two corners lie behind, and each crossed triangle should yield one segment.
            const auto behind = std::ranges::count_if(triangle, [&](int vertex) {
                return plane.distance(vector_cast<double>(vertices[vertex])) < 0;
            });
            return behind == 1 || behind == 2;
        });
    }

    std::vector<Vector3f> vertices;
    std::vector<float> values;
    std::vector<Corners<3>> triangles;
    Ref<TovelMeshSlice> slice = adopt(tovel_mesh_slice_new());
};

TEST_F(MeshSliceTest, OverlappingSolidsGiveClosedLoopsAndACapAlongTheNormal) {
    add_sphere({-1, 0, 0}, 3);
    add_sphere({1.5, 0.5, 0}, 2);
    const Vector3d oblique = normalised(Vector3d{1, 2, 7});
    // Both planes hold the same points but face opposite ways, so the cap has to turn over with
    // the normal.
    for (const Plane3d& plane : {Plane3d{oblique, 0.3}, Plane3d{-oblique, -0.3}}) {
        ASSERT_TRUE(cut(plane));
        const std::vector<Primitive> segments = drawn(false);
        EXPECT_EQ(segments.size(), count_cut_triangles(plane));
        for (const Primitive& segment : segments) {
            EXPECT_NEAR(plane.distance(segment[0].point), 0, 3e-5);
            // The values were set to x at the vertices, so a correctly interpolated value equals x
            // at the cut as well.
            EXPECT_NEAR(segment[0].value, segment[0].point.x, 3e-5);
        }
        // The odd rule leaves out the lens that both discs share.
        const Vector3d area = area_of(drawn(true));
        EXPECT_NEAR(dot(normalised(area), plane.normal), 1, 1e-6);
        // The plane passes near both centres, so the sections are nearly full discs of radius 3
        // and 2. A small disc wholly inside the large one would leave 5 pi, about 15.7, while
        // filling both in full would come near 13 pi.
        EXPECT_GT(length(area), std::numbers::pi * (9 - 4));
        EXPECT_LT(length(area), std::numbers::pi * 9);
    }
}

TEST_F(MeshSliceTest, AnOpenOrMissedSurfaceHasNoCap) {
    add_sphere({0, 0, 0}, 1);
    EXPECT_FALSE(cut({{0, 0, 1}, -1.5}));
    EXPECT_FALSE(tovel_mesh_slice_has_lines(slice));
    EXPECT_TRUE(drawn(false).empty());

    // The plane z = 0.99 passes just below the pole and crosses only the triangles that meet
    // there. Without one of the five, four segments remain and their chain no longer closes.
    const Plane3d plane{{0, 0, 1}, -0.99};
    triangles.erase(triangles.begin());  // one of the five at the pole
    EXPECT_FALSE(cut(plane));
    EXPECT_FALSE(tovel_mesh_slice_has_face(slice));
    EXPECT_EQ(drawn(false).size(), 4U);

    const double same[] = {0, 0, 1, -0.99}, other_zero[] = {-0.0, 0, 1, -0.99};
    EXPECT_TRUE(tovel_mesh_slice_plane_equal(slice, same));
    // The comparison tells -0.0 from 0, which the == operator would not.
    EXPECT_FALSE(tovel_mesh_slice_plane_equal(slice, other_zero));
}

}  // namespace
}  // namespace tovel::test
