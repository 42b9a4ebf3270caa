#pragma once

// Every far-field series is a polynomial in the offset from its panel, inverted in a sphere:
// u = unit (x - centre) / |x - centre|^2. With the panel's own size as the unit, |u| < 1 wherever
// the series is used, and no power of it overflows however the data are scaled.

#include <array>

#include "toolkit/eval/tree/point_block.h"

namespace korvane {

/// `Number` is a double, or `Lanes` for a whole block.
template <class Number>
struct InvertedOffset {
    Number x, y, z;
    Number distance2;  ///< before the inversion

    InvertedOffset(const Number& at_x, const Number& at_y, const Number& at_z, const double* centre,
                   double unit)
        : x(at_x - centre[0]),
          y(at_y - centre[1]),
          z(at_z - centre[2]),
          distance2(x * x + y * y + z * z) {
        const Number factor = unit / distance2;
        x *= factor;
        y *= factor;
        z *= factor;
    }
};

inline InvertedOffset<double> inverted_offset(const PointBlock& block, int lane,
                                              const double* centre, double unit) {
    return {block.axis[0][lane], block.axis[1][lane], block.axis[2][lane], centre, unit};
}

inline InvertedOffset<Lanes> inverted_offsets(const PointBlock& block, const double* centre,
                                              double unit) {
    return {load_lanes(block.axis[0]), load_lanes(block.axis[1]), load_lanes(block.axis[2]), centre,
            unit};
}

/// sums[lane] += radial(distance2[lane]) * series[lane] in the given lanes.
/// The others may hold NaN.
template <class Radial>
void add_in_lanes(LaneMask lanes, const Lanes& distance2, const Lanes& series, Radial radial,
                  double* sums) {
    const auto squares = std::bit_cast<std::array<double, LANES>>(distance2);
    const auto factors = std::bit_cast<std::array<double, LANES>>(series);
#pragma omp simd
    for (long lane = 0; lane < LANES; ++lane) {
        const double term = radial(squares[lane]) * factors[lane];
        sums[lane] += (long{lanes} >> lane & 1) ? term : 0;
    }
}

/// sums[lane] += terms[lane] in the lanes given; the others may hold NaN.
template <int Width>
void add_in_part(LaneMask lanes, const LanePart<Width>& terms, double* sums) {
    for (int lane = 0; lane < Width; ++lane) sums[lane] += (lanes >> lane & 1) ? terms[lane] : 0;
}

}  // namespace korvane
