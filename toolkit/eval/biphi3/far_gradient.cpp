// A far field and its gradient in one pass over the field's own coefficients. That takes half the
// arithmetic of three further series for the derivatives, and a quarter of the memory, which is
// what scattered points wait for.
//
// The series is the real part of a polynomial in w = i (u_x + i u_y), u_z and s. The derivative in
// w comes from Horner's rule, that in u_z from differentiating the recurrence, and that in s from
// Euler's theorem, since each term is homogeneous in u.

#include "toolkit/eval/biphi3/far_gradient.h"

#include <cmath>
#include <type_traits>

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
struct OrderSlopes {
    ComplexLanes value;
    ComplexLanes z;
    ComplexLanes by_degree;

    /// One step of Horner's rule.
    OrderSlopes then(const ComplexLanes& w, const OrderSlopes& lower) const {
        return {value * w + lower.value, z * w + lower.z, by_degree * w + lower.by_degree};
    }
};

/// Sums the degrees up to `top`: of order m at the points of a block, or of the `LANES` orders from
/// m at a lone point. T is 0 while m > n, which cancels whatever those lanes read.
template <class Number>
OrderSlopes slopes_over_degrees(const FarField& field, int m, int top, const Number& z,
                                const Number& s) {
    constexpr bool LONE = std::is_same_v<Number, double>;
    const auto read = [m](const double* from_order_0) {
        if constexpr (LONE) {
            return load_lanes(from_order_0 + m);
        } else {
            return from_order_0[m];
        }
    };
    const auto times = [&](const Lanes& factor, const double* re, const double* im, int start) {
        return ComplexLanes{factor * read(re + start), factor * read(im + start)};
    };
    struct Polynomial {
        Lanes value, z;
    };

    OrderSlopes sums = {};
    Polynomial t = {LONE ? Lanes{1} : Lanes{} + 1, {}};
    Polynomial s_t[2] = {};  // s T of one and of two degrees less
    double degree = m;
    for (int n = m, start = terms_below(m); n <= top; start += ++n, ++degree) {
        ComplexLanes term = times(t.value, field.n_re, field.n_im, start);
        sums.z = sums.z + times(t.z, field.n_re, field.n_im, start);
        if (n >= m + 2) {
            const int two_less = start - (2 * n - 1);
            term = term + times(s_t[1].value, field.m_re, field.m_im, two_less);
            sums.z = sums.z + times(s_t[1].z, field.m_re, field.m_im, two_less);
        }
        sums.value = sums.value + term;
        sums.by_degree = sums.by_degree + ComplexLanes{degree * term.re, degree * term.im};

        const auto factor = read(ORDER_TABLES.recurrence[n]);
        Polynomial next = {z * t.value - factor * s_t[0].value,
                           z * t.z + (t.value - factor * s_t[0].z)};
        if constexpr (LONE) next.value += read(ORDER_TABLES.start[n]);
        s_t[1] = s_t[0];
        s_t[0] = {s * t.value, s * t.z};
        t = next;
    }
    return sums;
}

Slopes<Lanes> slopes_across_points(const FarField& field, int top, const InvertedOffset<Lanes>& u) {
    const Lanes s = u.x * u.x + u.y * u.y + u.z * u.z;
    const ComplexLanes w = {-u.y, u.x};
    OrderSlopes sums = {};
    ComplexLanes along_w = {};
    for (int m = top; m >= 0; --m) {
        along_w = along_w * w + sums.value;
        sums = sums.then(w, slopes_over_degrees(field, m, top, u.z, s));
    }
    return {sums.value.re, -along_w.im, -along_w.re, sums.z.re, sums.by_degree.re};
}

ComplexLanes in_all_lanes(Complex c) { return {Lanes{} + c.re, Lanes{} + c.im}; }

/// m w^(m - 1) in lane m, from w^m.
ComplexLanes differentiate_powers(const ComplexLanes& powers) {
    const auto lower = [](const Lanes& v) {
        return Lanes{0, 1, 2, 3, 4, 5, 6, 7} *
               __builtin_shufflevector(v, v, 0, 0, 1, 2, 3, 4, 5, 6);
    };
    return {lower(powers.re), lower(powers.im)};
}

Slopes<double> slopes_across_orders(const FarField& field, int top,
                                    const InvertedOffset<double>& u) {
    const double s = u.x * u.x + u.y * u.y + u.z * u.z;
    const Complex w = {-u.y, u.x};
    const ComplexLanes powers = powers_of(w);

    OrderSlopes sums = slopes_over_degrees(field, 0, top, u.z, s);
    ComplexLanes along_w = {};
    if (top >= LANES) {
        const OrderSlopes high = slopes_over_degrees(field, LANES, top, u.z, s);
        const Complex w7 = {powers.re[LANES - 1], powers.im[LANES - 1]};
        sums = high.then(in_all_lanes(w7 * w), sums);
        along_w = in_all_lanes(LANES * w7) * powers * high.value;
    }
    along_w = along_w + differentiate_powers(powers) * sums.value;
    const auto total = [&](const ComplexLanes& factors) {
        return sum_lanes((powers * factors).re);
    };
    return {total(sums.value), -sum_lanes(along_w.im), -sum_lanes(along_w.re), total(sums.z),
            total(sums.by_degree)};
}

void add_at_point(const Panel& panel, const FarField& field, int top, const PointBlock& block,
                  int lane, BlockSums& sums) {
    const auto u = inverted_offset(block, lane, panel.centre, panel.radius);
    const Slopes<double> slopes = slopes_across_orders(field, top, u);
    const auto gradient = slopes.gradient(u, panel.radius);
    const double r = std::sqrt(u.distance2);
    sums.value[lane] += r * slopes.value;
    for (int axis = 0; axis < 3; ++axis) sums.gradient[axis][lane] += r * gradient[axis];
}

void add_at_points(const Panel& panel, const FarField& field, int top, const PointBlock& block,
                   LaneMask lanes, BlockSums& sums) {
    const auto u = inverted_offsets(block, panel.centre, panel.radius);
    const Slopes<Lanes> slopes = slopes_across_points(field, top, u);
    const auto gradient = slopes.gradient(u, panel.radius);
    const auto distance = [](double distance2) { return std::sqrt(distance2); };
    add_in_lanes(lanes, u.distance2, slopes.value, distance, sums.value);
    for (int axis = 0; axis < 3; ++axis) {
        add_in_lanes(lanes, u.distance2, gradient[axis], distance, sums.gradient[axis]);
    }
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

}  // namespace

HOT_LOOP void add_far_fields_with_gradients(int slot, std::span<const Visit> visits,
                                            const Panel* panels, const FarField* fields,
                                            const PointBlock& block, BlockSums& sums) {
    const int top = ORDERS[slot] + 2;
    for (size_t i = 0; i < visits.size(); ++i) {
        if (i + 1 < visits.size()) prefetch_field(fields[visits[i + 1].panel], top);
        const Visit& visit = visits[i];
        const Panel& panel = panels[visit.panel];
        const FarField& field = fields[visit.panel];
        if (few_lanes(visit.lanes)) {
            for_each_lane(visit.lanes,
                          [&](int lane) { add_at_point(panel, field, top, block, lane, sums); });
        } else {
            add_at_points(panel, field, top, block, visit.lanes, sums);
        }
    }
}

}  // namespace korvane::biphi3
