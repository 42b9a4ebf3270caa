/*
 * Builds a binary tree of panels over 3-D centres and lays out the leaves' points in padded
 * blocks. The builder partitions its own copy of the points in place, depth first, and records a
 * panel before its children, so a subtree is one unbroken run of panels and of positions.
 * Coordinates and indices are copied out only when the number of positions is final. Coefficients
 * are loaded separately, so new ones need no new tree.
 */
#include "toolkit/eval/tree/panel_tree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <numeric>

#include "toolkit/eval/tree/enclosing_sphere.h"

namespace korvane {
namespace {

class TreeBuilder {
public:
    TreeBuilder(int n, ConstRows centres, int most_in_leaf, SphereRule rule)
        : points_(index_points(n, centres)),
          rows_(n),
          order_(n),
          most_in_leaf_(most_in_leaf),
          rule_(rule) {
        // A row refers to a slot of `points_`, not to a particular centre, so it stays valid while
        // partitioning moves points between slots.
        for (int i = 0; i < n; ++i) rows_[i] = points_[i].at;
    }

    PanelTree build() {
        add_panel(points_, 0);
        copy_leaves();
        return std::move(tree_);
    }

private:
    void add_panel(std::span<IndexedPoint> points, int level) {
        if (points.empty()) return;
        const PointBox box(points);
        Panel panel = {};
        panel.first = num_positions_;
        panel.count = static_cast<int>(points.size());
        panel.level = level;
        // The level cap also ends the recursion for coincident points, which no plane can
        // separate; such a leaf may hold more than `most_in_leaf_`.
        panel.leaf = panel.count <= most_in_leaf_ || level == MAX_PANEL_LEVELS - 1;
        set_sphere(points, box, panel);

        // The panel is reached by index after the recursion, because adding its descendants may
        // reallocate the vector.
        const int index = tree_.num_panels();
        tree_.panels.push_back(panel);
        ++tree_.level_counts[level];
        tree_.deepest_level = std::max(tree_.deepest_level, level);

        if (panel.leaf) {
            arrange_in_blocks(points);
            // Checked before rounding up, in a form that cannot itself overflow. A leaf of 13
            // points then takes 16 positions.
            if (panel.count > INT_MAX - LANES - num_positions_) throw std::bad_alloc();
            num_positions_ += (panel.count + LANES - 1) / LANES * LANES;
        } else {
            const int axis = box.longest_axis();
            const auto upper = std::partition(
                points.begin(), points.end(),
                [&](const IndexedPoint& p) { return p.at[axis] <= panel.centre[axis]; });
            add_panel({points.begin(), upper}, level + 1);
            add_panel({upper, points.end()}, level + 1);
        }
        tree_.panels[index].end = num_positions_;
        tree_.panels[index].next = tree_.num_panels();
    }

    void set_sphere(std::span<const IndexedPoint> points, const PointBox& box, Panel& panel) {
        const ConstRows rows = &rows_[points.data() - points_.data()];
        std::iota(order_.begin(), order_.begin() + panel.count, 0);
        const double diagonal2 = Vec_DistanceSq(box.min, box.max, 3);

        BoundingSphere sphere;
        // The second rule also rejects a sphere no smaller than the box's diagonal. After a
        // rejection the box's middle serves as centre and the full diagonal as the starting
        // radius, so a 3 by 4 by 0 box gets radius 5.
        const bool found = rule_ == SphereRule::ANY_SMALLEST
                               ? EnclosingSphere(3, panel.count, rows, order_.data(), &sphere) == 0
                               : EnclosingSphere3(panel.count, rows, order_.data(), &sphere) == 0 &&
                                     sphere.radius2 < diagonal2;
        for (int axis = 0; axis < 3; ++axis) {
            panel.centre[axis] = found ? sphere.centre[axis] : (box.min[axis] + box.max[axis]) / 2;
        }

        // Every error bound rests on the radius, and a degenerate support can leave a point out.
        double radius2 = found ? sphere.radius2 : diagonal2;
        for (const IndexedPoint& point : points) {
            radius2 = std::max(radius2, Vec_DistanceSq(point.at, panel.centre, 3));
        }
        panel.radius = std::sqrt(radius2);
    }

    void copy_leaves() {
        for (auto& coordinates : tree_.axis) coordinates.resize(num_positions_);
        tree_.permutation.resize(num_positions_);
        tree_.coeffs.resize(num_positions_);

        // Leaves come up in the order in which the partitioning left their points, so one pointer
        // moving on by each leaf's count finds them all.
        const IndexedPoint* source = points_.data();
        for (const Panel& panel : tree_.panels) {
            if (!panel.leaf) continue;
            for (int i = 0; i < panel.end - panel.first; ++i) {
                // Padding repeats the leaf's last point, which gives whole blocks real
                // coordinates: with 13 points, positions 13 to 15 copy point 12 and are marked as
                // padding.
                const IndexedPoint& point = source[std::min(i, panel.count - 1)];
                for (int a = 0; a < 3; ++a) tree_.axis[a][panel.first + i] = point.at[a];
                tree_.permutation[panel.first + i] =
                    i < panel.count ? point.index : PanelTree::PADDING;
            }
            source += panel.count;
        }
    }

    TrackedVector<IndexedPoint> points_;  ///< partitioned in place
    TrackedVector<const double*> rows_;   ///< over `points_`
    TrackedVector<int> order_;            ///< scratch of the sphere search
    int most_in_leaf_;
    SphereRule rule_;
    int num_positions_ = 0;
    PanelTree tree_;
};

}  // namespace

void PanelTree::load_coefficients(const double* by_index) {
    std::ranges::transform(permutation, coeffs.begin(),
                           [&](int index) { return index == PADDING ? 0 : by_index[index]; });
    // Zeros in the padding do not stop a panel from being silent. Thresholds return to infinity at
    // every load, so none set for earlier coefficients survives.
    for (Panel& panel : panels) {
        panel.silent = std::ranges::all_of(coeffs_of(panel), [](double c) { return c == 0; });
        panel.thresholds.fill(INFINITY);
    }
}

PanelTree PanelTree_Build(int n, ConstRows centres, int most_in_leaf, SphereRule rule) {
    return TreeBuilder(n, centres, most_in_leaf, rule).build();
}

}  // namespace korvane
