/*
 * Turns elements of a runtime-chosen type into doubles, one at a time or packed by rows. Both
 * routes dispatch through one switch, which hands a generic callback a zero whose static type
 * selects the matching read. Colour scaling is a separate step on the resulting double, so it
 * needs the original type again.
 */
#include "lib/base/tovelnumpy.h"

#include <cstring>

GQuark tovel_numpy_error_quark() { return g_quark_from_static_string("tovel-numpy-error-quark"); }

namespace tovel {
namespace {

template <typename T>
double read(const void* element) {
    T value;
    // Copying the bytes allows an unaligned element, which dereferencing a cast pointer would not.
    std::memcpy(&value, element, sizeof value);
    // A 64-bit integer beyond 2^53 in magnitude may be rounded here.
    return static_cast<double>(value);
}

/// Calls `use` with a zero of the element type; returns false if the type is unknown.
template <typename Use>
bool with_element_type(TovelNumpyType type, Use use) {
    switch (type) {
        case TOVEL_NUMPY_UBYTE: use(guint8{}); return true;
        case TOVEL_NUMPY_SBYTE: use(gint8{}); return true;
        case TOVEL_NUMPY_SHORT: use(gint16{}); return true;
        case TOVEL_NUMPY_USHORT: use(guint16{}); return true;
        case TOVEL_NUMPY_INT: use(gint32{}); return true;
        case TOVEL_NUMPY_UINT: use(guint32{}); return true;
        case TOVEL_NUMPY_LONG: use(glong{}); return true;
        case TOVEL_NUMPY_ULONG: use(gulong{}); return true;
        case TOVEL_NUMPY_FLOAT: use(float{}); return true;
        case TOVEL_NUMPY_DOUBLE: use(double{}); return true;
    }
    return false;
}

// Nothing is clamped. An unsigned byte of 51 gives 51 / 255 = 0.2.
double scaled_as_colour(TovelNumpyType type, double value) {
    switch (type) {
        case TOVEL_NUMPY_UBYTE: return value / G_MAXUINT8;
        case TOVEL_NUMPY_SBYTE: return (value - G_MININT8) / G_MAXINT8;
        case TOVEL_NUMPY_SHORT: return (value - G_MININT16) / G_MAXINT16;
        case TOVEL_NUMPY_USHORT: return value / G_MAXUINT16;
        case TOVEL_NUMPY_INT:
        case TOVEL_NUMPY_LONG: return (value - G_MININT32) / G_MAXINT32;
        case TOVEL_NUMPY_UINT:
        case TOVEL_NUMPY_ULONG: return value / G_MAXUINT32;
        default: return value;
    }
}

}  // namespace

double read_number(TovelNumpyType type, const void* element) {
    // Stays the result for an unknown type, since the callback is then not run.
    double value = 0.0;
    with_element_type(type, [&](auto zero) { value = read<decltype(zero)>(element); });
    return value;
}

double read_colour(TovelNumpyType type, const void* element) {
    return scaled_as_colour(type, read_number(type, element));
}

void read_rows(const TovelNumpyArray& array, ReadAs scale, int first, int count, int columns,
               double* out) {
    const gssize row_stride = array.strides[0];
    // A 1-D array has no second stride to use; with 0, any further column would repeat the first.
    const gssize column_stride = array.n_dims > 1 ? array.strides[1] : 0;
    const char* start = static_cast<const char*>(array.data) + first * row_stride;
    // Choosing the type outside the loops spares a switch per element.
    const bool is_known = with_element_type(array.type, [&](auto zero) {
        for (int column = 0; column < columns; ++column) {
            for (int row = 0; row < count; ++row) {
                // The output is row-major whatever the strides: with 3 columns, row 2, column 1
                // lands in out[7].
                out[row * columns + column] =
                    read<decltype(zero)>(start + row * row_stride + column * column_stride);
            }
        }
    });
    // Without this, an unknown type would leave the caller's buffer unwritten.
    if (!is_known) std::fill_n(out, count * columns, 0.0);
    if (scale == ReadAs::COLOURS && has_integer_type(array)) {
        for (int i = 0; i < count * columns; ++i) out[i] = scaled_as_colour(array.type, out[i]);
    }
}

}  // namespace tovel
