#include "toolkit/eval/treecode/series.h"

#include <algorithm>
#include <array>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/radial_functions.h"
#include "toolkit/eval/tree/inverted_offset.h"

namespace korvane::treecode {
namespace {

constexpr int MAX_TERMS = num_terms(MAX_DEGREE);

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

/// The series of one centre per lane. Its homogeneous parts follow Gegenbauer's recurrence,
/// j H_j = (2j - 2 - k) (u . e) H_(j-1) + (k + 2 - j) |u|^2 (|e|^2 + c^2) H_(j-2).
void expand_lanes(const SeriesFrame& frame, const Lanes (&e)[3], double c2, const Lanes& coeffs,
                  Lanes* terms) {
    const Lanes spread = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + c2;
    terms[0] = coeffs;
    for (int j = 1; j <= frame.degree; ++j) {
        const double linear = (2.0 * j - 2 - frame.k) / j;
        const Lanes along[3] = {linear * e[0], linear * e[1], linear * e[2]};
        const Lanes quadratic = (frame.k + 2.0 - j) / j * spread;
        for_monomials(j, [&](int a, int b, int c) {
            Lanes term = {};
            if (a > 1) term += terms[term_index(a - 2, b, c)];
            if (b > 1) term += terms[term_index(a, b - 2, c)];
            if (c > 1) term += terms[term_index(a, b, c - 2)];
            term *= quadratic;
            if (a > 0) term += along[0] * terms[term_index(a - 1, b, c)];
            if (b > 0) term += along[1] * terms[term_index(a, b - 1, c)];
            if (c > 0) term += along[2] * terms[term_index(a, b, c - 1)];
            terms[term_index(a, b, c)] = term;
        });
    }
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
Number polynomial(int degree, const double* terms, const InvertedOffset<Number>& u) {
    Number value = {};
    with_constant<MAX_DEGREE + 1>(degree,
                                  [&](auto constant) { value += horner_x<constant, 0>(terms, u); });
    return value;
}

/// Calls `use` with the function that takes r^2 to r^k.
template <class Use>
void with_power(int k, Use use) {
    if (k > 0) return use(PositiveOddPower{k});
    if (k >= NegativeOddPower::LOWEST) return use(NegativeOddPower{k});
    use(AnyOddPower{k});
}

}  // namespace

HOT_LOOP void form_series(const SeriesFrame& frame, double c, double scale,
                          const CentreBlock& centres, const double* coeffs, double* terms) {
    const int count = num_terms(frame.degree);
    const double per_unit = 1 / frame.unit;
    Lanes sums[MAX_TERMS];
    Lanes own[MAX_TERMS];
    std::fill_n(sums, count, Lanes{});
    for (int j = 0; j < centres.count; j += LANES) {
        Lanes e[3];
        for (int a = 0; a < 3; ++a) {
            e[a] = (load_lanes(centres.axis[a] + j) - frame.centre[a]) * per_unit;
        }
        expand_lanes(frame, e, (c * per_unit) * (c * per_unit), load_lanes(coeffs + j), own);
        for (int i = 0; i < count; ++i) sums[i] += own[i];
    }
    for (int i = 0; i < count; ++i) terms[i] = scale * sum_lanes(sums[i]);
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

HOT_LOOP void add_series(const SeriesFrame& frame, const double* terms, const PointBlock& block,
                         LaneMask lanes, double* sums) {
    if (std::has_single_bit(lanes)) {
        const int lane = std::countr_zero(lanes);
        const auto u = inverted_offset(block, lane, frame.centre, frame.unit);
        const double series = polynomial(frame.degree, terms, u);
        with_power(frame.k, [&](auto power) { sums[lane] += power(u.distance2) * series; });
    } else {
        const auto u = inverted_offsets(block, frame.centre, frame.unit);
        const Lanes series = polynomial(frame.degree, terms, u);
        with_power(frame.k,
                   [&](auto power) { add_in_lanes(lanes, u.distance2, series, power, sums); });
    }
}

}  // namespace korvane::treecode
