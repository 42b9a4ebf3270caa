/*
 * Makes NumPy arrays for the binding and reads those that Python passes in: new arrays, typed
 * contiguous ones, views over existing bytes and descriptions of an array's memory. NumPy's C
 * functions are reached through a table that the import fills, so the public functions that work
 * on arrays call require_numpy() before anything else. The outcome of that import is kept in
 * numpy_import, and a failure is raised again from there on each later call.
 */
#include "python/arrays.h"

#include <numpy/arrayobject.h>

#include <optional>
#include <type_traits>

namespace pytovel {
namespace {

// Any type other than double and float falls through to bytes, so a further element type needs its
// own branch here.
template <typename T>
constexpr int TYPE_NUMBER = std::is_same_v<T, double>  ? NPY_DOUBLE
                            : std::is_same_v<T, float> ? NPY_FLOAT
                                                       : NPY_UBYTE;

/// Guarded by the interpreter lock. A function-local static would deadlock, since importing
/// releases that lock.
struct {
    bool tried = false;
    PyObject* error_type = nullptr;
    PyObject* error_value = nullptr;
} numpy_import;

PyArrayObject* as_array(const Object& object) {
    return reinterpret_cast<PyArrayObject*>(object.get());
}

template <typename T>
Array<T> typed(Object object) {
    // Fetched before `object` is moved from, since the braces are evaluated left to right and the
    // later items still need the array. The data pointer stays valid because the result holds the
    // reference.
    PyArrayObject* array = as_array(object);
    return {std::move(object),
            static_cast<T*>(PyArray_DATA(array)),
            {PyArray_DIMS(array), PyArray_DIMS(array) + PyArray_NDIM(array)},
            PyArray_ISWRITEABLE(array) != 0};
}

std::optional<TovelNumpyType> element_type(PyArrayObject* array) {
    // The type alone would not tell a reader that the bytes are in foreign order.
    if (PyArray_ISBYTESWAPPED(array)) return std::nullopt;
    switch (PyArray_TYPE(array)) {
        case NPY_UBYTE: return TOVEL_NUMPY_UBYTE;
        case NPY_BYTE: return TOVEL_NUMPY_SBYTE;
        case NPY_SHORT: return TOVEL_NUMPY_SHORT;
        case NPY_INT: return TOVEL_NUMPY_INT;
        case NPY_LONG:
        case NPY_LONGLONG: return TOVEL_NUMPY_LONG;
        case NPY_FLOAT: return TOVEL_NUMPY_FLOAT;
        case NPY_DOUBLE: return TOVEL_NUMPY_DOUBLE;
        default: return std::nullopt;
    }
}

/// NumPy applies its casting rules to arrays only: from a list it would make the byte 0 of 0.5 and
/// 44 of 300. So a list becomes an array first, of bytes if all its items are ints that fit.
Object lossless_bytes(PyObject* object) {
    Object natural = Object::take(PyArray_FROM_O(object));
    // NumPy makes a float array of an empty list, which has no values to lose and so counts as
    // ints.
    const bool has_ints =
        PyArray_ISINTEGER(as_array(natural)) || PyArray_SIZE(as_array(natural)) == 0;
    // Arrays, and lists holding other than ints, are left to the casting rules in
    // contiguous_array(): [0.5] is by now a float array and is refused there.
    if (PyArray_Check(object) || !has_ints) return natural;

    Object bytes = Object::take(PyArray_Cast(as_array(natural), NPY_UBYTE));
    // The cast wraps around, so a value that did not fit differs from its byte: -1 becomes 255,
    // and the comparison finds it.
    const Object changed = Object::take(PyObject_RichCompare(natural.get(), bytes.get(), Py_NE));
    if (is_true(Object::take(PyObject_CallMethod(changed.get(), "any", nullptr)).get())) {
        raise(PyExc_OverflowError, "pixel values must be between 0 and 255");
    }
    return bytes;
}

}  // namespace

bool have_numpy() {
    if (!numpy_import.tried) {
        if (_import_array() < 0) {
            PyObject* traceback;
            PyErr_Fetch(&numpy_import.error_type, &numpy_import.error_value, &traceback);
            // PyErr_Fetch() hands over owned references. The type and value are kept for
            // require_numpy(); the traceback would only keep its frames alive.
            Py_XDECREF(traceback);
        }
        // Set after the import, not before: a thread that gets the lock while the import has
        // released it must not take an unfinished import for a success.
        numpy_import.tried = true;
    }
    return numpy_import.error_type == nullptr;
}

void require_numpy() {
    if (have_numpy()) return;
    // PyErr_Restore() takes over the references it is given, so new ones are passed and the stored
    // exception can be raised again. The value may be null, hence the X form.
    PyErr_Restore(Py_NewRef(numpy_import.error_type), Py_XNewRef(numpy_import.error_value),
                  nullptr);
    throw PythonError();
}

template <typename T>
Array<T> new_array(std::vector<Py_ssize_t> shape) {
    require_numpy();
    return typed<T>(Object::take(PyArray_ZEROS(shape.size(), shape.data(), TYPE_NUMBER<T>, 0)));
}

template <typename T>
Array<T> contiguous_array(PyObject* object, int min_dims, int max_dims) {
    require_numpy();
    const Object source = std::is_integral_v<T> ? lossless_bytes(object) : Object::borrow(object);
    return typed<T>(Object::take(
        PyArray_FROMANY(source.get(), TYPE_NUMBER<T>, min_dims, max_dims, NPY_ARRAY_IN_ARRAY)));
}

// The templates are defined in this source file, so the combinations used elsewhere have to be
// listed. One that is missing compiles against the header but fails to link.
template Array<double> new_array(std::vector<Py_ssize_t>);
template Array<float> new_array(std::vector<Py_ssize_t>);
template Array<guchar> new_array(std::vector<Py_ssize_t>);
template Array<double> contiguous_array(PyObject*, int, int);
template Array<guchar> contiguous_array(PyObject*, int, int);

Object byte_view(const guchar* data, const std::vector<Py_ssize_t>& shape,
                 const std::vector<Py_ssize_t>& strides, bool is_writable, const Object& owner) {
    require_numpy();
    // Given existing data, NumPy neither copies nor frees it. Casting away const does not make the
    // view writable; that depends on the flag alone.
    Object view = Object::take(PyArray_New(&PyArray_Type, shape.size(), shape.data(), NPY_UBYTE,
                                           strides.data(), const_cast<guchar*>(data), 0,
                                           is_writable ? NPY_ARRAY_WRITEABLE : 0, nullptr));
    // PyArray_SetBaseObject() takes over a reference even when it fails, so it gets a new one.
    // This is what keeps `owner` alive as long as the view.
    check(PyArray_SetBaseObject(as_array(view), Py_NewRef(owner.get())) == 0);
    return view;
}

TovelNumpyArray describe_array(PyObject* object, const char* name) {
    require_numpy();
    if (!PyArray_CheckExact(object)) raise(PyExc_TypeError, "'%s' must be a Numeric array", name);
    auto* array = reinterpret_cast<PyArrayObject*>(object);
    const std::optional<TovelNumpyType> type = element_type(array);
    if (!type) {
        raise(PyExc_TypeError, "'%s' has unsupported array type '%c'", name,
              PyArray_DESCR(array)->type);
    }
    // Has to come before the loop, which writes one entry of dims and strides per axis.
    if (PyArray_NDIM(array) > TOVEL_NUMPY_MAX_DIMS) {
        raise(PyExc_TypeError, "'%s' has too many dimensions (%d)", name, PyArray_NDIM(array));
    }

    TovelNumpyArray description{};
    description.type = *type;
    description.n_dims = PyArray_NDIM(array);
    description.data = PyArray_DATA(array);
    for (int axis = 0; axis < description.n_dims; ++axis) {
        description.dims[axis] = checked_count(PyArray_DIM(array, axis));
        // Counted in bytes, and negative for a reversed view such as a[::-1], so nothing here may
        // assume that data is the lowest address.
        description.strides[axis] = PyArray_STRIDE(array, axis);
    }
    return description;
}

int checked_count(Py_ssize_t length) {
    // With a 32-bit int, 2147483647 passes and 2147483648 raises; the cast below would otherwise
    // change the value.
    if (length > G_MAXINT) raise(PyExc_MemoryError, "out of memory");
    return static_cast<int>(length);
}

}  // namespace pytovel
