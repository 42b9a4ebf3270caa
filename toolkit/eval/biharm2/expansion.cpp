#include "toolkit/eval/biharm2/expansion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "toolkit/core/hot_loop.h"

// How a vector is passed depends on the instruction set, but none leaves a hot loop.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korvane::biharm2 {
namespace {

/// Degrees 0 to `MAX_LAURENT_ORDER`, padded to whole vectors.
constexpr int DEGREES = 32;

/// [k][m] = C(k + m - 1, m) / (k (k + 1)) for k >= 1: the binomial series of w^-k, with the factor
/// that takes a moment to a Laurent coefficient.
constexpr auto LAURENT_TO_LOCAL = [] {
    std::array<std::array<double, DEGREES>, MAX_LAURENT_ORDER + 1> table = {};
    for (int k = 1; k <= MAX_LAURENT_ORDER; ++k) {
        table[k][0] = 1.0 / (k * (k + 1));
        for (int m = 1; m < DEGREES; ++m) table[k][m] = table[k][m - 1] * (k + m - 1) / m;
    }
    return table;
}();

/// So many columns of the matrix are summed at once: their sums stay in registers on every
/// instruction set, where all the columns would not.
constexpr int PRODUCT_COLUMNS = 4;
static_assert(DEGREES % PRODUCT_COLUMNS == 0);

using Columns = double __attribute__((vector_size(PRODUCT_COLUMNS * sizeof(double))));

/// Sums a[k] and b[k] times row k of `LAURENT_TO_LOCAL` over k, in the columns from `first`.
void add_laurent_columns(int order, const Complex* a, const Complex* b, int first, double* a_re,
                         double* a_im, double* b_re, double* b_im) {
    Columns sums[4] = {};
    for (int k = 1; k <= order; ++k) {
        Columns row;
        std::memcpy(&row, LAURENT_TO_LOCAL[k].data() + first, sizeof row);
        sums[0] += row * a[k].re;
        sums[1] += row * a[k].im;
        sums[2] += row * b[k].re;
        sums[3] += row * b[k].im;
    }
    double* const columns[4] = {a_re, a_im, b_re, b_im};
    for (int i = 0; i < 4; ++i) std::memcpy(columns[i] + first, &sums[i], sizeof sums[i]);
}

double log_distance(Complex offset, double log_side) {
    return std::log(norm(offset)) / 2 + log_side;
}

}  // namespace

HOT_LOOP void add_centre(Complex offset, double coeff, std::span<Moment> moments) {
    Complex power = {coeff, 0};
    for (Moment& moment : moments) {
        moment.plain += power;
        moment.weighted += conj(offset) * power;
        power = power * offset;
    }
}

HOT_LOOP void add_child(std::span<const Moment> child, Complex shift, std::span<Moment> parent) {
    const int count = static_cast<int>(child.size());
    Moment moved[MAX_LAURENT_ORDER + 2];
    double scale = 1;
    for (int j = 0; j < count; ++j, scale /= 2) {
        const Complex plain = scale * child[j].plain;
        moved[j] = {plain, scale / 2 * child[j].weighted + conj(shift) * plain};
    }
    // Pascal's triangle builds up (d + shift)^j, one factor in each pass.
    for (int pass = 1; pass < count; ++pass) {
        for (int j = count - 1; j >= pass; --j) {
            moved[j].plain += shift * moved[j - 1].plain;
            moved[j].weighted += shift * moved[j - 1].weighted;
        }
    }
    for (int j = 0; j < count; ++j) {
        parent[j].plain += moved[j].plain;
        parent[j].weighted += moved[j].weighted;
    }
}

HOT_LOOP void add_centre(Complex offset, double coeff, double log_side,
                         std::span<LocalTerm> local) {
    const auto add = [&](int k, Complex a) {
        local[k].a += a;
        local[k].c -= conj(offset) * a;
    };
    const double log = log_distance(offset, log_side);
    add(0, -coeff * log * offset);
    add(1, {coeff * (log + 1), 0});

    const Complex inverse = reciprocal(offset);
    Complex power = {-coeff, 0};
    for (int k = 2; k < std::ssize(local); ++k) {
        power = power * inverse;
        add(k, 1.0 / (k * (k - 1)) * power);
    }
}

