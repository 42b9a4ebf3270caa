// The docstrings of the module's functions, each opening with its signature for `help()` and
// `inspect.signature()` and ending with the section of docs/radial.md that says more.
#pragma once

#include <Python.h>

#include <span>

namespace radiform {

/// The docstring of the function `name`, or null.
const char* docstring_of(const char* name);

/// Places the arguments of a call of `name` by the names of its docstring's signature: the
/// `positional` ones first, then each of `keywords` (a tuple of names) at its parameter, taking its
/// object from after the positional ones. Returns false with `TypeError`, as a Python function
/// does, for an unknown keyword, one that repeats an argument, or a missing argument. `bound` has
/// one slot per parameter.
bool bind_keywords(const char* name, PyObject* const* objects, Py_ssize_t positional,
                   PyObject* keywords, std::span<PyObject*> bound);

}  // namespace radiform
