// What Python cannot reach of TovelMesh: finds level by level, its estimated normals, its caches
// and its own checks.
#include <GL/gl.h>

#include <algorithm>
#include <optional>
#include <random>

#include "lib/gl/scopes.h"
#include "lib/scene/tovelslicer.h"
#include "lib/scene/tovelstyle.h"
#include "lib/shapes/meshcache.h"
#include "lib/shapes/tovelmesh.h"
#include "lib/shapes/tovelmeshprivate.h"
#include "lib/shapes/tovelribbons.h"
#include "lib/shapes/toveltris.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

// Wraps the rows without copying them. The strides are in bytes: one whole Vector3d from row to
// row and one double from column to column. The result points into the vector, which must outlive
// it and must not grow or shrink meanwhile.
TovelNumpyArray describe(const std::vector<Vector3d>& rows) {
    const int count = static_cast<int>(rows.size());
    return {TOVEL_NUMPY_DOUBLE, 2, {count, 3}, {sizeof(Vector3d), sizeof(double)}, rows.data()};
}

template <size_t N>
TovelNumpyArray describe(const std::vector<Corners<N>>& rows) {
    // With N = 1 the array has one dimension, as the lengths need, and the second extent and
    // stride are filled in but lie beyond the stated dimensions. With N = 4 the shape is {count,
    // 4}, and rows are four ints apart.
    const int count = static_cast<int>(rows.size());
    return {
        TOVEL_NUMPY_INT, N == 1 ? 1 : 2, {count, N}, {N * sizeof(int), sizeof(int)}, rows.data()};
}

/// A triangle facing +z and a quad of the same area facing +x, which share vertex 0; vertex 6 is
/// unused.
struct Corner : testing::Test {
    // Vertices 2 and 3 have the same position but belong to different faces: 2 to the triangle, 3
    // to the quad. Vertex 0 is therefore the one place where the normals of both faces meet.
    const std::vector<Vector3d> points{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 1, 0},
                                       {0, 1, 1}, {0, 0, 1}, {5, 5, 5}};
    const std::vector<Corners<3>> tris{{0, 1, 2}};
    const std::vector<Corners<4>> quads{{0, 3, 4, 5}};
    // These point into the three vectors above, so they must be declared after them: members are
    // initialised in the order of declaration.
    const TovelNumpyArray point_array = describe(points), tri_array = describe(tris),
                          quad_array = describe(quads);
};

// A zero row in the given normals means "estimate this one", while a row that is not zero is kept
// as it is, even if its length is not 1.
TEST_F(Corner, OnlyZeroNormalsAreEstimatedAndQuadsWeighDouble) {
    std::vector<Vector3d> normals(points.size());
    normals[1] = {0, 2, 0};
    const TovelNumpyArray normal_array = describe(normals);
    const MeshGeometry mesh =
        build_mesh_geometry({&point_array, &normal_array, &tri_array, &quad_array, nullptr})
            .value();
    // Both faces have area 1. The triangle adds (0, 0, 1) and the quad, which counts twice, adds
    // (2, 0, 0), so the sum at vertex 0 points along (2, 0, 1).
    EXPECT_LT(length(mesh.normals[0] - normalised(Vector3f{2, 0, 1})), 1e-6);
    EXPECT_EQ(mesh.normals[1], (Vector3f{0, 2, 0}));
    EXPECT_EQ(mesh.normals[2], (Vector3f{0, 0, 1}));
    // No face uses vertex 6, so there is nothing to estimate from, and its normal must stay zero
    // and not become NaN from dividing by a zero length.
    EXPECT_EQ(mesh.normals[6], Vector3f{});
    // Face normals are packed into 16-bit integers, where 32767 stands for 1, so this is exactly
    // +x.
    EXPECT_EQ(mesh.quads.normals[0], (PackedNormal{32767, 0, 0}));
}

