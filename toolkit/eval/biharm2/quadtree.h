#pragma once

// A quadtree of square cells over 2-D centres, with all its leaves on one level. It keeps its own
// copy of the centres, in which every cell is one range of positions.

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/eval/complex.h"

namespace korvane::biharm2 {

/// How far a domain may reach beyond the centres' box, in its longest side.
inline constexpr double REACH = 64;

/// The first level on which two cells can be apart.
inline constexpr int FIRST_FAR_LEVEL = 2;

inline constexpr int NO_CELL = -1;

/// Cells name one another by their index within a level.
struct Cell {
    int first;  ///< position
    int end;
    int ix;  ///< the column among the 2^level
    int iy;
    int parent;
    std::array<int, 4> children;    ///< left before right, lower before upper
    std::array<int, 9> neighbours;  ///< in the same order; the cell itself is `SELF`

    static constexpr int SELF = 4;

    int count() const { return end - first; }

    /// From the parent's centre to this cell's, in sides of the parent.
    Complex shift_from_parent() const { return {ix & 1 ? 0.25 : -0.25, iy & 1 ? 0.25 : -0.25}; }
};

using Level = TrackedVector<Cell>;

class Quadtree {
public:
    /// Builds leaves of about `num_in_panel` centres. Given a box (the minima, then the maxima), it
    /// covers that too, with empty cells, and can then find the leaf of any point it covers.
    /// Returns `STATUS_ABORTED`, or `STATUS_FAILED` if the extent is not finite.
    int build(int n, ConstRows centres, double num_in_panel, const double* box,
              const SolverFeedback* sf);

    int deepest_level() const { return static_cast<int>(levels_.size()) - 1; }
    const Level& level(int number) const { return levels_[number]; }
    const Level& leaves() const { return levels_.back(); }
    /// Those from `FIRST_FAR_LEVEL` on.
    size_t num_far_cells() const;

    /// The side of a cell.
    double side(int level) const { return root_side_ / cells_across(level); }

    /// From a cell's centre to a point, in sides of the cell.
    Complex offset(int level, const Cell& cell, double x, double y) const {
        return {fraction(0, x) * cells_across(level) - (cell.ix + 0.5),
                fraction(1, y) * cells_across(level) - (cell.iy + 0.5)};
    }

    /// Narrows a box of targets (the minima, then the maxima) to the part that a domain may take
    /// in: at most `REACH` times the centres' extent beyond their box. Targets beyond it are too
    /// far for one tree over both to keep its precision, and are summed directly.
    void clip_to_reach(double* box) const;

    /// The domain is half open.
    bool covers(const double* box) const {
        return covers(box[0], box[1]) && covers(box[2], box[3]);
    }
    bool finds_leaves() const { return !leaf_table_.empty(); }
    /// `NO_CELL` outside the domain.
    int leaf_at(double x, double y) const;

    // By position.
    TrackedVector<double> x;
    TrackedVector<double> y;
    TrackedVector<int> permutation;  ///< the caller's index

private:
    static double cells_across(int level) { return static_cast<double>(int64_t{1} << level); }

    /// A coordinate in sides of the root from its corner. All else is derived from this by exact
    /// steps, so that cells and offsets agree however far from the origin the data lie.
    double fraction(int axis, double coordinate) const {
        return (coordinate - corner_[axis]) / root_side_;
    }
    bool covers(double at_x, double at_y) const;

    bool set_domain(int n, ConstRows centres, const double* box, double widening);
    void add_level(ConstRows centres, bool with_empty_cells);
    void link_neighbours();
    void fill_leaf_table();

    std::vector<Level> levels_;
    double centre_box_[4] = {};
    double corner_[2] = {};
    double root_side_ = 1;
    double reach_[2] = {};  ///< the fractions at which the domain ends

    TrackedVector<int> leaf_table_;  ///< by row, then column
    size_t leaf_columns_ = 0;
};

}  // namespace korvane::biharm2
