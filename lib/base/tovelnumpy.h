/// Reading a caller's numeric array, whatever its element type and strides.
#pragma once

#include <glib.h>

#include <algorithm>

#include "lib/base/tovelenums.h"

inline constexpr int TOVEL_NUMPY_MAX_DIMS = 16;

/// Describes an array that the caller keeps alive for the call. Elements need not be aligned.
struct TovelNumpyArray {
    TovelNumpyType type;
    int n_dims;
    int dims[TOVEL_NUMPY_MAX_DIMS];
    gssize strides[TOVEL_NUMPY_MAX_DIMS];  ///< in bytes; may be zero or negative
    const void* data;                      ///< the first element
};

/// The domain of errors about such arrays, with the codes of TovelNumpyError.
GQuark tovel_numpy_error_quark();

namespace tovel {

double read_number(TovelNumpyType type, const void* element);
double read_colour(TovelNumpyType type, const void* element);

/// The address of an element. Indices beyond the array's `n_dims` are ignored.
template <typename... Index>
const void* element_at(const TovelNumpyArray* array, Index... index) {
    const char* element = static_cast<const char*>(array->data);
    int axis = 0;
    ((element += axis < array->n_dims ? static_cast<gssize>(index) * array->strides[axis++] : 0),
     ...);
    return element;
}

/// Whether elements are read as by tovel_numpy_array_get_double() or as by its colour twin.
enum class ReadAs { NUMBERS, COLOURS };

/// Packs the first `columns` elements of `count` rows into `out`. A 1-D array has one column.
void read_rows(const TovelNumpyArray& array, ReadAs scale, int first, int count, int columns,
               double* out);

/// Calls `visit(index, row)` with the first `COLUMNS` elements of each row as doubles. This is the
/// way to read a large array: the element type is looked at once for a whole block of rows.
template <int COLUMNS, typename Visit>
void for_each_row(const TovelNumpyArray& array, ReadAs scale, Visit visit) {
    constexpr int BLOCK_ROWS = 512;
    double block[BLOCK_ROWS * COLUMNS];
    for (int first = 0, count = 0; first < array.dims[0]; first += count) {
        count = std::min(BLOCK_ROWS, array.dims[0] - first);
        read_rows(array, scale, first, count, COLUMNS, block);
        for (int i = 0; i < count; ++i) visit(first + i, block + i * COLUMNS);
    }
}

inline bool has_integer_type(const TovelNumpyArray& array) {
    return array.type < TOVEL_NUMPY_FLOAT;
}

}  // namespace tovel

/// The element at one unchecked index per dimension; 0 if the type is unknown.
template <typename... Index>
double tovel_numpy_array_get_double(const TovelNumpyArray* array, Index... index) {
    return tovel::read_number(array->type, tovel::element_at(array, index...));
}

/// The element as a colour channel. Floats are unchanged; the range of an unsigned type maps onto
/// 0..1 and that of a signed type onto 0 to just over 2. Longs are scaled like 32-bit integers.
template <typename... Index>
double tovel_numpy_array_get_colour(const TovelNumpyArray* array, Index... index) {
    return tovel::read_colour(array->type, tovel::element_at(array, index...));
}
