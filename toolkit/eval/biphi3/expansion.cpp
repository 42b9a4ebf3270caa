#include "toolkit/eval/biphi3/expansion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/vec3.h"
#include "toolkit/eval/tree/lanes.h"

namespace korvane::biphi3 {
namespace {

constexpr int NUM_TERMS = terms_below(MAX_DEGREE + 1);

/// `entry(n, m)` for every stored term.
template <class Entry>
constexpr std::array<double, NUM_TERMS> tabulate(Entry entry) {
    std::array<double, NUM_TERMS> table = {};
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m <= n; ++m) table[terms_below(n) + m] = entry(n, m);
    }
    return table;
}

constexpr double factorial(int n) { return n < 2 ? 1 : n * factorial(n - 1); }

constexpr auto RECURRENCE = tabulate(recurrence);

/// (n - m)! (n + m)!, with which the sum over m of |S_n^m|^2 / weight is 1 / r^(2n + 2).
constexpr auto NORM_WEIGHT =
    tabulate([](int n, int m) { return factorial(n - m) * factorial(n + m); });

/// R_n^m = (-1)^(n + m) factor (i (x + i y))^m T_n^m.
constexpr auto REGULAR_FACTOR =
    tabulate([](int n, int m) { return odd_factorial(n) / NORM_WEIGHT[terms_below(n) + m]; });

Harmonics<MAX_DEGREE> FastBiphi3_RegularHarmonics(const double* v) {
    const double r2 = Vec3_Dot(v, v);
    Harmonics<MAX_DEGREE> harmonics;
    Complex power = {1, 0};
    for (int m = 0; m <= MAX_DEGREE; ++m) {
        double t = 1;
        double previous = 0;
        for (int n = m; n <= MAX_DEGREE; ++n) {
            const int term = terms_below(n) + m;
            harmonics.terms[term] = ((n + m) & 1 ? -t : t) * REGULAR_FACTOR[term] * power;
            previous = std::exchange(t, v[2] * t - RECURRENCE[term] * r2 * previous);
        }
        power = power * Complex{-v[1], v[0]};
    }
    return harmonics;
}

/// Per lane, the sums over centres d of coeff (i (x + i y))^m T_n^m(d), and of |d|^2 times that.
/// The lanes are as wide as a register: the powers and the recurrence then stay in registers, and
/// only the sums, hundreds a lane, are read and written.
template <int Width>
struct Moments {
    using Part = LanePart<Width>;
    struct Term {
        Part plain_re, plain_im, weighted_re, weighted_im;
    };
    Term terms[NUM_TERMS];

    void add(const Part& x, const Part& y, const Part& z, const Part& coeffs) {
        const Part r2 = x * x + y * y + z * z;
        Part power_re = coeffs;
        Part power_im = {};
#pragma GCC unroll 16
        for (int m = 0; m <= MAX_DEGREE; ++m) {
            const Part weighted_re = r2 * power_re;
            const Part weighted_im = r2 * power_im;
            Part t = Part{} + 1;
            Part previous = {};
#pragma GCC unroll 16
            for (int n = m; n <= MAX_DEGREE; ++n) {
                Term& term = terms[terms_below(n) + m];
                term.plain_re += t * power_re;
                term.plain_im += t * power_im;
                if (n <= MAX_ORDER) {
                    term.weighted_re += t * weighted_re;
                    term.weighted_im += t * weighted_im;
                }
                previous = std::exchange(t, z * t - recurrence(n, m) * r2 * previous);
            }
            const Part next_re = -(y * power_re + x * power_im);
            power_im = x * power_re - y * power_im;
            power_re = next_re;
        }
    }
};

