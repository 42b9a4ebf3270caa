// The class Style and the functions for named style items.
#include "python/binding.h"

#include "lib/gl/tovelfontcache.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelstyledraw.h"
#include "python/families.h"

namespace pytovel {
namespace {

// `T` is deduced from the library's setter, so the setter alone decides the form of the Python
// method. A line stipple is split into `factor` and `pattern`, and any other value is one argument
// named after the property, as in `set_colourmap(colourmap)`.
template <typename T>
Member value_setter(const char* property, void (*set)(TovelStyle*, T)) {
    const std::string name = std::string("set_") + property;
    // The test has to be made at compile time. The branch not taken is discarded, so the braces
    // with two integers need not compile for other types.
    if constexpr (std::is_same_v<T, TovelLineStipple>) {
        // The setter is captured by value because the lambda lives on in the returned member,
        // after this function's parameters are gone.
        const auto body = [set](TovelStyle* style, gint16 factor, guint16 pattern) {
            set(style, {factor, pattern});
        };
        return method(name, body, "factor", "pattern");
    } else {
        return method(name, set, property);
    }
}

/// The three methods of a property.
template <typename Get, typename Set>
std::vector<Member> accessors(const char* property, Get get, Set set, void (*del)(TovelStyle*)) {
    // The getter can be any callable that method() accepts, such as get_font(). The setter must be
    // a plain function pointer, since value_setter() deduces the value's type from it. Only the
    // getter takes a context, and it may be left out.
    return {method(std::string("get_") + property, get, optional("context")),
            value_setter(property, set), method(std::string("del_") + property, del)};
}

Object get_font(TovelStyle* style, TovelContext* context) {
    // The library hands over a font that the caller must release. The temporary owner lives until
    // the end of the full expression, so the font is released only after to_object() has used it.
    return to_object(tovel::OwnedFont(tovel_style_get_font(style, context)).get());
}

std::vector<Member> property_methods() {
// The property list calls this once for each property. `#name` gives the Python name, and the
// pasted tokens give the three library functions. The type and any further arguments are ignored.
// The comma that ends each expansion is allowed after the last element of a braced list.
#define PYTOVEL_ACCESSORS(Type, name, ...) \
    accessors(#name, tovel_style_get_##name, tovel_style_set_##name, tovel_style_del_##name),
    return joined({accessors("colourmap", tovel_style_get_colourmap, tovel_style_set_colourmap,
                             tovel_style_del_colourmap),
                   accessors("font", get_font, tovel_style_set_font, tovel_style_del_font),
                   TOVEL_STYLE_PROPERTIES(PYTOVEL_ACCESSORS)});
#undef PYTOVEL_ACCESSORS
}

std::vector<const char*> properties_that_are_set(TovelStyle* style) {
    // Only the array is freed on return. The vector copies pointers and not text, so the names
    // themselves have to outlive the array.
    const tovel::Owned<const char*> array(tovel_style_properties_that_are_set(style));
    std::vector<const char*> names;
    // The array ends with a null entry, so a style with nothing set gives an empty list.
    for (const char** name = array.get(); *name; ++name) names.push_back(*name);
    return names;
}

/// G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_DOUBLE or the type of a colour.
GType item_type(const char* key) {
    const GType type = tovel_style_item_installed_type(key);
    if (type == G_TYPE_INVALID) raise(PyExc_KeyError, "style item '%s' does not exist", key);
    // The type of a colour comes from a function call and is no compile-time constant, hence a
    // loop and not a switch. Since only these four types are returned, item_get() and item_set()
    // can take whatever is left at the end to be a colour.
    for (GType supported : {G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_DOUBLE, tovel_rgba_get_type()}) {
        if (type == supported) return type;
    }
    raise(PyExc_KeyError, "style item '%s' has unsupported type", key);
}

Object item_get(TovelStyle* style, const char* key, TovelContext* context) {
    switch (item_type(key)) {
        case G_TYPE_BOOLEAN:
            // The comparison makes a C++ `bool` of the library's gboolean, which is an int, so
            // that Python gets True or False and not a number.
            return to_object(tovel_style_item_get_boolean(style, key, context) != FALSE);
        case G_TYPE_INT: return to_object(tovel_style_item_get_int(style, key, context));
        case G_TYPE_DOUBLE: return to_object(tovel_style_item_get_double(style, key, context));
        default: return to_object(tovel_style_item_get_colour(style, key, context));
    }
}

// Each branch converts the value before it calls the setter, so a value of the wrong type raises
// and leaves the item as it was. The installed type decides the conversion, not the type of the
// Python object.
void item_set(TovelStyle* style, const char* key, PyObject* value) {
    const GType type = item_type(key);
    if (type == G_TYPE_BOOLEAN) {
        tovel_style_item_set_boolean(style, key, is_true(value));
    } else if (type == G_TYPE_INT) {
        int number = 0;
        // A number outside the range of a C int, such as 2**31, raises OverflowError. The `d`
        // format below also takes integers, so 3 is stored as 3.0.
        check(PyArg_Parse(value, "i", &number));
        tovel_style_item_set_int(style, key, number);
    } else if (type == G_TYPE_DOUBLE) {
        double number = 0;
        check(PyArg_Parse(value, "d", &number));
        tovel_style_item_set_double(style, key, number);
    } else {
        TovelRgba colour;
        from_object(value, "value", colour);
        tovel_style_item_set_colour(style, key, colour);
    }
}

void item_delete(TovelStyle* style, const char* key) { tovel_style_item_delete(style, key); }

// Unlike item_get() and item_set(), this does not raise for an unknown key. It wraps the invalid
// type that the library reports, so Python can use it to ask whether an item exists.
Object item_installed_type(const char* key) {
    return Object::take(pyg_type_wrapper_new(tovel_style_item_installed_type(key)));
}

std::vector<Member> other_methods() {
    return {
        constructor(),
        method("clear", tovel_style_clear),
        factory("copy", tovel_style_copy),
        method("update", tovel_style_update, "update"),
        method("properties_that_are_set", properties_that_are_set),
        method("item_delete", item_delete, "key"),
        method("item_get", item_get, "key", optional("context", nullptr))
            .positional_only()
            .unnamed_in_errors(),
        predicate("item_is_set", tovel_style_item_is_set, "key"),
        method("item_set", item_set, "key", "value").unnamed_in_errors(),
        method("draw_general", tovel_style_draw_general, "params"),
        predicate("draw_face", tovel_style_draw_face, "params"),
        predicate("draw_edge", tovel_style_draw_edge, "params"),
        predicate("draw_vertex", tovel_style_draw_vertex, "params"),
        predicate("draw_line", tovel_style_draw_line, "params"),
        predicate("draw_point", tovel_style_draw_point, "params"),
        method("draw_slice_face", tovel_style_draw_slice_face, "params"),
        method("draw_slice_line", tovel_style_draw_slice_line, "has_texcoords", "params"),
        method("draw_text", tovel_style_draw_text, "params"),
        method("get_current_quality", tovel_style_get_current_quality, "params"),
    };
}

// A template because the type of the default value differs between the four installers. The
// keywords are the same for all of them.
template <typename Install>
Member item_installer(const char* name, Install install) {
    return function(name, install, "key", "name", "description", "default_value");
}

}  // namespace

void add_style(PyObject* module) {
    add_class<TovelStyle>(module, "Style", joined({property_methods(), other_methods()}));
    add_functions(
        module, {
                    item_installer("style_item_install_boolean", tovel_style_item_install_boolean),
                    item_installer("style_item_install_colour", tovel_style_item_install_colour),
                    item_installer("style_item_install_double", tovel_style_item_install_double),
                    item_installer("style_item_install_int", tovel_style_item_install_int),
                    function("style_item_installed_type", item_installed_type, "key"),
                    function("style_root", tovel_style_root),
                });
}

}  // namespace pytovel