// With w measured from the source cell, S0, D1 and S3 its lowest moments, A_k = plain_(k+1) /
// (k (k + 1)) and B_k = -weighted_(k+1) / (k (k + 1)), its field is Re(conj(w) Phi + Psi), where
//
//     Phi = S0 w ln w - D1 ln w - D1 + sum of A_k w^-k,
//     Psi = S3 ln w - conj(D1) w ln w + S3 + sum of B_k w^-k.
//
// These are expanded in z = w + s. The imaginary part of ln w cancels in the field, and is dropped.
HOT_LOOP void add_laurent(std::span<const Moment> moments, Complex offset, double log_side,
                          LocalTerm* local) {
    const int order = static_cast<int>(moments.size()) - 2;
    const Complex inverse = reciprocal(offset);
    Complex powers[MAX_LAURENT_ORDER + 1] = {{1, 0}, inverse};
    for (int k = 2; k <= order; ++k) powers[k] = powers[k / 2] * powers[k - k / 2];

    // The sums over k, but for their factor s^-m, are products with a real matrix.
    Complex a[MAX_LAURENT_ORDER + 1], b[MAX_LAURENT_ORDER + 1];
    for (int k = 1; k <= order; ++k) {
        const Complex factor = k & 1 ? -powers[k] : powers[k];
        a[k] = factor * moments[k + 1].plain;
        b[k] = -factor * moments[k + 1].weighted;
    }
    double a_re[DEGREES], a_im[DEGREES], b_re[DEGREES], b_im[DEGREES];
    for (int first = 0; first <= order; first += PRODUCT_COLUMNS) {
        add_laurent_columns(order, a, b, first, a_re, a_im, b_re, b_im);
    }

    const double s0 = moments[0].plain.re;
    const Complex d1 = moments[1].plain;
    const double s3 = moments[1].weighted.re;
    Complex previous_log;
    for (int m = 0; m <= order; ++m) {
        // The coefficients of z^m in ln w and in w ln w.
        const Complex log =
            m == 0 ? Complex{log_distance(offset, log_side), 0} : -1.0 / m * powers[m];
        const Complex w_log = previous_log - offset * log;
        previous_log = log;

        Complex phi = s0 * w_log - d1 * log + powers[m] * Complex{a_re[m], a_im[m]};
        Complex psi = s3 * log - conj(d1) * w_log + powers[m] * Complex{b_re[m], b_im[m]};
        if (m == 0) {
            phi -= d1;
            psi.re += s3;
        }
        local[m].a += phi;
        local[m].c += psi - conj(offset) * phi;
    }
}

HOT_LOOP void shift_to_child(std::span<const LocalTerm> parent, Complex shift, LocalTerm* child) {
    const int count = static_cast<int>(parent.size());
    std::ranges::copy(parent, child);
    for (int pass = 0; pass < count - 1; ++pass) {
        for (int k = count - 2; k >= pass; --k) {
            child[k].a += shift * child[k + 1].a;
            child[k].c += shift * child[k + 1].c;
        }
    }
    // Halving the unit doubles z and makes the field four times as large.
    double scale = 4;
    for (int k = 0; k < count; ++k, scale /= 2) {
        child[k] = {scale / 2 * child[k].a, scale * (child[k].c + conj(shift) * child[k].a)};
    }
}

HOT_LOOP double local_value(std::span<const LocalTerm> local, Complex offset) {
    Complex sum;
    for (auto term = local.rbegin(); term != local.rend(); ++term) {
        sum = sum * offset + (conj(offset) * term->a + term->c);
    }
    return sum.re;
}

}  // namespace korvane::biharm2
