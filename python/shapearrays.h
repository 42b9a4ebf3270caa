// Checks on the arrays that shapes are built from. Each raises `ValueError`.
#pragma once

#include "python/object.h"

#include "lib/base/tovelnumpy.h"
#include "lib/shapes/shapedata.h"

namespace pytovel {

/// Raises with the formats of PyErr_Format() unless `holds`.
template <typename... Args>
void require(bool holds, const char* format, Args... args) {
    if (!holds) raise(PyExc_ValueError, format, args...);
}

/// Whether the array is 2-D with that many columns.
inline bool has_columns(const TovelNumpyArray& array, int columns) {
    return array.n_dims == 2 && array.dims[1] == columns;
}

inline void require_integers(const TovelNumpyArray& array, const char* name) {
    require(tovel::has_integer_type(array), "'%s' must have an integer type, not floating point",
            name);
}

inline void require_lengths_to_fit(const TovelNumpyArray& lengths, const char* name, int shortest,
                                   int n_vertices) {
    require(tovel::lengths_fit(lengths, shortest, n_vertices),
            "'%s' must each be at least %d, and add up to at most the number of vertices (%d)",
            name, shortest, n_vertices);
}

}  // namespace pytovel
