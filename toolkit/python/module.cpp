/*
 * Builds the extension module when Python imports it, and holds the helpers with which the wrapper
 * files register functions and constants. Initialization runs inside `guarded`, so a step that
 * throws `PythonError` reaches the interpreter as null with the exception set. The order counts:
 * first the processor check, then NumPy's function table, then the module object with its
 * exception classes, and last the `add_` functions, which fill that object.
 */
#include "toolkit/python/module.h"

#include <string>
#include <string_view>

#include "toolkit/core/instruction_sets.h"
#include "toolkit/core/memory.h"
#define KORVANE_DEFINE_ARRAY_API
#include "toolkit/python/arrays.h"

namespace korvane {

PyObject* KorvaneError = nullptr;
PyObject* KorvaneAbort = nullptr;

namespace {

constexpr const char* MODULE_NAME = "Korvane._Korvane";

PyObject* Module_NewException(PyObject* module, const char* name, const char* documentation) {
    const Ref qualified_name = Ref::take(PyUnicode_FromFormat("%s.%s", MODULE_NAME, name));
    const char* text = PyUnicode_AsUTF8(qualified_name.get());
    Ref type = Ref::take(PyErr_NewExceptionWithDoc(text, documentation, nullptr, nullptr));
    check(PyModule_AddObjectRef(module, name, type.get()) == 0);
    // `PyModule_AddObjectRef` gave the module a reference of its own; the one released here passes
    // to the caller, which stores it in a global.
    return type.release();
}

/// Before anything that could run a hot loop: a build limited to instructions that the processor
/// lacks would end the interpreter at its first evaluation.
void check_instruction_set() {
    const std::string missing =
        missing_instructions(required_instruction_set(), processor_instruction_set());
    if (!missing.empty()) raise_error(PyExc_ImportError, "%s", missing.c_str());
}

/// Another interpreter than the build's, or another NumPy, cannot import it: says which the build
/// is for, and why NumPy failed.
[[noreturn]] void import_error_of_numpy() {
    constexpr const char* BUILT_FOR = KORVANE_BUILT_FOR;
    PyObject *type, *value, *traceback;
    // Fetching also clears the pending error, so that `PyObject_Str` below does not run with an
    // exception set.
    PyErr_Fetch(&type, &value, &traceback);
    const Ref cause = value ? Ref::take(value) : Ref();
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    const Ref reason = cause ? Ref::take(PyObject_Str(cause.get())) : to_python("no reason given");

    PyObject* const executable = PySys_GetObject("executable");
    const char* text =
        executable && PyUnicode_Check(executable) ? PyUnicode_AsUTF8(executable) : nullptr;
    // `PyUnicode_AsUTF8` fails with an error set for a path that has lone surrogates. That error
    // is dropped, and the path counts as unknown.
    PyErr_Clear();
    const std::string running = text ? text : "";
    // The space makes the match end with the path: "/usr/bin/python3" fits a build for
    // "/usr/bin/python3 ..." but not one for "/usr/bin/python3.11 ...".
    if (running.empty() || std::string_view(BUILT_FOR).starts_with(running + " ")) {
        raise_error(PyExc_ImportError,
                    "numpy.core.multiarray failed to import (%U): this build "
                    "is for %s",
                    reason.get(), BUILT_FOR);
    }
    raise_error(PyExc_ImportError,
                "numpy.core.multiarray failed to import (%U): this build is "
                "for %s, not %s",
                reason.get(), BUILT_FOR, running.c_str());
}

Ref Module_Init() {
    check_instruction_set();
    // Static because the module object keeps a pointer to it. The size of -1 says that the module
    // keeps its state in globals.
    static PyModuleDef definition = {PyModuleDef_HEAD_INIT,
                                     MODULE_NAME,
                                     nullptr,
                                     -1,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
    if (_import_array() < 0) import_error_of_numpy();
    Mem_Startup();

    Ref module = Ref::take(PyModule_Create(&definition));
    KorvaneError = Module_NewException(module.get(), "Error", "Korvane function failed");
    KorvaneAbort = Module_NewException(module.get(), "Abort", "Korvane function aborted by user");
    check(PyModule_AddStringConstant(module.get(), "__version__", KORVANE_VERSION) == 0);
    check(PyModule_AddStringConstant(module.get(), "hot_loops",
                                     instruction_set_name(hot_loop_instruction_set())) == 0);

    add_feedback(module.get());
    add_core(module.get());
    add_files(module.get());
    add_data_file(module.get());
    add_priority(module.get());
    add_evalws(module.get());
    add_eval(module.get());
    add_fit(module.get());
    add_surface(module.get());
    add_mesh_tools(module.get());
    add_point_tools(module.get());
    return module;
}

}  // namespace

void Module_AddConstants(PyObject* module, std::initializer_list<Constant> constants) {
    for (const auto& [name, value] : constants) {
        check(PyModule_AddIntConstant(module, name, value) == 0);
    }
}

void Module_AddFunctions(PyObject* module, PyMethodDef* functions) {
    // The table is changed in place, and before it is registered: the function objects point at
    // these rows and read `ml_doc` from them.
    for (PyMethodDef* row = functions; row->ml_name; ++row) {
        row->ml_doc = docstring_of(row->ml_name);
        add_signature(row->ml_name, row->ml_doc);
    }
    check(PyModule_AddFunctions(module, functions) == 0);
}

PyObject* get_attribute_or_name(PyObject* object, PyObject* name) {
    PyObject* const value = PyObject_GenericGetAttr(object, name);
    // Only an `AttributeError` is replaced; another exception from the lookup passes through. As a
    // type slot, this returns null and does not throw.
    if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_SetObject(PyExc_AttributeError, name);
    }
    return value;
}

}  // namespace korvane

// The import system looks this symbol up by the last part of the module's name.
PyMODINIT_FUNC PyInit__Korvane() { return korvane::guarded(korvane::Module_Init); }
