/*
 * Sets a Python exception from a variadic format and throws it as `PythonError`, and decodes C
 * text leniently into a `str`.
 */
#include "toolkit/python/object.h"

#include <cstring>

#include "toolkit/core/text.h"

namespace korvane {

void raise_error(PyObject* type, const char* format, ...) {
    WITH_ARGUMENTS_AFTER(format, arguments);
    PyErr_FormatV(type, format, arguments);
    throw PythonError();
}

Ref to_python(const char* text) {
    return Ref::take(
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace"));
}

}  // namespace korvane
