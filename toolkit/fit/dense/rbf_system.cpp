/*
 * Builds, factors, solves and updates the symmetric system of an interpolant made of a kernel part
 * and a polynomial. The first m centres, the unisolvent ones, serve to eliminate the side
 * conditions, which leaves a matrix R over the other centres that is factored as L D L'.
 * `RbfSystem` holds the coordinates, kernel rows and Lagrange values from which rows of R are
 * formed, and `RbfFactor` holds the factor with its own copy of the Lagrange values. Loading comes
 * first, then factoring; later insertions, deletions and moves change the system and the factor in
 * step, by position.
 */
#include "toolkit/fit/dense/rbf_system.h"

#include <algorithm>
#include <limits>

#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/core/unisolvent.h"
#include "toolkit/fit/dense/ldl.h"
#include "toolkit/fit/dense/ldl_update.h"
#include "toolkit/fit/dense/null_space.h"

namespace korvane {
namespace {

constexpr double NO_OFFSET[MAX_DIM] = {};
/// In units of the points' extent. It gives a tolerance of 4e-9, well clear of the rounding that
/// would make points on a conic, such as two scan lines, seem to fix a quadratic.
constexpr double QUADRATIC_DISTANCE = 4096;
// With this weight, scaled offsets reach only 1/16 at the unisolvent centres and their squares
// 1/256, so column pivoting leans towards the monomials of low degree.
constexpr double WEIGHT_PER_DEGREE = 1.0 / 16;
/// The largest ratio of a factor's pivots at which it may be rounded to floats. The ratio bounds
/// R's condition from below; on scans, conditions run to about a hundred times it, so that
/// solutions keep some 1e-5 of their size at this ratio, against the 1e-7 of most subdomains
/// (pivots within a hundred), where the preconditioner is rougher by far.
constexpr double COMPACT_PIVOT_SPAN = 1e4;

}  // namespace

// Both arguments count centres, so the unisolvent ones are taken off: 150 centres with 4
// unisolvent need 146 rows. A factor in floats goes back to doubles first, since rows are inserted
// and updated in `ReducedFactor`.
void RbfFactor::reserve(int capacity, int kept) {
    const int order = std::max(capacity - NumUnisolvent, 1);
    if (is_compact()) {
        ReducedFactor.copy_from(CompactFactor, std::max(kept - NumUnisolvent, 0),
                                std::max(order, CompactFactor.capacity()), nullptr);
        CompactFactor.release();
    }
    ReducedFactor.reserve(order, kept - NumUnisolvent);
}

// Pivots from 2 to 15000 pass, as 15000 <= 20000; pivots from 0.5 to 6000 do not, as 6000 > 5000.
// Magnitudes are compared because the factor may be negative definite. A shifted factor is refused
// outright.
bool RbfFactor::may_compact(int order) const {
    if (Shift != 0 || order < 1 || ReducedFactor.capacity() < order) return false;
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0;
    for (int i = 0; i < order; ++i) {
        const double pivot = std::abs(ReducedFactor.rows()[i][i]);
        smallest = std::min(smallest, pivot);
        largest = std::max(largest, pivot);
    }
    return largest <= COMPACT_PIVOT_SPAN * smallest;
}

void RbfFactor::compact(int order, std::shared_ptr<CompactBlock> block) {
    CompactFactor.copy_from(ReducedFactor, order, order, std::move(block));
    ReducedFactor.release();
}

// Exchanging with an empty vector gives up the storage, which `clear` would keep. The capacity is
// counted, not the size, because that is what was held.
size_t RbfFactor::release() {
    return ReducedFactor.release() + CompactFactor.release() +
           std::exchange(LagrangeValues, {}).capacity() * sizeof(double);
}

// At most `NumTerms` centres are unisolvent, so a square of that order is enough for the
// polynomial's QR.
RbfSystem::RbfSystem(const BasicFunction& bf, double rho)
    : bf_(bf),
      loops_(&kernel_loops(bf)),
      delta_(diagonal_term(bf, rho)),
      PolyFactor_(bf.NumTerms, bf.NumTerms) {}

// One buffer serves all callers: a later call hands out the same memory, and one that grows it
// invalidates earlier pointers. Code that needs several areas at once must ask for their sum and
// divide it.
double* RbfSystem::scratch(size_t count) {
    if (scratch_.size() < count) scratch_.resize(count);
    return scratch_.data();
}

int RbfSystem::choose_unisolvent(ConstRows points, std::span<int> indices, int candidates,
                                 int* count) {
    *count = 0;
    if (bf_.NumTerms == 0) return STATUS_OK;
    if (candidates < bf_.NumTerms) return STATUS_TOO_FEW_POINTS;

    candidate_rows_.resize(candidates);
    for (int i = 0; i < candidates; ++i) candidate_rows_[i] = points[indices[i]];
    int chosen[MAX_POLY_TERMS];
    int num_chosen = 0;
    const int status =
        choose_unisolvent_points(bf_, candidates, candidate_rows_.data(), chosen, &num_chosen);
    // `STATUS_DEPENDENT` is no failure here: the points that were found are used, even if they are
    // fewer than the terms.
    if (status != STATUS_OK && status != STATUS_DEPENDENT) return status;
    // `chosen` refers to positions among the candidates, not to point numbers. With indices 7 3 9
    // 5 2 and chosen 1 and 4, the swaps give 3 7 9 5 2 and then 3 2 9 5 7.
    for (int k = 0; k < num_chosen; ++k) std::swap(indices[k], indices[chosen[k]]);
    *count = num_chosen;
    return STATUS_OK;
}

void RbfSystem::get_centre(int position, double* point) const {
    for (int axis = 0; axis < bf_.Dimension; ++axis) point[axis] = axis_[axis][position];
}

// The block points into `axis_`, so inserting or erasing a centre invalidates it.
CentreBlock RbfSystem::centres(int begin, int end) const {
    CentreBlock block = {.axis = {}, .count = end - begin};
    for (int axis = 0; axis < bf_.Dimension; ++axis) block.axis[axis] = axis_[axis].data() + begin;
    return block;
}

// The QR, the Lagrange coefficients and their evaluation must all use the same polynomial centre
// and scale, which `load` sets.
void RbfSystem::get_monomials(int position, double* monomials) const {
    double offset[MAX_DIM];
    for (int axis = 0; axis < bf_.Dimension; ++axis) {
        offset[axis] = (axis_[axis][position] - poly_centre_[axis]) * poly_scale_;
    }
    Poly_MonomialRow(bf_.Dimension, bf_.PolyDegree, offset, NO_OFFSET, monomials);
}

// The QR gives coefficients of scaled monomials, and the factors turn them into those of plain
// offsets from the polynomial centre: with scale 0.5, c (0.5 x)^2 is 0.25 c x^2. `values` needs
// room for `NumTerms` entries even if m is smaller.
void RbfSystem::interpolate_by_polynomial(double* values) const {
    LinAlg_QRSolve(PolyFactor_, values);
    const auto scales = monomial_sizes(bf_, poly_scale_);
    for (int t = 0; t < bf_.NumTerms; ++t) values[t] *= scales[t];
}

int RbfSystem::form_lagrange_basis() {
    double reach = 0;
    for (int axis = 0; axis < bf_.Dimension; ++axis) {
        for (int k = 0; k < m_; ++k) {
            reach = std::max(reach, std::abs(axis_[axis][k] - poly_centre_[axis]));
        }
    }
    // A lone centre at the polynomial centre, or no centre, has reach 0 and takes scale 1.
    poly_scale_ = std::isnormal(reach) ? 1 / reach : 1;
    // Too few centres fix only the monomials that pivoting prefers. R is definite if those include
    // the ones that the basic function needs, which are the lowest.
    if (m_ < bf_.NumTerms && bf_.PolyDegree == 2) poly_scale_ *= WEIGHT_PER_DEGREE;
    for (int k = 0; k < m_; ++k) get_monomials(k, PolyFactor_.Matrix[k]);
    if (const int status = LinAlg_PivotedQR(m_, bf_.NumTerms, &PolyFactor_)) return status;
    // Solving for unit vector k gives the polynomial that is 1 at centre k and 0 at the other
    // unisolvent ones. Its coefficients stay in scaled monomials, because `set_lagrange_values`
    // evaluates them in the same units.
    for (int k = 0; k < m_; ++k) {
        std::ranges::fill(LagrangeCoef_[k], 0.0);
        LagrangeCoef_[k][k] = 1;
        LinAlg_QRSolve(PolyFactor_, LagrangeCoef_[k]);
    }
    return STATUS_OK;
}

void RbfSystem::set_lagrange_values(int position) {
    double monomials[MAX_POLY_TERMS];
    get_monomials(position, monomials);
    for (int k = 0; k < m_; ++k) {
        double value = 0;
        for (int t = 0; t < bf_.NumTerms; ++t) value += LagrangeCoef_[k][t] * monomials[t];
        lagrange_[k][position] = value;
    }
}

// The factor supplies only settings here: the number of unisolvent centres, the shift and the
// polynomial centre. The steps depend on each other, as the coordinates give the basis and the
// basis gives the Lagrange values.
int RbfSystem::load(ConstRows points, std::span<const int> indices, const RbfFactor& factor) {
    const int n = static_cast<int>(indices.size());
    m_ = factor.NumUnisolvent;
    shift_ = factor.Shift;
    std::ranges::copy(factor.PolyCentre, poly_centre_);
    for (int axis = 0; axis < bf_.Dimension; ++axis) {
        axis_[axis].resize(n);
        for (int i = 0; i < n; ++i) axis_[axis][i] = points[indices[i]][axis];
    }
    if (const int status = form_lagrange_basis()) return status;

    for (int k = 0; k < m_; ++k) {
        lagrange_[k].resize(n);
        UnisolventKernelRows_[k].resize(n);
        loops_->fill(bf_, centres(0, n), points[indices[k]], UnisolventKernelRows_[k].data());
        // This row meets the diagonal at entry k. The shift is left out, since it applies to R
        // alone.
        UnisolventKernelRows_[k][k] += delta_;
    }
    // Entries below m are not set, and the code that reads these rows starts at m.
    for (int i = m_; i < n; ++i) set_lagrange_values(i);
    return STATUS_OK;
}

// `position` must be at least m: the unisolvent centres and their basis then stay as they are, and
// each stored row gains just one entry. The block of centres is taken after the coordinates went
// in, because inserting may move their storage. No diagonal term is added, as the new centre lies
// off the diagonal of these rows.
void RbfSystem::insert(int position, const double* point) {
    for (int axis = 0; axis < bf_.Dimension; ++axis) {
        axis_[axis].insert(axis_[axis].begin() + position, point[axis]);
    }
    double kernel[MAX_POLY_TERMS];
    loops_->fill(bf_, centres(0, m_), point, kernel);
    for (int k = 0; k < m_; ++k) {
        UnisolventKernelRows_[k].insert(UnisolventKernelRows_[k].begin() + position, kernel[k]);
        lagrange_[k].insert(lagrange_[k].begin() + position, 0.0);
    }
    set_lagrange_values(position);
}

// Meant for positions from m on, as erasing an unisolvent centre would leave a basis built on a
// point that is gone.
void RbfSystem::erase(int position) {
    const auto erase_from = [&](TrackedVector<double>& row) { row.erase(row.begin() + position); };
    std::for_each_n(axis_, bf_.Dimension, erase_from);
    std::for_each_n(UnisolventKernelRows_, m_, erase_from);
    std::for_each_n(lagrange_, m_, erase_from);
}

// Writes columns m to `end` - 1 of R's row for centre i. `end` must exceed i, because the diagonal
// entry is always adjusted: i + 1 gives a row of the lower triangle, and `size()` the full
// symmetric row that an update needs. The shift is included so that rows formed later agree with a
// shifted factor.
void RbfSystem::reduced_row(int i, int end, double* row) const {
    double point[MAX_DIM];
    get_centre(i, point);
    loops_->fill(bf_, centres(m_, end), point, row);
    row[i - m_] += delta_ + shift_;

    // R_ij - B_ij = -l_k(x_i) B_kj + (B_kn l_n(x_i) - B_ki) l_k(x_j)
    double weights[2 * MAX_POLY_TERMS];
    const double* vectors[2 * MAX_POLY_TERMS];
    // Each unisolvent centre gives two of the vectors, its kernel row and its Lagrange values, so
    // that a single call adds all 2 m terms. `interpolated` is the sum over n in the formula.
    for (int k = 0; k < m_; ++k) {
        const double* kernel = UnisolventKernelRows_[k].data();
        double interpolated = 0;
        for (int n = 0; n < m_; ++n) interpolated += kernel[n] * lagrange_[n][i];
        weights[2 * k] = -lagrange_[k][i];
        vectors[2 * k] = kernel + m_;
        weights[2 * k + 1] = interpolated - kernel[i];
        vectors[2 * k + 1] = lagrange_[k].data() + m_;
    }
    add_combination(row, end - m_, weights, vectors, 2 * m_);
}

// Packs the rows one after another, so that row k starts at k * (`size()` - m). The copy does not
// follow `insert` or `erase` and has to be taken again before the changed factor is used in a
// solve.
void RbfSystem::store_lagrange_values(RbfFactor* factor) const {
    TrackedVector<double>& values = factor->LagrangeValues;
    values.clear();
    values.reserve(static_cast<size_t>(m_) * (size() - m_));
    for (int k = 0; k < m_; ++k) {
        values.insert(values.end(), lagrange_[k].begin() + m_, lagrange_[k].end());
    }
}

// With all coordinates equal to `length`, a monomial of degree d comes out as length^d.
std::array<double, MAX_POLY_TERMS> monomial_sizes(const BasicFunction& bf, double length) {
    double corner[MAX_DIM];
    std::ranges::fill(corner, length);
    std::array<double, MAX_POLY_TERMS> sizes = {};
    Poly_MonomialRow(bf.Dimension, bf.PolyDegree, corner, NO_OFFSET, sizes.data());
    return sizes;
}

int choose_unisolvent_points(const BasicFunction& bf, int n, ConstRows points, int* chosen,
                             int* count) {
    const int dim = bf.Dimension;
    double reach = 0;
    for (int i = 1; i < n; ++i) {
        for (int axis = 0; axis < dim; ++axis) {
            reach = std::max(reach, std::abs(points[i][axis] - points[0][axis]));
        }
    }
    // The tolerance is the rounding of the largest coordinate, or for degree 2 of its square. That
    // would hide a small group of points far from the origin, so they are moved to a set distance.
    const bool quadratic = bf.PolyDegree == 2;
    const double* const origin = quadratic ? points[0] : NO_OFFSET;
    const double distance = quadratic ? QUADRATIC_DISTANCE : 0;
    // A power of two, so that scaling adds no rounding of its own: a reach of 10 gives 1/8 and a
    // scaled reach of 1.25. For degree 2, a first point at 100 and another at 110 go to 4096 and
    // 4097.25. Coincident points have reach 0 and take scale 1.
    const double scale = std::isnormal(reach) ? std::ldexp(1.0, -std::ilogb(reach)) : 1;
    const TrackedMatrix scaled = make_tracked_matrix(n, dim);
    for (int i = 0; i < n; ++i) {
        for (int axis = 0; axis < dim; ++axis) {
            scaled[i][axis] = (points[i][axis] - origin[axis]) * scale + distance;
        }
    }
    return Poly_ChooseUnisolvent(dim, bf.PolyDegree, n, scaled.get(), chosen, count);
}

// An empty list gives NaN, from 0 / 0.
void mean_point(int dim, ConstRows points, std::span<const int> indices, double* mean) {
    for (int axis = 0; axis < dim; ++axis) {
        double sum = 0;
        for (const int index : indices) sum += points[index][axis];
        mean[axis] = sum / static_cast<double>(indices.size());
    }
}

namespace {

/// Shares of R's largest diagonal entry by which R is shifted, in turn, when rounding keeps it from
/// being definite. The smallest is a few roundings of a row's sum; each is tried at once.
constexpr double SHIFTS[] = {1e-13, 1e-11, 1e-9, 1e-7};

/// Forms R for the loaded system, shifted by `share` of its largest diagonal entry towards its
/// definiteness, and factors it; returns whether it is definite.
bool factor_reduced_matrix(RbfSystem& system, int capacity, double share, RbfFactor* factor) {
    const int m = factor->NumUnisolvent;
    const int order = system.size() - m;
    factor->reserve(capacity, 0);
    Rows reduced = factor->ReducedFactor.rows();
    // R is formed without an earlier shift, since the new one is a share of the unshifted
    // diagonal. Each attempt forms it anew because factoring overwrites it.
    system.set_shift(0);
    for (int i = m; i < system.size(); ++i) system.reduced_row(i, i + 1, reduced[i - m]);
    factor->Shift = 0;
    if (share > 0) {
        double largest = 0;
        for (int i = 0; i < order; ++i) largest = std::max(largest, std::abs(reduced[i][i]));
        // A share of 1e-11 and a largest entry of 50 give a shift of 5e-10, negative for a basic
        // function of negative sign.
        factor->Shift = (system.basic_function().Sign < 0 ? -share : share) * largest;
        for (int i = 0; i < order; ++i) reduced[i][i] += factor->Shift;
        system.set_shift(factor->Shift);
    }
    int definite = 0;
    // The status is not needed, because `definite` is nonzero only if all pivots have one sign.
    LinAlg_LDLFactor(order, reduced, system.scratch(ldl_work_size(order)), &definite);
    return definite != 0;
}

}  // namespace

// Tries the given number of unisolvent centres, then one fewer each time, the last of them joining
// R as an ordinary centre, until R is definite. If that fails down to the end, it goes back to the
// largest number that could be loaded and takes the first of the growing shifts that works. The
// number of unisolvent centres and the polynomial centre must be set in `factor` beforehand.
int LinAlg_FactorRbfSystem(RbfSystem& system, ConstRows points, std::span<const int> indices,
                           int capacity, RbfFactor* factor) {
    const int terms = system.basic_function().NumTerms;
    if (std::ssize(indices) < terms) return STATUS_TOO_FEW_POINTS;
    if (factor->NumUnisolvent > terms) return STATUS_BAD_ARGUMENT;

    factor->Shift = 0;
    int loadable = 0;  // the most unisolvent centres that fix the polynomial
    for (;; --factor->NumUnisolvent) {
        const int status = system.load(points, indices, *factor);
        if (status == STATUS_OK && !loadable) loadable = std::max(factor->NumUnisolvent, 1);
        if (status == STATUS_OK && factor_reduced_matrix(system, capacity, 0, factor)) break;
        if (factor->NumUnisolvent < 2) {
            if (!loadable) return status ? status : STATUS_NOT_DEFINITE;
            factor->NumUnisolvent = loadable;
            // The system still holds the last and smallest set, so it is loaded again for the
            // restored number.
            if (system.load(points, indices, *factor)) return STATUS_NOT_DEFINITE;
            const bool shifted = std::ranges::any_of(SHIFTS, [&](double share) {
                return factor_reduced_matrix(system, capacity, share, factor);
            });
            if (!shifted) {
                factor->Shift = 0;
                return STATUS_NOT_DEFINITE;
            }
            break;
        }
    }
    system.store_lagrange_values(factor);
    return STATUS_OK;
}

// The right-hand side is what remains of the values after subtracting the polynomial through those
// at the unisolvent centres, b_j - sum of l_k(x_j) b_k. The first m entries of `lambda` keep their
// plain values until `complete_coefficients` replaces them.
void solve_reduced_system(const RbfFactor& factor, std::span<const int> indices,
                          const double* values, int tail, double* lambda) {
    const int m = factor.NumUnisolvent;
    const int order = static_cast<int>(indices.size()) - m;
    for (size_t i = 0; i < indices.size(); ++i) lambda[i] = values[indices[i]];
    for (int k = 0; k < m; ++k) {
        Vec_AddScaled(lambda + m, -lambda[k], factor.LagrangeValues.data() + k * order, order);
    }
    solve_with_reduced_factor(factor, order, tail, lambda + m);
}

void solve_with_reduced_factor(const RbfFactor& factor, int order, int tail, double* b) {
    if (factor.is_compact()) {
        LinAlg_LDLSolveTail(order, tail, factor.CompactFactor.rows(), b);
    } else {
        LinAlg_LDLSolveTail(order, tail, factor.ReducedFactor.rows(), b);
    }
}

// The side conditions make each of the first m coefficients minus the Lagrange-weighted sum of the
// others: for a constant polynomial and others of 2 and -5, that is 3. All the others must have
// been solved for, so a shorter `tail` is not enough.
void complete_coefficients(const RbfFactor& factor, int n, double* lambda) {
    const int m = factor.NumUnisolvent;
    const int order = n - m;
    for (int k = 0; k < m; ++k) {
        lambda[k] = -Vec_Dot(factor.LagrangeValues.data() + k * order, lambda + m, order);
    }
}

// `system` must hold the same centres in the same order as the factor, because the kernel rows for
// the polynomial come from it. `lambda` is by position, and the last loop returns it to the
// caller's numbering.
void LinAlg_SolveRbfSystem(RbfSystem& system, const RbfFactor& factor, std::span<const int> indices,
                           const double* values, double* coeffs) {
    const int n = system.size();
    const int m = factor.NumUnisolvent;
    const int order = n - m;
    double* const lambda = system.scratch(n);
    solve_reduced_system(factor, indices, values, order, lambda);
    complete_coefficients(factor, n, lambda);

    // The polynomial interpolates what the kernel part leaves at the unisolvent centres.
    double* const polynomial = coeffs + n;
    for (int k = 0; k < m; ++k) {
        polynomial[k] = values[indices[k]] - Vec_Dot(system.unisolvent_kernel_row(k), lambda, n);
    }
    system.interpolate_by_polynomial(polynomial);
    for (int i = 0; i < n; ++i) coeffs[indices[i]] = lambda[i];
}

int LinAlg_RbfInsertCentres(RbfSystem& system, RbfFactor* factor, int position, ConstRows points,
                            std::span<const int> indices) {
    // The rows above `position` stay as they are while the points go in one after another, so
    // each new row is first substituted in them, all rows together: a subdomain's factor is read
    // once for all the points that an update gives it, and not once for each. A lone point is
    // substituted as it goes in, as a factor grown a point at a time always was.
    const int m = factor->NumUnisolvent;
    const int count = static_cast<int>(indices.size());
    const int first_size = system.size() + 1;
    const int last_size = first_size + count - 1;
    const int above = position - m;
    const int substituted = count > 1 ? above : 0;
    const size_t stride = static_cast<size_t>(last_size - m);
    const size_t transposed_size = ldl_many_work_size(substituted, indices.size());
    double* const rows =
        system.scratch(stride * count + transposed_size + 4 * static_cast<size_t>(last_size));
    double* const transposed = rows + stride * count;
    double* const work = transposed + transposed_size;
    std::array<double*, 64> few;
    TrackedVector<double*> many(count > std::ssize(few) ? count : 0);
    const std::span<double*> starts =
        count > std::ssize(few) ? std::span(many) : std::span(few).first(count);
    for (int k = 0; k < count; ++k) {
        system.insert(position + k, points[indices[k]]);
        starts[k] = rows + stride * k;
        // A row is as long as the system is now, so it covers the points put in before it but not
        // those after. With m = 3, two points added to 10 centres give rows of 8 and 9 entries.
        system.reduced_row(position + k, system.size(), starts[k]);
    }
    ldl_forward_substitute(substituted, factor->ReducedFactor.rows(), starts, transposed);

    for (int k = 0; k < count; ++k) {
        const int status = LinAlg_LDLInsertRow(factor->ReducedFactor.rows(), first_size + k - m - 1,
                                               starts[k], above + k, work, substituted);
        // The system already holds all the points here while the factor does not, so after a
        // failure the two no longer match.
        if (status) return status;
    }
    return STATUS_OK;
}

void LinAlg_RbfAppendCentres(RbfSystem& system, RbfFactor* factor, ConstRows points,
                             std::span<const int> indices) {
    // The status can be dropped: at the end of the factor the position is in range, and the
    // insertion returns before it tests a pivot.
    LinAlg_RbfInsertCentres(system, factor, system.size(), points, indices);
}

// Each position counts after the deletions before it: to remove 5 and 8, pass 8, 5 or 5, 7. A
// position below m is refused before the system changes.
int LinAlg_RbfDeleteCentres(RbfSystem& system, RbfFactor* factor, std::span<const int> positions) {
    const int m = factor->NumUnisolvent;
    for (const int position : positions) {
        const int n = system.size();
        const int status = LinAlg_LDLDeleteRow(factor->ReducedFactor.rows(), n - m, position - m,
                                               system.scratch(n));
        if (status) return status;
        system.erase(position);
    }
    return STATUS_OK;
}

// A move changes one row and column of R by the new row less the old one, in which the diagonal
// term and the shift cancel. The new point takes the old position, so the other positions stay
// valid.
int LinAlg_RbfMoveCentres(RbfSystem& system, RbfFactor* factor, std::span<const int> positions,
                          ConstRows points, std::span<const int> indices) {
    const int n = system.size();
    const int m = factor->NumUnisolvent;
    double* const change = system.scratch(3 * static_cast<size_t>(n));
    double* const work = change + n;
    for (size_t move = 0; move < positions.size(); ++move) {
        const int position = positions[move];
        // The old row must be formed before the centre is erased. `work` holds it until the
        // subtraction and is then free as scratch for the update.
        system.reduced_row(position, n, work);
        system.erase(position);
        system.insert(position, points[indices[move]]);
        system.reduced_row(position, n, change);
        Vec_AddScaled(change, -1, work, n - m);
        const int status =
            LinAlg_LDLRowColUpdate(factor->ReducedFactor.rows(), n - m, change, position - m, work);
        if (status) return status;
    }
    return STATUS_OK;
}

}  // namespace korvane
