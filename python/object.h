// Python references, exceptions and the interpreter lock, as C++ scopes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifndef PYTOVEL_DEFINES_API_TABLE
#define NO_IMPORT_PYGOBJECT
#endif
#include <pygobject.h>

#include <unistd.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace pytovel {

/// Thrown once a Python exception is set. It must not pass through the library or GLib, so a
/// callback handed to either only collects plain values.
struct PythonError {};

/// Sets a Python exception, with the formats of PyErr_Format(), and throws.
template <typename... Args>
[[noreturn]] void raise(PyObject* type, const char* format, Args... args) {
    PyErr_Format(type, format, args...);
    throw PythonError();
}

/// Throws unless a call of the Python C API succeeded.
inline void check(bool succeeded) {
    if (!succeeded) throw PythonError();
}

/// One reference to a Python object, or none.
class Object {
public:
    Object() = default;
    Object(const Object& other) : object_(Py_XNewRef(other.object_)) {}
    Object(Object&& other) noexcept : object_(other.release()) {}
    Object& operator=(Object other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Object() {
        // A thread that the shutdown ends (see `guarded`) comes here without the lock.
        if (Py_IsInitialized()) Py_XDECREF(object_);
    }

    /// Takes over the new reference that a C API call returned, and throws if it failed.
    static Object take(PyObject* object) {
        check(object != nullptr);
        Object owner;
        owner.object_ = object;
        return owner;
    }
    static Object borrow(PyObject* object) { return take(Py_XNewRef(object)); }
    static Object none() { return borrow(Py_None); }

    PyObject* get() const { return object_; }
    [[nodiscard]] PyObject* release() { return std::exchange(object_, nullptr); }

private:
    PyObject* object_ = nullptr;
};

/// The boundary with Python: gives `body()`, or `failure` with a Python exception set.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (const PythonError&) {
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "Memory allocation failed");
    } catch (const std::length_error&) {
        PyErr_SetString(PyExc_MemoryError, "Memory allocation failed");
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        if (std::current_exception()) std::terminate();  // one of our own, which no handler expects
        // The interpreter is shutting down and ends this daemon thread by unwinding its stack. To
        // let that go on from here would abort the process, so the thread waits for the exit.
        while (true) pause();
    }
    return failure;
}

/// The same for a `body` that returns an Object: a new reference, or null.
template <typename Body>
PyObject* guarded(Body body) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return body().release(); });
}

/// The boundary with the library: runs `body` under the interpreter lock, which the main loop
/// releases, and prints what it raises. Does nothing once the interpreter is finalised.
template <typename Body>
void call_python(Body body) noexcept {
    if (!Py_IsInitialized()) return;
    const PyGILState_STATE lock = PyGILState_Ensure();
    // Objects are also released while an exception unwinds; that one is not ours to print.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!guarded(false, [&] { return body(), true; })) PyErr_PrintEx(0);
    PyErr_Restore(type, value, traceback);
    PyGILState_Release(lock);
}

/// A GDestroyNotify for a Python reference that the library holds.
inline void release_reference(void* object) {
    call_python([object] { Py_DECREF(static_cast<PyObject*>(object)); });
}

/// Issues a DeprecationWarning, and throws if warnings are errors.
inline void warn_deprecated(const char* text) {
    check(PyErr_WarnEx(PyExc_DeprecationWarning, text, 1) == 0);
}

inline bool is_true(PyObject* object) {
    const int truth = PyObject_IsTrue(object);
    check(truth >= 0);
    return truth != 0;
}

}  // namespace pytovel
