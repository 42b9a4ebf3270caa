// The follower on analytic fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "tests/toolkit/support.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/plexwind/workspace.h"

namespace korvane::plexwind {
namespace {

using Field = std::function<double(const double*)>;
using Edge = std::pair<int, int>;
constexpr double PI = std::numbers::pi;

// Signed distance to the sphere, negative inside.
Field sphere(double radius, Vec3 centre = {}) {
    return [=](const double* p) { return Vec_Distance(p, centre.data(), 3) - radius; };
}

/// Twelve plane waves with wave-vector components up to `wave_number`.
Field waves(unsigned seed, double wave_number) {
    // Each wave takes four numbers: three for its direction, scaled by `wave_number`, and one for
    // a phase between -PI and PI.
    return [=, random = testing::uniform_numbers(48, seed, -1, 1)](const double* p) {
        double sum = 0;
        for (size_t at = 0; at < random.size(); at += 4) {
            sum += std::sin(wave_number * Vec3_Dot(&random[at], p) + PI * random[at + 3]);
        }
        return sum;
    };
}

/// Unrelated values at all nodes; whole numbers if `coarse`, so that many are 0 or tie.
Field noise(unsigned seed, bool coarse) {
    return [=](const double* p) {
        const double hashed = 4e4 * std::sin(127.1 * p[0] + 311.7 * p[1] + 74.7 * p[2] + seed);
        // The fractional part is stretched to the range from -2 up to 2: 0.45 gives -0.2, which
        // rounds to 0, and 0.9 gives 1.6, which rounds to 2. The value depends on position and
        // seed alone, so a node evaluated again gets the same answer.
        const double value = 4 * (hashed - std::floor(hashed)) - 2;
        return coarse ? std::round(value) : value;
    };
}

/// The settings of a run, and its mesh.
struct Surface {
    // The tests fill the members from here to `max` by position, so their order matters.
    Field field;
    std::vector<double> seeds = {0.9, 0.1, 0.2};
    double resolution = 0.1;
    Vec3 min = {-1.5, -1.5, -1.5};
    Vec3 max = {1.5, 1.5, 1.5};
    Plexwind_Options options = {.Seed_limit = 0, .Open_surface = OPEN, .Scale_to_fit = 7};
    bool has_gradient = true;
    int failing_call = 0;  ///< counts from 1
    // The run is given the address of this member, so a callback can set it while the run is under
    // way.
    int abort = 0;

    std::vector<Vec3> points = {};
    std::vector<Vec3> normals = {};
    std::vector<std::vector<int>> faces = {};
    std::vector<bool> caps = {};
    Counters counters = {};
    std::string log = {};
    int num_calls = 0;

    static Surface& of(void* client) { return *static_cast<Surface*>(client); }
    // One count is shared by the value, gradient, vertex and face callbacks. A `failing_call` of 0
    // never matches, as the count is already 1 at the first comparison.
    int outcome() { return ++num_calls == failing_call; }

