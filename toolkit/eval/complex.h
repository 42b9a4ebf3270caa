#pragma once

// Complex numbers for series of finite terms. The product of `std::complex` tests every result for
// NaN to recover infinities, which doubles the cost of these loops and stops them vectorising.

namespace korvane {

struct Complex {
    double re = 0;
    double im = 0;
};

constexpr Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
constexpr Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
constexpr Complex operator-(Complex a) { return {-a.re, -a.im}; }
constexpr Complex operator*(double a, Complex b) { return {a * b.re, a * b.im}; }
constexpr Complex operator*(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
constexpr Complex& operator+=(Complex& a, Complex b) { return a = a + b; }
constexpr Complex& operator-=(Complex& a, Complex b) { return a = a - b; }

constexpr Complex conj(Complex a) { return {a.re, -a.im}; }
constexpr Complex times_i(Complex a) { return {-a.im, a.re}; }
/// The squared modulus.
constexpr double norm(Complex a) { return a.re * a.re + a.im * a.im; }
constexpr Complex reciprocal(Complex a) { return (1 / norm(a)) * conj(a); }

}  // namespace korvane
