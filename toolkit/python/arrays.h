#pragma once

// NumPy arrays of doubles and of 32-bit ints, to and from the toolkit's plain arrays.

#include "toolkit/python/object.h"

#define PY_ARRAY_UNIQUE_SYMBOL korvane_array_api
#ifndef KORVANE_DEFINE_ARRAY_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace korvane {

using Shape = std::initializer_list<npy_intp>;

/// In an expected shape, accepts any size that fits an int.
inline constexpr npy_intp ANY_SIZE = -1;

inline PyArrayObject* as_array(const Ref& array) {
    return reinterpret_cast<PyArrayObject*>(array.get());
}

template <class T>
T* elements(const Ref& array) {
    return static_cast<T*>(PyArray_DATA(as_array(array)));
}

/// A contiguous, aligned array of `T` (double or int) in native byte order.
template <class T>
class Array : public Ref {
public:
    Array() = default;

    /// A new array of zeros.
    static Array zeros(Shape shape);

    /// `object` itself if it is such an array, else a converted copy. A wrong size raises
    /// `ValueError`, which begins with the argument's name if `name` is given; a number that does
    /// not fit an int, `OverflowError`.
    static Array from(PyObject* object, Shape shape, const char* name = nullptr);
    /// The same for any shape.
    static Array from(PyObject* object);

    /// Null for a default-constructed `Array`.
    T* data() const { return get() ? elements<T>(*this) : nullptr; }
    int size(int axis = 0) const { return static_cast<int>(PyArray_DIM(as_array(*this), axis)); }

private:
    explicit Array(Ref array) : Ref(std::move(array)) {}
};

/// Keeps the objects alive that a call's records point into.
class Temporaries {
public:
    template <class Object>
    Object keep(Object object) {
        objects_.push_back(object);
        return object;
    }

private:
    std::vector<Ref> objects_;
};

// Argument arrays, kept for the length of the call.

template <class T>
Array<T> Array_ContiguousArg(Temporaries& temporaries, PyObject* object, Shape shape,
                             const char* name = nullptr) {
    return temporaries.keep(Array<T>::from(object, shape, name));
}
inline Array<double> Array_DoublesArg(Temporaries& temporaries, PyObject* object,
                                      npy_intp length = ANY_SIZE, const char* name = nullptr) {
    return Array_ContiguousArg<double>(temporaries, object, {length}, name);
}
inline Array<int> Array_IntsArg(Temporaries& temporaries, PyObject* object,
                                npy_intp length = ANY_SIZE, const char* name = nullptr) {
    return Array_ContiguousArg<int>(temporaries, object, {length}, name);
}
template <int Dim>
Array<double> Array_PointsArg(Temporaries& temporaries, PyObject* object, npy_intp rows = ANY_SIZE,
                              const char* name = nullptr) {
    return Array_ContiguousArg<double>(temporaries, object, {rows, Dim}, name);
}
inline Array<int> Array_TrisArg(Temporaries& temporaries, PyObject* object) {
    return Array_ContiguousArg<int>(temporaries, object, {ANY_SIZE, 3}, "tris");
}
inline Array<int> Array_QuadsArg(Temporaries& temporaries, PyObject* object) {
    return Array_ContiguousArg<int>(temporaries, object, {ANY_SIZE, 4}, "quads");
}

// Result arrays: a copy of the buffer, or None when the buffer is null.

template <class T>
Ref Array_FromBuffer(const T* buffer, Shape shape);

inline Ref Array_FromDoubles(const double* values, int n) { return Array_FromBuffer(values, {n}); }
inline Ref Array_FromInts(const int* values, int n) { return Array_FromBuffer(values, {n}); }
template <int Dim>
Ref Array_FromPoints(const double* points, int n) {
    return Array_FromBuffer(points, {n, Dim});
}
inline Ref Array_FromTris(const int* tris, int n) { return Array_FromBuffer(tris, {n, 3}); }
inline Ref Array_FromQuads(const int* quads, int n) { return Array_FromBuffer(quads, {n, 4}); }

// Fixed vectors and matrices, by value.

/// `name` is the argument's, for messages.
template <int Dim, class T = double>
std::array<T, Dim> Convert_Vector(PyObject* object, const char* name) {
    const auto array = Array<T>::from(object, {ANY_SIZE}, name);
    if (array.size() != Dim) {
        raise_error(PyExc_ValueError, "%s: vector length is %d, should be %d", name, array.size(),
                    Dim);
    }
    std::array<T, Dim> vector;
    std::copy_n(array.data(), Dim, vector.begin());
    return vector;
}

template <int Dim>
std::array<int, Dim> Convert_IntVector(PyObject* object, const char* name) {
    return Convert_Vector<Dim, int>(object, name);
}

/// Raises `ValueError`, naming the argument and the first bad entry, unless each of the `count`
/// numbers is finite. `width` numbers make a row.
void require_finite(const char* name, const double* values, size_t count, int width = 1);

inline void require_finite(const char* name, double value) { require_finite(name, &value, 1); }

/// Raises `ValueError`, naming the argument, if it is NaN: for numbers where an infinity means
/// something ("no limit").
void require_number(const char* name, double value);

template <size_t N>
void require_finite(const char* name, const std::array<double, N>& vector) {
    require_finite(name, vector.data(), N);
}

/// A flat or a square array of `Order` (3 or 4) squared numbers, in array order. `name` is the
/// argument's, for messages.
template <int Order>
std::array<double, Order * Order> Convert_Matrix(PyObject* object, const char* name);

}  // namespace korvane