    // Results are appended to the members and not cleared first, so each object serves for one
    // run; tests that need several copy an object that has not run yet.
    int run() {
        Plexwind_Callbacks callbacks = {
            [](const double* p, double* value, void* client) {
                *value = of(client).field(p);
                return of(client).outcome();
            },
            [](const double* p, double* value, double* gradient, void* client) {
                *value = of(client).field(p);
                // Forward differences. The extra field evaluations bypass `outcome`, so a gradient
                // request counts as one call.
                for (int axis = 0; axis < 3; ++axis) {
                    Vec3 moved = {p[0], p[1], p[2]};
                    moved[axis] += 1e-7;
                    gradient[axis] = (of(client).field(moved.data()) - *value) / 1e-7;
                }
                return of(client).outcome();
            },
            [](const double* p, const double* n, void* client) {
                of(client).points.push_back({p[0], p[1], p[2]});
                of(client).normals.push_back({n[0], n[1], n[2]});
                return of(client).outcome();
            },
            [](int count, const int* indices, int cap, void* client) {
                of(client).faces.emplace_back(indices, indices + count);
                of(client).caps.push_back(cap);
                return of(client).outcome();
            },
            this,
            [](void* client, const char* format, va_list arguments) {
                char text[MESSAGE_SIZE];
                format_text_v(text, format, arguments);
                of(client).log += text;
            },
            this};
        if (!has_gradient) callbacks.value_gradient = nullptr;
        const int num_seeds = static_cast<int>(seeds.size() / 3);
        const Plexwind_Task task = {num_seeds, seeds.data(), min.data(), max.data(), resolution,
                                    0,         &abort};
        Plexwind_Workspace* workspace = nullptr;
        const int status = inject_all_seeds(task, callbacks, &options, &workspace);
        if (workspace) counters = workspace->counters;
        // A successful run must have given back all its leaves and edge vertices; one that was cut
        // short may still hold some.
        if (status == SUCCESS) {
            EXPECT_EQ(workspace->tree.leaves.in_use(), 0u);
            EXPECT_EQ(workspace->edge_vertices.in_use(), 0u);
        }
        // Has to come before the workspace is freed, and also happens after a failure, so the log
        // tells the status of every run.
        print_status(callbacks.log, this, workspace);
        free_workspace(workspace);
        return status;
    }

    /// Sorted.
    std::vector<Edge> edges() const {
        // Directed edges, with the remainder closing each face: 0 1 2 gives 0-1, 1-2 and 2-0.
        // Sorting puts repeats side by side and allows the binary search in `defects`.
        std::vector<Edge> all;
        for (const auto& face : faces) {
            for (size_t n = 0; n < face.size(); ++n) {
                all.emplace_back(face[n], face[(n + 1) % face.size()]);
            }
        }
        std::ranges::sort(all);
        return all;
    }

    // All the vertices must lie on the same side of the box; two vertices on different sides do
    // not count. Sides 0 to 2 are the lower bounds and 3 to 5 the upper, so side 4 is the upper
    // bound in y.
    bool on_box(std::span<const int> vertices) const {
        for (int side = 0; side < 6; ++side) {
            const double level = (side < 3 ? min : max)[side % 3];
            const auto on_side = [&](int v) {
                return std::abs(points[v][side % 3] - level) < 1e-12;
            };
            if (std::ranges::all_of(vertices, on_side)) return true;
        }
        return false;
    }

    /// Directed edges that occur twice, or that lack their reverse where the surface may not end.
    int defects() const {
        // Neighbouring faces run along their common edge in opposite directions, so in a sound
        // mesh each directed edge occurs once and has its reverse. An edge with several faults is
        // counted once.
        const std::vector<Edge> all = edges();
        int count = 0;
        for (size_t n = 0; n < all.size(); ++n) {
            const auto [a, b] = all[n];
            const bool rim = options.Open_surface == OPEN && on_box(std::array{a, b});
            count += a < 0 || a == b || (n > 0 && all[n - 1] == all[n]) ||
                     !(rim || std::ranges::binary_search(all, Edge(b, a)));
        }
        return count;
    }

    /// Of a closed mesh.
    int euler_number() const { return points.size() - edges().size() / 2 + faces.size(); }

    // Adds up signed tetrahedra between the origin and the triangles fanned out from each face's
    // first corner. The result is positive if faces run anticlockwise seen from outside, and it is
    // the enclosed volume only for a closed mesh.
    double volume() const {
        double sum = 0;
        for (const auto& face : faces) {
            for (size_t n = 2; n < face.size(); ++n) {
                Vec3 cross;
                Vec3_Cross(points[face[n - 1]].data(), points[face[n]].data(), cross.data());
                sum += Vec3_Dot(points[face[0]].data(), cross.data());
            }
        }
        return sum / 6;
    }