// Changes the geometry without telling the cache, so that a result left over from before can be
// told from one that was worked out again.
TEST_F(Corner, SlicesAndOrdersAreRedoneOnlyForAnotherPlaneOrView) {
    MeshGeometry mesh =
        build_mesh_geometry({&point_array, nullptr, &tri_array, nullptr, nullptr}).value();
    MeshCache cache;
    const Plane3d plane{{1, 0, 0}, 1.5};
    EXPECT_EQ(cache.slice(mesh, plane, nullptr)->points.size(), 2U);
    EXPECT_EQ(cache.points_back_to_front(mesh, {1, 0, 0}).front(), 6U);

    // With vertex 1 here the triangle no longer reaches the plane, and vertex 6 is no longer the
    // farthest along +x. The old answers below can thus come only from the cache.
    mesh.positions[1].x = -100;  // behind the cache's back
    mesh.positions[6].x = -100;
    EXPECT_EQ(cache.slice(mesh, plane, nullptr)->points.size(), 2U);
    EXPECT_EQ(cache.points_back_to_front(mesh, {1, 0, 0}).front(), 6U);
    // Going from 1.5 to 1.4 is enough to count as another plane. The cut is made again and misses
    // the moved triangle.
    EXPECT_TRUE(cache.slice(mesh, {{1, 0, 0}, 1.4}, nullptr)->points.empty());
    // The view {2, 0, 0} has the same direction as {1, 0, 0} but is another vector, so the points
    // are sorted again. Vertices 1 and 6 now tie at x = -100, and 6 is expected last.
    EXPECT_EQ(cache.points_back_to_front(mesh, {2, 0, 0}).back(), 6U);
}

/// Far along the view first, by the sum of the corners, within the rounding of float positions.
template <size_t N>
void expect_far_first(const Primitives<N>& faces, const std::vector<Vector3d>& points,
                      const Vector3d& view) {
    std::vector<double> depths;
    for (const Corners<N>& face : faces.corners) {
        // The sum gives the same order as the centroid would, because all the faces of one call
        // have N corners. It is taken from the caller's doubles and not from the mesh's own
        // positions, so the check does not lean on what it tests.
        double depth = 0;
        for (int32_t vertex : face) depth += dot(view, points[vertex]);
        depths.push_back(depth);
    }
    // Equal depths may come in either order. A failure prints the index of the face that is
    // farther away than the one before it.
    for (size_t i = 1; i < depths.size(); ++i) EXPECT_GE(depths[i - 1], depths[i] - 1e-5) << i;
}

template <size_t N>
std::vector<Corners<N>> sorted_rows(std::vector<Corners<N>> rows) {
    // The rows are taken by value, so the caller's order is untouched. Comparing two sorted lists
    // shows that no face was lost, repeated or changed, whatever order they came in. The corners
    // within a row are not sorted, so a changed winding would still show.
    std::ranges::sort(rows);
    return rows;
}

TEST(MeshSteps, FacesAreSortedFarthestFirstForEachNewViewOrGeometry) {
    // The fixed seed gives the same points on each run.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    std::vector<Vector3d> points(80);
    for (Vector3d& point : points) {
        point = {coordinate(random), coordinate(random), coordinate(random)};
    }
    std::vector<Corners<3>> tris;
    std::vector<Corners<4>> quads;
    // Triangles use vertices 0 to 41 and quads 40 to 78, so every index is below 80. No two rows
    // are equal, which keeps the comparison of sorted rows strict.
    for (int i = 0; i < 40; ++i) tris.push_back({i, i + 1, i + 2});
    for (int i = 40; i < 76; ++i) quads.push_back({i, i + 1, i + 2, i + 3});
    const TovelNumpyArray point_array = describe(points), tri_array = describe(tris),
                          quad_array = describe(quads);
    const auto mesh =
        adopt(tovel_mesh_new_from_arrays(&point_array, nullptr, &tri_array, &quad_array, nullptr));

    const Vector3d view = normalised(Vector3d{1, 2, -3});
    const TovelMeshFaceOrder order = tovel_mesh_depth_sort(mesh, view);
    expect_far_first(order.tris, points, view);
    expect_far_first(order.quads, points, view);
    EXPECT_EQ(sorted_rows(order.tris.corners), sorted_rows(tris));
    EXPECT_EQ(sorted_rows(order.quads.corners), sorted_rows(quads));
    // The face normals have to travel with the corners, one for each triangle.
    EXPECT_EQ(order.tris.normals.size(), tris.size());

    // Kept as a copy, to be compared with the orders found after the view has been reversed and
    // then restored.
    const std::vector<Corners<3>> first = order.tris.corners;
    expect_far_first(tovel_mesh_depth_sort(mesh, -view).tris, points, -view);
    EXPECT_NE(tovel_mesh_depth_sort(mesh, -view).tris.corners, first);
    EXPECT_EQ(tovel_mesh_depth_sort(mesh, view).tris.corners, first);

    // The last sort was for this same view, so only the new geometry can make the order out of
    // date. The mesh goes from 40 triangles to 20, and passing no quads removes those it had.
    tris.resize(tris.size() / 2);
    const TovelNumpyArray fewer = describe(tris);
    ASSERT_TRUE(tovel_mesh_set(mesh, &point_array, nullptr, &fewer, nullptr, nullptr));
    expect_far_first(tovel_mesh_depth_sort(mesh, view).tris, points, view);
    EXPECT_EQ(sorted_rows(tovel_mesh_depth_sort(mesh, view).tris.corners), sorted_rows(tris));
    EXPECT_TRUE(tovel_mesh_depth_sort(mesh, view).quads.corners.empty());
}

