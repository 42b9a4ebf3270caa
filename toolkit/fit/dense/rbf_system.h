#pragma once

// The interpolation system of a few hundred centres,
//
//     (A + delta I) lambda + P a = f,    P' lambda = 0,
//
// by the null-space method. The first m centres are unisolvent, with Lagrange polynomials l_k. The
// side conditions then fix lambda_k = -sum over i >= m of l_k(x_i) lambda_i, which leaves a
// definite system R for the other centres. With B = A + delta I, and k and n running over the first
// m:
//
//     R_ij = B_ij - l_k(x_i) B_kj - l_k(x_j) B_ki + l_k(x_i) B_kn l_n(x_j)
//
// A system's centres are named by a list of indices into a larger set of points; "position" means
// the place in that list. Functions that return an int return an inner status, and any that
// allocates may throw `std::bad_alloc`.

#include <array>
#include <span>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/solution.h"
#include "toolkit/fit/dense/qr.h"
#include "toolkit/fit/dense/triangle.h"

namespace korvane {

/// delta: what smoothing adds to the diagonal.
inline double diagonal_term(const BasicFunction& bf, double rho) { return std::abs(rho) * bf.Sign; }

/// All that is needed to solve for the kernel coefficients.
struct RbfFactor {
    int NumUnisolvent = 0;  ///< m
    double PolyCentre[MAX_DIM] = {};
    /// Added to R's diagonal, with the sign of its definiteness, where rounding kept R itself from
    /// being factored: the factor then solves a nearby system, which a caller refines against.
    double Shift = 0;
    Triangle ReducedFactor;  ///< of R; without room while there is none, or while it is compact
    /// R's factor rounded to floats, in place of `ReducedFactor`, while it is only solved with.
    CompactTriangle CompactFactor;
    /// For each k < m in turn, l_k at the centres from position m on.
    TrackedVector<double> LagrangeValues;

    /// The centres that there is room for, while the factor is of doubles.
    int room() const { return ReducedFactor.capacity() + NumUnisolvent; }
    /// Makes room for `capacity` centres, and keeps the factor of the first `kept`. The factor is
    /// made of doubles again where it was compact.
    void reserve(int capacity, int kept);
    bool is_compact() const { return CompactFactor.capacity() > 0; }
    /// Whether the factor of the first `order` unknowns may be rounded to floats: whether it is of
    /// R itself, unshifted, with pivots so alike that rounding changes its solutions by no more
    /// than a preconditioner's roughness.
    bool may_compact(int order) const;
    /// Rounds the factor of the first `order` unknowns to floats, in the next entries of `block`
    /// (or in a block of its own where that is null), and frees its doubles.
    void compact(int order, std::shared_ptr<CompactBlock> block);
    /// Frees the arrays, and returns how many bytes that gives back.
    size_t release();
};

/// The centres of one system, laid out so that a row of R is a few vectorised loops. One object can
/// serve many systems in turn, and then allocates only to grow.
class RbfSystem {
public:
    RbfSystem(const BasicFunction& bf, double rho);

    const BasicFunction& basic_function() const { return bf_; }
    int size() const { return static_cast<int>(axis_[0].size()); }

    /// B_kj for a unisolvent k and every position j.
    const double* unisolvent_kernel_row(int k) const { return UnisolventKernelRows_[k].data(); }

    /// Moves unisolvent centres, chosen among the first `candidates`, to the front of `indices`.
    /// `*count` falls short of the polynomial's terms if the candidates do not span its space.
    int choose_unisolvent(ConstRows points, std::span<int> indices, int candidates, int* count);

    /// Takes these centres, with the unisolvent count and polynomial centre of `factor`. Returns
    /// `STATUS_DEPENDENT` if the first centres are not unisolvent after all.
    int load(ConstRows points, std::span<const int> indices, const RbfFactor& factor);

    // Positions are at least m.
    void insert(int position, const double* point);
    void erase(int position);

    /// Writes R_ij for positions j from m to `end` - 1, with the shift on the diagonal.
    void reduced_row(int i, int end, double* row) const;

    /// What `reduced_row` adds to R's diagonal; `load` takes it from the factor.
    void set_shift(double shift) { shift_ = shift; }

    /// Turns values at the unisolvent centres into the coefficients, about the polynomial centre,
    /// of a polynomial that takes them. `values` has room for all the terms.
    void interpolate_by_polynomial(double* values) const;

