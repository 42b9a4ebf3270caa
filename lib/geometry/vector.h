// Three-component vectors, axis-aligned boxes and planes, in single or double precision.
// All are plain aggregates without padding, so arrays of them can be handed to OpenGL.
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tovel {

template <class T>
struct Vector3 {
    T x, y, z;

    /// The component along axis 0, 1 or 2.
    constexpr T& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    constexpr T operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

    /// The three components as an array, for the vector forms of GL calls.
    T* data() { return &x; }
    const T* data() const { return &x; }

    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;

    friend constexpr Vector3 operator-(const Vector3& v) { return {-v.x, -v.y, -v.z}; }
    friend constexpr Vector3 operator+(const Vector3& a, const Vector3& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z};
    }
    friend constexpr Vector3 operator-(const Vector3& a, const Vector3& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    friend constexpr Vector3 operator*(const Vector3& v, T s) {
        return {v.x * s, v.y * s, v.z * s};
    }
    friend constexpr Vector3 operator*(T s, const Vector3& v) { return v * s; }
    friend constexpr Vector3 operator/(const Vector3& v, T s) {
        return {v.x / s, v.y / s, v.z / s};
    }
    constexpr Vector3& operator+=(const Vector3& other) { return *this = *this + other; }
    constexpr Vector3& operator-=(const Vector3& other) { return *this = *this - other; }
};

using Vector3d = Vector3<double>;
using Vector3f = Vector3<float>;

/// The same vector in another precision.
template <class To, class From>
constexpr Vector3<To> vector_cast(const Vector3<From>& v) {
    return {static_cast<To>(v.x), static_cast<To>(v.y), static_cast<To>(v.z)};
}

/// Reads a vector from three consecutive numbers.
template <class T>
constexpr Vector3<T> load_vector(const T* components) {
    return {components[0], components[1], components[2]};
}

/// Writes a vector to three consecutive numbers.
template <class T>
constexpr void store_vector(const Vector3<T>& v, T* components) {
    components[0] = v.x;
    components[1] = v.y;
    components[2] = v.z;
}

template <class T>
constexpr T dot(const Vector3<T>& a, const Vector3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class T>
constexpr Vector3<T> cross(const Vector3<T>& a, const Vector3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// The Euclidean length, computed in double precision so that no float's square overflows.
template <class T>
double length(const Vector3<T>& v) {
    const Vector3d wide = vector_cast<double>(v);
    return std::sqrt(dot(wide, wide));
}

/// The unit vector along `v`; the zero vector stays zero.
template <class T>
Vector3<T> normalised(const Vector3<T>& v) {
    const double norm = length(v);
    return norm == 0 ? Vector3<T>{} : vector_cast<T>(vector_cast<double>(v) / norm);
}

template <class T>
bool is_finite(const Vector3<T>& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

/// The unit normal of the side from which the corners run anticlockwise; zero for a triangle
/// without area.
template <class T>
Vector3<T> triangle_normal(const Vector3<T>& p0, const Vector3<T>& p1, const Vector3<T>& p2) {
    const Vector3d corner = vector_cast<double>(p0);
    return vector_cast<T>(
        normalised(cross(vector_cast<double>(p1) - corner, vector_cast<double>(p2) - corner)));
}

/// An axis-aligned box.
template <class T>
struct Box3 {
    Vector3<T> min, max;

    static constexpr int N_CORNERS = 8;

    friend constexpr bool operator==(const Box3&, const Box3&) = default;

    constexpr Vector3<T> centre() const { return (min + max) * T(0.5); }
    constexpr Vector3<T> size() const { return max - min; }

    /// Half the diagonal: the radius of the sphere through the corners.
    double radius() const { return length(size()) / 2; }

    /// Bits 0, 1 and 2 of `index` choose the maximum along x, y and z.
    constexpr Vector3<T> corner(int index) const {
        return {index & 1 ? max.x : min.x, index & 2 ? max.y : min.y, index & 4 ? max.z : min.z};
    }

    /// Widens the box to hold `point`. Components that are not numbers are ignored.
    constexpr void include(const Vector3<T>& point) {
        min = {std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)};
        max = {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)};
    }
};

using Box3d = Box3<double>;
using Box3f = Box3<float>;

/// The points p with normal . p + offset = 0. The normal need not have unit length.
template <class T>
struct Plane3 {
    Vector3<T> normal;
    T offset;

    static constexpr Plane3 through(const Vector3<T>& point, const Vector3<T>& normal) {
        return {normal, -dot(normal, point)};
    }

    /// Reads the coefficients (a, b, c, d) of a x + b y + c z + d = 0.
    static constexpr Plane3 load(const T* coefficients) {
        return {load_vector(coefficients), coefficients[3]};
    }

    /// Positive on the side that the normal points to; a distance when the normal has unit length.
    constexpr T distance(const Vector3<T>& point) const { return dot(normal, point) + offset; }
};

using Plane3d = Plane3<double>;
using Plane3f = Plane3<float>;

static_assert(sizeof(Vector3f) == 3 * sizeof(float) && std::is_trivial_v<Vector3f>);
static_assert(sizeof(Box3d) == 6 * sizeof(double) && std::is_trivial_v<Box3d>);

}  // namespace tovel
