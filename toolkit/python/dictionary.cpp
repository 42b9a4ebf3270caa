/*
 * Fetches values through the C API as new references, converts them, and replaces the API's own
 * error with one that names the place. A lookup by key goes through look_up(), and failed
 * conversions end in expected(). Both call dismiss_conversion_error() first, so an exception such
 * as MemoryError is passed on instead of being hidden. The reader holds the mapping and its name
 * as plain pointers, so both must outlive it.
 */
#include "toolkit/python/dictionary.h"

#include <climits>

namespace korvane {
namespace {

/// Drops the pending exception, to make way for a more telling one, if it only says that a value
/// is of the wrong kind or not there. Anything else, such as lack of memory, goes on its way.
void dismiss_conversion_error() {
    if (!PyErr_Occurred()) return;
    // LookupError is the base of KeyError and IndexError, so a missing key and a sequence that is
    // too short both match here.
    for (PyObject* type :
         {PyExc_TypeError, PyExc_ValueError, PyExc_LookupError, PyExc_OverflowError}) {
        if (PyErr_ExceptionMatches(type)) return PyErr_Clear();
    }
    throw PythonError();
}

/// No reference if the key is missing.
Ref look_up(PyObject* mapping, const char* key) {
    if (PyObject* value = PyMapping_GetItemString(mapping, key)) return Ref::take(value);
    dismiss_conversion_error();
    return {};
}

}  // namespace

Ref DictionaryReader::object(const char* key) const {
    Ref value = look_up(mapping_, key);
    if (!value) raise_error(PyExc_KeyError, "%s['%s']", name_, key);
    return value;
}

Ref DictionaryReader::optional_object(const char* key) const {
    const Ref value = look_up(mapping_, key);
    return value ? value : none();
}

void DictionaryReader::read_vector(const char* key, std::span<double> vector) const {
    const Ref value = object(key);
    const int length = static_cast<int>(vector.size());
    for (int i = 0; i < length; ++i) convert(item(value, key, i, length), {key, i}, vector[i]);
}

Ref DictionaryReader::item(const Ref& sequence, const char* key, int index, int length) const {
    if (PyObject* item = PySequence_GetItem(sequence.get(), index)) return Ref::take(item);
    dismiss_conversion_error();
    raise_error(PyExc_TypeError, "expected a %d-tuple for %s['%s']", length, name_, key);
}

void DictionaryReader::convert(const Ref& value, Place place, double& target) const {
    target = PyFloat_AsDouble(value.get());
    // A failed conversion returns -1.0, which is also a valid value, so only the pending exception
    // tells the two apart.
    if (PyErr_Occurred()) expected("a double", place);
}

void DictionaryReader::convert(const Ref& value, Place place, int& target) const {
    const long number = PyLong_AsLong(value.get());
    // Where long has 64 bits, 3000000000 converts without an exception, and only the range check
    // stops the cast below from changing it.
    if (PyErr_Occurred() || number < INT_MIN || number > INT_MAX) expected("an int", place);
    target = static_cast<int>(number);
}

void DictionaryReader::convert(const Ref& value, Place place, std::string& target) const {
    const char* text = PyUnicode_AsUTF8(value.get());
    if (!text) expected("a string", place);
    // The UTF-8 text belongs to the Python string, so it is copied while value still holds that
    // object.
    target = text;
}

void DictionaryReader::expected(const char* kind, Place place) const {
    dismiss_conversion_error();
    const std::string subscript =
        place.index == WHOLE_VALUE ? "" : '[' + std::to_string(place.index) + ']';
    raise_error(PyExc_TypeError, "expected %s for %s['%s']%s", kind, name_, place.key,
                subscript.c_str());
}

}  // namespace korvane
