/*
 * Validates the arguments of fast evaluations and forms the planar boxes around their targets.
 */
#include "toolkit/eval/fast_evaluator.h"

#include <algorithm>

#include "toolkit/core/status.h"

namespace korvane {

int check_targets(const Targets& targets) {
    if (targets.count < 1) return STATUS_BAD_ARGUMENT;
    if (!targets.values) return STATUS_BAD_WORKSPACE;
    if (targets.points) return STATUS_OK;
    const GridNodes& grid = targets.grid;
    if (!grid.min || !grid.spacing || !grid.size) return STATUS_BAD_WORKSPACE;
    // The count and the grid describe the same targets, so they have to agree.
    return grid.count() == targets.count ? STATUS_OK : STATUS_BAD_ARGUMENT;
}

int check_function(const EvalRequest& request) {
    if (!request.centres || !request.coeffs) return STATUS_BAD_WORKSPACE;
    return request.accuracy > 0 ? STATUS_OK : STATUS_BAD_ACCURACY;
}

void include_planar_box(const double* other, double* box) {
    for (int axis = 0; axis < 2; ++axis) {
        box[axis] = std::min(box[axis], other[axis]);
        box[2 + axis] = std::max(box[2 + axis], other[2 + axis]);
    }
}

void planar_box(const Targets& targets, int margin, double* box) {
    if (targets.points) return Points_BoundingBox(targets.count, 2, targets.points, box);
    const GridNodes& grid = targets.grid;
    for (int axis = 0; axis < 2; ++axis) {
        // Counts steps, not nodes: minimum 0, size 5, spacing 0.5 and margin 1 give (5 - 1 + 1) *
        // 0.5 = 2.5. Taking minimum and maximum below keeps the box ordered for a negative
        // spacing.
        const double last = grid.min[axis] + (grid.size[axis] - 1 + margin) * grid.spacing[axis];
        box[axis] = std::min(grid.min[axis], last);
        box[2 + axis] = std::max(grid.min[axis], last);
    }
}

}  // namespace korvane
