// Two kernels for one sum. For a block the lanes are its points; for a lone point they are the
// orders m, which share the recurrence in n. Either works a register's width of lanes at a time:
// its dozen sums and recurrences in whole `Lanes` would not fit the registers of most processors.

#include "toolkit/eval/biphi3/far_field.h"

#include <cmath>
#include <utility>

#include "toolkit/core/hot_loop.h"
#include "toolkit/eval/biphi3/order_lanes.h"
#include "toolkit/eval/tree/inverted_offset.h"

namespace korvane::biphi3 {
namespace {

/// S_n^m = odd_factorial(n) (i (u_x + i u_y))^m T_n^m / r, and order -m adds as much as order m.
constexpr double stored_factor(int n, int m) { return (m == 0 ? 1 : 2) * odd_factorial(n); }

template <int Order, class Vector>
Vector series_across_points(const FarField& field, const InvertedOffset<Vector>& u) {
    const Vector s = u.x * u.x + u.y * u.y + u.z * u.z;
    Vector sum_re = {};
    Vector sum_im = {};
#pragma GCC unroll 16
    for (int m = Order + 2; m >= 0; --m) {
        // Horner's rule in i (u_x + i u_y) takes the higher orders along.
        const int diagonal = terms_below(m) + m;
        const Vector carried_re = field.n_re[diagonal] - u.y * sum_re - u.x * sum_im;
        sum_im = field.n_im[diagonal] + u.x * sum_re - u.y * sum_im;
        sum_re = carried_re;
        if (m <= Order) {
            sum_re += s * field.m_re[diagonal];
            sum_im += s * field.m_im[diagonal];
        }

        // s T_n serves both the first series and the recurrence. The sums over n start chains of
        // their own, so that the orders overlap instead of each waiting on the sums of the last.
        Vector t = u.z;
        Vector s_previous = s;
        Vector second_re = {};
        Vector second_im = {};
        Vector first_re = {};
        Vector first_im = {};
#pragma GCC unroll 16
        for (int n = m + 1; n <= Order + 2; ++n) {
            const int term = terms_below(n) + m;
            const Vector s_t = s * t;
            second_re += t * field.n_re[term];
            second_im += t * field.n_im[term];
            if (n <= Order) {
                first_re += s_t * field.m_re[term];
                first_im += s_t * field.m_im[term];
            }
            t = u.z * t - recurrence(n, m) * s_previous;
            s_previous = s_t;
        }
        sum_re += second_re + first_re;
        sum_im += second_im + first_im;
    }
    return sum_re;
}

/// The sums over n for the `Width` orders from `First`. T is 0 while m > n, which cancels whatever
/// those lanes read.
template <int Order, int First, int Width>
ComplexOf<LanePart<Width>> sums_over_degrees(const FarField& field, double z, double s) {
    using Part = LanePart<Width>;
    ComplexOf<Part> first = {};
    ComplexOf<Part> second = {};
    Part t = {1};
    Part s_previous = {};
#pragma GCC unroll 16
    for (int n = First; n <= Order + 2; ++n) {
        const int term = terms_below(n) + First;
        const Part s_t = s * t;
        second.re += t * load_part<Width>(field.n_re + term);
        second.im += t * load_part<Width>(field.n_im + term);
        if (n <= Order) {
            first.re += s_t * load_part<Width>(field.m_re + term);
            first.im += s_t * load_part<Width>(field.m_im + term);
        }
        t = z * t + (load_part<Width>(ORDER_TABLES.start[n] + First) -
                     load_part<Width>(ORDER_TABLES.recurrence[n] + First) * s_previous);
        s_previous = s_t;
    }
    return {first.re + second.re, first.im + second.im};
}

/// w^m in lane m of a part of `Width` lanes.
template <int Width>
ComplexOf<LanePart<Width>> first_powers(Complex w) {
    using Part = LanePart<Width>;
    ComplexOf<Part> powers = {Part{} + 1, Part{}};
    Complex power = w;
    for (int bit = 1; bit < Width; bit *= 2, power = power * power) {
        Part chosen;
        for (int lane = 0; lane < Width; ++lane) chosen[lane] = lane & bit ? 1 : 0;
        powers = powers * ComplexOf<Part>{chosen * power.re + (1 - chosen), chosen * power.im};
    }
    return powers;
}

/// At a lone point the lanes are the orders, `Width` at a time, each part weighted by its powers
/// of i (u_x + i u_y).
template <int Order, int Width>
double series_across_orders(const FarField& field, const InvertedOffset<double>& u) {
    using Part = LanePart<Width>;
    constexpr int NUM_PARTS = (Order + 2) / Width + 1;
    const double s = u.x * u.x + u.y * u.y + u.z * u.z;
    const Complex w = {-u.y, u.x};
    Complex step = w;
    for (int power = 1; power < Width; power *= 2) step = step * step;
    ComplexOf<Part> powers = first_powers<Width>(w);
    Part sum = {};
    [&]<int... P>(std::integer_sequence<int, P...>) {
        const auto add = [&]<int First>(std::integral_constant<int, First>) {
            const auto at = sums_over_degrees<Order, First, Width>(field, u.z, s);
            sum += powers.re * at.re - powers.im * at.im;
            powers = {step.re * powers.re - step.im * powers.im,
                      step.re * powers.im + step.im * powers.re};
        };
        (add(std::integral_constant<int, P * Width>()), ...);
    }
    (std::make_integer_sequence<int, NUM_PARTS>());
    return sum_part<Width>(sum);
}

/// A block's lanes a register's width at a time, so that the sums stay in registers.
template <int Order, int Width>
void add_at_points(const Panel& panel, const FarField& field, const PointBlock& block,
                   LaneMask lanes, double* sums) {
    for_each_lane_part<Width>(panel, block, lanes, [&](int first, LaneMask here, const auto& u) {
        const LanePart<Width> series = series_across_points<Order>(field, u);
        add_in_part<Width>(here, distances<Width>(u) * series, sums + first);
    });
}

template <int Order, int Width>
void add_visits(std::span<const Visit> visits, const Panel* panels, const FarField* fields,
                const PointBlock& block, double* sums) {
    for (const Visit& visit : visits) {
        const Panel& panel = panels[visit.panel];
        const FarField& field = fields[visit.panel];
        if (few_lanes(visit.lanes)) {
            for_each_lane(visit.lanes, [&](int lane) {
                const auto u = inverted_offset(block, lane, panel.centre, panel.radius);
                sums[lane] += std::sqrt(u.distance2) * series_across_orders<Order, Width>(field, u);
            });
        } else {
            add_at_points<Order, Width>(panel, field, block, visit.lanes, sums);
        }
    }
}

}  // namespace

FarField FarField::from(const Expansion& expansion, double scale) {
    FarField field = {};
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int term = terms_below(n) + m;
            const double factor = scale * stored_factor(n, m);
            field.n_re[term] = factor * expansion.N.terms[term].re;
            field.n_im[term] = factor * expansion.N.terms[term].im;
            if (n > MAX_ORDER) continue;
            field.m_re[term] = factor * expansion.M.terms[term].re;
            field.m_im[term] = factor * expansion.M.terms[term].im;
        }
    }
    return field;
}

Expansion FarField::expansion() const {
    Expansion expansion;
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m <= n; ++m) {
            const int term = terms_below(n) + m;
            const double factor = 1 / stored_factor(n, m);
            expansion.N.terms[term] = factor * Complex{n_re[term], n_im[term]};
            if (n <= MAX_ORDER) expansion.M.terms[term] = factor * Complex{m_re[term], m_im[term]};
        }
    }
    return expansion;
}

void add_far_fields(int slot, std::span<const Visit> visits, const Panel* panels,
                    const FarField* fields, const PointBlock& block, double* sums) {
    with_register_doubles([&](auto width) {
        with_constant<MAX_ORDER_SLOTS>(slot, [&](auto constant) {
            add_visits<ORDERS[constant], decltype(width)::value>(visits, panels, fields, block,
                                                                 sums);
        });
    });
}

}  // namespace korvane::biphi3