/// The moments of the centres about a point, in a unit.
template <int Width>
Expansion expand(const CentreBlock& centres, const double* coeffs, const double* about,
                 double unit) {
    Moments<Width> moments = {};
    const double per_unit = 1 / unit;
#pragma GCC unroll 1
    for (int j = 0; j < centres.count; j += Width) {
        moments.add((load_part<Width>(centres.axis[0] + j) - about[0]) * per_unit,
                    (load_part<Width>(centres.axis[1] + j) - about[1]) * per_unit,
                    (load_part<Width>(centres.axis[2] + j) - about[2]) * per_unit,
                    load_part<Width>(coeffs + j));
    }

    // M_n^m = (-1)^n |d|^2 R_n^-m(d) / (2n + 3) and N_n^m = -(-1)^n R_n^-m(d) / (2n - 1).
    Expansion expansion;
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int i = terms_below(n); i < terms_below(n + 1); ++i) {
            const auto& term = moments.terms[i];
            expansion.N.terms[i] =
                REGULAR_FACTOR[i] / (1 - 2 * n) *
                Complex{sum_part<Width>(term.plain_re), -sum_part<Width>(term.plain_im)};
            if (n > MAX_ORDER) continue;
            expansion.M.terms[i] =
                REGULAR_FACTOR[i] / (2 * n + 3) *
                Complex{sum_part<Width>(term.weighted_re), -sum_part<Width>(term.weighted_im)};
        }
    }
    return expansion;
}

/// The coefficients of the same harmonic series about a centre at which `regular` was taken:
/// H_n^m <- sum of H_k^l R_(n-k)^(l-m). Degree k is first multiplied by first_scale * ratio^k.
template <int Degree>
Harmonics<Degree> shifted(const Harmonics<Degree>& source, double first_scale, double ratio,
                          const Harmonics<MAX_DEGREE>& regular) {
    // With the negative orders written out, the inner loop has no branches.
    Complex full_source[Degree + 1][2 * Degree + 1];
    Complex full_regular[Degree + 1][2 * Degree + 1];
    double scale = first_scale;
    for (int n = 0; n <= Degree; ++n, scale *= ratio) {
        for (int m = -n; m <= n; ++m) {
            full_source[n][Degree + m] = scale * source.at(n, m);
            full_regular[n][Degree + m] = regular.at(n, m);
        }
    }

    Harmonics<Degree> result;
    for (int n = 0; n <= Degree; ++n) {
        for (int m = 0; m <= n; ++m) {
            Complex sum;
            for (int k = 0; k <= n; ++k) {
                for (int l = std::max(-k, m - (n - k)); l <= std::min(k, m + (n - k)); ++l) {
                    sum += full_source[k][Degree + l] * full_regular[n - k][Degree + l - m];
                }
            }
            result(n, m) = sum;
        }
    }
    return result;
}

/// With X_a the coordinate along `axis`, d/dX_a of a series H is the series `raised(H)`, and
/// 2 X_a H is `lowered(H) / (2n + 3)` plus |X|^2 times `-2 raised(H) / (2n - 1)`.
template <int Degree>
Complex raised(const Harmonics<Degree>& h, int n, int m, int axis) {
    if (axis == 2) return -h.at(n - 1, m);
    const Complex below = h.at(n - 1, m - 1);
    const Complex above = h.at(n - 1, m + 1);
    return 0.5 * (axis == 0 ? times_i(below + above) : below - above);
}

Complex lowered(const Harmonics<MAX_DEGREE>& h, int n, int m, int axis) {
    if (axis == 2) return 2.0 * (n - m + 1) * (n + m + 1) * h.at(n + 1, m);
    const Complex below = (n - m + 1.0) * (n - m + 2) * h.at(n + 1, m - 1);
    const Complex above = (n + m + 1.0) * (n + m + 2) * h.at(n + 1, m + 1);
    return axis == 0 ? times_i(below + above) : below - above;
}

