// Conversion between Python objects and the library's values. Failures throw PythonError.
#pragma once

#include "python/object.h"

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/base/toveltypes.h"
#include "python/arrays.h"

namespace pytovel {

template <typename T, typename... Choices>
concept OneOf = (std::is_same_v<std::remove_cv_t<T>, Choices> || ...);

/// What Python gives as a plain sequence or array.
template <typename T>
concept ValueType =
    OneOf<T, TovelVector, TovelMatrix, TovelBoundingBox, TovelRgba, GdkRectangle, TovelNumpyArray>;

/// What Python gives as a boxed wrapper, and only as one of that very type.
template <typename T>
concept RecordType = OneOf<T, TovelDrawParams, TovelFindItem, TovelKeyCommand, TovelMouseCommand,
                           PangoFontDescription>;

// From Python. `name` is the argument's, for messages.

void from_object(PyObject* object, const char* name, TovelVector& vector);
/// 3 x 3 or 4 x 4; each inner sequence is a column.
void from_object(PyObject* object, const char* name, TovelMatrix& matrix);
void from_object(PyObject* object, const char* name, TovelBoundingBox& box);
void from_object(PyObject* object, const char* name, TovelRgba& colour);
/// At least one pixel wide and high.
void from_object(PyObject* object, const char* name, GdkRectangle& rectangle);
void from_object(PyObject* object, const char* name, TovelNumpyArray& array);

/// Any int passes, so check it before it indexes anything.
int enum_from_object(PyObject* object, GType type);

/// The GObject or boxed record of that type in a wrapper; null if `object` is anything else.
/// Raises `TypeError` for a wrapper whose `__init__` has not run.
void* unwrap(PyObject* object, GType type);

template <typename T>
T* unwrap(PyObject* object) {
    return static_cast<T*>(unwrap(object, tovel::type_of<T>()));
}

// To Python. Records are copied; an object gets its wrapper, which adds a reference of its own.

Object to_object(const TovelVector& vector);
Object to_object(const TovelMatrix& matrix);
Object to_object(const TovelBoundingBox& box);
Object to_object(const TovelLineStipple& stipple);
Object to_object(const char* text);
Object enum_to_object(int value, GType type);
/// None for null.
Object wrap_object(const void* object);
/// None for null. The copy keeps alive the objects that the record names.
Object wrap_record(const void* record, GType type);

inline Object to_object(Object object) { return object; }
inline Object to_object(const std::string& text) { return to_object(text.c_str()); }
inline Object to_object(const TovelRgba& colour) {
    return wrap_record(&colour, tovel_rgba_get_type());
}
inline Object to_object(const GdkRectangle& rectangle) {
    return wrap_record(&rectangle, GDK_TYPE_RECTANGLE);
}

template <typename T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T> Object to_object(T number) {
    if constexpr (std::is_enum_v<T>) {
        return enum_to_object(number, tovel::type_of<T>());
    } else if constexpr (std::is_same_v<T, bool>) {
        return Object::take(PyBool_FromLong(number));
    } else if constexpr (std::is_floating_point_v<T>) {
        return Object::take(PyFloat_FromDouble(number));
    } else if constexpr (std::is_unsigned_v<T>) {
        return Object::take(PyLong_FromUnsignedLongLong(number));
    } else {
        return Object::take(PyLong_FromLongLong(number));
    }
}

template <RecordType T>
Object to_object(const T& record) {
    return wrap_record(&record, tovel::type_of<T>());
}

template <typename T>
requires std::is_class_v<T> Object to_object(T* pointer) {
    static_assert(!std::is_same_v<T, PyObject>, "say who owns it: Object::take or Object::borrow");
    if constexpr (ValueType<T> || RecordType<T>) {
        return pointer ? to_object(*pointer) : Object::none();
    } else {
        return wrap_object(pointer);
    }
}

template <typename T>
Object to_object(const tovel::Ref<T>& object) {
    return wrap_object(object.get());
}

template <typename T>
Object to_object(const Array<T>& array) {
    return array.object;
}

template <typename T>
Object to_object(const std::optional<T>& value);
template <typename T>
Object to_object(const std::vector<T>& items);

template <typename... T>
Object to_object(const std::tuple<T...>& items) {
    const auto pack = [](const auto&... item) {
        return Object::take(PyTuple_Pack(sizeof...(T), to_object(item).get()...));
    };
    return std::apply(pack, items);
}

template <typename T>
Object to_object(const std::optional<T>& value) {
    return value ? to_object(*value) : Object::none();
}

template <typename T>
Object to_object(const std::vector<T>& items) {
    Object list = Object::take(PyList_New(0));
    for (const T& item : items) check(PyList_Append(list.get(), to_object(item).get()) == 0);
    return list;
}

/// Raises `GLib.GError` if `error` is set, and frees it.
inline void check_error(GError*& error) { check(!pyg_error_check(&error)); }

/// Makes properties and signal arguments convert as arguments and results do.
void register_value_converters();

}  // namespace pytovel
