// Two kernels for one sum. For a block the lanes are its points; for a lone point they are the
// orders m, which share the recurrence in n.

#include "toolkit/eval/biphi3/far_field.h"

#include <cmath>

#include "toolkit/core/hot_loop.h"
#include "toolkit/eval/biphi3/order_lanes.h"
#include "toolkit/eval/tree/inverted_offset.h"

namespace korvane::biphi3 {
namespace {

/// S_n^m = odd_factorial(n) (i (u_x + i u_y))^m T_n^m / r, and order -m adds as much as order m.
constexpr double stored_factor(int n, int m) { return (m == 0 ? 1 : 2) * odd_factorial(n); }

template <int Order>
Lanes series_across_points(const FarField& field, const InvertedOffset<Lanes>& u) {
    const Lanes s = u.x * u.x + u.y * u.y + u.z * u.z;
    Lanes sum_re = {};
    Lanes sum_im = {};
#pragma GCC unroll 16
    for (int m = Order + 2; m >= 0; --m) {
        // Horner's rule in i (u_x + i u_y) takes the higher orders along.
        const int diagonal = terms_below(m) + m;
        const Lanes carried_re = field.n_re[diagonal] - u.y * sum_re - u.x * sum_im;
        sum_im = field.n_im[diagonal] + u.x * sum_re - u.y * sum_im;
        sum_re = carried_re;
        if (m <= Order) {
            sum_re += s * field.m_re[diagonal];
            sum_im += s * field.m_im[diagonal];
        }

        // s T_n serves both the first series and the recurrence.
        Lanes t = u.z;
        Lanes s_previous = s;
        Lanes first_re = {};
        Lanes first_im = {};
#pragma GCC unroll 16
        for (int n = m + 1; n <= Order + 2; ++n) {
            const int term = terms_below(n) + m;
            const Lanes s_t = s * t;
            sum_re += t * field.n_re[term];
            sum_im += t * field.n_im[term];
            if (n <= Order) {
                first_re += s_t * field.m_re[term];
                first_im += s_t * field.m_im[term];
            }
            t = u.z * t - recurrence(n, m) * s_previous;
            s_previous = s_t;
        }
        if (m < Order) {
            sum_re += first_re;
            sum_im += first_im;
        }
    }
    return sum_re;
}

/// The sums over n for the `LANES` orders from `FirstM`. T is 0 while m > n, which cancels whatever
/// those lanes read.
template <int Order, int FirstM>
ComplexLanes sums_over_degrees(const FarField& field, double z, double s) {
    ComplexLanes first = {};
    ComplexLanes second = {};
    Lanes t = {1};
    Lanes s_previous = {};
#pragma GCC unroll 16
    for (int n = FirstM; n <= Order + 2; ++n) {
        const int term = terms_below(n) + FirstM;
        const Lanes s_t = s * t;
        second.re += t * load_lanes(field.n_re + term);
        second.im += t * load_lanes(field.n_im + term);
        if (n <= Order) {
            first.re += s_t * load_lanes(field.m_re + term);
            first.im += s_t * load_lanes(field.m_im + term);
        }
        t = z * t + (load_lanes(ORDER_TABLES.start[n] + FirstM) -
                     load_lanes(ORDER_TABLES.recurrence[n] + FirstM) * s_previous);
        s_previous = s_t;
    }
    return {first.re + second.re, first.im + second.im};
}

template <int Order>
double series_across_orders(const FarField& field, const InvertedOffset<double>& u) {
    const double s = u.x * u.x + u.y * u.y + u.z * u.z;
    const Complex w = {-u.y, u.x};
    ComplexLanes sums = sums_over_degrees<Order, 0>(field, u.z, s);
    if constexpr (Order + 2 >= LANES) {
        const ComplexLanes high = sums_over_degrees<Order, LANES>(field, u.z, s);
        const Complex w4 = (w * w) * (w * w);
        const Complex w8 = w4 * w4;
        sums.re += w8.re * high.re - w8.im * high.im;
        sums.im += w8.re * high.im + w8.im * high.re;
    }
    return sum_lanes((powers_of(w) * sums).re);
}

template <int Order>
void add_visits(std::span<const Visit> visits, const Panel* panels, const FarField* fields,
                const PointBlock& block, double* sums) {
    for (const Visit& visit : visits) {
        const Panel& panel = panels[visit.panel];
        const FarField& field = fields[visit.panel];
        if (few_lanes(visit.lanes)) {
            for_each_lane(visit.lanes, [&](int lane) {
                const auto u = inverted_offset(block, lane, panel.centre, panel.radius);
                sums[lane] += std::sqrt(u.distance2) * series_across_orders<Order>(field, u);
            });
        } else {
            const auto u = inverted_offsets(block, panel.centre, panel.radius);
            add_in_lanes(
                visit.lanes, u.distance2, series_across_points<Order>(field, u),
                [](double distance2) { return std::sqrt(distance2); }, sums);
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

HOT_LOOP void add_far_fields(int slot, std::span<const Visit> visits, const Panel* panels,
                             const FarField* fields, const PointBlock& block, double* sums) {
    with_constant<MAX_ORDER_SLOTS>(slot, [&](auto constant) {
        add_visits<ORDERS[constant]>(visits, panels, fields, block, sums);
    });
}

}  // namespace korvane::biphi3
