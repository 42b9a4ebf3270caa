#pragma once

// The radial functions, written without branches or library calls so that a loop over them
// vectorises. Each takes the squared distance r2 between x and a centre y, and has
//
//     value(r2)    phi
//     slope(r2)    the factor g in  grad phi = g (x - y);  0 where phi has no gradient
//
// With t = c^2 + r^2:
//
//     Biharm2     r^2 ln r      ShiftBiharm2     t ln(t) / 2      GenMQ     t^(k/2), k odd
//     Triharm2    r^4 ln r      ShiftTriharm2    t^2 ln(t) / 2    MQ3       sqrt(t)
//     Biharm3     r             Gauss            exp(-c r^2)      InvMQ     1 / sqrt(t), as InvMQ3
//     Triharm3    r^3           ASphere          1 + b r up to r = a, then t^(k/2) / d

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "toolkit/core/basic_function.h"

namespace korvane {

/// ln x for a positive x, within two units of the last place unless x is subnormal.
///
/// With x = 2^e m and m between sqrt(1/2) and sqrt(2), ln m = 2 atanh(s) for s = (m - 1) / (m + 1),
/// and |s| < 0.172, so that eleven terms of the series are enough.
inline double vectorisable_log(double x) {
    constexpr uint64_t ONE = std::bit_cast<uint64_t>(1.0);
    constexpr uint64_t LOWEST_M = std::bit_cast<uint64_t>(std::numbers::sqrt2 / 2);
    constexpr int FRACTION_BITS = 52;
    constexpr int EXPONENT_BIAS = 1023;

    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t biased_e = (bits + (ONE - LOWEST_M)) >> FRACTION_BITS;
    const double m = std::bit_cast<double>(bits - (biased_e << FRACTION_BITS) + ONE);
    // Through the low bits of 2^52, because AVX2 cannot convert a 64-bit integer.
    const double e = std::bit_cast<double>(biased_e | std::bit_cast<uint64_t>(0x1p52)) -
                     (0x1p52 + EXPONENT_BIAS);

    const double s = (m - 1) / (m + 1);
    const double z = s * s;
    const double z2 = z * z;
    const double even = 2. / 3 + z2 * (2. / 7 + z2 * (2. / 11 + z2 * (2. / 15 + z2 * (2. / 19))));
    const double odd = 2. / 5 + z2 * (2. / 9 + z2 * (2. / 13 + z2 * (2. / 17 + z2 * (2. / 21))));
    return e * std::numbers::ln2 + (2 * s + s * z * (even + z * odd));
}

// Three ways to take t^(k/2).

struct PositiveOddPower {
    static bool serves(int k) { return k == 1 || k == 3 || k == 5; }
    int k;
    double operator()(double t) const {
        return std::sqrt(t) * (k >= 3 ? t : 1.0) * (k >= 5 ? t : 1.0);
    }
};

struct NegativeOddPower {
    static bool serves(int k) { return k < 0 && k >= -31 && k % 2 != 0; }
    int k;
    double operator()(double t) const { return from_root(t, std::sqrt(t)); }
    double from_root(double t, double root) const {
        const int whole = -k / 2;
        const double u = 1 / t;
        const double u2 = u * u;
        const double u4 = u2 * u2;
        return root * u * ((whole & 1 ? u : 1.0) * (whole & 2 ? u2 : 1.0)) *
               ((whole & 4 ? u4 : 1.0) * (whole & 8 ? u4 * u4 : 1.0));
    }
};

/// For any k; does not vectorise.
struct AnyPower {
    int k;
    double operator()(double t) const { return std::pow(t, 0.5 * k); }
    double from_root(double t, double /*root*/) const { return (*this)(t); }
};

struct Biharm2 {
    explicit Biharm2(const BasicFunction&) {}
    double value(double r2) const { return r2 > 0 ? 0.5 * r2 * vectorisable_log(r2) : 0; }
    double slope(double r2) const { return r2 > 0 ? vectorisable_log(r2) + 1 : 0; }
};

struct Triharm2 {
    explicit Triharm2(const BasicFunction&) {}
    double value(double r2) const { return r2 > 0 ? 0.5 * r2 * r2 * vectorisable_log(r2) : 0; }
    double slope(double r2) const { return r2 > 0 ? r2 * (2 * vectorisable_log(r2) + 1) : 0; }
};

struct Biharm3 {
    explicit Biharm3(const BasicFunction&) {}
    double value(double r2) const { return r2 > 0 ? std::sqrt(r2) : 0; }
    double slope(double r2) const { return r2 > 0 ? 1 / std::sqrt(r2) : 0; }
};

struct Triharm3 {
    explicit Triharm3(const BasicFunction&) {}
    double value(double r2) const { return r2 > 0 ? r2 * std::sqrt(r2) : 0; }
    double slope(double r2) const { return r2 > 0 ? 3 * std::sqrt(r2) : 0; }
};

/// `Radial` of t in place of r^2, which rounds it off at the centre.
template <class Radial>
struct Shifted {
    explicit Shifted(const BasicFunction& bf) : radial(bf), c2(bf.Constant * bf.Constant) {}
    double value(double r2) const { return radial.value(c2 + r2); }
    double slope(double r2) const { return radial.slope(c2 + r2); }

    Radial radial;
    double c2;
};

struct InverseDistance {
    explicit InverseDistance(const BasicFunction&) {}
    double value(double r2) const { return 1 / std::sqrt(r2); }
    double slope(double r2) const { return r2 > 0 ? -1 / (r2 * std::sqrt(r2)) : 0; }
};

template <class Power>
struct DistancePower {
    explicit DistancePower(const BasicFunction& bf) : power{bf.Exponent} {}
    double value(double r2) const { return power(r2); }
    double slope(double r2) const { return r2 > 0 ? power.k * power(r2) / r2 : 0; }

    Power power;
};

using ShiftBiharm2 = Shifted<Biharm2>;
using ShiftTriharm2 = Shifted<Triharm2>;
using MQ3 = Shifted<Biharm3>;
using InvMQ = Shifted<InverseDistance>;
using InvMQ3 = InvMQ;
template <class Power>
using GenMQ = Shifted<DistancePower<Power>>;

template <class Power>
struct ASphere {
    explicit ASphere(const BasicFunction& bf)
        : power{bf.Exponent},
          c2(bf.Constant * bf.Constant),
          a2(bf.CoreRadius * bf.CoreRadius),
          b(bf.CoreSlope),
          per_d(1 / bf.TailScale) {}
    double value(double r2) const {
        const double root = shared_root(r2);
        return r2 > a2 ? power.from_root(c2 + r2, root) * per_d : 1 + b * root;
    }
    double slope(double r2) const {
        const double root = shared_root(r2);
        if (r2 > a2) return power.from_root(c2 + r2, root) * per_d * power.k * (1 / (c2 + r2));
        return r2 > 0 ? b / root : 0;
    }
    /// A vector loop takes both branches, and the square root is most of their cost. Given a
    /// comparison here, the compiler would move a copy of it into each.
    double shared_root(double r2) const {
        return std::sqrt(r2 + c2 * (0.5 - std::copysign(0.5, a2 - r2)));
    }

    Power power;
    double c2;
    double a2;
    double b;
    double per_d;
};

/// No public choice of function leads here, so it is left to the library's `exp`.
struct Gauss {
    explicit Gauss(const BasicFunction& bf) : c(bf.Constant) {}
    double value(double r2) const { return std::exp(-c * r2); }
    double slope(double r2) const { return r2 > 0 ? -2 * c * value(r2) : 0; }

    double c;
};

}  // namespace korvane
