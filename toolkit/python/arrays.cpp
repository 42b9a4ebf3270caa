/*
 * Turns Python objects into contiguous NumPy arrays of doubles or ints, and plain buffers back
 * into new arrays. Argument conversion goes through `converted`: doubles are left to NumPy's own
 * cast, while anything bound for int that is not already an int array takes a checked detour
 * through doubles. Sizes are compared only after conversion, so an error shows the shape that
 * NumPy arrived at. The template bodies live here rather than in the header, so the instantiations
 * at the end decide which element types and matrix orders other sources can link against.
 */
#include "toolkit/python/arrays.h"

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>

namespace korvane {
namespace {

template <class T>
constexpr int ELEMENT_TYPE = std::is_same_v<T, int> ? NPY_INT : NPY_DOUBLE;

constexpr int ANY_AXES = 0;

// `axes` serves as both the least and the greatest depth, and 0 means no limit. `PyArray_FromAny`
// takes over the descriptor's reference, so it is not released here.
Ref contiguous(PyObject* object, int type, int axes) {
    return Ref::take(PyArray_FromAny(object, PyArray_DescrFromType(type), axes, axes,
                                     NPY_ARRAY_IN_ARRAY | NPY_ARRAY_ENSUREARRAY, nullptr));
}

bool is_int_array(PyObject* object) {
    return PyArray_Check(object) &&
           PyArray_TYPE(reinterpret_cast<PyArrayObject*>(object)) == NPY_INT;
}

/// NumPy either refuses to narrow or wraps silently, so other types go by way of doubles, which
/// hold every int exactly and show what is out of range or has a fraction (an index of 1.7 is no
/// vertex). `name` may be null.
Ref narrow_to_ints(const Ref& doubles, const char* name) {
    PyArrayObject* const source = as_array(doubles);
    Ref ints = Ref::take(PyArray_SimpleNew(PyArray_NDIM(source), PyArray_DIMS(source), NPY_INT));
    const double* const begin = elements<double>(doubles);
    std::transform(begin, begin + PyArray_SIZE(source), elements<int>(ints), [&](double value) {
        // Written as a negation so that NaN, which fails both comparisons, is refused too. It must
        // precede the cast, which is undefined for a double outside int's range.
        if (!(value >= INT_MIN && value <= INT_MAX)) {
            raise_error(PyExc_OverflowError, "array element does not fit a 32-bit integer");
        }
        if (value != std::trunc(value) && name) {
            raise_error(PyExc_ValueError, "'%s' holds %R, which is not a whole number", name,
                        to_python(value).get());
        }
        if (value != std::trunc(value)) {
            raise_error(PyExc_ValueError, "array element %R is not a whole number",
                        to_python(value).get());
        }
        return static_cast<int>(value);
    });
    return ints;
}

template <class T>
Ref converted(PyObject* object, int axes, const char* name = nullptr) {
    // A plain list of Python ints is no array, so it also goes through doubles.
    if (std::is_same_v<T, int> && !is_int_array(object)) {
        return narrow_to_ints(contiguous(object, NPY_DOUBLE, axes), name);
    }
    return contiguous(object, ELEMENT_TYPE<T>, axes);
}

bool has_shape(const Ref& array, Shape shape) {
    // The rank is compared first, because `std::equal` takes its length from `shape` alone and
    // would otherwise read past the array's sizes.
    return PyArray_NDIM(as_array(array)) == std::ssize(shape) &&
           std::equal(shape.begin(), shape.end(), PyArray_DIMS(as_array(array)),
                      [](npy_intp expected, npy_intp actual) {
                          return expected == ANY_SIZE ? actual <= INT_MAX : actual == expected;
                      });
}

/// "(n, 3)", with n for any size.
Ref shape_text(const npy_intp* sizes, ptrdiff_t axes) {
    std::string text = "(";
    for (ptrdiff_t axis = 0; axis < axes; ++axis) {
        if (axis > 0) text += ", ";
        text += sizes[axis] == ANY_SIZE ? "n" : std::to_string(sizes[axis]);
    }
    // One axis is written as Python writes a tuple of one, "(4,)".
    return to_python((text + (axes == 1 ? ",)" : ")")).c_str());
}

}  // namespace

template <class T>
Array<T> Array<T>::zeros(Shape shape) {
    return Array(Ref::take(
        PyArray_ZEROS(static_cast<int>(shape.size()), shape.begin(), ELEMENT_TYPE<T>, 0)));
}

template <class T>
Array<T> Array<T>::from(PyObject* object) {
    return Array(converted<T>(object, ANY_AXES));
}

template <class T>
Array<T> Array<T>::from(PyObject* object, Shape shape, const char* name) {
    // Asks NumPy for exactly this many axes, so a wrong rank already fails there and the check
    // below is left with wrong sizes.
    Ref array = converted<T>(object, static_cast<int>(shape.size()), name);
    if (!has_shape(array, shape)) {
        const Ref given = shape_text(PyArray_DIMS(as_array(array)), PyArray_NDIM(as_array(array)));
        const Ref needed = shape_text(shape.begin(), std::ssize(shape));
        if (name) {
            raise_error(PyExc_ValueError,
                        "%s: argument array has incorrect size: shape %U, needs %U", name,
                        given.get(), needed.get());
        }
        raise_error(PyExc_ValueError, "argument array has incorrect size: shape %U, needs %U",
                    given.get(), needed.get());
    }
    return Array(std::move(array));
}

template <class T>
Ref Array_FromBuffer(const T* buffer, Shape shape) {
    if (!buffer) return none();
    Ref array = Ref::take(
        PyArray_SimpleNew(static_cast<int>(shape.size()), shape.begin(), ELEMENT_TYPE<T>));
    std::copy_n(buffer, PyArray_SIZE(as_array(array)), elements<T>(array));
    return array;
}

void require_finite(const char* name, const double* values, size_t count, int width) {
    const double* const bad =
        std::find_if_not(values, values + count, [](double value) { return std::isfinite(value); });
    if (bad == values + count) return;
    // The index counts numbers, not rows: with `width` 3, a bad entry at index 7 is reported in
    // row 7 / 3 = 2.
    const size_t index = bad - values;
    if (count == 1) raise_error(PyExc_ValueError, "'%s' is not finite", name);
    if (width == 1) raise_error(PyExc_ValueError, "'%s' is not finite at index %zu", name, index);
    raise_error(PyExc_ValueError, "'%s' is not finite in row %zu", name, index / width);
}

void require_number(const char* name, double value) {
    if (std::isnan(value)) raise_error(PyExc_ValueError, "'%s' is NaN", name);
}

template <int Order>
std::array<double, Order * Order> Convert_Matrix(PyObject* object, const char* name) {
    const Ref array = Array<double>::from(object);
    // For order 3 this takes (9,) or (3, 3). Both are contiguous in the same row-by-row order, so
    // one flat copy serves either.
    if (!has_shape(array, {Order * Order}) && !has_shape(array, {Order, Order})) {
        raise_error(PyExc_ValueError, "%s: matrix should be have shape [%d] or [%d,%d]: shape %U",
                    name, Order * Order, Order, Order,
                    shape_text(PyArray_DIMS(as_array(array)), PyArray_NDIM(as_array(array))).get());
    }
    std::array<double, Order * Order> matrix;
    std::copy_n(elements<double>(array), matrix.size(), matrix.begin());
    return matrix;
}

template class Array<double>;
template class Array<int>;
template Ref Array_FromBuffer(const double*, Shape);
template Ref Array_FromBuffer(const int*, Shape);
template std::array<double, 9> Convert_Matrix<3>(PyObject*, const char*);
template std::array<double, 16> Convert_Matrix<4>(PyObject*, const char*);

}  // namespace korvane
