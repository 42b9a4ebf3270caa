// A series is formed from the moments of its centres, the sums of coeff e_x^a e_y^b e_z^c, which
// cost two operations per centre and term. With s = |e|^2 + c^2, the multinomial theorem gives
//
//     (1 - 2 u . e + |u|^2 s)^(k/2) = sum over m, a, b, c of
//         F(a + b + c + m) (-2)^(a + b + c) / (m! a! b! c!)
//         * |u|^2m s^m (u_x e_x)^a (u_y e_y)^b (u_z e_z)^c
//
// where F(n) = (k/2) (k/2 - 1) ... (k/2 - n + 1). The moments with a factor s^m follow from the
// plain ones, so the rest of the work is done once per series.

#include "toolkit/eval/treecode/series.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/radial_functions.h"
#include "toolkit/eval/tree/inverted_offset.h"

namespace korvane::treecode {
namespace {

/// Up to this degree, which no default passes, Horner's rule is unrolled into straight code.
constexpr int MAX_UNROLLED_DEGREE = 15;

constexpr auto INVERSE_FACTORIAL = [] {
    std::array<double, MAX_DEGREE + 1> table = {1};
    for (int n = 1; n <= MAX_DEGREE; ++n) table[n] = table[n - 1] / n;
    return table;
}();

/// Where the term of u_x^a u_y^b u_z^c is stored.
constexpr int term_index(int a, int b, int c) {
    return num_terms(a + b + c - 1) + (b + c) * (b + c + 1) / 2 + c;
}

/// Calls `use(a, b, c)` for the exponents of each monomial of one degree.
template <class Use>
void for_monomials(int degree, Use use) {
    for (int a = degree; a >= 0; --a) {
        for (int c = 0; c <= degree - a; ++c) use(a, degree - a - c, c);
    }
}

Lanes offsets(const SeriesFrame& frame, const CentreBlock& centres, int axis, int first) {
    return (load_lanes(centres.axis[axis] + first) - frame.centre[axis]) * (1 / frame.unit);
}

/// Adds the moments of up to `Chunk` vectors of `Width` centres. The innermost loop keeps a
/// product and an offset of each vector and one sum, which fit the registers when a vector is
/// one register and `Chunk` is at most 8.
template <int Width, int Chunk>
void add_moments(const SeriesFrame& frame, const CentreBlock& centres, const double* coeffs,
                 int first, double* moments) {
    using Chunked = std::array<LanePart<Width>, Chunk>;
    Chunked e[3] = {};
    Chunked with_x = {};
    const double inverse_unit = 1 / frame.unit;
    for (int v = 0; v < Chunk && first + v * Width < centres.count; ++v) {
        for (int a = 0; a < 3; ++a) {
            const LanePart<Width> axis = load_part<Width>(centres.axis[a] + first + v * Width);
            e[a][v] = (axis - frame.centre[a]) * inverse_unit;
        }
        with_x[v] = load_part<Width>(coeffs + first + v * Width);
    }
    const auto raise = [](Chunked& product, const Chunked& factor) {
#pragma GCC unroll 8
        for (int v = 0; v < Chunk; ++v) product[v] *= factor[v];
    };
    for (int a = 0; a <= frame.degree; ++a, raise(with_x, e[0])) {
        Chunked with_y = with_x;
        for (int b = 0; a + b <= frame.degree; ++b, raise(with_y, e[1])) {
            Chunked with_z = with_y;
            for (int c = 0; a + b + c <= frame.degree; ++c, raise(with_z, e[2])) {
                LanePart<Width> sum = with_z[0];
#pragma GCC unroll 8
                for (int v = 1; v < Chunk; ++v) sum += with_z[v];
                moments[term_index(a, b, c)] += sum_part<Width>(sum);
            }
        }
    }
}

template <int Width, int Chunk>
void add_all_moments(const SeriesFrame& frame, const CentreBlock& centres, const double* coeffs,
                     double* moments) {
    for (int first = 0; first < centres.count; first += Chunk * Width) {
        add_moments<Width, Chunk>(frame, centres, coeffs, first, moments);
    }
}

HOT_LOOP void form_moments(const SeriesFrame& frame, const CentreBlock& centres,
                           const double* coeffs, double* moments) {
    std::fill_n(moments, num_terms(frame.degree), 0.0);
    switch (register_width()) {
        case LANES: return add_all_moments<LANES, 8>(frame, centres, coeffs, moments);
        case 4: return add_all_moments<4, 4>(frame, centres, coeffs, moments);
        default: return add_all_moments<2, 4>(frame, centres, coeffs, moments);
    }
}

/// Turns the moments with the factor s^m, in place, into the part of the series that has at least
/// the factor |u|^2m, less that factor. `weight` is F(m) / m! times the scale.
void moments_to_series(int k, double c2, int degree, int m, double weight, double* terms,
                       double* scratch) {
    double* const inner = scratch;
    for (int n = 0; n <= degree - 2; ++n) {
        for_monomials(n, [&](int a, int b, int c) {
            inner[term_index(a, b, c)] =
                c2 * terms[term_index(a, b, c)] + terms[term_index(a + 2, b, c)] +
                terms[term_index(a, b + 2, c)] + terms[term_index(a, b, c + 2)];
        });
    }
    if (degree >= 2) {
        moments_to_series(k, c2, degree - 2, m + 1, weight * (k / 2.0 - m) / (m + 1), inner,
                          scratch + num_terms(degree - 2));
    }
    for (int n = 0; n <= degree; ++n) {
        for_monomials(n, [&](int a, int b, int c) {
            double& term = terms[term_index(a, b, c)];
            term *= weight * INVERSE_FACTORIAL[a] * INVERSE_FACTORIAL[b] * INVERSE_FACTORIAL[c];
            if (a >= 2) term += inner[term_index(a - 2, b, c)];
            if (b >= 2) term += inner[term_index(a, b - 2, c)];
            if (c >= 2) term += inner[term_index(a, b, c - 2)];
        });
        weight *= 2.0 * (n + m) - k;
    }
}

/// A bound on the coefficient of t^n in (1 - 2 t cos theta + t^2)^(k/2), which is the product of
/// the binomial series of (1 - t exp(i theta))^(k/2) and of its conjugate.
///
/// For k > 0 it falls from n = k + 1 on. For k < 0 it is the coefficient of t^n in (1 - t)^k, so
/// that the bound of degree n + j is at most the product of those of n and of j.
double coefficient_bound(int k, int n) {
    double binomial[MAX_DEGREE + 2] = {1};
    for (int j = 0; j < n; ++j) binomial[j + 1] = binomial[j] * std::abs(k / 2.0 - j) / (j + 1);
    double sum = 0;
    for (int j = 0; j <= n; ++j) sum += binomial[j] * binomial[n - j];
    return sum;
}

// Horner's rule, innermost in u_z. Each function sums the terms from the given exponents upwards.

template <int Degree, int A, int B, int C, class Number>
auto horner_z(const double* terms, const InvertedOffset<Number>& u) {
    const double term = terms[term_index(A, B, C)];
    if constexpr (A + B + C == Degree) {
        return term;
    } else {
        return term + u.z * horner_z<Degree, A, B, C + 1>(terms, u);
    }
}

template <int Degree, int A, int B, class Number>
auto horner_y(const double* terms, const InvertedOffset<Number>& u) {
    if constexpr (A + B == Degree) {
        return terms[term_index(A, B, 0)];
    } else {
        const auto higher = horner_y<Degree, A, B + 1>(terms, u);
        return horner_z<Degree, A, B, 0>(terms, u) + u.y * higher;
    }
}

template <int Degree, int A, class Number>
auto horner_x(const double* terms, const InvertedOffset<Number>& u) {
    if constexpr (A == Degree) {
        return terms[term_index(A, 0, 0)];
    } else {
        const auto higher = horner_x<Degree, A + 1>(terms, u);
        return horner_y<Degree, A, 0>(terms, u) + u.x * higher;
    }
}

template <class Number>
Number horner_in_loops(int degree, const double* terms, const InvertedOffset<Number>& u) {
    Number in_x = {};
    for (int a = degree; a >= 0; --a) {
        Number in_y = {};
        for (int b = degree - a; b >= 0; --b) {
            Number in_z = {};
            for (int c = degree - a - b; c >= 0; --c) {
                in_z = terms[term_index(a, b, c)] + u.z * in_z;
            }
            in_y = in_z + u.y * in_y;
        }
        in_x = in_y + u.x * in_x;
    }
    return in_x;
}

template <class Number>
Number polynomial(int degree, const double* terms, const InvertedOffset<Number>& u) {
    if (degree > MAX_UNROLLED_DEGREE) return horner_in_loops(degree, terms, u);
    Number value = {};
    with_constant<MAX_UNROLLED_DEGREE + 1>(
        degree, [&](auto constant) { value += horner_x<constant, 0>(terms, u); });
    return value;
}

/// Calls `use` with the function that takes r^2 to r^k.
template <class Use>
void with_power(int k, Use use) {
    if (PositiveOddPower::serves(k)) return use(PositiveOddPower{k});
    if (NegativeOddPower::serves(k)) return use(NegativeOddPower{k});
    use(AnyPower{k});
}

}  // namespace

size_t scratch_size(int degree) {
    return degree < 2 ? 0 : num_terms(degree - 2) + scratch_size(degree - 2);
}

void form_series(const SeriesFrame& frame, double c, double scale, const CentreBlock& centres,
                 const double* coeffs, double* scratch, double* terms) {
    form_moments(frame, centres, coeffs, terms);
    const double c2 = (c / frame.unit) * (c / frame.unit);
    moments_to_series(frame.k, c2, frame.degree, 0, scale, terms, scratch);
}

// Degree n of one centre's series is at most |coeff| coefficient_bound(k, n) s^(n/2) |u|^n.
HOT_LOOP std::array<double, NUM_ORDERS> tail_bounds(const SeriesFrame& frame, double c,
                                                    const CentreBlock& centres,
                                                    const double* coeffs) {
    const double c2 = (c / frame.unit) * (c / frame.unit);
    const int lowest = std::max(frame.degree + 2 - NUM_ORDERS, 0);
    Lanes sums[NUM_ORDERS] = {};
    for (int first = 0; first < centres.count; first += LANES) {
        Lanes s = Lanes{} + c2;
        for (int a = 0; a < 3; ++a) {
            const Lanes e = offsets(frame, centres, a, first);
            s += e * e;
        }
        Lanes root, term;
        for (int lane = 0; lane < LANES; ++lane) {
            root[lane] = std::sqrt(s[lane]);
            term[lane] = std::abs(coeffs[first + lane]);
        }
        for (int n = 0; n < lowest; ++n) term *= root;
        for (Lanes& sum : sums) sum += std::exchange(term, term * root);
    }

    std::array<double, NUM_ORDERS> bounds;
    for (int cut = 0; cut < NUM_ORDERS; ++cut) {
        const int n = std::max(frame.degree + 1 - cut, 0);
        bounds[cut] = coefficient_bound(frame.k, n) * sum_lanes(sums[n - lowest]);
    }
    return bounds;
}

// Along axis i, the derivative of r^k P(u) is
// r^k (k u_i P + |u|^2 dP/du_i - 2 u_i u . grad P) / unit.
void differentiate_series(const SeriesFrame& frame, const double* terms, int axis,
                          double* derivative) {
    using Exponents = std::array<int, 3>;
    const auto add = [&](Exponents exponents, int along, int power, double amount) {
        exponents[along] += power;
        derivative[term_index(exponents[0], exponents[1], exponents[2])] += amount / frame.unit;
    };
    std::fill_n(derivative, num_terms(frame.degree), 0.0);
    for (int n = 0; n < frame.degree; ++n) {
        for_monomials(n, [&](int a, int b, int c) {
            const double term = terms[term_index(a, b, c)];
            Exponents exponents = {a, b, c};
            add(exponents, axis, 1, (frame.k - 2.0 * n) * term);
            if (const int power = exponents[axis]--; power > 0) {
                for (int squared = 0; squared < 3; ++squared) {
                    add(exponents, squared, 2, power * term);
                }
            }
        });
    }
}

namespace {

/// Adds r^k times `Count` series, each to its own sums; they share the offsets and the powers of
/// the distance. Horner's rule is a chain of dependent steps: whole `Lanes` run one chain a
/// register side by side, which on plain x86-64 is faster, spills and all, than a register's width
/// at a time.
template <int Count>
void add_series_set(const SeriesFrame& frame, const double* const* terms, const PointBlock& block,
                    LaneMask lanes, double* const* sums) {
    if (std::has_single_bit(lanes)) {
        const int lane = std::countr_zero(lanes);
        const auto u = inverted_offset(block, lane, frame.centre, frame.unit);
        double series[Count];
        for (int i = 0; i < Count; ++i) series[i] = polynomial(frame.degree, terms[i], u);
        with_power(frame.k, [&](auto power) {
            const double radial = power(u.distance2);
            for (int i = 0; i < Count; ++i) sums[i][lane] += radial * series[i];
        });
        return;
    }
    const auto u = inverted_offsets(block, frame.centre, frame.unit);
    Lanes series[Count];
    for (int i = 0; i < Count; ++i) series[i] = polynomial(frame.degree, terms[i], u);
    Lanes radial;
    with_power(frame.k, [&](auto power) {
        const auto squares = std::bit_cast<std::array<double, LANES>>(u.distance2);
#pragma omp simd
        for (long lane = 0; lane < LANES; ++lane) radial[lane] = power(squares[lane]);
    });
    for (int i = 0; i < Count; ++i) {
        add_in_lanes(
            lanes, radial, series[i], [](double factor) { return factor; }, sums[i]);
    }
}

}  // namespace

HOT_LOOP void add_series(const SeriesFrame& frame, const double* terms, const PointBlock& block,
                         LaneMask lanes, double* sums) {
    add_series_set<1>(frame, &terms, block, lanes, &sums);
}

HOT_LOOP void add_series_with_gradient(const SeriesFrame& frame,
                                       const std::array<const double*, 4>& terms,
                                       const PointBlock& block, LaneMask lanes,
                                       const std::array<double*, 4>& sums) {
    add_series_set<4>(frame, terms.data(), block, lanes, sums.data());
}

}  // namespace korvane::treecode
