/*
 * Picks points whose values determine a polynomial of a given degree. The general entry turns away
 * too few points, settles degrees below 1 itself, hands degree 1 in two or three dimensions to a
 * simplex search and leaves the rest to elimination on monomials. Both routes start from point 0
 * and judge the others by their difference from it, with a tolerance that follows the size of the
 * coordinates. A search that ends in `STATUS_DEPENDENT` still delivers the points found so far,
 * and only the general entry sorts them.
 */
#include "toolkit/core/unisolvent.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include "toolkit/core/memory.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"

namespace korvane {
namespace {

// The rounding to expect in numbers of size `scale`: coordinates up to 1000 give about 2.2e-13.
double tolerance_for(double scale) { return scale * std::numeric_limits<double>::epsilon(); }

/// Whether `size` is clear of rounding. A zero never is, even if the tolerance is zero too.
bool significant(double size, double tolerance) { return size >= tolerance && size > 0; }

/// Grows a simplex from point 0, each time by the point that lies farthest from it.
class SimplexPicker {
public:
    using Offset = std::array<double, 3>;

    SimplexPicker(int n, int dim, ConstRows points, int* chosen, int* count)
        : n_(n), dim_(dim), points_(points), chosen_(chosen), count_(count) {
        chosen[0] = 0;
    }

    /// The edge from point 0 to a corner.
    Offset edge(int corner) const { return offset(chosen_[corner]); }

    // Divides by the edge's length, so `corner` must have been picked successfully before.
    Offset unit_edge(int corner) const {
        Offset unit = edge(corner);
        Vec3_Scale(unit.data(), 1 / Vec_Norm2(unit.data(), 3), unit.data());
        return unit;
    }

    /// Sets `corner` to the point with the largest `measure(offset from point 0)`, and counts it if
    /// it is new and the measure is significant.
    template <class Measure>
    bool pick(int corner, double tolerance, Measure measure) {
        double largest = 0;
        chosen_[corner] = 0;
        // Point 0 is left out because its offset is zero. The strict comparison keeps the lowest
        // index on a tie and passes over a NaN.
        for (int i = 1; i < n_; ++i) {
            if (const double size = measure(offset(i).data()); size > largest) {
                largest = size;
                chosen_[corner] = i;
            }
        }
        // When no point measures above zero, the corner is still point 0 and so counts as
        // repeated.
        const bool repeated = std::count(chosen_, chosen_ + corner, chosen_[corner]) > 0;
        if (repeated || !significant(largest, tolerance)) return false;
        *count_ = corner + 1;
        return true;
    }

    bool pick_farthest(double tolerance) {
        // The measure is a squared length, so the tolerance is squared to match.
        return pick(1, tolerance * tolerance, [](const double* d) { return Vec3_Dot(d, d); });
    }

private:
    Offset offset(int i) const {
        // In 2-D the third component stays 0, which lets the three-vector routines serve both
        // dimensions.
        Offset d = {};
        for (int axis = 0; axis < dim_; ++axis) d[axis] = points_[i][axis] - points_[0][axis];
        return d;
    }

    int n_;
    int dim_;
    ConstRows points_;
    int* chosen_;
    int* count_;
};

double largest_coordinate(int dim, int n, ConstRows points) {
    double largest = 0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, Vec_MaxAbs(points[i], dim));
    return largest;
}

/// The monomials about the centroid, less those of point 0, which removes the constant column.
TrackedMatrix monomial_differences(int dim, int degree, int terms, int n, ConstRows points) {
    TrackedVector<double> centroid(dim);
    for (int i = 0; i < n; ++i) {
        for (int axis = 0; axis < dim; ++axis) centroid[axis] += points[i][axis];
    }
    for (double& coordinate : centroid) coordinate /= n;

    TrackedMatrix rows = make_tracked_matrix(n, terms);
    Poly_MonomialMatrix(dim, degree, points, n, centroid.data(), rows.get());
    // Row 0 keeps its values because the other rows need them, and column 0 is left alone because
    // the elimination starts at column 1.
    for (int i = 1; i < n; ++i) {
        for (int column = 1; column < terms; ++column) rows[i][column] -= rows[0][column];
    }
    return rows;
}

/// Gaussian elimination with partial pivoting; the pivot rows are the choice.
int pick_by_elimination(int dim, int degree, int n, ConstRows points, double scale, int* chosen,
                        int* count) {
    const int terms = Poly_NumTerms(dim, degree);
    const TrackedMatrix rows = monomial_differences(dim, degree, terms, n, points);
    TrackedVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);

