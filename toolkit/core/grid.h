#pragma once

// Regular grids of values. Functions that return an int return an `ApiCode`.

#include <cstdint>

#include "toolkit/core/feedback.h"
#include "toolkit/core/record.h"

namespace korvane {

/// Node (i, j, k) lies at `Min` + (i, j, k) * `Spacing`; x varies fastest in the arrays.
template <int Dim>
struct Grid {
    double Spacing[Dim];
    double Min[Dim];
    double Max[Dim];  ///< the last node
    int Size[Dim];
    double* Value;
    double* Gradient;  ///< null, or `Dim` per node
};

/// The product of `dim` node counts: 0 if one is below 1, and `INT64_MAX` if it overflows.
int64_t grid_node_count(int dim, const int* size);

/// Sets `Size` and makes uninitialised room; arrays that the grid held are forgotten. More than
/// `INT_MAX` nodes count as lack of memory.
template <int Dim>
int Grid_Alloc(Grid<Dim>* grid, const int* size, bool with_gradients);

template <int Dim>
void Grid_Free(Grid<Dim>* grid);

template <int Dim>
using OwnedGrid = Owned<Grid<Dim>, Grid_Free<Dim>>;

/// Completes the grid's geometry from exactly three of its four descriptions; the fourth is null.
/// Without `size`, the maximum moves to the nearest node. Failures are reported.
template <int Dim>
int Grid_Specify(const double* spacing, const int* size, const double* min, const double* max,
                 Grid<Dim>* grid, Feedback* feedback);

using Grid2 = Grid<2>;
using Grid3 = Grid<3>;
inline constexpr auto Grid2_Alloc = Grid_Alloc<2>;
inline constexpr auto Grid3_Alloc = Grid_Alloc<3>;
inline constexpr auto Grid2_Free = Grid_Free<2>;
inline constexpr auto Grid3_Free = Grid_Free<3>;
inline constexpr auto Grid2_Specify = Grid_Specify<2>;
inline constexpr auto Grid3_Specify = Grid_Specify<3>;

/// The nodes of a grid in any dimension, as the inner algorithms take them.
struct GridNodes {
    int dim;
    const double* min;
    const double* spacing;
    const int* size;

    int64_t count() const { return grid_node_count(dim, size); }

    /// Writes the `dim` coordinates of the node with this number.
    void locate(int64_t node, double* point) const {
        for (int axis = 0; axis < dim; ++axis) {
            point[axis] = min[axis] + static_cast<double>(node % size[axis]) * spacing[axis];
            node /= size[axis];
        }
    }
};

}  // namespace korvane
