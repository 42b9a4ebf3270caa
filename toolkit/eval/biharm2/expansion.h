#pragma once

// Series for the field sum of coeffs[j] r_j^2 ln r_j, with points of the plane as complex numbers.
//
// Each series belongs to a cell and measures lengths in sides of that cell, and the field in
// squared sides, so that no power overflows however the data are scaled. Only the logarithms need
// the true size: they take it as `log_side`. Shifts are exact; truncation is the only
// approximation.

#include <span>

#include "toolkit/eval/complex.h"

namespace korvane::biharm2 {

inline constexpr int MAX_LAURENT_ORDER = 30;

/// Term j of a cell's Laurent (far-field) expansion, over its centres d. Order p has p + 2 terms.
struct Moment {
    Complex plain;     ///< sum of coeff d^j
    Complex weighted;  ///< sum of coeff conj(d) d^j
};

/// Term k of a cell's Taylor (local) expansion, whose field at z is
/// Re(sum of (conj(z) a_k + c_k) z^k). Degree q has q + 1 terms.
struct LocalTerm {
    Complex a;
    Complex c;
};

void add_centre(Complex offset, double coeff, std::span<Moment> moments);

/// Adds a child's moments, of which there are as many, to its parent's. `shift` leads from the
/// parent's centre to the child's.
void add_child(std::span<const Moment> child, Complex shift, std::span<Moment> parent);

/// For a centre outside the cell's neighbours.
void add_centre(Complex offset, double coeff, double log_side, std::span<LocalTerm> local);

/// Adds the field of a cell of the same level, whose centre lies at `offset`, up to the degree that
/// is the order of its moments.
void add_laurent(std::span<const Moment> moments, Complex offset, double log_side,
                 LocalTerm* local);

/// Writes a parent's expansion as one of a child, with as many terms.
void shift_to_child(std::span<const LocalTerm> parent, Complex shift, LocalTerm* child);

double local_value(std::span<const LocalTerm> local, Complex offset);

}  // namespace korvane::biharm2
