#pragma once

// What the kernels for far fields and for their gradients share. At a lone point their lanes are
// the orders m.

#include "toolkit/eval/biphi3/expansion.h"
#include "toolkit/eval/tree/lanes.h"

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

using ComplexLanes = ComplexOf<Lanes>;

template <class Vector>
ComplexOf<Vector> operator*(const ComplexOf<Vector>& a, const ComplexOf<Vector>& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

template <class Vector>
ComplexOf<Vector> operator+(const ComplexOf<Vector>& a, const ComplexOf<Vector>& b) {
    return {a.re + b.re, a.im + b.im};
}

/// w^m in lane m.
inline ComplexLanes powers_of(Complex w) {
    const auto factor_in = [](const Lanes& chosen, Complex factor) {
        return ComplexLanes{chosen * factor.re + (1 - chosen), chosen * factor.im};
    };
    const Complex w2 = w * w;
    return factor_in(Lanes{0, 1, 0, 1, 0, 1, 0, 1}, w) *
           factor_in(Lanes{0, 0, 1, 1, 0, 0, 1, 1}, w2) *
           factor_in(Lanes{0, 0, 0, 0, 1, 1, 1, 1}, w2 * w2);
}

}  // namespace korvane::biphi3
