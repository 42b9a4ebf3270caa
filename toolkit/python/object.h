#pragma once

// Python references and errors in C++ terms. Inside the module a failure is a thrown `PythonError`,
// so that a wrapper reads as its steps and scope releases what it holds; `guarded` is the boundary.

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace korvane {

/// Thrown once a Python exception is set.
struct PythonError {};

/// Sets an exception from a `PyErr_Format` format, and throws.
[[noreturn]] void raise_error(PyObject* type, const char* format, ...);

/// Throws unless a call of the C API succeeded.
inline void check(bool succeeded) {
    if (!succeeded) throw PythonError();
}

/// One reference, or none.
class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : object_(Py_XNewRef(other.object_)) {}
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        // A thread that the shutdown ends (see `outlasting_shutdown`) comes here without the lock.
        if (Py_IsInitialized()) Py_XDECREF(object_);
    }

    /// Takes over the new reference that a call returned, and throws if the call failed.
    static Ref take(PyObject* object) {
        check(object != nullptr);
        return Ref(object);
    }
    /// Adds a reference to `object`, which may be null.
    static Ref share(PyObject* object) { return Ref(Py_XNewRef(object)); }

    PyObject* get() const { return object_; }
    PyObject* release() { return std::exchange(object_, nullptr); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) : object_(object) {}

    PyObject* object_ = nullptr;
};

inline Ref none() { return Ref::share(Py_None); }
/// Whether an optional argument is there: neither left out nor None.
inline bool given(PyObject* object) { return object && object != Py_None; }

inline Ref to_python(Ref object) { return object; }
inline Ref to_python(int value) { return Ref::take(PyLong_FromLong(value)); }
inline Ref to_python(double value) { return Ref::take(PyFloat_FromDouble(value)); }
/// Bytes that are not UTF-8 are replaced: a message may quote a file, or be cut within a character.
Ref to_python(const char* text);

template <class... Items>
Ref tuple_of(const Items&... items) {
    return Ref::take(PyTuple_Pack(sizeof...(items), to_python(items).get()...));
}

template <class Value>
void set_item(const Ref& dict, const char* key, const Value& value) {
    check(PyDict_SetItemString(dict.get(), key, to_python(value).get()) == 0);
}

/// Puts the name of the argument that `format` could not convert in front of the pending error.
void name_unconverted_argument(PyObject* args, const char* format);

/// `format` has one letter (O, d, i, s, z) for each argument, a | before the optional ones, and
/// may end with ":name". An argument that cannot be converted is named in the error.
template <class... Targets>
void parse_arguments(PyObject* args, const char* format, Targets*... targets) {
    if (PyArg_ParseTuple(args, format, targets...)) return;
    name_unconverted_argument(args, format);
    throw PythonError();
}

/// Runs `step`, which may have to wait for the interpreter lock, as any Python code and much of
/// NumPy may. Once the interpreter is shutting down, it ends such a thread by unwinding its stack,
/// which would abort the process at a `noexcept`. The thread sleeps until the process exits
/// instead.
template <class Step>
auto outlasting_shutdown(Step step) noexcept {
    try {
        return step();
    } catch (...) {
        if (std::current_exception()) std::terminate();  // not the shutdown, but one of our own
        while (true) pause();
    }
}

/// Sets `MemoryError` with a text, which the bare one lacks, and returns null.
inline PyObject* raise_no_memory() {
    PyErr_SetString(PyExc_MemoryError, "Memory allocation failed");
    return nullptr;
}

/// Runs `body`, which returns a `Ref`, for a caller in C: a new reference, or null with an
/// exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    return outlasting_shutdown([&]() -> PyObject* {
        try {
            return body().release();
        } catch (const PythonError&) {
            return nullptr;
        } catch (const std::bad_alloc&) {
            return raise_no_memory();
        } catch (const std::length_error&) {
            return raise_no_memory();
        } catch (const std::exception& error) {
            return PyErr_Format(PyExc_RuntimeError, "%s", error.what());
        }
    });
}

/// Lets other Python threads run during its scope.
class InterpreterUnlocked {
public:
    InterpreterUnlocked() : thread_(PyEval_SaveThread()) {}
    ~InterpreterUnlocked() {
        outlasting_shutdown([this] { PyEval_RestoreThread(thread_); });
    }
    InterpreterUnlocked(const InterpreterUnlocked&) = delete;
    InterpreterUnlocked& operator=(const InterpreterUnlocked&) = delete;

private:
    PyThreadState* thread_;
};

/// Holds the interpreter lock during its scope, whether or not this thread held it before.
class InterpreterLocked {
public:
    InterpreterLocked() : state_(outlasting_shutdown(PyGILState_Ensure)) {}
    ~InterpreterLocked() { PyGILState_Release(state_); }
    InterpreterLocked(const InterpreterLocked&) = delete;
    InterpreterLocked& operator=(const InterpreterLocked&) = delete;

private:
    PyGILState_STATE state_;
};

/// Takes the pending exception out of the interpreter.
inline Ref fetch_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref::take(value);
}

/// Sets an exception that `fetch_error` took.
inline void restore_error(const Ref& error) {
    PyErr_SetObject(PyExceptionInstance_Class(error.get()), error.get());
}

}  // namespace korvane
