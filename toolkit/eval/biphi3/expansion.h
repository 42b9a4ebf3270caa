#pragma once

// The far-field expansion of sum of coeffs[j] |x - y_j| about a centre c, in solid harmonics:
//
//     R_n^m(v) = (-1)^n i^m r^n P_n^m(cos theta) exp(i m phi) / (n + m)!
//     S_n^m(v) = (-i)^m (n - m)! P_n^m(cos theta) exp(i m phi) / r^(n + 1)
//
//     field(X) = sum over n <= P of M_n^m S_n^m(X)  +  |X|^2 sum over n <= P + 2 of N_n^m S_n^m(X)
//
// with X = x - c and m from -n to n. Truncation at order p keeps p in place of P, and is the only
// approximation: shifts and derivatives are exact algebra. Lengths, and so the field, are measured
// in a unit of the caller's choice.

#include <array>

#include "toolkit/core/kernel_loops.h"
#include "toolkit/eval/complex.h"

namespace korvane::biphi3 {

inline constexpr int MAX_ORDER = 13;
inline constexpr int MAX_DEGREE = MAX_ORDER + 2;

/// The number of pairs 0 <= m <= k below degree n, which is also where that degree starts.
constexpr int terms_below(int n) { return n * (n + 1) / 2; }

/// Both kinds of harmonic are multiples of (i (x + i y))^m T_n^m(z, r^2), of v or of v / r^2, where
/// T_m^m = 1 and T_(n+1)^m = z T_n^m - recurrence(n, m) r^2 T_(n-1)^m.
constexpr double recurrence(int n, int m) { return (n * n - m * m) / (4.0 * n * n - 1); }

/// 1 * 3 * ... * (2n - 1)
constexpr double odd_factorial(int n) { return n < 2 ? 1 : (2 * n - 1) * odd_factorial(n - 1); }

/// Coefficients H_n^m up to a degree. Only m >= 0 is stored: H_n^-m = (-1)^m conj(H_n^m).
template <int Degree>
struct Harmonics {
    std::array<Complex, terms_below(Degree + 1)> terms = {};

    Complex& operator()(int n, int m) { return terms[terms_below(n) + m]; }

    /// For any n and m; 0 outside the triangle.
    Complex at(int n, int m) const {
        if (n < 0 || n > Degree || m > n || m < -n) return {};
        if (m >= 0) return terms[terms_below(n) + m];
        return (m & 1 ? -1.0 : 1.0) * conj(terms[terms_below(n) - m]);
    }
};

struct Expansion {
    Harmonics<MAX_ORDER> M;
    Harmonics<MAX_DEGREE> N;

    Expansion& operator+=(const Expansion& other);
};

/// The number of centres is a multiple of `LANES`.
Expansion FastBiphi3_ExpandCentres(const CentreBlock& centres, const double* coeffs,
                                   const double* about, double unit);

/// The same field about a new centre and in a new unit. `shift` is the old centre less the new one,
/// and `old_unit` the old unit; both are measured in the new unit.
Expansion FastBiphi3_Translate(const Expansion& expansion, double old_unit, const double* shift);

/// The derivative along an axis, without its terms beyond the stored degrees.
Expansion differentiate(const Expansion& expansion, int axis);

/// Per degree n, a b_n such that its terms (N_n and M_(n-2)) add at most b_n / |X|^(n-1).
std::array<double, MAX_DEGREE + 1> degree_bounds(const Expansion& expansion);

/// A b such that all degrees beyond `MAX_DEGREE` add at most b / (|X|^MAX_DEGREE (1 - 1 / |X|)), if
/// the centres lie within one unit.
double tail_bound(const CentreBlock& centres, const double* coeffs, const double* about,
                  double unit);

}  // namespace korvane::biphi3
