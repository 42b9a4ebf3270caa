#pragma once

// Eight doubles that the series kernels treat as one number. Inside a `HOT_LOOP` they become one,
// two or four registers.

#include <cstring>
#include <type_traits>
#include <utility>

// How such a value is passed depends on the instruction set, but none leaves a hot loop.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korvane {

inline constexpr int LANES = 8;

using Lanes = double __attribute__((vector_size(LANES * sizeof(double))));

inline Lanes load_lanes(const double* values) {
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

/// `Width` doubles, as many as one vector register holds: kernels with too many sums to keep whole
/// `Lanes` in registers take a block's lanes a part at a time.
template <int Width>
struct LanePartOf;  // GCC drops a vector size that depends on an alias template's argument
template <>
struct LanePartOf<2> {
    using type = double __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct LanePartOf<4> {
    using type = double __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct LanePartOf<8> {
    using type = Lanes;
};
template <int Width>
using LanePart = typename LanePartOf<Width>::type;

template <int Width>
LanePart<Width> load_part(const double* values) {
    LanePart<Width> part;
    std::memcpy(&part, values, sizeof part);
    return part;
}

inline double sum_lanes(const Lanes& v) {
    return ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
}

/// The sum of a part's doubles.
template <int Width>
double sum_part(const LanePart<Width>& v) {
    if constexpr (Width == 8) {
        return sum_lanes(v);
    } else {
        double sum = v[0];
        for (int i = 1; i < Width; ++i) sum += v[i];
        return sum;
    }
}

/// Calls `use` with `index`, which is below `Count`, as a compile-time constant: a kernel for each
/// series length unrolls into straight code.
template <int Count, class Use>
void with_constant(int index, Use use) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((index == I ? use(std::integral_constant<int, I>()) : void()), ...);
    }
    (std::make_integer_sequence<int, Count>());
}

}  // namespace korvane