TEST_F(Corner, TheSliceCutsTheTrianglesAndIsKeptForItsPlane) {
    const auto mesh =
        adopt(tovel_mesh_new_from_arrays(&point_array, nullptr, &tri_array, &quad_array, nullptr));
    // The mesh stores its positions relative to this origin, so planes must be shifted too. A
    // plane holds the points p with n·p + d = 0. Putting in p = x - origin.x gives d = origin.x -
    // x.
    const Vector3d origin = mesh->priv->geometry.placement.origin;
    // x = 1.5 meets the triangle's edges at (1.5, 0, 0) and (1.5, 0.25, 0), and misses the quad.
    const auto cut_at = [&](double x) { return Plane3d{{1, 0, 0}, origin.x - x}; };
    const PlaneSlice<float>* slice = tovel_mesh_get_slice(mesh, cut_at(1.5), nullptr);
    ASSERT_NE(slice, nullptr);
    // One line of two points: the cut through a single triangle.
    ASSERT_EQ(slice->lengths, std::vector<int>{2});
    std::vector<Vector3d> ends;
    for (const auto& [x, y, z] : slice->points) ends.push_back(Vector3d{x, y, z} + origin);
    // The direction of the line is not part of the test, so its ends are put in order by y, 0
    // before 0.25. On the slanted edge y = 1 - 1.5 / 2 = 0.25.
    std::ranges::sort(ends, {}, [](const Vector3d& end) { return end.y; });
    EXPECT_LT(length(ends[0] - Vector3d{1.5, 0, 0}), 1e-6);
    EXPECT_LT(length(ends[1] - Vector3d{1.5, 0.25, 0}), 1e-6);
    EXPECT_FALSE(slice->has_values);

    // The same address shows that the slice was kept and not merely cut again with an equal
    // result.
    EXPECT_EQ(tovel_mesh_get_slice(mesh, cut_at(1.5), nullptr), slice);
    // All vertices carry the same pair, so interpolating along any edge gives 1000 at both ends of
    // the cut. The plane has not changed: the slice kept without values must not be handed out
    // when values are asked for.
    const std::vector<VertexPair> pairs(points.size(), VertexPair{1000, 0});
    const PlaneSlice<float>* with_values = tovel_mesh_get_slice(mesh, cut_at(1.5), pairs.data());
    ASSERT_NE(with_values, nullptr);
    EXPECT_EQ(with_values->values, (std::vector<int16_t>{1000, 1000}));
    // The triangle ends at x = 2, so this plane passes it by.
    EXPECT_TRUE(tovel_mesh_get_slice(mesh, cut_at(2.5), nullptr)->points.empty());
}

using TrisCaches = SceneTest;

