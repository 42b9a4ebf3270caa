// The enclosing sphere, and the translation of 3-D biharmonic expansions.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>

#include "tests/toolkit/support.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"
#include "toolkit/eval/biphi3/expansion.h"
#include "toolkit/eval/tree/enclosing_sphere.h"
#include "toolkit/eval/tree/panel_tree.h"

namespace korvane {
namespace {

using testing::Table;
using testing::uniform_numbers;

// Least radius with which a sphere about `centre` holds the points; an empty table gives 0.
double farthest(const Table& points, const double* centre) {
    double distance = 0;
    for (int i = 0; i < points.size(); ++i) {
        distance = std::max(distance, Vec_Distance(points[i], centre, points.width()));
    }
    return distance;
}

/// The least radius about the circumcentre of any subset. Each further point moves that centre
/// along the part of its offset that is orthogonal to the earlier ones.
double smallest_radius(const Table& points) {
    const int dim = points.width();
    double best = INFINITY;
    // The bits of `subset` pick the points, so with 12 of them the loop tries 4095 non-empty
    // subsets.
    for (unsigned subset = 1; subset < 1U << points.size(); ++subset) {
        // At most dim + 1 points on the surface fix a smallest sphere, so larger subsets add no
        // candidate. They would also leave no orthogonal part in `v`, and the step below would
        // divide by zero.
        if (std::popcount(subset) > dim + 1) continue;
        const double* first = points[std::countr_zero(subset)];
        std::vector<double> centre(first, first + dim);
        std::vector<std::vector<double>> basis;
        // Clearing the lowest bit walks the remaining points: for subset 0b1011 the first is point
        // 0, then come 1 and 3.
        for (unsigned rest = subset & (subset - 1); rest != 0; rest &= rest - 1) {
            const double* point = points[std::countr_zero(rest)];
            std::vector<double> v(point, point + dim);
            Vec_AddScaled(v.data(), -1, first, dim);
            for (const auto& b : basis) {
                const double share =
                    Vec_Dot(v.data(), b.data(), dim) / Vec_Dot(b.data(), b.data(), dim);
                Vec_AddScaled(v.data(), -share, b.data(), dim);
            }
            // `v` is orthogonal to the earlier offsets, so a step along it keeps the earlier
            // points equally far from the centre. A step of t * v lowers the excess by 2t(v.v),
            // hence the quotient. In 1-D with first = 0 and point = 2, excess is 4 and v.v is 4,
            // so the centre moves by 0.5 * 2 to 1.
            const double excess = Vec_DistanceSq(point, centre.data(), dim) -
                                  Vec_DistanceSq(first, centre.data(), dim);
            Vec_AddScaled(centre.data(), excess / (2 * Vec_Dot(v.data(), v.data(), dim)), v.data(),
                          dim);
            basis.push_back(v);
        }
        // Measured over the whole table, not the subset, so each candidate is a sphere that really
        // holds all points and the minimum cannot come out too small.
        best = std::min(best, farthest(points, centre.data()));
    }
    return best;
}

TEST(EnclosingSphere, IsTheSmallest) {
    for (int dim = 1; dim <= MAX_DIM; ++dim) {
        for (int n = 1; n <= 12; ++n) {
            const Table points = Table::random(n, dim, 100 * dim + n);
            std::vector<int> order(n);
            std::iota(order.begin(), order.end(), 0);
            BoundingSphere sphere;
            const int status = EnclosingSphere(dim, n, points.rows(), order.data(), &sphere);
            ASSERT_EQ(status, 0) << dim << "-D, " << n;
            EXPECT_NEAR(sphere.radius2, std::pow(smallest_radius(points), 2), 1e-9);
            // Without a tolerance, unlike the check above: a sphere that rounding leaves slightly
            // short of a point fails.
            EXPECT_LE(farthest(points, sphere.centre), std::sqrt(sphere.radius2));
        }
    }
}

TEST(PanelTree, TightSpheresHoldDegenerateSets) {
    constexpr int N = 1000;
    const Table lattice(N, 3), shell(uniform_numbers(3 * N, 1, -1, 1), 3), line(N, 3), same(N, 3);
    for (int i = 0; i < N; ++i) {
        // The decimal digits of i are the lattice coordinates: 437 becomes (7, 3, 4).
        const double node[3] = {1.0 * (i % 10), 1.0 * (i / 10 % 10), std::floor(i / 100.0)};
        Vec3_Copy(node, lattice[i]);
        Vec3_Normalize(shell[i], shell[i]);
        std::fill_n(line[i], 3, 0.1 * i);
    }
    // The lattice is a cube of side 9, with half diagonal 4.5 * sqrt(3). The line runs from 0 to
    // 99.9 in each coordinate, which gives 49.95 * sqrt(3).
    const std::pair<const Table*, double> sets[] = {
        {&lattice, 4.5 * std::sqrt(3)}, {&shell, 1}, {&line, 49.95 * std::sqrt(3)}, {&same, 0}};
    for (const auto& [points, radius] : sets) {
        for (const SphereRule rule : {SphereRule::ANY_SMALLEST, SphereRule::WITHIN_DIAGONAL}) {
            const PanelTree tree = PanelTree_Build(N, points->rows(), 10, rule);
            EXPECT_NEAR(tree.panels[0].radius, radius, 1e-9);
            // Coinciding points cannot be parted by splitting, so only the set of radius 0 may
            // reach the last level.
            EXPECT_EQ(tree.deepest_level == MAX_PANEL_LEVELS - 1, radius == 0);
            for (const Panel& panel : tree.panels) {
                int count = 0;
                for (int at = panel.first; at < panel.end; ++at) {
                    // Padding slots lie within a panel's range but name no point, so they are
                    // skipped before the entry is used as an index and are left out of `count`.
                    if (tree.permutation[at] == PanelTree::PADDING) continue;
                    ASSERT_LE(Vec_Distance((*points)[tree.permutation[at]], panel.centre, 3),
                              panel.radius);
                    ++count;
                }
                ASSERT_EQ(count, panel.count);
            }
        }
    }
}

TEST(Biphi3Expansion, TranslationEqualsExpansionAboutTheNewCentre) {
    const Table axes(uniform_numbers(3 * 16, 1, -0.3, 0.3), 16);
    // One row of the table per axis, so centre i is (axes[0][i], axes[1][i], axes[2][i]).
    const CentreBlock centres = {{axes[0], axes[1], axes[2]}, 16};
    const std::vector<double> coeffs = uniform_numbers(16, 2, -1, 1);
    const double old_centre[3] = {};
    const auto old = biphi3::FastBiphi3_ExpandCentres(centres, coeffs.data(), old_centre, 0.5);

    // An oblique shift, one almost parallel to the third axis, and none at all, where only the
    // unit changes.
    const double new_centres[][3] = {{0.3, -0.2, 0.4}, {1e-9, 0, -0.5}, {0, 0, 0}};
    for (const auto& centre : new_centres) {
        constexpr double UNIT = 2;
        double shift[3];
        // The old centre as seen from the new one, in new units: (0.3, -0.2, 0.4) gives (-0.15,
        // 0.1, -0.2). The old unit is likewise passed as a ratio, 0.5 / 2 = 0.25.
        Vec3_Scale(centre, -1 / UNIT, shift);
        const auto moved = biphi3::FastBiphi3_Translate(old, 0.5 / UNIT, shift);
        const auto direct = biphi3::FastBiphi3_ExpandCentres(centres, coeffs.data(), centre, UNIT);

        biphi3::Expansion difference = direct;
        for (size_t i = 0; i < moved.M.terms.size(); ++i) difference.M.terms[i] -= moved.M.terms[i];
        for (size_t i = 0; i < moved.N.terms.size(); ++i) difference.N.terms[i] -= moved.N.terms[i];
        for (int n = 0; n <= biphi3::MAX_DEGREE; ++n) {
            // Each degree is held to its own size, so that a large degree cannot hide an error in
            // a small one.
            EXPECT_LE(degree_bounds(difference)[n], 1e-12 * degree_bounds(direct)[n]) << n;
        }
    }
}

}  // namespace
}  // namespace korvane
