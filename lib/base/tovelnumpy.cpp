#include "lib/base/tovelnumpy.h"

#include <cstring>

GQuark tovel_numpy_error_quark() { return g_quark_from_static_string("tovel-numpy-error-quark"); }

namespace tovel {
namespace {

template <typename T>
double read(const void* element) {
    T value;
    std::memcpy(&value, element, sizeof value);
    return static_cast<double>(value);
}

}  // namespace

double read_number(TovelNumpyType type, const void* element) {
    switch (type) {
        case TOVEL_NUMPY_UBYTE: return read<guint8>(element);
        case TOVEL_NUMPY_SBYTE: return read<gint8>(element);
        case TOVEL_NUMPY_SHORT: return read<gint16>(element);
        case TOVEL_NUMPY_USHORT: return read<guint16>(element);
        case TOVEL_NUMPY_INT: return read<gint32>(element);
        case TOVEL_NUMPY_UINT: return read<guint32>(element);
        case TOVEL_NUMPY_LONG: return read<glong>(element);
        case TOVEL_NUMPY_ULONG: return read<gulong>(element);
        case TOVEL_NUMPY_FLOAT: return read<float>(element);
        case TOVEL_NUMPY_DOUBLE: return read<double>(element);
    }
    return 0.0;
}

double read_colour(TovelNumpyType type, const void* element) {
    const double value = read_number(type, element);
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

}  // namespace tovel
