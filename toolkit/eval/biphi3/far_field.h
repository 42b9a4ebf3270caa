#pragma once

// Expansions in the form in which they are summed.

#include <span>

#include "toolkit/eval/biphi3/expansion.h"
#include "toolkit/eval/tree/tree_walk.h"

namespace korvane::biphi3 {

/// The truncation order of each slot.
inline constexpr std::array<int, MAX_ORDER_SLOTS> ORDERS = {MAX_ORDER, 10, 8, 6, 5, 4, 3};

/// An `Expansion` in units of its panel's radius, with the harmonics' constant factors taken in. At
/// the inverted offset u, with s = |u|^2 and r the true distance, its field is
///
///     r * sum over n and m >= 0 of Re((N_n^m + s M_n^m) (i (u_x + i u_y))^m) T_n^m(u_z, s).
struct FarField {
    /// `scale` multiplies the field.
    static FarField from(const Expansion& expansion, double scale);
    Expansion expansion() const;

    // A degree is read in whole `Lanes`, which run on into the next degree or into the padding.
    double n_re[terms_below(MAX_DEGREE + 1)];
    double n_im[terms_below(MAX_DEGREE + 1)];
    double m_re[terms_below(MAX_ORDER) + 2 * LANES];
    double m_im[terms_below(MAX_ORDER) + 2 * LANES];
};

/// Adds to `sums`, one per lane, the visited panels' `fields` cut at the order of a slot.
void add_far_fields(int slot, std::span<const Visit> visits, const Panel* panels,
                    const FarField* fields, const PointBlock& block, double* sums);

}  // namespace korvane::biphi3
