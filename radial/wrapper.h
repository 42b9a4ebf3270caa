// Turns a C++ function into a Python one, by its signature: arguments by position, or by the names
// of its docstring.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "radial/docstrings.h"
#include "radial/handle.h"

namespace radiform {

/// A live handle of type `T *`. It holds the memory for the length of the call, because converting
/// a later argument may run Python code that deletes it.
template <typename T>
struct Ref : Block<T> {
    std::shared_ptr<Record> record;

    T* operator->() const { return this->data.get(); }
    T& operator*() const { return *this->data.get(); }
};

/// None, or a live handle of type `T *` (any type for `void`) that may be deleted.
template <typename T>
struct Deletable {
    Record* record = nullptr;
};

/// `read` converts one argument, or returns false.
template <typename T>
struct Argument;

template <>
struct Argument<int> {
    static constexpr const char* TYPE = "int";
    static bool read(PyObject* object, int& value) {
        const long wide = PyLong_AsLong(object);
        value = static_cast<int>(wide);
        return value == wide && !(wide == -1 && PyErr_Occurred());
    }
};

template <>
struct Argument<double> {
    static constexpr const char* TYPE = "double";
    static bool read(PyObject* object, double& value) {
        value = PyFloat_AsDouble(object);
        return !(value == -1 && PyErr_Occurred());
    }
};

template <typename T>
struct Argument<Ref<T>> {
    static constexpr const char* TYPE = C_TYPE<T>;
    static bool read(PyObject* object, Ref<T>& value) {
        const Pointer* pointer = live_pointer(object);
        if (!pointer || pointer->c_type != TYPE) return false;
        value.data = {pointer->record->memory, static_cast<T*>(pointer->address)};
        value.size = pointer->size;
        value.record = pointer->record;
        return true;
    }
};

template <typename T>
struct Argument<Deletable<T>> {
    static constexpr const char* TYPE = C_TYPE<T>;
    static bool read(PyObject* object, Deletable<T>& value) {
        if (object == Py_None) return true;
        const Pointer* pointer = live_pointer(object);
        if (!pointer || pointer->interior) return false;
        value.record = pointer->record.get();
        return std::is_void_v<T> || pointer->c_type == TYPE;
    }
};

inline PyObject* to_python(int value) { return PyLong_FromLong(value); }
inline PyObject* to_python(double value) { return PyFloat_FromDouble(value); }
inline PyObject* to_python(std::optional<Pointer> pointer) {
    return pointer ? new_handle(std::move(*pointer)) : Py_NewRef(Py_None);
}

/// A string that can be a template argument.
template <std::size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

template <typename T>
bool read_argument(const char* function, std::size_t index, PyObject* object, T& value) {
    if (Argument<T>::read(object, value)) return true;
    PyErr_Format(PyExc_TypeError, "in method '%s', argument %zu of type '%s'", function, index + 1,
                 Argument<T>::TYPE);
    return false;
}

/// `std::out_of_range` becomes `IndexError`. Lack of memory gives None from a function that
/// returns a handle, and `MemoryError` from any other.
template <typename Result, typename... Args>
PyObject* call(const char* name, Result (*function)(Args...), PyObject* const* objects,
               Py_ssize_t count) try {
    if (count != sizeof...(Args)) {
        return PyErr_Format(PyExc_TypeError, "%s() takes exactly %zu argument%s (%zd given)", name,
                            sizeof...(Args), sizeof...(Args) == 1 ? "" : "s", count);
    }
    std::tuple<std::remove_cvref_t<Args>...> values;
    const auto read_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (read_argument(name, I, objects[I], std::get<I>(values)) && ...);
    };
    if (!read_all(std::index_sequence_for<Args...>())) return nullptr;
    if constexpr (std::is_void_v<Result>) {
        std::apply(function, values);
        Py_RETURN_NONE;
    } else {
        return to_python(std::apply(function, values));
    }
} catch (const std::out_of_range& error) {
    return PyErr_Format(PyExc_IndexError, "in method '%s', %s", name, error.what());
} catch (const std::bad_alloc&) {
    if (std::is_same_v<Result, std::optional<Pointer>>) return Py_NewRef(Py_None);
    return PyErr_Format(PyExc_MemoryError, "in method '%s', memory allocation failed", name);
}

template <typename Result, typename... Args>
constexpr std::size_t parameter_count(Result (*)(Args...)) {
    return sizeof...(Args);
}

/// The method-table row of `Function`, with its docstring, whose signature names the arguments that
/// may be given by keyword. The fast calling convention matters: bulk data comes in one element per
/// call.
template <Name Text, auto Function>
PyMethodDef function() {
    const auto wrapper = +[](PyObject*, PyObject* const* objects, std::size_t flags,
                             PyObject* keywords) -> PyObject* {
        const Py_ssize_t count = PyVectorcall_NARGS(flags);
        if (!keywords || PyTuple_GET_SIZE(keywords) == 0) {
            return call(Text.text, +Function, objects, count);
        }
        std::array<PyObject*, parameter_count(+Function)> bound;
        if (!bind_keywords(Text.text, objects, count, keywords, bound)) return nullptr;
        return call(Text.text, +Function, bound.data(), std::ssize(bound));
    };
    return {Text.text, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wrapper)),
            METH_FASTCALL | METH_KEYWORDS, docstring_of(Text.text)};
}

}  // namespace radiform