    bool logged(const char* text) const { return log.find(text) != std::string::npos; }
};

TEST(Follower, SphereInEveryStyle) {
    for (int style = 0; style < 9; ++style) {
        SCOPED_TRACE(style);
        Surface surface = {sphere(1)};
        // Nine styles from two digits in base 3: style 5 has optimisation 1 and mesh type 2.
        surface.options.Triangulation_optimisation = style / 3;
        surface.options.Mesh_type = style % 3;
        ASSERT_EQ(surface.run(), SUCCESS);
        EXPECT_EQ(surface.defects(), 0);
        EXPECT_EQ(surface.euler_number(), 2);
        EXPECT_NEAR(surface.volume() / (4 * PI / 3), 1, 0.012);

        // Clustering turns all the quads of a smooth surface into triangles.
        std::set<size_t> sizes;
        for (const auto& face : surface.faces) sizes.insert(face.size());
        EXPECT_EQ(sizes.contains(3), style % 3 != ALL_QUADS);
        EXPECT_EQ(sizes.contains(4), style % 3 == ALL_QUADS || style == 8);
    }
}

TEST(Follower, ClustersAndEvaluatesSparinglyAndConvergesQuadratically) {
    Surface coarse = {sphere(1)}, fine = coarse;
    fine.resolution /= 2;
    ASSERT_EQ(coarse.run(), SUCCESS);
    ASSERT_EQ(fine.run(), SUCCESS);
    EXPECT_LT(coarse.points.size(), 1250u);
    EXPECT_LT(coarse.counters.EV_count, 2500);
    EXPECT_LT(fine.counters.Max_vertex_stack_size, fine.counters.EV_count / 6);
    // Halving the resolution should divide the volume error by four if it shrinks with the square
    // of the cell size.
    EXPECT_NEAR((coarse.volume() - 4 * PI / 3) / (fine.volume() - 4 * PI / 3), 4, 0.4);
}

// Ring radius 1 and tube radius 0.4, so the volume is 2 PI² times 0.4², and the single hole makes
// the Euler number 0.
TEST(Follower, Torus) {
    Surface surface = {
        [](const double* p) { return std::hypot(std::hypot(p[0], p[1]) - 1, p[2]) - 0.4; }};
    ASSERT_EQ(surface.run(), SUCCESS);
    EXPECT_EQ(surface.defects(), 0);
    EXPECT_EQ(surface.euler_number(), 0);
    EXPECT_NEAR(surface.volume() / (2 * PI * PI * 0.16), 1, 0.02);
}

TEST(Follower, SphereCutByEachFaceOfTheBox) {
    for (int trial = 0; trial < 18; ++trial) {
        SCOPED_TRACE(trial);
        const int side = trial % 6, mode = trial / 6;
        const double sign = mode == CLOSED_BELOW ? -1 : 1;
        // Two seeds on opposite sides, because the cut at 0.5 can put one of them outside the box.
        // Negating the field swaps inside and outside, which turns the faces round and makes the
        // volume negative.
        Surface surface = {
            [=](const double* p) { return sign * sphere(1)(p); }, {0.9, 0, 0, -0.9, 0, 0}, 0.13};
        (side < 3 ? surface.min : surface.max)[side % 3] /= 3;
        surface.options.Open_surface = mode;
        ASSERT_EQ(surface.run(), SUCCESS);
        EXPECT_EQ(surface.defects(), 0);
        for (size_t n = 0; n < surface.faces.size(); ++n) {
            ASSERT_EQ(surface.caps[n], surface.on_box(surface.faces[n]));
        }
        EXPECT_EQ(surface.counters.Boundary_Face_count > 0, mode != OPEN);
        if (mode == OPEN) continue;
        // The plane at distance 0.5 takes off a cap of 5 PI / 24, which leaves 9 PI / 8 of the
        // ball's 4 PI / 3.
        EXPECT_NEAR(sign * surface.volume() / (9 * PI / 8), 1, 0.02);
    }
}

void expect_manifold(const Field& field, unsigned trial) {
    Surface surface = {field,
                       testing::uniform_numbers(90, trial, -0.2, 0.2),
                       0.15,
                       {-0.6, -0.5, -0.6},
                       {0.7, 0.55, 0.5}};
    surface.has_gradient = false;
    // Three base-3 digits of the trial choose the settings, so 27 successive trials go through all
    // combinations: trial 14 takes 2, 1 and 1.
    surface.options.Open_surface = trial % 3;
    surface.options.Triangulation_optimisation = trial / 3 % 3;
    // An open rim of quads does not follow the box.
    const int mesh_type = trial / 9 % 3;
    if (mesh_type != ALL_QUADS || trial % 3 != OPEN) surface.options.Mesh_type = mesh_type;
    ASSERT_EQ(surface.run(), SUCCESS) << trial;
    EXPECT_EQ(surface.defects(), 0) << trial;
}

// Sheets crowd, retired nodes come back, and the caps on the x faces meet every pattern of signs.
TEST(Follower, RoughFieldsGiveManifolds) {
    // The first few hold the rarest patterns: a split ring at an x face, a ring in three arcs, and
    // a cap corner whose outer node comes up first.
    std::vector<unsigned> trials = {56, 163, 216, 1379, 425, 490};
    for (unsigned trial = 0; trial < 54; ++trial) trials.push_back(trial);
    for (const unsigned trial : trials) {
        // Wave numbers of 12, 15, 18 and 21 in turn; the noise is coarse in odd trials.
        expect_manifold(waves(trial, 12 + trial % 4 * 3), trial);
        expect_manifold(noise(trial, trial % 2), trial);
    }
}

TEST(Follower, PlaneStyleKeepsVerticesOnLatticePlanes) {
    Surface surface = {[](const double* p) { return std::hypot(p[0], p[1]) + 0.1 * p[2] - 1; }};
    surface.options.Triangulation_optimisation = Z_GRID_FACETS;
    ASSERT_EQ(surface.run(), SUCCESS);
    // `remainder` rounds to the nearest multiple, so a point slightly below a plane also gives a
    // value near 0.
    const auto on_plane = [](const Vec3& p) { return std::abs(std::remainder(p[2], 0.1)) < 1e-12; };
    EXPECT_GT(std::ranges::count_if(surface.points, on_plane), 0.7 * surface.points.size());
}

TEST(Follower, InterpolatesGradientsOnRequest) {
    Surface surface = {sphere(1)};
    surface.options.Use_gradient = 1;
    surface.options.Mesh_type = ALL_QUADS;
    ASSERT_EQ(surface.run(), SUCCESS);
    for (size_t n = 0; n < surface.points.size(); ++n) {
        // On a unit sphere around the origin the outward unit normal equals the point itself, so
        // this distance is the error of the normal.
        ASSERT_LT(Vec_Distance(surface.points[n].data(), surface.normals[n].data(), 3), 0.02);
    }
}

TEST(Follower, ANuggetKeepsItsVertices) {
    Surface surface = {sphere(0.01, {0.5 * std::numbers::sqrt2, 0.5, 0.5}), {0.71, 0.5, 0.5}};
    surface.min = {0.05 * std::numbers::sqrt2, 0, -0.1};  // puts a node at the centre
    surface.options.Scale_to_fit = 0;
    ASSERT_EQ(surface.run(), SUCCESS);
    EXPECT_EQ(surface.counters.Nugget_count, 1);
    // With 24 triangles there are 36 edges, and 14 - 36 + 24 = 2: a closed surface.
    EXPECT_EQ(surface.points.size(), 14u);
    EXPECT_EQ(surface.faces.size(), 24u);
}

TEST(Follower, SeedsAreCountedByTheirFate) {
    const Field two_balls = [](const double* p) {
        // Further than 0.8 from both centres the field is a constant 0.5, so a seed there has no
        // slope to follow.
        return std::min({sphere(0.3, {-0.7, 0, 0})(p), sphere(0.3, {0.7, 0, 0})(p), 0.5});
    };
    const std::vector<double> seeds = {
        1.45, 0,   0,    // too near the box
        NAN,  0,   0,    // nowhere
        0,    1,   1,    // on the plateau
        -0.7, 0.6, 0,    // pulled in
        -0.7, 0.3, 0,    // the same place again
        0.7,  0,   0.3,  // the other ball
    };
    // With a limit of 1 the first accepted seed ends the search, so the duplicate is never
    // reached. With 2 the duplicate must not use up a place, or the other ball would be missing; 0
    // sets no limit.
    for (const int limit : {1, 2, 0}) {
        Surface surface = {two_balls, seeds};
        surface.options.Seed_limit = limit;
        ASSERT_EQ(surface.run(), SUCCESS);
        EXPECT_EQ(surface.euler_number(), limit == 1 ? 2 : 4);
        EXPECT_EQ(surface.counters.Seed_boundary_reject, 2);
        EXPECT_EQ(surface.counters.Seed_search_reject, 1);
        EXPECT_EQ(surface.counters.Seed_duplicate, limit == 1 ? 0 : 1);
    }
    EXPECT_EQ((Surface{two_balls, {0, 1, 1}}).run(), NO_SEEDS);
    EXPECT_EQ((Surface{two_balls, {}}).run(), NO_SEEDS);
}

TEST(Follower, EveryFailingCallbackEndsTheRun) {
    Surface plan = {sphere(0.3), {0.5, 0, 0}, 0.2};
    plan.options.Triangulation_optimisation = PLAIN_FACETS;
    Surface whole = plan;
    ASSERT_EQ(whole.run(), SUCCESS);

    std::set<int> statuses;
    // Fails each callback of the complete run in turn. The call count must then stop at the
    // failing one, which shows that nothing is called after it.
    for (int call = 1; call <= whole.num_calls; ++call) {
        Surface surface = plan;
        surface.failing_call = call;
        statuses.insert(surface.run());
        ASSERT_EQ(surface.num_calls, call);
    }
    // The absence of SUCCESS shows that no failure is passed over.
    EXPECT_EQ(statuses, (std::set<int>{EVAL_ERROR, VERTEX_ERROR, FACET_ERROR}));
}

TEST(Follower, AnAbortLeavesTheFacesMadeSoFar) {
    Surface surface;
    // The field refers to this very object and raises the flag from the number of faces received
    // so far, so the object must not be copied for the run.
    surface.field = [&](const double* p) {
        surface.abort = surface.faces.size() > 100;
        return sphere(1)(p);
    };
    EXPECT_EQ(surface.run(), ABORT);
    EXPECT_LT(surface.faces.size(), 200u);
    EXPECT_TRUE(surface.logged("Plexwind Status ABORT\nAbort Status 1\n"));
}

TEST(Follower, LaysOutTheLatticeAndRepairsOptions) {
    Surface surface = {sphere(3, {5, 5, 5}), {5, 5, 8}, 0, {0, 0, 0}, {10, 10, 10}};
    // Replaces the whole default set, so options not named here become 0. The three values given
    // are out of range and must be reported and replaced.
    surface.options = {.Open_surface = 5, .Triangulation_optimisation = 7, .Transform_bbox = 2};
    ASSERT_EQ(surface.run(), SUCCESS);
    for (const char* text : {"Resolution zero -> 1.0", "set open surface", "set optimal",
                             "set to transform bounding box", "Open_surface 0 - Open\n",
                             "Index range (0 0 5) (8 10 15)\n", "(10.606602 10.000000 10.000000)\n",
                             "Optimise facet\nTransform B-box\nApproximate B-box\n"}) {
        EXPECT_TRUE(surface.logged(text)) << text;
    }
}

TEST(Follower, RefusesLatticesThatItCannotHold) {
    // The box is 3 wide, so 1e-8 would already need 3e8 steps along each axis. Unlike 0, which is
    // replaced by 1.0, negative and NaN resolutions are refused.
    for (const double resolution : {1e-300, 1e-10, 1e-8, -1.0, double{NAN}}) {
        EXPECT_EQ((Surface{sphere(1), {1, 0, 0}, resolution}).run(), NO_MEMORY) << resolution;
    }
}

}  // namespace
}  // namespace korvane::plexwind
