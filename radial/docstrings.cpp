/*
 * Keeps the help text of the module's functions in one table and uses the signature at the head of
 * each text to bind keyword arguments. A call with keywords goes to `bind_keywords`, which has
 * `parameter_names` look up the text and split its signature, and then puts each object into the
 * slot of the parameter with that name. The text is thus both documentation and the source of the
 * accepted keywords: renaming a parameter in a signature changes what callers may write. The table
 * is constant and the names are parsed anew on each call, so no state is kept between calls.
 */
#include "radial/docstrings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace radiform {
namespace {

struct Docstring {
    std::string_view name;
    const char* text;
};

// Each text must open with "name(parameters)", a line "--" and an empty line, the form from which
// CPython splits off the signature that `inspect.signature()` reads. The parameters must match
// those of the C++ function in number and order. `parameter_names` splits at commas alone and
// stops at the first ")", so a default such as "n=1" would become part of the name.
constexpr Docstring DOCSTRINGS[] = {
    // Arrays
    {"new_array", R"(new_array(n)
--

Returns a handle to n doubles, all 0, or None for a size that is negative or cannot be had.
Raises TypeError for an n that is not a 32-bit int.
See docs/radial.md#arrays.)"},
    {"new_array_2d", R"(new_array_2d(n)
--

Returns a handle to n rows of 3 doubles, all 0, or None for a size that is negative or cannot
be had.
Raises TypeError for an n that is not a 32-bit int.
See docs/radial.md#arrays.)"},
    {"new_iarray", R"(new_iarray(n)
--

Returns a handle to n ints, all 0, or None for a size that is negative or cannot be had.
Raises TypeError for an n that is not a 32-bit int.
See docs/radial.md#arrays.)"},
    {"new_iarray_2d", R"(new_iarray_2d(rows, cols)
--

Returns a handle to rows x cols ints, all 0, or None for a size that is negative or cannot be
had.
Raises TypeError for a size that is not a 32-bit int.
See docs/radial.md#arrays.)"},
    {"darray_get", R"(darray_get(a, i)
--

Returns element i of the doubles a.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an i
outside the array.
See docs/radial.md#arrays.)"},
    {"darray_set", R"(darray_set(a, i, value)
--

Sets element i of the doubles a to value.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an i
outside the array.
See docs/radial.md#arrays.)"},
    {"darray_get_2d", R"(darray_get_2d(a, i, j)
--

Returns element 3 i + j of the doubles a: row i, column j.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an
element outside the array.
See docs/radial.md#arrays.)"},
    {"darray_set_2d", R"(darray_set_2d(a, i, j, value)
--

Sets element 3 i + j of the doubles a, row i and column j, to value.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an
element outside the array.
See docs/radial.md#arrays.)"},
    {"iarray_get", R"(iarray_get(a, i)
--

Returns element i of the ints a.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an i
outside the array.
See docs/radial.md#arrays.)"},
    {"iarray_get_2d", R"(iarray_get_2d(a, i, cols, j)
--

Returns element i cols + j of the ints a.
Raises TypeError for a handle of another type or one that was deleted, IndexError for an
element outside the array.
See docs/radial.md#arrays.)"},
    {"iarray_set_2d", R"(iarray_set_2d(a, i, cols, j, value)
--

Sets element i cols + j of the ints a to value.
Raises TypeError for a handle of another type or one that was deleted, or a value beyond 32
bits; IndexError for an element outside the array.
See docs/radial.md#arrays.)"},
    {"delete_array", R"(delete_array(handle)
--

Frees an array, or an axis or mesh that no object has taken; None does nothing.
Returns None.
Raises TypeError for a handle that belongs to an object.
See docs/radial.md#arrays.)"},

    // Slicing
    {"createAxis", R"(createAxis(u, v, a, b, c, e)
--

Makes an axis from two directions and four points, 3 doubles each. It starts where the line
through a along u meets the line through b along v, and ends where those through c and e meet.
Angle 0 lies along v; the angles above 180 lie on the side of a.
Returns a handle to the axis.
Raises TypeError for an argument that is no handle to doubles, IndexError for one shorter than 3.
See docs/radial.md#slicing.)"},
    {"createMesh", R"(createMesh(vertices, nvertices, tris, ntris, tolerance)
--

Makes a triangle mesh that shares the two arrays, of rows of 3, and keeps them alive. Indices
start at 0; tolerance bounds the rise of a coordinate between neighbours in a slice.
Returns a handle to the mesh.
Raises TypeError for an argument of the wrong type, IndexError for an array shorter than its
count.
See docs/radial.md#slicing.)"},
    {"createAaopObject", R"(createAaopObject(axis, angleStep, sliceSpacing, mesh)
--

Makes the object that slices mesh about axis every sliceSpacing, at every angleStep degrees. It
takes over the axis and the mesh: their handles cannot be used again.
Returns a handle to the object, or None, taking nothing, for a step of 0 or less, an axis that
is not finite, or more than 2**31 - 1 radii.
Raises TypeError for an argument of the wrong type, or a handle that was deleted.
See docs/radial.md#slicing.)"},
    {"processAaopObject", R"(processAaopObject(obj)
--

Measures the radii of every slice; a second call starts over.
Returns 1 when every slice was measured, or 2 at a slice that is empty or has a gap: the radii
before it are valid, and the rest 0.
Raises TypeError for a handle of another type or one that was deleted, IndexError for a
triangle that names a vertex that does not exist.
See docs/radial.md#slicing.)"},
    {"deleteAaopObject", R"(deleteAaopObject(obj)
--

Frees the object, and ends its radii and plane handles; None does nothing.
Returns None.
Raises TypeError for a handle of another type.
See docs/radial.md#slicing.)"},
    {"getRadii", R"(getRadii(obj)
--

Returns a handle to the radii: slice s, angle k at s * getnpnts(obj) + k.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getnpnts", R"(getnpnts(obj)
--

Returns the number of angles per slice.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getnslices", R"(getnslices(obj)
--

Returns the number of slices.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getnradii", R"(getnradii(obj)
--

Returns the number of radii: slices times angles per slice.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getSlicePlaneEqtn", R"(getSlicePlaneEqtn(obj)
--

Returns a handle to a, b, c, d of the plane at which processing stopped, or None before
processing.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getAxisLength", R"(getAxisLength(obj)
--

Returns the length of the axis.
Raises TypeError for a handle of another type or one that was deleted.
See docs/radial.md#slicing.)"},
    {"getAxisPoint", R"(getAxisPoint(obj, distance, out)
--

Puts into out, 3 doubles, the point at distance from the start of the axis toward its end.
Returns None.
Raises TypeError for an argument of the wrong type, IndexError for an out shorter than 3.
See docs/radial.md#slicing.)"},
    {"convertLandmark", R"(convertLandmark(obj, landmark, out)
--

Converts the point landmark, 3 doubles, to (radius, angle, height) about the axis, into out,
and prints a trace to sys.stdout. A landmark on the axis has the angle NaN.
Returns 1, or 0 when the height is outside the axis.
Raises TypeError for an argument of the wrong type, IndexError for an array shorter than 3.
See docs/radial.md#slicing.)"},
};

}  // namespace

// Compares contents, not addresses, in a linear search. The result points to a string literal, so
// it stays valid for the whole run and must not be freed.
const char* docstring_of(const char* name) {
    for (const auto& row : DOCSTRINGS) {
        if (row.name == name) return row.text;
    }
    return nullptr;
}

namespace {

/// The names between the parentheses of the signature "name(a, b, c)".
std::vector<std::string_view> parameter_names(const char* name) {
    const char* const text = docstring_of(name);
    if (!text) return {};
    const std::string_view signature = text;
    // For "darray_get(a, i)" this leaves "a, i" after the next step. The names stay views into the
    // literal, so nothing is copied and they outlive this call.
    std::string_view list = signature.substr(signature.find('(') + 1);
    list = list.substr(0, list.find(')'));
    std::vector<std::string_view> names;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        // An item of spaces alone gives `npos` here; `min` turns that into the item's whole
        // length, since removing more than the view holds is undefined.
        item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
        // A "/" marks the parameters before it as positional-only in a Python signature. It is no
        // parameter itself, and counting it would upset the comparison with the number of slots.
        if (!item.empty() && item != "/") names.push_back(item);
        // The last item has no comma. `npos + 1` wraps to 0, so without this case the rest would
        // be the same list again and the loop would never end.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return names;
}

}  // namespace

// `objects` holds the positional values and, right after them, the keyword values in the order of
// `keywords`, which must be a tuple and not null. The slots receive the same pointers with no new
// reference, so the caller's objects must outlive `bound`. After a false return, `bound` may be
// partly filled.
bool bind_keywords(const char* name, PyObject* const* objects, Py_ssize_t positional,
                   PyObject* keywords, std::span<PyObject*> bound) {
    const std::vector<std::string_view> names = parameter_names(name);
    const Py_ssize_t given = positional + PyTuple_GET_SIZE(keywords);
    // Both tests must come before any write: the first keeps indices found in `names` valid in
    // `bound`, the second keeps the copy below inside it. Too many keywords need no test, as a
    // surplus one is either unknown or a repeat, and the loop catches both.
    if (names.size() != bound.size() || positional > std::ssize(bound)) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly %zu argument%s (%zd given)", name,
                     bound.size(), bound.size() == 1 ? "" : "s", given);
        return false;
    }
    // Null marks a parameter that has no value yet; the tests for repeated and missing arguments
    // depend on it.
    std::fill(bound.begin(), bound.end(), nullptr);
    std::copy_n(objects, positional, bound.begin());
    // In darray_set(h, value=2.0, i=1), `positional` is 1 and `objects` is h, 2.0, 1. The name
    // "value" is parameter 2 and takes objects[1]; "i" is parameter 1 and takes objects[2].
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(keywords); ++k) {
        PyObject* const keyword = PyTuple_GET_ITEM(keywords, k);
        // Fails with an exception already set, for instance on a name with a lone surrogate, which
        // has no UTF-8 form.
        const char* const text = PyUnicode_AsUTF8(keyword);
        if (!text) return false;
        const auto found = std::find(names.begin(), names.end(), std::string_view(text));
        if (found == names.end()) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", name,
                         text);
            return false;
        }
        PyObject*& slot = bound[found - names.begin()];
        // Filled by a positional argument or an earlier keyword, as in darray_get(h, a=h).
        if (slot) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", name, text);
            return false;
        }
        slot = objects[positional + k];
    }
    const auto missing = std::find(bound.begin(), bound.end(), nullptr);
    if (missing == bound.end()) return true;
    // The name is a view into the signature and does not end in a null byte, which "%s" needs,
    // hence the copy. darray_get(i=0) reports 'a' at position 1, counted from 1.
    const std::string parameter(names[missing - bound.begin()]);
    PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", name,
                 parameter.c_str(), missing - bound.begin() + 1);
    return false;
}

}  // namespace radiform
