// The class Colourmap and the functions for colours and colourmaps.
#include "python/binding.h"

#include <algorithm>

#include "lib/gl/tovelcolourmap.h"
#include "python/families.h"

namespace pytovel {
namespace {

// Both the number of columns in an array and the number of bytes per entry.
constexpr int RGB = 3, RGBA = 4;

// Checks everything that set_table() takes for granted, and raises before any colourmap is
// touched.
Array<guchar> colour_table(PyObject* data) {
    Array<guchar> table = contiguous_array<guchar>(data, 2, 2);
    if (table.shape[1] != RGB && table.shape[1] != RGBA) {
        raise(PyExc_ValueError, "number of columns must be 3 or 4");
    }
    // The limit is tested first because array dimensions are wider than an int: cut down to 32
    // bits, 2^32 + 256 rows would pass for 256.
    if (table.shape[0] > G_MAXINT || !tovel_colourmap_is_valid_length(table.shape[0])) {
        raise(PyExc_ValueError, "number of rows must be a power of 2 and >= 2");
    }
    return table;
}

// The table must come from colour_table(), since any width other than 4 is treated as RGB.
void set_table(TovelColourmap* colourmap, const Array<guchar>& table, gboolean is_smooth) {
    tovel_colourmap_set_from_data(colourmap, table.data, table.shape[0], table.shape[1] == RGBA,
                                  is_smooth);
}

/// Null unless `object` is the name of a built-in colourmap.
const char* builtin_name(PyObject* object) {
    // Other strings also give null, and init_colourmap() then tries them as a pixbuf and as an
    // array. The name returned points into the string object, so it is valid only while that
    // lives.
    if (!PyUnicode_Check(object)) return nullptr;
    const char* name = nullptr;
    check(PyArg_Parse(object, "s", &name));
    return tovel_colourmap_is_builtin_name(name) ? name : nullptr;
}

// `smooth_argument` is null when left out, which distinguishes that from an explicit False: it may
// only be given with a pixbuf or an array. Colourmap() without data makes an empty colourmap.
void init_colourmap(Construction<TovelColourmap> self, PyObject* data, PyObject* smooth_argument) {
    require_numpy();
    const bool is_smooth = !smooth_argument || is_true(smooth_argument);
    if (!data) {
        if (smooth_argument) raise(PyExc_TypeError, "'is_smooth' cannot be set when 'data' is not");
        self.create();
        return;
    }

    TovelColourmap* colourmap = nullptr;
    if (const char* name = builtin_name(data)) {
        if (smooth_argument) {
            raise(PyExc_TypeError, "'is_smooth' cannot be set for builtin colourmaps");
        }
        colourmap = self.create();
        tovel_colourmap_set_from_builtin(colourmap, name);
    } else if (auto* pixbuf = unwrap<GdkPixbuf>(data)) {
        colourmap = self.create();
        tovel_colourmap_set_from_pixbuf(colourmap, pixbuf, is_smooth);
    } else {
        // Converted before create(), so that bad data raises while the wrapper still has no
        // object.
        const Array<guchar> table = colour_table(data);
        colourmap = self.create();
        set_table(colourmap, table, is_smooth);
    }
    // The intentionally empty colourmap has returned above, so a length of 0 here means that the
    // data was not stored; this is reported as lack of memory.
    if (tovel_colourmap_get_length(colourmap) == 0) throw std::bad_alloc();
}

void set_from_data(TovelColourmap* colourmap, PyObject* data, gboolean is_smooth) {
    // The temporary array lives until the end of this statement, and so for the whole call that
    // reads it.
    set_table(colourmap, colour_table(data), is_smooth);
}

/// Copies after all: nothing would keep Python's bytes alive for the colourmap.
void set_from_static_data(TovelColourmap* colourmap, std::string_view data, guint length,
                          gboolean has_alpha, gboolean is_smooth) {
    // Widened before multiplying, as 2^30 entries of 4 bytes would wrap to 0 in 32 bits. For 256
    // entries this gives 1024 bytes with alpha and 768 without; surplus bytes are ignored.
    const std::size_t needed = std::size_t{length} * (has_alpha ? RGBA : RGB);
    if (data.size() < needed) {
        raise(PyExc_ValueError, "'data' has %zu bytes, but %zu are needed", data.size(), needed);
    }
    tovel_colourmap_set_from_data(colourmap, reinterpret_cast<const guchar*>(data.data()), length,
                                  has_alpha, is_smooth);
}

Array<guchar> get_data(TovelColourmap* colourmap) {
    require_numpy();  // importing runs Python code, which could change the colourmap
    const Py_ssize_t length = tovel_colourmap_get_length(colourmap);
    const Py_ssize_t channels = tovel_colourmap_get_has_alpha(colourmap) ? RGBA : RGB;
    Array<guchar> table = new_array<guchar>({length, channels});
    // A copy, so the array stays valid and unchanged whatever happens to the colourmap later.
    std::copy_n(tovel_colourmap_get_data(colourmap), length * channels, table.data);
    return table;
}

// For "cool" this makes colourmap_builtin_cool(), whose warning recommends Colourmap('cool'). The
// lambda captures the name by value because the row outlives the argument.
Member builtin_colourmap(const std::string& name) {
    const auto body = [name] { return tovel_colourmap_new_from_builtin(name.c_str()); };
    const std::string function_name = "colourmap_builtin_" + name;
    return function(function_name, body)
        .returns_new()
        .deprecated(function_name + " is deprecated, use Colourmap('" + name + "')");
}

Object double_to_uchar(double value) {
    // The `c` code builds a bytes object of length one, not an integer.
    return Object::take(Py_BuildValue("c", tovel_rgba_double_to_uchar(value)));
}

double uchar_to_double(char byte) { return tovel_rgba_uchar_to_double(byte); }

}  // namespace

void add_colourmap(PyObject* module) {
    // Rows name a local function where Python data needs checking or copying, and the library's
    // own function elsewhere. The two factory() rows return new objects whose reference must be
    // released after wrapping.
    add_class<TovelColourmap>(
        module, "Colourmap",
        {
            constructor(init_colourmap, optional("data"), optional("is_smooth", nullptr))
                .unnamed_in_errors(),
            method("add_alpha", tovel_colourmap_add_alpha, "alpha"),
            method("begin", tovel_colourmap_begin, "params"),
            method("begin_alt", tovel_colourmap_begin_alt, "params", "alt_rgba"),
            factory("copy", tovel_colourmap_copy),
            method("end", tovel_colourmap_end),
            method("get_data", get_data),
            factory("get_data_as_pixbuf", tovel_colourmap_get_data_as_pixbuf, "vertical"),
            predicate("get_has_alpha", tovel_colourmap_get_has_alpha),
            predicate("get_is_smooth", tovel_colourmap_get_is_smooth),
            method("get_length", tovel_colourmap_get_length),
            method("remove_alpha", tovel_colourmap_remove_alpha),
            method("set_from_builtin", tovel_colourmap_set_from_builtin, "builtin_name"),
            method("set_from_data", set_from_data, "data", optional("is_smooth", TRUE))
                .unnamed_in_errors(),
            method("set_from_pixbuf", tovel_colourmap_set_from_pixbuf, "pixbuf", "is_smooth"),
            method("set_from_static_data", set_from_static_data, "data", "length", "has_alpha",
                   "is_smooth"),
            method("set_is_smooth", tovel_colourmap_set_is_smooth, "is_smooth"),
        });
    // predicate() and factory() only make methods, so these rows ask for returns_bool() or
    // returns_new() themselves.
    add_functions(
        module, {
                    builtin_colourmap("cool"),
                    builtin_colourmap("gray"),
                    builtin_colourmap("hot"),
                    builtin_colourmap("jet"),
                    builtin_colourmap("jet_bright"),
                    function("colourmap_is_builtin_name", tovel_colourmap_is_builtin_name, "name")
                        .returns_bool(),
                    function("colourmap_is_valid_length", tovel_colourmap_is_valid_length, "length")
                        .returns_bool(),
                    function("rgba_double_to_uchar", double_to_uchar, "x"),
                    function("rgba_uchar_to_double", uchar_to_double, "u"),
                });
}

}  // namespace pytovel
