// The kernel part of a solution depends only on distances, so it moves with its centres. Under a
// uniform scale s every distance becomes s r, which the coefficients and the shape constant absorb.
// The polynomial p(u) becomes p(M^-1 u), with M^-1 = M' / s^2.

#include "toolkit/core/transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"

namespace korvane {
namespace {

constexpr double TOLERANCE = 1e-12;

template <int Dim>
using Vector = std::array<double, Dim>;

/// x -> M x + t, where M / `scale` is orthogonal.
template <int Dim>
struct Similarity {
    const double* matrix;
    double scale = 1;

    const double* row(int i) const { return matrix + i * (Dim + 1); }

    Vector<Dim> linear(const double* x) const {
        Vector<Dim> result = {};
        for (int i = 0; i < Dim; ++i) {
            for (int j = 0; j < Dim; ++j) result[i] += row(i)[j] * x[j];
        }
        return result;
    }

    void move(double* point) const {
        const Vector<Dim> turned = linear(point);
        for (int i = 0; i < Dim; ++i) point[i] = turned[i] + row(i)[Dim];
    }
};

bool nearly(double a, double b) { return std::abs(a - b) <= TOLERANCE; }

template <int Dim>
std::optional<Similarity<Dim>> as_similarity(const double* matrix) {
    if (!matrix || !Vec_AllFinite(matrix, Dim * (Dim + 1))) return std::nullopt;
    Similarity<Dim> map{matrix};
    if constexpr (Dim == 2) {
        const double a = map.row(0)[0], b = map.row(0)[1], c = map.row(1)[0], d = map.row(1)[1];
        const double scale_sq = a * a + b * b;
        if (!std::isnormal(scale_sq)) return std::nullopt;
        if (!nearly(scale_sq, 1)) map.scale = std::sqrt(scale_sq);
        // Against the bare tolerance, any matrix of small enough numbers would pass.
        const double unit = std::min(map.scale, 1.0);
        if (!nearly(a / unit, d / unit) || !nearly(b / unit, -c / unit)) return std::nullopt;
    } else {
        for (int i = 0; i < Dim; ++i) {
            for (int j = 0; j <= i; ++j) {
                if (!nearly(Vec3_Dot(map.row(i), map.row(j)), i == j)) return std::nullopt;
            }
        }
    }
    return map;
}

/// Scaling r^k ln r leaves the extra term r^k ln s. Summed over the centres, whose coefficients
/// annihilate the polynomial's monomials, that is ln s times
///
///     sum of c |y|^2                        (k = 2)
///     sum of c (|y|^4 - 4 |y|^2 y.u)        (k = 4)
///
/// with y a centre and u the point, both from the origin. The polynomial gives it up.
void cancel_log_term(Solution2& solution, double scale) {
    constexpr int X_TERM = 1, Y_TERM = 3;  // of the triharmonic's quadratic
    const double log_scale = std::log(scale);
    double* const poly = solution.coeffs + solution.NumCentres;
    for (ptrdiff_t j = 0; j < solution.NumCentres; ++j) {
        const double x = solution.centres[2 * j] - solution.polybase[0];
        const double y = solution.centres[2 * j + 1] - solution.polybase[1];
        const double length_sq = x * x + y * y;
        const double term = log_scale * solution.coeffs[j] * length_sq;
        if (solution.basicfunc == BIHARMONIC) {
            poly[0] -= term;
        } else {
            poly[0] -= term * length_sq;
            poly[X_TERM] += 4 * term * x;
            poly[Y_TERM] += 4 * term * y;
        }
    }
}

/// Prepares the kernel part for centres `scale` times as far apart. Fails, changing nothing, when
/// the coefficients' factor is beyond the range of a double.
bool absorb_scale(Solution2& solution, double scale) {
    const double factor = std::pow(scale, -static_cast<double>(Solution_KernelDegree(solution)));
    if (!std::isnormal(factor)) return false;
    if (solution.basicfunc == BIHARMONIC || solution.basicfunc == TRIHARMONIC) {
        cancel_log_term(solution, scale);
    } else {
        solution.basicfuncparam.constant *= scale;
    }
    for (int j = 0; j < solution.NumCentres; ++j) solution.coeffs[j] *= factor;
    return true;
}

// Where the monomials x_i and x_i x_j stand among the coefficients of a quadratic.
constexpr int LINEAR_TERM[3] = {1, 3, 6};
constexpr int QUADRATIC_TERM[3][3] = {{2, 4, 7}, {4, 5, 8}, {7, 8, 9}};

template <int Dim>
void turn_linear_terms(double* poly, int degree, const Similarity<Dim>& map) {
    const auto term = [&](int i) -> double& { return poly[degree == 1 ? 1 + i : LINEAR_TERM[i]]; };
    Vector<Dim> gradient;
    for (int i = 0; i < Dim; ++i) gradient[i] = term(i);
    const Vector<Dim> turned = map.linear(gradient.data());
    for (int i = 0; i < Dim; ++i) term(i) = turned[i] / (map.scale * map.scale);
}

/// u' Q u, with Q symmetric, becomes u' (M Q M' / s^4) u.
template <int Dim>
void turn_quadratic_terms(double* poly, const Similarity<Dim>& map) {
    const auto multiplicity = [](int i, int j) { return i == j ? 1 : 2; };
    const double scale_sq = map.scale * map.scale;

    Vector<Dim> half_turned[Dim];  // the rows of M Q / s^2
    for (int j = 0; j < Dim; ++j) {
        Vector<Dim> column;
        for (int i = 0; i < Dim; ++i) column[i] = poly[QUADRATIC_TERM[i][j]] / multiplicity(i, j);
        const Vector<Dim> turned = map.linear(column.data());
        for (int i = 0; i < Dim; ++i) half_turned[i][j] = turned[i] / scale_sq;
    }
    for (int i = 0; i < Dim; ++i) {
        const Vector<Dim> row = map.linear(half_turned[i].data());
        for (int j = i; j < Dim; ++j) {
            poly[QUADRATIC_TERM[i][j]] = multiplicity(i, j) * row[j] / scale_sq;
        }
    }
}

/// The degree of each polynomial term, in the order of polynomial.h, by the polynomial's degree.
constexpr int TERM_DEGREES[3][10] = {{0}, {0, 1, 1, 1}, {0, 1, 2, 1, 2, 2, 1, 2, 2, 2}};

template <int Dim>
void move_centres(Solution<Dim>& solution, const Similarity<Dim>& map) {
    for (ptrdiff_t j = 0; j < solution.NumCentres; ++j) map.move(solution.centres + j * Dim);
    map.move(solution.polybase);

    double box[2 * Dim];
    Points_BoundingBox(solution.NumCentres, Dim, solution.centres, box);
    std::copy_n(box, Dim, solution.datamin);
    std::copy_n(box + Dim, Dim, solution.datamax);
}

}  // namespace

template <int Dim>
int Solution_Transform(Solution<Dim>* solution, const double* matrix) {
    if (!Solution_Check(solution, nullptr)) return API_BAD_SOLUTION;
    const std::optional<Similarity<Dim>> map = as_similarity<Dim>(matrix);
    if (!map) return API_BAD_ARGUMENT;
    if constexpr (Dim == 2) {
        if (map->scale != 1 && !absorb_scale(*solution, map->scale)) return API_BAD_ARGUMENT;
    }

    move_centres(*solution, *map);
    double* const poly = solution->coeffs + solution->NumCentres;
    if (solution->degree >= 1) turn_linear_terms(poly, solution->degree, *map);
    if (solution->degree == 2) turn_quadratic_terms(poly, *map);
    return API_OK;
}

template <int Dim>
int Solution_KernelDegree(const Solution<Dim>& solution) {
    switch (solution.basicfunc) {
        case BIHARMONIC: return Dim == 2 ? 2 : 1;
        case TRIHARMONIC: return Dim == 2 ? 4 : 3;
        case MULTIQUADRIC: return solution.basicfuncparam.exponent;
        default: return 0;
    }
}

template <int Dim>
bool Solution_ScaleCoordinates(Solution<Dim>* solution, int exponent) {
    const int n = solution->NumCentres;
    const int degree = solution->degree;
    const int kernel_degree = Solution_KernelDegree(*solution);
    const auto factor_exponent = [&](int j) {
        return exponent * (j < n ? kernel_degree : TERM_DEGREES[degree][j - n]);
    };
    // One that underflows has a term below the least normal number, in a frame of unit lengths.
    for (int j = 0; j < solution->NumCoeffs; ++j) {
        if (!std::isfinite(std::ldexp(solution->coeffs[j], factor_exponent(j)))) return false;
    }

    for (int j = 0; j < solution->NumCoeffs; ++j) {
        solution->coeffs[j] = std::ldexp(solution->coeffs[j], factor_exponent(j));
    }
    const auto scale = [&](double& length) { length = std::ldexp(length, -exponent); };
    std::for_each_n(solution->centres, size_t{Dim} * n, scale);
    for (int i = 0; i < Dim; ++i) {
        scale(solution->polybase[i]);
        scale(solution->datamin[i]);
        scale(solution->datamax[i]);
    }
    scale(solution->basicfuncparam.constant);
    return true;
}

template int Solution_Transform(Solution2*, const double*);
template int Solution_Transform(Solution3*, const double*);
template int Solution_KernelDegree(const Solution2&);
template int Solution_KernelDegree(const Solution3&);
template bool Solution_ScaleCoordinates(Solution2*, int);
template bool Solution_ScaleCoordinates(Solution3*, int);

}  // namespace korvane