/// By Cauchy-Schwarz, degree n of the series is at most this over |X|^(n + 1).
template <int Degree>
double degree_norm(const Harmonics<Degree>& h, int n) {
    // Scaled, since the squares of tiny coefficients would vanish.
    double scale = DBL_MIN;
    for (int m = 0; m <= n; ++m) {
        scale = std::max({scale, std::abs(h.at(n, m).re), std::abs(h.at(n, m).im)});
    }
    double sum = 0;
    for (int m = 0; m <= n; ++m) {
        sum += (m == 0 ? 1 : 2) * NORM_WEIGHT[terms_below(n) + m] * norm(1 / scale * h.at(n, m));
    }
    return scale * std::sqrt(sum);
}

}  // namespace

Expansion& Expansion::operator+=(const Expansion& other) {
    for (size_t i = 0; i < M.terms.size(); ++i) M.terms[i] += other.M.terms[i];
    for (size_t i = 0; i < N.terms.size(); ++i) N.terms[i] += other.N.terms[i];
    return *this;
}

Expansion FastBiphi3_ExpandCentres(const CentreBlock& centres, const double* coeffs,
                                   const double* about, double unit) {
    Expansion expansion;
    with_register_doubles([&](auto width) {
        expansion = expand<decltype(width)::value>(centres, coeffs, about, unit);
    });
    return expansion;
}

Expansion FastBiphi3_Translate(const Expansion& expansion, double old_unit, const double* shift) {
    const double backwards[3] = {-shift[0], -shift[1], -shift[2]};
    const Harmonics<MAX_DEGREE> regular = FastBiphi3_RegularHarmonics(backwards);
    const auto moved_n = shifted(expansion.N, 1, old_unit, regular);
    Expansion moved = {shifted(expansion.M, old_unit * old_unit, old_unit, regular), moved_n};

    // The factor of the second series is still |X - shift|^2 = |X|^2 - 2 X . shift + |shift|^2.
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m <= n; ++m) {
            for (int axis = 0; axis < 3; ++axis) {
                moved.N(n, m) += 2 * shift[axis] / (2 * n - 1) * raised(moved_n, n, m, axis);
                if (n > MAX_ORDER) continue;
                moved.M(n, m) += shift[axis] * shift[axis] * moved_n.at(n, m) -
                                 shift[axis] / (2 * n + 3) * lowered(moved_n, n, m, axis);
            }
        }
    }
    return moved;
}

Expansion differentiate(const Expansion& expansion, int axis) {
    Expansion derivative;
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m <= n; ++m) {
            derivative.N(n, m) = (2.0 * n - 3) / (2 * n - 1) * raised(expansion.N, n, m, axis);
            if (n > MAX_ORDER) continue;
            derivative.M(n, m) = raised(expansion.M, n, m, axis) +
                                 1.0 / (2 * n + 3) * lowered(expansion.N, n, m, axis);
        }
    }
    return derivative;
}

std::array<double, MAX_DEGREE + 1> degree_bounds(const Expansion& expansion) {
    std::array<double, MAX_DEGREE + 1> bounds;
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        bounds[n] = degree_norm(expansion.N, n) + degree_norm(expansion.M, n - 2);
    }
    return bounds;
}

// Degree n of |X - d| is |d|^n (P_(n-2) - P_n) / ((2n - 1) |X|^(n-1)), with Legendre polynomials of
// the angle between them, and |P_n| <= 1.
HOT_LOOP double tail_bound(const CentreBlock& centres, const double* coeffs, const double* about,
                           double unit) {
    static_assert(MAX_DEGREE + 1 == 16, "the power is taken by three squarings");
    const double per_unit = 1 / unit;
    double sum = 0;
#pragma omp simd reduction(+ : sum)
    for (int j = 0; j < centres.count; ++j) {
        const double x = (centres.axis[0][j] - about[0]) * per_unit;
        const double y = (centres.axis[1][j] - about[1]) * per_unit;
        const double z = (centres.axis[2][j] - about[2]) * per_unit;
        const double d2 = x * x + y * y + z * z;
        const double d4 = d2 * d2;
        const double d8 = d4 * d4;
        sum += std::abs(coeffs[j]) * d8 * d8;
    }
    return 2 * sum / (2 * MAX_DEGREE + 1);
}

}  // namespace korvane::biphi3