    // Point 0 stays at the front of `order`, outside the search. `found` grows by at most one per
    // column, so here it never exceeds `column`, which is below `terms` and so below `n`: the
    // search range is never empty.
    int found = 1;
    for (int column = 1; column < terms; ++column) {
        const auto pivot = std::max_element(order.begin() + found, order.end(), [&](int a, int b) {
            return std::abs(rows[a][column]) < std::abs(rows[b][column]);
        });
        double* const pivot_row = rows[*pivot];
        // A column without a clear pivot takes no point. Later columns may still find theirs, but
        // `found` then ends short of `terms`.
        if (!significant(std::abs(pivot_row[column]), tolerance_for(scale))) continue;
        std::swap(order[found++], *pivot);

        // Only entries to the right change: the pivot is still needed as the divisor and
        // row[column] as the multiplier, and later columns read neither.
        for (int j = column + 1; j < terms; ++j) pivot_row[j] /= pivot_row[column];
        for (int i = found; i < n; ++i) {
            double* const row = rows[order[i]];
            for (int j = column + 1; j < terms; ++j) row[j] -= row[column] * pivot_row[j];
        }
    }
    std::copy_n(order.begin(), found, chosen);
    *count = found;
    return found < terms ? STATUS_DEPENDENT : STATUS_OK;
}

int pick_points(int dim, int degree, int n, ConstRows points, int* chosen, int* count) {
    double scale = largest_coordinate(dim, n, points);
    if (degree == 1 && dim == 2) return Poly_PickNonCollinear(n, dim, points, scale, chosen, count);
    if (degree == 1 && dim == 3) return Poly_PickNonCoplanar(n, dim, points, scale, chosen, count);
    for (int d = 2; d <= degree && scale > 1; ++d) scale *= scale;
    // The elimination writes its outputs last, so a failed allocation leaves the count at 0.
    return catch_no_memory(
        [&] { return pick_by_elimination(dim, degree, n, points, scale, chosen, count); });
}

}  // namespace

int Poly_ChooseUnisolvent(int dim, int degree, int n, ConstRows points, int* chosen, int* count) {
    *count = 0;
    if (Poly_NumTerms(dim, degree) > n) return STATUS_TOO_FEW_POINTS;
    if (degree < 0) return STATUS_OK;
    if (degree == 0) {
        chosen[(*count)++] = 0;
        return STATUS_OK;
    }
    const int status = pick_points(dim, degree, n, points, chosen, count);
    // The searches deliver in order of choice, so 0, 7, 3 becomes 0, 3, 7; a partial choice is
    // sorted too.
    std::sort(chosen, chosen + *count);
    return status;
}

int Poly_PickNonCollinear(int n, int dim, ConstRows points, double scale, int* chosen, int* count) {
    *count = 0;
    if (dim != 2) return STATUS_BAD_DIMENSION;
    const double tolerance = tolerance_for(scale);
    SimplexPicker simplex(n, dim, points, chosen, count);
    if (!simplex.pick_farthest(tolerance)) return STATUS_BAD_ARGUMENT;

    const SimplexPicker::Offset along = simplex.unit_edge(1);
    // The cross product with a unit vector is the height above the line, a plain length: for along
    // = (1, 0) and d = (3, 4) it is 4.
    const auto off_line = [&](const double* d) {
        return std::abs(d[1] * along[0] - d[0] * along[1]);
    };
    // On failure the count stays at 2, the ends of the longest edge from point 0.
    return simplex.pick(2, tolerance, off_line) ? STATUS_OK : STATUS_DEPENDENT;
}

int Poly_PickNonCoplanar(int n, int dim, ConstRows points, double scale, int* chosen, int* count) {
    *count = 0;
    if (dim != 3) return STATUS_BAD_DIMENSION;
    const double tolerance = tolerance_for(scale);
    SimplexPicker simplex(n, dim, points, chosen, count);
    if (!simplex.pick_farthest(tolerance)) {
        *count = 2;
        return STATUS_BAD_ARGUMENT;
    }

    const SimplexPicker::Offset along = simplex.unit_edge(1);
    // What is left of d without its part along the first edge, squared; hence the squared
    // tolerance below.
    const auto off_line_sq = [&](const double* d) {
        double across[3];
        Vec3_AddScaled(d, -Vec3_Dot(d, along.data()), along.data(), across);
        return Vec3_Dot(across, across);
    };
    if (!simplex.pick(2, tolerance * tolerance, off_line_sq)) return STATUS_DEPENDENT;

    // The normal is not normalised, so this compares a volume with the tolerance.
    double normal[3];
    Vec3_Cross(simplex.edge(1).data(), simplex.edge(2).data(), normal);
    // The normal is the same for each point, so the largest volume also has the largest height.
    // Edges (2, 0, 0) and (0, 3, 0) give the normal (0, 0, 6), and d = (0, 0, 1) measures 6.
    const auto off_plane = [&](const double* d) { return std::abs(Vec3_Dot(d, normal)); };
    return simplex.pick(3, tolerance, off_plane) ? STATUS_OK : STATUS_DEPENDENT;
}

}  // namespace korvane