// Drawing fills the two caches. The handler is then tried in two ways, called directly and reached
// through the setter, with a new draw between them to fill the caches again.
TEST_F(TrisCaches, TheFaceCountsHandlerForgetsEachContextsSliceAndOrder) {
    const auto tris = adopt(tovel_tris_new(3, 1));
    TovelShape* shape = TOVEL_SHAPE(tris.get());
    const float locations[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(tovel_vshape_set_locations_from_floats(TOVEL_VSHAPE(tris.get()), locations));
    const std::vector<Corners<3>> faces{{0, 1, 2}};
    const TovelNumpyArray face_array = describe(faces);
    ASSERT_TRUE(tovel_tris_set_faces(tris, &face_array, nullptr));
    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_set_face_colour(style, {1, 0, 0, 0.5});  // translucent faces are put in order
    tovel_style_set_slice_show_line(style, true);
    tovel_context_set_slicer(context, adopt(tovel_slicer_new()));
    tovel_context_add_shape(context, shape);
    // Looks the caches up by the names under which they are stored with the shape. A misspelt name
    // would simply look like an empty cache, which is why both are first asserted to be present
    // after a draw.
    const auto kept = [&] {
        const auto has = [&](const char* name) {
            return tovel_shape_per_context_get(shape, context, g_quark_from_string(name)) !=
                   nullptr;
        };
        return std::pair(has("tris_mesh_slice"), has("tris_depth_sort"));
    };

    tovel_context_draw(context, nullptr);
    ASSERT_EQ(kept(), std::pair(true, true));
    tovel_tris_real_n_faces_changed(tris);
    EXPECT_EQ(kept(), std::pair(false, false));
    tovel_context_draw(context, nullptr);
    ASSERT_EQ(kept(), std::pair(true, true));
    ASSERT_TRUE(tovel_tris_set_n_faces(tris, 2));  // by way of the class's handler
    EXPECT_EQ(kept(), std::pair(false, false));
}

TEST_F(Corner, TheLibraryRefusesIndicesAndLengthsBeyondTheVertices) {
    // The highest vertex is 6, so 7 is the first index out of range.
    const std::vector<Corners<4>> bad_quads{{0, 1, 2, 7}};
    // Each length of 4 fits the 7 vertices by itself, but together they need 8, so it is the sum
    // that has to be checked.
    const std::vector<Corners<1>> bad_lengths{{4}, {4}};
    const TovelNumpyArray quads = describe(bad_quads), lengths = describe(bad_lengths);
    const auto mesh = adopt(tovel_mesh_new_from_arrays(&point_array, nullptr, &tri_array, {}, {}));

    // One message for each of the five refused calls below: an index too high, lengths too long,
    // faces without points, normals without points, and ribbons with the same lengths.
    const ExpectLog refusals("assertion", 5);
    EXPECT_FALSE(tovel_mesh_set(mesh, &point_array, nullptr, nullptr, &quads, nullptr));
    EXPECT_FALSE(tovel_mesh_set(mesh, &point_array, nullptr, nullptr, nullptr, &lengths));
    EXPECT_FALSE(tovel_mesh_set(mesh, nullptr, nullptr, &tri_array, nullptr, nullptr));
    EXPECT_FALSE(tovel_mesh_set(mesh, nullptr, &point_array, nullptr, nullptr, nullptr));
    // A refused call leaves the mesh as it was, with its one triangle.
    EXPECT_EQ(tovel_mesh_get_n_tris(mesh), 1);
    EXPECT_EQ(tovel_ribbons_new_from_arrays(&point_array, &point_array, &lengths), nullptr);
}

/// A grid of unit cells from the origin, and a driver that finds what lies at a point of it.
class MeshFind : public SceneTest {
protected:
    // This makes 1250 cells, 2500 triangles and 1326 vertices. Each count is above 1000, so a find
    // has to choose among blocks of a thousand before it gets to a single item.
    static constexpr int COLUMNS = 50, ROWS = 25;
    using Numbers = std::vector<int>;

    MeshFind() {
        // Row by row, so the vertex at (x, y) has the number 51 * y + x.
        for (int y = 0; y <= ROWS; ++y) {
            for (int x = 0; x <= COLUMNS; ++x) points.push_back({double(x), double(y), 0});
        }
        for (int cell = 0; cell < COLUMNS * ROWS; ++cell) {
            // A row has one more vertex than it has cells, so each full row passed adds one. Cell
            // 50, the first of the second row, starts at vertex 51, with 102 above it.
            const int low = cell + cell / COLUMNS, high = low + COLUMNS + 1;
            quads.push_back({low, low + 1, high + 1, high});
            // Cell c gets triangle 2c below its diagonal and 2c + 1 above it. The tests work out
            // the expected numbers from this.
            tris.push_back({low, low + 1, high + 1});
            tris.push_back({low, high + 1, high});
        }
        tovel_context_init_draw_params(context, &params);
        // With a zero origin the coordinates given to find are those of the grid.
        params.origin = {};
    }

    void set(const TovelNumpyArray* tri_array, const TovelNumpyArray* quad_array) {
        const TovelNumpyArray point_array = describe(points);
        // A failed assertion returns from this helper and not from the test that called it.
        ASSERT_TRUE(tovel_mesh_set(mesh, &point_array, nullptr, tri_array, quad_array, nullptr));
    }

    /// The numbers of the last hit of one level; none if the mesh has no such level.
    std::optional<Numbers> find_level(int level, const Numbers& previous, double x, double y) {
        constexpr double REACH = 0.01;
        const MatrixScope projection(GL_PROJECTION);
        // Selection reports just what touches the view volume, so a box 0.02 wide around the point
        // acts as the pointer. Its depth takes in the grid at z = 0.
        glOrtho(x - REACH, x + REACH, y - REACH, y + REACH, -10, 10);
        std::vector<GLuint> buffer(1000);
        // OpenGL wants the buffer before selection mode is entered, and writes into it until the
        // mode is left, so the vector must not be resized in between.
        glSelectBuffer(static_cast<int>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        const TovelFindItem item = item_of(previous);
        const bool drew = tovel_shape_draw_for_find(shape, level, &item, &params);
        // Leaving selection mode returns the number of hit records. It is negative if the buffer
        // overflowed, and the loop below then reads nothing.
        const int n_hits = glRenderMode(GL_RENDER);

        Numbers numbers;
        const GLuint* hit = buffer.data();  // count, two depths, the shape's id, its numbers
        // Records differ in length. One with a count of 3 takes up six values, and the two after
        // the shape's id are its numbers. Each record replaces the one before, so the last hit
        // stays.
        for (int i = 0; i < n_hits; ++i, hit += 3 + hit[0]) {
            numbers.assign(hit + 4, hit + 3 + hit[0]);
        }
        // Keeps apart a level that does not exist, which gives nullopt, and one that was drawn but
        // not hit, which gives an empty list.
        return drew ? std::optional(numbers) : std::nullopt;
    }

    /// The result of every level, down to the last that hits.
    std::vector<Numbers> find(double x, double y) {
        std::vector<Numbers> levels;
        for (Numbers previous;;) {
            // Each level is given the numbers found by the one before, and the count of results so
            // far is the next level. A missing level and a miss both end the search here.
            previous =
                find_level(static_cast<int>(levels.size()), previous, x, y).value_or(Numbers{});
            if (previous.empty()) return levels;
            levels.push_back(previous);
        }
    }

    TovelFindItem item_of(const Numbers& numbers) const {
        TovelFindItem item{shape, static_cast<int>(numbers.size()), {}, 0};
        // The copy does not check the size, so the list must fit into the item's fixed array.
        std::ranges::copy(numbers, item.numbers);
        return item;
    }

    std::vector<Vector3d> points;
    std::vector<Corners<3>> tris;
    std::vector<Corners<4>> quads;
    Ref<TovelMesh> mesh = adopt(tovel_mesh_new());
    // Taken from the mesh, so it has to be declared after it, and the style after the shape.
    TovelShape* shape = TOVEL_SHAPE(mesh);
    TovelStyle* style = tovel_shape_get_style(shape);
    Ref<TovelSlicer> slicer = adopt(tovel_slicer_new());
    GlSession session{context};
    TovelDrawParams params{};
};

TEST_F(MeshFind, NarrowsDownToTheTriangleUnderAPoint) {
    const TovelNumpyArray tri_array = describe(tris);
    set(&tri_array, nullptr);
    std::mt19937 random(1);
    for (int i = 0; i < 30; ++i) {
        // The first round takes the last triangle, 2499, at the edge of what the mesh holds. The
        // others pick cells at random from a fixed seed and take lower and upper triangles in
        // turn.
        const int cell =
            i == 0 ? COLUMNS * ROWS - 1 : static_cast<int>(random() % (COLUMNS * ROWS));
        const int is_upper = (i + 1) % 2, face = 2 * cell + is_upper;
        const int column = cell % COLUMNS, row = cell / COLUMNS;
        // At 0.2 or 0.8 of the cell's height the point is well clear of the diagonal. Triangle
        // 2499 is found first as its block, 2000, and then by itself.
        EXPECT_EQ(find(column + 0.5, row + (is_upper ? 0.8 : 0.2)),
                  (std::vector<Numbers>{{TOVEL_MESH_PRIMITIVE_TRIANGLE, face / 1000 * 1000},
                                        {TOVEL_MESH_PRIMITIVE_TRIANGLE, face}}));
    }
    EXPECT_TRUE(find(-1, 3).empty());

    // The slice line, along y = 3.2 and not clipped away, is not a part of the last triangle.
    const TovelVector centre{0, 3.2, 0};
    const TovelMatrix orient = Matrix4::rotation_x(90);
    tovel_slicer_set_centre(slicer, &centre);
    tovel_slicer_set_orient(slicer, &orient);
    tovel_style_set_slice_enabled(style, false);
    tovel_style_set_slice_show_line(style, true);
    params.slicer = slicer;
    // The line runs right through this point, so a hit on it would replace the triangle's numbers
    // if it were drawn as part of the last level. Row 3 starts at cell 150, whose lower triangle
    // is 300.
    EXPECT_EQ(find(0.5, 3.2).back(), (Numbers{TOVEL_MESH_PRIMITIVE_TRIANGLE, 6 * COLUMNS}));
}

TEST_F(MeshFind, NarrowsDownToAnEdgeOrASphere) {
    const TovelNumpyArray quad_array = describe(quads);
    set(nullptr, &quad_array);
    tovel_style_set_face_visible(style, false);
    tovel_style_set_edge_visible(style, true);
    constexpr int EDGE = TOVEL_MESH_PRIMITIVE_QUAD_EDGE, POINT = TOVEL_MESH_PRIMITIVE_POINT;
    // Row 21 starts at cell 1050. Its left side runs from the fourth corner back to the first,
    // which makes it edge 3. It lies on the grid's border, so no second quad shares it.
    EXPECT_EQ(find(0, 21.5), (std::vector<Numbers>{{EDGE, 1000}, {EDGE, 1050}, {EDGE, 1050, 3}}));
    EXPECT_TRUE(find(0.5, 21.5).empty());

    set(nullptr, nullptr);
    // Vertex 20 * 51 + 7 = 1027 lies exactly here, but is not found until the points are drawn as
    // spheres.
    EXPECT_TRUE(find(7, 20).empty());
    tovel_style_set_point_spherical(style, true);
    tovel_style_set_point_sphere_radius(style, 0.3);
    // This is about 0.14 from the centre of the sphere, so the hit comes from its radius and not
    // from the vertex itself.
    EXPECT_EQ(find(7.1, 20.1), (std::vector<Numbers>{{POINT, 1000}, {POINT, 1027}}));
}

TEST_F(MeshFind, ItemsThatTheMeshLacksDrawNothingAndAreNotSliced) {
    const TovelNumpyArray tri_array = describe(tris);
    set(&tri_array, nullptr);
    const TovelVector centre{0.5, 0, 0};
    const TovelMatrix orient = Matrix4::rotation_y(-90);  // removes x > 0.5
    tovel_slicer_set_centre(slicer, &centre);
    tovel_slicer_set_orient(slicer, &orient);
    params.slicer = slicer;
    const auto is_sliced = [&](const Numbers& numbers) {
        const TovelFindItem item = item_of(numbers);
        return tovel_shape_is_find_sliced(shape, &item, &params);
    };

    constexpr int FACE = TOVEL_MESH_PRIMITIVE_TRIANGLE, EDGE = TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE;
    // Triangle 2 starts at x = 1, wholly on the removed side. Edge 1 of triangle 0 runs along x =
    // 1, so it is cut away although its triangle is not.
    for (const Numbers& cut_away : {Numbers{FACE, 2}, {EDGE, 2}, {EDGE, 0, 1}}) {
        EXPECT_TRUE(is_sliced(cut_away));
    }
    // An item that crosses the plane counts as kept: triangle 0 and its edge 2 both reach back to
    // x = 0. A triangle has no edge 3, so {EDGE, 2, 3} is not sliced even though triangle 2 is.
    for (const Numbers& kept : {Numbers{FACE, 0}, {EDGE, 0}, {EDGE, 0, 2}, {EDGE, 2, 3}}) {
        EXPECT_FALSE(is_sliced(kept));
    }
    // 2500 is one past the last triangle, and adding anything to G_MAXINT would overflow. The mesh
    // was given no quads, so even quad 0 is missing.
    for (const Numbers& missing : {Numbers{FACE, 2500},
                                   {EDGE, -1},
                                   {EDGE, G_MAXINT},
                                   {TOVEL_MESH_PRIMITIVE_QUAD, 0},
                                   {99, 0}}) {
        EXPECT_FALSE(is_sliced(missing));
        // The point lies over triangle 0, so there is something to hit. The result must still be
        // nullopt, which says that nothing was drawn, and not just an empty list.
        EXPECT_FALSE(find_level(1, missing, 0.5, 0.2));
        EXPECT_FALSE(find_level(2, missing, 0.5, 0.2));
    }
}

}  // namespace
}  // namespace tovel::test
