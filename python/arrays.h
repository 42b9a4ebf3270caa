// All use of NumPy. It is imported on first need, once; without it every function here but
// have_numpy() raises the import's exception.
#pragma once

#include "python/object.h"

#include <vector>

#include "lib/base/tovelnumpy.h"

namespace pytovel {

/// Whether NumPy is there. Never raises.
bool have_numpy();
void require_numpy();

/// A C-contiguous array of `T`: double, float or guchar.
template <typename T>
struct Array {
    Object object;
    T* data;
    std::vector<Py_ssize_t> shape;
    bool is_writable;
};

/// A new array of zeros.
template <typename T>
Array<T> new_array(std::vector<Py_ssize_t> shape);

/// Any array or nested sequence with that many dimensions, copied only if it must be. Casts that
/// could change a value are refused.
template <typename T>
Array<T> contiguous_array(PyObject* object, int min_dims, int max_dims);

/// An array over bytes that `owner` keeps alive. Strides are in bytes.
Object byte_view(const guchar* data, const std::vector<Py_ssize_t>& shape,
                 const std::vector<Py_ssize_t>& strides, bool is_writable, const Object& owner);

/// Describes the array as it lies in memory, for as long as it lives. `name` is for messages.
TovelNumpyArray describe_array(PyObject* object, const char* name);

/// An array's length as the library counts; `MemoryError` if it is beyond an int.
int checked_count(Py_ssize_t length);

}  // namespace pytovel
