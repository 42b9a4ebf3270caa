#pragma once

// Keyword arguments for every function of the module, by the names of the signature that opens its
// docstring, so that the names that help() shows are the names that a call may use.

#include "toolkit/python/object.h"

namespace korvane {

/// Reads the parameters of the function `name` from the signature that opens `docstring`, such as
/// "f(a, b, c=None)": each a name and, for one that may be left out, a default (None, an int or a
/// float). Raises `ImportError` for a signature that cannot be read.
void add_signature(const char* name, const char* docstring);

/// `args` and `kwargs` of a call of `name` as one tuple of positional arguments, with the defaults
/// of the parameters that were left out. Raises `TypeError`, as a Python function does, for an
/// unknown keyword, a keyword that repeats a positional argument, too many arguments or a missing
/// one without a default. A call of all the parameters by position is returned as it is; one that
/// leaves out arguments with defaults is completed.
Ref bind_arguments(const char* name, PyObject* args, PyObject* kwargs);

/// Tells `name_unconverted_argument` whose arguments `args` are, while it lives on this thread.
class ArgumentsOf {
public:
    ArgumentsOf(const char* function, PyObject* args);
    ~ArgumentsOf();
    ArgumentsOf(const ArgumentsOf&) = delete;
    ArgumentsOf& operator=(const ArgumentsOf&) = delete;

    const char* function;
    PyObject* args;

private:
    const ArgumentsOf* outer_;
};

/// The function-table row of a wrapper, which reads positional arguments. It takes the same
/// arguments by keyword too, once `Module_AddFunctions` has read its signature.
template <Ref (*Wrapper)(PyObject* args)>
PyMethodDef function(const char* name) {
    static const char* const row_name = name;
    if (row_name != name) throw std::logic_error("one wrapper serves two rows");
    constexpr PyCFunctionWithKeywords entry = [](PyObject*, PyObject* args, PyObject* kwargs) {
        return guarded([&] {
            const Ref bound = bind_arguments(row_name, args, kwargs);
            const ArgumentsOf arguments(row_name, bound.get());
            return Wrapper(bound.get());
        });
    };
    return {name, _PyCFunction_CAST(entry), METH_VARARGS | METH_KEYWORDS, nullptr};
}

}  // namespace korvane
