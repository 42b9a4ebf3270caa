// A far field and its gradient from the field's own coefficients. That takes half the
// arithmetic of three further series for the derivatives, and a quarter of the memory, which is
// what scattered points wait for.
//
// The series is the real part of a polynomial in w = i (u_x + i u_y), u_z and s. The derivative in
// w comes from Horner's rule, that in u_z from differentiating the recurrence, and that in s from
// Euler's theorem, since each term is homogeneous in u.
//
// The kernels work on parts of a block, or of the orders, as wide as one register, and every order
// is a constant, which unrolls them into straight code. At a block's points all the sums and
// recurrences at once would outnumber the registers of most processors, so two passes over the
// field share them out.

#include "toolkit/eval/biphi3/far_gradient.h"

#include <cmath>
#include <utility>

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/memory.h"
#include "toolkit/eval/biphi3/order_lanes.h"
#include "toolkit/eval/tree/inverted_offset.h"

namespace korvane::biphi3 {
namespace {

/// The series and its derivatives at one inverted offset.
template <class Number>
struct Slopes {
    Number value;
    Number x, y, z;    ///< along the axes of u, with s held fixed
    Number by_degree;  ///< the sum of each term times its degree in u

    /// The gradient of r * series with respect to the point, over r: the chain rule through the
    /// inversion in a sphere of this radius.
    std::array<Number, 3> gradient(const InvertedOffset<Number>& u, double radius) const {
        const double per_radius = 1 / radius;
        const Number s = (u.x * u.x + u.y * u.y + u.z * u.z) * per_radius;
        const Number outward = (value - by_degree - (u.x * x + u.y * y + u.z * z)) * per_radius;
        return {s * x + outward * u.x, s * y + outward * u.y, s * z + outward * u.z};
    }
};

/// The factor of w^m in three of the `Slopes`.
template <class Vector>
struct OrderSlopes {
    ComplexOf<Vector> value;
    ComplexOf<Vector> z;
    ComplexOf<Vector> by_degree;
};

/// Sums the degrees from `First` to `Top` at a lone point, for the orders from `First` in the
/// lanes. T is 0 while m > n, which cancels whatever those lanes read.
template <int Top, int First, class Vector>
OrderSlopes<Vector> slopes_over_degrees(const FarField& field, const Vector& z, const Vector& s) {
    constexpr int WIDTH = sizeof(Vector) / sizeof(double);
    const auto read = [](const double* from_first) { return load_part<WIDTH>(from_first); };
    const auto times = [&](const Vector& factor, const double* re, const double* im, int term) {
        return ComplexOf<Vector>{factor * read(re + term), factor * read(im + term)};
    };

    OrderSlopes<Vector> sums = {};
    Vector t = {1};
    Vector t_z = {};
    Vector s_t[2] = {};  // s T of one and of two degrees less
    Vector s_t_z[2] = {};
#pragma GCC unroll 16
    for (int n = First; n <= Top; ++n) {
        const int term = terms_below(n) + First;
        ComplexOf<Vector> sum = times(t, field.n_re, field.n_im, term);
        if (n > First) sums.z = sums.z + times(t_z, field.n_re, field.n_im, term);
        if (n >= First + 2) {
            const int two_less = terms_below(n - 2) + First;
            sum = sum + times(s_t[1], field.m_re, field.m_im, two_less);
            sums.z = sums.z + times(s_t_z[1], field.m_re, field.m_im, two_less);
        }
        sums.value = sums.value + sum;
        const double degree = n;
        sums.by_degree = sums.by_degree + ComplexOf<Vector>{degree * sum.re, degree * sum.im};

        const auto factor = read(ORDER_TABLES.recurrence[n] + First);
        Vector next = z * t - factor * s_t[0];
        const Vector next_z = z * t_z + (t - factor * s_t_z[0]);
        next += read(ORDER_TABLES.start[n] + First);
        s_t[1] = s_t[0];
        s_t_z[1] = s_t_z[0];
        s_t[0] = s * t;
        s_t_z[0] = s * t_z;
        t = next;
        t_z = next_z;
    }
    return sums;
}

/// Keeps the compiler from sharing values, or coefficients it has read, between two passes over
/// a far field: kept from one to the next they would leave the registers for the stack.
template <class Vector>
void start_afresh(Vector& value) {
    asm volatile("" : "+v"(value)::"memory");
}

/// At the points of a part of a block, in two passes over the orders, as Horner's rule in w takes
/// each along: the value, its derivative in w and the sum by degree, then the derivative in u_z,
/// whose recurrence is a second one. One pass for all would keep more sums and recurrences going
/// than there are registers.
template <int Order, class Vector>
Slopes<Vector> slopes_across_points(const FarField& field, const InvertedOffset<Vector>& u) {
    constexpr int TOP = Order + 2;
    // A coefficient stays a scalar, which a product spreads across the lanes.
    const auto times = [](const Vector& factor, const double* re, const double* im, int term) {
        return ComplexOf<Vector>{factor * re[term], factor * im[term]};
    };

    Vector x = u.x, y = u.y, z = u.z;
    Vector s = x * x + y * y + z * z;
    ComplexOf<Vector> value = {};
    ComplexOf<Vector> along_w = {};
    ComplexOf<Vector> by_degree = {};
#pragma GCC unroll 16
    for (int m = TOP; m >= 0; --m) {
        const ComplexOf<Vector> w = {-y, x};
        along_w = along_w * w + value;
        value = value * w;
        by_degree = by_degree * w;
        Vector t = z;             // T_{m+1}, after T_m = 1
        Vector s_t[2] = {s, {}};  // s T of one and of two degrees less
#pragma GCC unroll 16
        for (int n = m; n <= TOP; ++n) {
            const int term = terms_below(n) + m;
            ComplexOf<Vector> sum;
            if (n == m) {
                sum = times(Vector{} + 1, field.n_re, field.n_im, term);
            } else {
                sum = times(t, field.n_re, field.n_im, term);
            }
            if (n >= m + 2) {
                sum = sum + times(s_t[1], field.m_re, field.m_im, terms_below(n - 2) + m);
            }
            value = value + sum;
            const double degree = n;
            by_degree = by_degree + ComplexOf<Vector>{degree * sum.re, degree * sum.im};
            if (n > m) {
                const Vector next = z * t - recurrence(n, m) * s_t[0];
                s_t[1] = s_t[0];
                s_t[0] = s * t;
                t = next;
            }
        }
    }

    start_afresh(x);
    start_afresh(y);
    start_afresh(z);
    start_afresh(s);
    ComplexOf<Vector> along_z = {};
#pragma GCC unroll 16
    for (int m = TOP; m >= 0; --m) {
        along_z = along_z * ComplexOf<Vector>{-y, x};
        // T and its derivative in u_z from degree m + 1 on, and s times each of one degree less.
        Vector t = z;
        Vector t_z = Vector{} + 1;
        Vector s_previous = s;
        Vector s_previous_z = {};
#pragma GCC unroll 16
        for (int n = m + 1; n <= TOP; ++n) {
            const int term = terms_below(n) + m;
            const Vector s_t_z = s * t_z;
            along_z = along_z + times(t_z, field.n_re, field.n_im, term);
            if (n <= Order) along_z = along_z + times(s_t_z, field.m_re, field.m_im, term);
            const double factor = recurrence(n, m);
            const Vector next = z * t - factor * s_previous;
            t_z = n == m + 1 ? z + t : z * t_z + (t - factor * s_previous_z);
            s_previous = s * t;
            s_previous_z = s_t_z;
            t = next;
        }
    }
    return {value.re, -along_w.im, -along_w.re, along_z.re, by_degree.re};
}

template <class Vector>
double sum_of(const Vector& v) {
    double sum = 0;
    for (size_t lane = 0; lane < sizeof(Vector) / sizeof(double); ++lane) sum += v[lane];
    return sum;
}

template <int Order, int Width>
Slopes<double> slopes_across_orders(const FarField& field, const InvertedOffset<double>& u) {
    using Part = LanePart<Width>;
    constexpr int NUM_PARTS = (Order + 2) / Width + 1;
    const double s = u.x * u.x + u.y * u.y + u.z * u.z;
    const Powers<NUM_PARTS * Width> powers({-u.y, u.x});

    Slopes<Part> sums = {};
    [&]<int... P>(std::integer_sequence<int, P...>) {
        const auto add = [&]<int First>(std::integral_constant<int, First>) {
            const auto at = slopes_over_degrees<Order + 2, First>(field, Part{} + u.z, Part{} + s);
            const ComplexOf<Part> power = {load_part<Width>(powers.re + First),
                                           load_part<Width>(powers.im + First)};
            const auto real = [&](const ComplexOf<Part>& factor) {
                return power.re * factor.re - power.im * factor.im;
            };
            sums.value += real(at.value);
            sums.z += real(at.z);
            sums.by_degree += real(at.by_degree);
            const ComplexOf<Part> along_w =
                ComplexOf<Part>{load_part<Width>(powers.derivative_re + First),
                                load_part<Width>(powers.derivative_im + First)} *
                at.value;
            sums.x -= along_w.im;
            sums.y -= along_w.re;
        };
        (add(std::integral_constant<int, P * Width>()), ...);
    }
    (std::make_integer_sequence<int, NUM_PARTS>());
    return {sum_of(sums.value), sum_of(sums.x), sum_of(sums.y), sum_of(sums.z),
            sum_of(sums.by_degree)};
}

template <int Order, int Width>
void add_at_point(const Panel& panel, const FarField& field, const PointBlock& block, int lane,
                  BlockSums& sums) {
    const auto u = inverted_offset(block, lane, panel.centre, panel.radius);
    const Slopes<double> slopes = slopes_across_orders<Order, Width>(field, u);
    const auto gradient = slopes.gradient(u, panel.radius);
    const double r = std::sqrt(u.distance2);
    sums.value[lane] += r * slopes.value;
    for (int axis = 0; axis < 3; ++axis) sums.gradient[axis][lane] += r * gradient[axis];
}

template <int Order, int Width>
void add_at_points(const Panel& panel, const FarField& field, const PointBlock& block,
                   LaneMask lanes, BlockSums& sums) {
    for_each_lane_part<Width>(panel, block, lanes, [&](int first, LaneMask here, const auto& u) {
        const Slopes<LanePart<Width>> slopes = slopes_across_points<Order>(field, u);
        const auto gradient = slopes.gradient(u, panel.radius);
        const LanePart<Width> r = distances<Width>(u);
        add_in_part<Width>(here, r * slopes.value, sums.value + first);
        for (int axis = 0; axis < 3; ++axis) {
            add_in_part<Width>(here, r * gradient[axis], sums.gradient[axis] + first);
        }
    });
}

/// Scattered points find few of their panels in cache.
void prefetch_field(const FarField& field, int top) {
    for (int term = 0; term < terms_below(top + 1); term += LANES) {
        prefetch(field.n_re + term);
        prefetch(field.n_im + term);
        if (term >= terms_below(top - 1)) continue;
        prefetch(field.m_re + term);
        prefetch(field.m_im + term);
    }
}

template <int Order, int Width>
void add_visits(std::span<const Visit> visits, const Panel* panels, const FarField* fields,
                const PointBlock& block, BlockSums& sums) {
    for (size_t i = 0; i < visits.size(); ++i) {
        if (i + 1 < visits.size()) prefetch_field(fields[visits[i + 1].panel], Order + 2);
        const Visit& visit = visits[i];
        const Panel& panel = panels[visit.panel];
        const FarField& field = fields[visit.panel];
        if (few_lanes(visit.lanes)) {
            for_each_lane(visit.lanes, [&](int lane) {
                add_at_point<Order, Width>(panel, field, block, lane, sums);
            });
        } else {
            add_at_points<Order, Width>(panel, field, block, visit.lanes, sums);
        }
    }
}

}  // namespace

void add_far_fields_with_gradients(int slot, std::span<const Visit> visits, const Panel* panels,
                                   const FarField* fields, const PointBlock& block,
                                   BlockSums& sums) {
    with_register_doubles([&](auto width) {
        with_constant<MAX_ORDER_SLOTS>(slot, [&](auto constant) {
            add_visits<ORDERS[constant], decltype(width)::value>(visits, panels, fields, block,
                                                                 sums);
        });
    });
}

}  // namespace korvane::biphi3
