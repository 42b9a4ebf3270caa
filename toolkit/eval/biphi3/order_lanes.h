#pragma once

// What the kernels for far fields and for their gradients share. At a lone point their lanes are
// the orders m.

#include <cmath>

#include "toolkit/eval/biphi3/expansion.h"
#include "toolkit/eval/tree/inverted_offset.h"
#include "toolkit/eval/tree/lanes.h"
#include "toolkit/eval/tree/panel_tree.h"
#include "toolkit/eval/tree/point_block.h"

namespace korvane::biphi3 {

/// Per degree and order, what the step to the next degree needs.
struct OrderTables {
    alignas(Lanes) double recurrence[MAX_DEGREE + 1][2 * LANES];
    double start[MAX_DEGREE + 1][2 * LANES];  ///< 1 where m = n + 1, whose T begins there
};

inline constexpr OrderTables ORDER_TABLES = [] {
    OrderTables tables = {};
    for (int n = 0; n <= MAX_DEGREE; ++n) {
        for (int m = 0; m < 2 * LANES; ++m) {
            tables.recurrence[n][m] = recurrence(n, m);
            tables.start[n][m] = m == n + 1;
        }
    }
    return tables;
}();

/// A complex number in each lane of `Vector`.
template <class Vector>
struct ComplexOf {
    Vector re;
    Vector im;
};

template <class Vector>
ComplexOf<Vector> operator*(const ComplexOf<Vector>& a, const ComplexOf<Vector>& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

template <class Vector>
ComplexOf<Vector> operator+(const ComplexOf<Vector>& a, const ComplexOf<Vector>& b) {
    return {a.re + b.re, a.im + b.im};
}

/// w^m and its derivative m w^(m - 1), for the orders m below `Count`.
template <int Count>
struct Powers {
    alignas(64) double re[Count];
    double im[Count];
    double derivative_re[Count];
    double derivative_im[Count];

    explicit Powers(Complex w) {
        Complex power[Count] = {{1, 0}};
        for (int m = 1; m < Count; ++m) power[m] = m == 1 ? w : power[m / 2] * power[m - m / 2];
        for (int m = 0; m < Count; ++m) {
            re[m] = power[m].re;
            im[m] = power[m].im;
            const Complex derivative = m == 0 ? Complex{} : m * power[m - 1];
            derivative_re[m] = derivative.re;
            derivative_im[m] = derivative.im;
        }
    }
};

/// Calls `add(first, here, u)` for each register's width of a block's lanes, from lane `first`,
/// that holds one of `lanes`: `here` is the mask from `first` on, and `u` those lanes' offsets from
/// the panel's centre, inverted in its sphere.
template <int Width, class Add>
inline void for_each_lane_part(const Panel& panel, const PointBlock& block, LaneMask lanes,
                               Add&& add) {
#pragma GCC unroll 1
    for (int first = 0; first < LANES; first += Width) {
        const LaneMask here = lanes >> first;
        if ((here & ((1u << Width) - 1)) == 0) continue;
        add(first, here,
            InvertedOffset<LanePart<Width>>(
                load_part<Width>(block.axis[0] + first), load_part<Width>(block.axis[1] + first),
                load_part<Width>(block.axis[2] + first), panel.centre, panel.radius));
    }
}

/// The lanes' distances from the panel's centre.
template <int Width>
inline LanePart<Width> distances(const InvertedOffset<LanePart<Width>>& u) {
    LanePart<Width> r;
    for (int lane = 0; lane < Width; ++lane) r[lane] = std::sqrt(u.distance2[lane]);
    return r;
}

}  // namespace korvane::biphi3