    /// Brings the factor's `LagrangeValues` up to date.
    void store_lagrange_values(RbfFactor* factor) const;

    /// At least `count` doubles, valid until the next call.
    double* scratch(size_t count);

private:
    void get_centre(int position, double* point) const;
    CentreBlock centres(int begin, int end) const;
    void get_monomials(int position, double* monomials) const;
    int form_lagrange_basis();
    void set_lagrange_values(int position);

    BasicFunction bf_;
    const KernelLoops* loops_;
    double delta_;
    double shift_ = 0;
    int m_ = 0;
    double poly_centre_[MAX_DIM] = {};
    /// Monomials are of offsets from the centre times this, so that rank does not depend on units.
    double poly_scale_ = 1;
    LinAlgFactor PolyFactor_;  ///< of the monomials at the unisolvent centres
    double LagrangeCoef_[MAX_POLY_TERMS][MAX_POLY_TERMS] = {};

    // One entry per position.
    TrackedVector<double> axis_[MAX_DIM];
    TrackedVector<double> UnisolventKernelRows_[MAX_POLY_TERMS];
    TrackedVector<double> lagrange_[MAX_POLY_TERMS];

    TrackedVector<double> scratch_;
    TrackedVector<const double*> candidate_rows_;
};

/// The size of each monomial when every coordinate is `length` from the origin.
std::array<double, MAX_POLY_TERMS> monomial_sizes(const BasicFunction& bf, double length);

/// `Poly_ChooseUnisolvent` for at least one point, with an outcome that does not depend on units.
int choose_unisolvent_points(const BasicFunction& bf, int n, ConstRows points, int* chosen,
                             int* count);

/// The mean of the listed points.
void mean_point(int dim, ConstRows points, std::span<const int> indices, double* mean);

/// Loads and factors a system, making room for `capacity` centres. `factor` brings the polynomial
/// centre and the number of unisolvent centres that lead `indices`. While R is not definite that
/// number is lowered. A matrix that is definite in exact arithmetic may still fail in rounding
/// (a wide kernel on many points): then R is shifted by a growing share of its diagonal, and the
/// factor's `Shift` says by how much. If none serves, the result is `STATUS_NOT_DEFINITE`.
int LinAlg_FactorRbfSystem(RbfSystem& system, ConstRows points, std::span<const int> indices,
                           int capacity, RbfFactor* factor);

/// Writes to `lambda`, by position, the kernel coefficients of the last `tail` centres (none of
/// them unisolvent) for the values at `indices`. The rest of `lambda` is scratch.
void solve_reduced_system(const RbfFactor& factor, std::span<const int> indices,
                          const double* values, int tail, double* lambda);

/// Solves R x = b in place for the last `tail` of its `order` unknowns, with the factor as stored.
void solve_with_reduced_factor(const RbfFactor& factor, int order, int tail, double* b);

/// Sets the unisolvent centres' coefficients from the others', so that the side conditions hold.
void complete_coefficients(const RbfFactor& factor, int n, double* lambda);

/// Solves the loaded system, whose `indices` are a permutation: `coeffs` gets one coefficient per
/// value and then the polynomial's, about the factor's `PolyCentre`.
void LinAlg_SolveRbfSystem(RbfSystem& system, const RbfFactor& factor, std::span<const int> indices,
                           const double* values, double* coeffs);

// Edits of a loaded and factored system, at positions of at least m. The factor must have room.
// They leave its `LagrangeValues` to the caller, and a failure spoils it.

/// Inserts the listed points one after another from `position`.
int LinAlg_RbfInsertCentres(RbfSystem& system, RbfFactor* factor, int position, ConstRows points,
                            std::span<const int> indices);
/// The new pivots are not tested.
void LinAlg_RbfAppendCentres(RbfSystem& system, RbfFactor* factor, ConstRows points,
                             std::span<const int> indices);
/// `positions` descend.
int LinAlg_RbfDeleteCentres(RbfSystem& system, RbfFactor* factor, std::span<const int> positions);
/// Replaces the centre at each position by the corresponding point.
int LinAlg_RbfMoveCentres(RbfSystem& system, RbfFactor* factor, std::span<const int> positions,
                          ConstRows points, std::span<const int> indices);

}  // namespace korvane
