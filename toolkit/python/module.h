#pragma once

#include "toolkit/python/object.h"
#include "toolkit/python/signature.h"

namespace korvane {

// The module's exception classes, which live as long as the process.
extern PyObject* KorvaneError;
extern PyObject* KorvaneAbort;

struct Constant {
    const char* name;
    int value;
};

/// A row for `Module_AddConstants`, under the constant's own name.
#define NAMED_CONSTANT(name) \
    Constant { #name, name }

void Module_AddConstants(PyObject* module, std::initializer_list<Constant> constants);

/// `functions` is static and ends with an empty row. Each function takes its docstring from
/// `docstring_of`, and its keywords from the signature that opens it.
void Module_AddFunctions(PyObject* module, PyMethodDef* functions);

/// The docstring of the module's function or class `name`, which opens with its signature as
/// `help()` and `inspect.signature()` read it; null for a name without one.
const char* docstring_of(const char* name);

/// `tp_getattro` for the module's types: the usual lookup, but the text of an `AttributeError` is
/// just the name.
PyObject* get_attribute_or_name(PyObject* object, PyObject* name);

// Each file of wrappers adds its own functions, types and constants.
void add_feedback(PyObject* module);
void add_core(PyObject* module);
void add_files(PyObject* module);
void add_data_file(PyObject* module);
void add_priority(PyObject* module);
void add_evalws(PyObject* module);
void add_eval(PyObject* module);
void add_fit(PyObject* module);
void add_surface(PyObject* module);
void add_mesh_tools(PyObject* module);
void add_point_tools(PyObject* module);

}  // namespace korvane
