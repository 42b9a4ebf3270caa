// The compact forms in which shapes keep vertex data for OpenGL. Every conversion limits its
// argument to the form's range first, so huge values and NaN are safe.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/geometry/vector.h"

namespace tovel {

using PackedNormal = std::array<int16_t, 3>;
using PackedColour = std::array<uint8_t, 4>;  ///< red, green, blue, alpha

/// The vertex indices of a segment (2), triangle (3) or quad (4).
template <size_t N>
using Corners = std::array<int32_t, N>;

inline constexpr int PACKED_STEPS = 65535;   ///< between the ends of a 16-bit form
inline constexpr int PACKED_OFFSET = 32768;  ///< from the signed 16-bit form to the unsigned

/// `value` limited to `low`..`high`, a range that holds 0; NaN becomes 0.
constexpr double limited(double value, double low, double high) {
    if (value != value) return 0.0;
    return value < low ? low : value > high ? high : value;
}

/// Each component's -1..1 spread over all signed 16-bit values, as GL reads normals.
template <typename T>
constexpr PackedNormal pack_normal(const Vector3<T>& normal) {
    const auto pack = [](double component) {
        return static_cast<int16_t>(limited(component, -1, 1) * (PACKED_STEPS / 2.0) - 0.5);
    };
    return {pack(normal.x), pack(normal.y), pack(normal.z)};
}

constexpr uint8_t pack_channel(double value) {
    const double raised = limited(value, 0, 1) * 255 + 0.5;
    return static_cast<uint8_t>(raised);
}

/// 0..1 as -32768..32767.
constexpr int16_t pack_texture_value(double value) {
    return static_cast<int16_t>(limited(value, 0, 1) * PACKED_STEPS - PACKED_OFFSET);
}

/// An index too large for 32 bits stays out of every array's range; it does not wrap into one.
constexpr int32_t pack_index(double value) {
    return static_cast<int32_t>(limited(value, INT32_MIN, INT32_MAX));
}

/// The range of some numbers, ignoring those that are not finite.
struct ValueRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void include(double value) {
        if (!std::isfinite(value)) return;
        min = std::min(min, value);
        max = std::max(max, value);
    }

    /// 0 at the minimum and 1 at the maximum; always 0 if the range has no width.
    double ratio(double value) const { return max > min ? (value - min) / (max - min) : 0.0; }

    /// The inverse of ratio(); 0 for a range of no numbers.
    double at(double ratio) const { return max >= min ? min + ratio * (max - min) : 0.0; }
};

}  // namespace tovel
