/*
 * Works out the geometry of 2D and 3D grids and makes room for the values at their nodes.
 * Grid_Specify copies the three descriptions it is given, derives the fourth and leaves the arrays
 * alone. Grid_Alloc sets the node counts and the arrays but not Min, Max or Spacing, while
 * Grid_Free resets the whole struct, geometry included. Both of the first two count nodes through
 * grid_node_count and refuse more than INT_MAX.
 */
#include "toolkit/core/grid.h"

#include <cmath>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// Sets the node counts that come nearest to spanning the grid from `Min` to `Max`.
template <int Dim>
int derive_size(Grid<Dim>& grid, Feedback* feedback) {
    for (int axis = 0; axis < Dim; ++axis) {
        const double steps =
            std::floor((grid.Max[axis] - grid.Min[axis]) / grid.Spacing[axis] + 0.5);
        // Negated so that NaN, as from 0 / 0 when Max equals Min and Spacing is zero, fails here
        // too.
        if (!(steps >= 0)) {
            Feedback_Error(feedback,
                           "Negative grid size calculated. Check Min, Max and Spacing Values.\n");
            return API_BAD_SIZE;
        }
        // Strictly below INT_MAX, so the cast is defined and the + 1 cannot overflow; an infinite
        // quotient also ends here.
        if (!(steps < INT_MAX)) {
            Feedback_Error(feedback,
                           "Grid of %.3g nodes along axis %d is more than the limit of %d",
                           steps + 1, axis, INT_MAX);
            return API_BAD_SIZE;
        }
        grid.Size[axis] = static_cast<int>(steps) + 1;
    }
    return API_OK;
}

}  // namespace

int64_t grid_node_count(int dim, const int* size) {
    // Tested before multiplying: two negative counts would give a positive product, and an
    // overflow could return before a later zero is seen. `dim` must be at least 1.
    if (*std::min_element(size, size + dim) < 1) return 0;
    int64_t count = 1;
    for (int axis = 0; axis < dim; ++axis) {
        if (__builtin_mul_overflow(count, size[axis], &count)) return INT64_MAX;
    }
    return count;
}

template <int Dim>
int Grid_Alloc(Grid<Dim>* grid, const int* size, bool with_gradients) {
    if (!grid) return API_BAD_GRID;
    const int64_t nodes = size ? grid_node_count(Dim, size) : 0;
    if (nodes == 0) return API_BAD_SIZE;
    for (int axis = 0; axis < Dim; ++axis) grid->Size[axis] = size[axis];
    // Nulled before the first allocation, so the failure path never frees a leftover pointer, even
    // when the node limit alone stops the call.
    grid->Value = nullptr;
    grid->Gradient = nullptr;
    if (nodes > INT_MAX || !resize_array(grid->Value, nodes) ||
        (with_gradients && !resize_array(grid->Gradient, nodes, Dim))) {
        free_array(grid->Value);
        return API_NO_MEMORY;
    }
    return API_OK;
}

template <int Dim>
void Grid_Free(Grid<Dim>* grid) {
    if (!grid) return;
    free_array(grid->Value);
    free_array(grid->Gradient);
    *grid = {};
}

template <int Dim>
int Grid_Specify(const double* spacing, const int* size, const double* min, const double* max,
                 Grid<Dim>* grid, Feedback* feedback) {
    // Each null pointer adds one to the sum, so exactly one description must be absent.
    if (const int missing = !spacing + !size + !min + !max; missing != 1) {
        Feedback_Error(feedback,
                       missing == 0
                           ? "Grid over-specified. Specify only 3 of Spacing, Size, Min and Max."
                           : "More than one grid specification argument missing.");
        return API_BAD_GRID_ARGUMENTS;
    }
    if (size && grid_node_count(Dim, size) == 0) {
        Feedback_Error(feedback, "Invalid grid size specification (value less than 1).");
        return API_BAD_SIZE;
    }

    for (int axis = 0; axis < Dim; ++axis) {
        if (spacing) grid->Spacing[axis] = spacing[axis];
        if (size) grid->Size[axis] = size[axis];
        if (min) grid->Min[axis] = min[axis];
        if (max) grid->Max[axis] = max[axis];
    }
    // Runs after the copying because derive_size reads Min, Max and Spacing from the grid; without
    // `size`, the other three were all given.
    if (const int code = size ? API_OK : derive_size(*grid, feedback)) return code;
    if (const int64_t nodes = grid_node_count(Dim, grid->Size); nodes > INT_MAX) {
        Feedback_Error(feedback, "Grid of %lld nodes is more than the limit of %d nodes",
                       static_cast<long long>(nodes), INT_MAX);
        return API_BAD_SIZE;
    }

    for (int axis = 0; axis < Dim; ++axis) {
        const int steps = grid->Size[axis] - 1;
        if (!spacing) {
            // A single node has no step to divide by, so its spacing becomes 1.
            grid->Spacing[axis] = steps > 0 ? (grid->Max[axis] - grid->Min[axis]) / steps : 1.0;
        } else if (!min) {
            grid->Min[axis] = grid->Max[axis] - steps * grid->Spacing[axis];
        } else {
            // Also reached when `size` was absent, replacing the Max just copied: Min 0, Max 1 and
            // Spacing 0.3 give 3 steps, 4 nodes and a Max of 0.9.
            grid->Max[axis] = grid->Min[axis] + steps * grid->Spacing[axis];
        }
    }
    return API_OK;
}

// The template bodies are visible only here, so other sources can link just these dimensions.
template int Grid_Alloc(Grid2*, const int*, bool);
template int Grid_Alloc(Grid3*, const int*, bool);
template void Grid_Free(Grid2*);
template void Grid_Free(Grid3*);
template int Grid_Specify(const double*, const int*, const double*, const double*, Grid2*,
                          Feedback*);
template int Grid_Specify(const double*, const int*, const double*, const double*, Grid3*,
                          Feedback*);

}  // namespace korvane
