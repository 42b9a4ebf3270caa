/*
 * Turns a point near the surface into the first queued node of a walk. `inject_seed` snaps the
 * point to a lattice node, moves it by Newton steps, snaps it again and hands the node to
 * `start_walk`, which looks for an edge whose ends lie on different sides of the surface.
 * Rejections go through `reject`, which counts one reason and yields null. A failing value
 * callback instead throws `Stop` out of `evaluate`, through all of these functions.
 */
#include "toolkit/surface/plexwind/seeds.h"

#include <cmath>
#include <numeric>

#include "toolkit/core/sort.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/plexwind/nodes.h"

namespace korvane::plexwind {
namespace {

/// A seed's node keeps this many planes from the region's faces.
constexpr int SEED_MARGIN = 2;
// Counts moves, not evaluations: a search that fails on the limit has made five moves and six
// evaluations.
constexpr int MAX_NEWTON_STEPS = 5;
/// Below this gradient there is no direction to search in.
constexpr double FLAT_GRADIENT = 1e-12;

using DirectionOrder = std::array<int, NUM_DIRECTIONS>;
using DirectionScores = std::array<double, NUM_DIRECTIONS>;

std::optional<Index3> seed_node(const Lattice& lattice, const Vec3& point) {
    const std::optional<Index3> node = lattice.snap(point);
    return node && lattice.contains(*node, SEED_MARGIN) ? node : std::nullopt;
}

/// Newton's method along the gradient, until `point` is within one resolution of the surface.
bool pull_to_surface(Plexwind_Workspace& workspace, Vec3& point) {
    // Without gradients the point stays where it is, and the edge tests in `start_walk` decide
    // alone.
    if (!workspace.callbacks.value_gradient) return true;
    for (int step = 0;; ++step) {
        const Sample sample = workspace.evaluate(point, true);
        const double slope = Vec_Norm2(sample.gradient.data(), 3);
        const bool flat = slope < FLAT_GRADIENT;
        if (!flat || step == 0) ++workspace.counters.Grad_count;
        // A step that ends on a plateau may still have come close enough.
        if (flat) return step > 0;

        // The gradient is `slope` long, hence the second division below. With value 6 and gradient
        // (0, 0, 3), the distance is 2 and the point moves by -2/3 of the gradient, which is -2 in
        // z.
        const double distance = sample.value / slope;
        if (std::abs(distance) <= workspace.resolution) return true;
        // A NaN distance fails the comparison above and is stopped here, before it can spoil
        // `point`.
        if (step == MAX_NEWTON_STEPS || !std::isfinite(distance)) return false;
        Vec3_AddScaled(point.data(), -distance / slope, sample.gradient.data(), point.data());
    }
}

/// Largest score first.
int compare_seed_candidates(int a, int b, const DirectionScores& scores) {
    return (scores[a] < scores[b]) - (scores[a] > scores[b]);
}

/// The directions from a node, those that lead toward the surface first.
DirectionOrder sort_seed_candidates(const Plexwind_Workspace& workspace, const Sample& sample) {
    DirectionOrder order;
    std::iota(order.begin(), order.end(), 0);
    if (!workspace.callbacks.value_gradient) return order;

    Vec3 uphill;
    Vec3_Normalize(sample.gradient.data(), uphill.data());
    DirectionScores scores;
    for (const int direction : order) {
        const Vec3 unit = workspace.lattice.unit_direction(direction);
        // From above, the surface lies downhill, so the sign flips: with uphill along +x, the
        // direction -x scores 1 and comes first.
        scores[direction] = Vec3_Dot(uphill.data(), unit.data()) * (sample.above() ? -1 : 1);
    }
    sort_with_context(order.data(), NUM_DIRECTIONS, compare_seed_candidates, scores);
    return order;
}

Sample evaluate_node(Plexwind_Workspace& workspace, const Index3& index, bool with_gradient) {
    ++workspace.counters.Seed_EV_count;
    return workspace.evaluate(workspace.lattice.position(index), with_gradient);
}

Plexwind_Node* reject(int& reason_count) {
    ++reason_count;
    return nullptr;
}

Plexwind_Node* start_walk(Plexwind_Workspace& workspace, const Index3& index) {
    Counters& counters = workspace.counters;
    if (Octree_find(workspace.tree, index)) return reject(counters.Seed_duplicate);
    // The gradient is taken even if `Use_gradient` is off, because the sorting needs it; `near`
    // then leaves it out, so that both ends of the edge hold values alone.
    const Sample sample = evaluate_node(workspace, index, workspace.callbacks.value_gradient);

    for (const int direction : sort_seed_candidates(workspace, sample)) {
        const Index3 far_index = neighbour_index(index, direction);
        if (Octree_find(workspace.tree, far_index)) return reject(counters.Seed_duplicate);
        const Sample far = evaluate_node(workspace, far_index, workspace.options.Use_gradient);
        if (far.above() == sample.above()) continue;

        const Sample near = workspace.options.Use_gradient ? sample : Sample{sample.value};
        create_node(workspace, far_index, &far);
        Plexwind_Node& node = create_node(workspace, index, &near);
        expand(workspace, node, direction);
        enqueue(workspace, node);
        ++counters.Seed_count;
        return &node;
    }
    return reject(counters.Seed_vertex_reject);
}

}  // namespace

Plexwind_Node* inject_seed(Plexwind_Workspace& workspace, Vec3 point) {
    Counters& counters = workspace.counters;
    if (!seed_node(workspace.lattice, point)) return reject(counters.Seed_boundary_reject);
    if (!pull_to_surface(workspace, point)) return reject(counters.Seed_search_reject);
    // The moves may have brought the point to another node, or too close to the region's faces.
    const std::optional<Index3> index = seed_node(workspace.lattice, point);
    return index ? start_walk(workspace, *index) : reject(counters.Seed_boundary_reject);
}

}  // namespace korvane::plexwind
