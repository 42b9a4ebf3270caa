/*
 * Turns Python objects into the library's values and back. Arguments given as sequences go through
 * the nested read_item templates, which report failure by returning false so that from_object can
 * raise one message for the whole value. Objects and boxed records come in through unwrap and go
 * out through wrap_object and wrap_record; vectors, matrices and boxes go out as numpy arrays, or
 * as tuples without numpy. The converters registered at the end put the same functions behind
 * properties and signals, with guarded between them and the C caller.
 */
#include "python/convert.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "python/records.h"

namespace pytovel {
namespace {

// The readers return false, perhaps with an exception set, which the caller's message replaces.

bool read_item(PyObject* object, double& number) {
    number = PyFloat_AsDouble(object);
    // -1 is both a legal number and the mark of failure, so the pending exception decides. One
    // left over from earlier would make a true -1 look like a failure.
    return !(number == -1 && PyErr_Occurred());
}

// The "i" format refuses floats, and ints that do not fit a C int.
bool read_item(PyObject* object, int& number) { return PyArg_Parse(object, "i", &number); }

// Calls itself for nested arrays, so a box is read as 2 items of 3 doubles. On failure the items
// before the bad one have already been overwritten.
template <typename T, std::size_t N>
bool read_item(PyObject* sequence, std::array<T, N>& items) {
    // Drops what a failed earlier attempt left behind, which would spoil the test for -1.
    PyErr_Clear();
    // Bytes count as a sequence of ints, so without this test b"abc" would pass as the vector (97,
    // 98, 99).
    if (!PySequence_Check(sequence) || PyBytes_Check(sequence)) return false;
    // A size of -1, for a length that could not be found, fails here too.
    if (PySequence_Size(sequence) != static_cast<Py_ssize_t>(N)) return false;
    for (std::size_t i = 0; i < N; ++i) {
        PyObject* item = PySequence_GetItem(sequence, i);
        if (!item || !read_item(Object::take(item).get(), items[i])) return false;
    }
    return true;
}

template <std::size_t N>
using Doubles = std::array<double, N>;

TovelVector as_vector(const Doubles<3>& numbers) { return {numbers[0], numbers[1], numbers[2]}; }

template <std::size_t N>
bool read_columns(PyObject* object, TovelMatrix& matrix) {
    std::array<Doubles<N>, N> columns;
    if (!read_item(object, columns)) return false;
    // Set only after the whole read has succeeded, so a failed 3 x 3 attempt leaves the matrix
    // alone for the 4 x 4 one.
    matrix = TovelMatrix::identity();
    // Column i starts at m[4 * i]. Three columns of three fill m[0] to m[2], m[4] to m[6] and m[8]
    // to m[10]; the rest stays as in the identity, with m[15] at 1.
    for (std::size_t i = 0; i < N; ++i) std::ranges::copy(columns[i], &matrix.m[4 * i]);
    return true;
}

template <typename Record>
Object as_double_array(const Record& record, std::vector<Py_ssize_t> shape) {
    Array<double> array = new_array<double>(std::move(shape));
    // Needs a record made of doubles alone, as many as the shape holds: a box is 6 for {2, 3}. A
    // smaller shape would let the copy run past the array.
    std::memcpy(array.data, &record, sizeof record);
    return array.object;
}

template <typename T>
PyObject* from_value(const GValue* value) {
    return guarded([&] { return to_object(static_cast<const T*>(g_value_get_boxed(value))); });
}

template <typename T>
int to_value(GValue* value, PyObject* object) {
    // The C caller expects 0 or -1, so an exception must not leave this function.
    return guarded(-1, [&] {
        if constexpr (ValueType<T>) {
            T record;
            from_object(object, "value", record);
            // g_value_set_boxed stores a copy, so the local record may go out of scope.
            g_value_set_boxed(value, &record);
        } else if (const T* record = unwrap<T>(object)) {
            g_value_set_boxed(value, record);
        } else {
            raise(PyExc_TypeError, "value should be a %s", G_VALUE_TYPE_NAME(value));
        }
        return 0;
    });
}

template <typename... T>
void register_converters() {
    (pyg_register_gtype_custom(tovel::type_of<T>(), from_value<T>, to_value<T>), ...);
}

}  // namespace

void from_object(PyObject* object, const char*, TovelVector& vector) {
    Doubles<3> numbers;
    if (!read_item(object, numbers)) {
        raise(PyExc_TypeError, "vector must be a sequence containing 3 floats");
    }
    vector = as_vector(numbers);
}

void from_object(PyObject* object, const char*, TovelMatrix& matrix) {
    if (!read_columns<3>(object, matrix) && !read_columns<4>(object, matrix)) {
        raise(PyExc_TypeError, "matrix must be a 3x3 or 4x4 sequence of floats");
    }
}

void from_object(PyObject* object, const char*, TovelBoundingBox& box) {
    std::array<Doubles<3>, 2> corners;
    if (!read_item(object, corners)) {
        raise(PyExc_TypeError, "bounding box must be a pair of vectors");
    }
    // The corners are taken as given, with no test that the first is the smaller.
    box = {as_vector(corners[0]), as_vector(corners[1])};
}

void from_object(PyObject* object, const char*, TovelRgba& colour) {
    Doubles<4> channels;
    // Three numbers get an alpha of 1; the lengths differ, so no input fits both reads.
    if (Doubles<3> rgb; read_item(object, rgb)) {
        channels = {rgb[0], rgb[1], rgb[2], 1};
    } else if (!read_item(object, channels)) {
        raise(PyExc_TypeError, "rgba must be a sequence containing 3 or 4 floats");
    }
    // Tested after narrowing, so that a sum which rounding took just past 1 still passes.
    colour = {float(channels[0]), float(channels[1]), float(channels[2]), float(channels[3])};
    for (float channel : {colour.red, colour.green, colour.blue, colour.alpha}) {
        // Written as a negation so that NaN, which fails both comparisons, is refused. 1.00000001
        // narrows to 1 and passes; 1.001 does not.
        if (!(channel >= 0 && channel <= 1)) {
            raise(PyExc_TypeError, "rgba values must be between 0 and 1");
        }
    }
}

void from_object(PyObject* object, const char* name, GdkRectangle& rectangle) {
    constexpr int MIN_SIZE = 1;
    if (const auto* boxed = unwrap<GdkRectangle>(object)) {
        rectangle = *boxed;
    } else if (std::array<int, 4> numbers; read_item(object, numbers)) {
        rectangle = {numbers[0], numbers[1], numbers[2], numbers[3]};
    } else {
        raise(PyExc_TypeError, "'%s' must be a gtk.gdk.Rectangle (or a 4-tuple of ints)", name);
    }
    // Tested after both branches, so a boxed rectangle is held to the same rule as a tuple: (5, 5,
    // 0, 10) is refused.
    if (rectangle.width < MIN_SIZE || rectangle.height < MIN_SIZE) {
        raise(PyExc_ValueError, "'%s' width and height must be at least %d", name, MIN_SIZE);
    }
}

void from_object(PyObject* object, const char* name, TovelNumpyArray& array) {
    array = describe_array(object, name);
}

int enum_from_object(PyObject* object, GType type) {
    if (G_TYPE_IS_FLAGS(type)) {
        guint flags = 0;
        check(pyg_flags_get_value(type, object, &flags) == 0 && !PyErr_Occurred());
        return static_cast<int>(flags);
    }
    int value = 0;
    check(pyg_enum_get_value(type, object, &value) == 0 && !PyErr_Occurred());
    return value;
}

void* unwrap(PyObject* object, GType type) {
    const bool is_boxed = G_TYPE_IS_BOXED(type);
    // Comes before anything reads the object as a wrapper, as the calls below look into its
    // fields.
    if (!PyObject_TypeCheck(object, is_boxed ? &PyGBoxed_Type : &PyGObject_Type)) return nullptr;
    if (is_boxed ? !is_usable_record(object) : !pygobject_get(object)) {
        raise(PyExc_TypeError, "object at %p of type %s is not initialized", object,
              Py_TYPE(object)->tp_name);
    }
    if (is_boxed) return pyg_boxed_check(object, type) ? pyg_boxed_get_ptr(object) : nullptr;
    GObject* instance = pygobject_get(object);
    // An instance of a derived type passes too. The pointer is borrowed from the wrapper and is
    // good only while something keeps the instance alive.
    return G_TYPE_CHECK_INSTANCE_TYPE(instance, type) ? instance : nullptr;
}

Object to_object(const TovelVector& vector) {
    if (have_numpy()) return as_double_array(vector, {3});
    return to_object(std::tuple(vector.x, vector.y, vector.z));
}

Object to_object(const TovelMatrix& matrix) {
    // The outer index is the column in both forms, as in arguments, so result[3][0] is matrix(0,
    // 3) and a result can be passed back in unchanged.
    if (have_numpy()) return as_double_array(matrix, {4, 4});
    const auto column = [&](int i) {
        return std::tuple(matrix(0, i), matrix(1, i), matrix(2, i), matrix(3, i));
    };
    return to_object(std::tuple(column(0), column(1), column(2), column(3)));
}

Object to_object(const TovelBoundingBox& box) {
    return have_numpy() ? as_double_array(box, {2, 3}) : to_object(std::tuple(box.min, box.max));
}

Object to_object(const TovelLineStipple& stipple) {
    return to_object(std::tuple(stipple.factor, stipple.pattern));
}

Object to_object(const char* text) {
    if (!text) return Object::none();
    // Bytes that are not valid UTF-8 become replacement characters instead of raising.
    return Object::take(PyUnicode_DecodeUTF8(text, std::strlen(text), "replace"));
}

Object enum_to_object(int value, GType type) {
    return Object::take(G_TYPE_IS_FLAGS(type) ? pyg_flags_from_gtype(type, value)
                                              : pyg_enum_from_gtype(type, value));
}

Object wrap_object(const void* object) {
    return Object::take(pygobject_new(static_cast<GObject*>(const_cast<void*>(object))));
}

Object wrap_record(const void* record, GType type) {
    if (!record) return Object::none();
    // The two TRUEs make the wrapper copy the record and free that copy, so the caller's record
    // may go away.
    Object wrapper = Object::take(pyg_boxed_new(type, const_cast<void*>(record), TRUE, TRUE));
    hold_named_objects(wrapper.get());
    return wrapper;
}

// Until this has run, properties and signals of these types get pygobject's own boxed handling.
void register_value_converters() {
    register_converters<TovelBoundingBox, TovelVector, TovelMatrix, TovelRgba, TovelDrawParams,
                        TovelFindItem, TovelKeyCommand, TovelMouseCommand>();
}

}  // namespace pytovel
