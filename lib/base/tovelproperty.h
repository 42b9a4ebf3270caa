/// Properties as a table. Each row names a getter and a setter; the property's type and its access
/// flags follow from their signatures, and no class writes set_property or get_property:
///
///     using tovel::property;
///     tovel::install_properties<TovelThing>(klass, {
///         // An object, a record or a string.
///         property<get_style, set_style>("style", "Style", "..."),
///         // A boolean or an enumeration, with its default.
///         property<get_is_lit, set_is_lit>("is_lit", "Is lit", "...", true),
///         property<get_up, set_up>("up", "Up", "...", TOVEL_UP_Y),
///         // A number, with its minimum, maximum and default.
///         property<get_size, set_size>("size", "Size", "...", 0.0, 9.0, 1.0),
///         // Read-only, and construct-only.
///         property<get_count>("count", "Count", "...", 0, G_MAXINT, 0),
///         property<&TovelThing::id, &TovelThing::id>("id", "Id", "...", 0, 9, 0).construct_only(),
///     });
///
/// A getter is `T get(Thing*)`, which keeps ownership of any pointer it returns, or
/// `void get(Thing*, Record* out)`. A setter is `set(Thing*, T)`. Either may instead be a pointer
/// to a field of the instance (not of its `priv`), or nullptr.
#pragma once

#include <glib-object.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "lib/base/tovelobject.h"

namespace tovel {

/// Stores a number, enumerator, string, object or record in a GValue that already has its type.
template <typename T>
void store_value(GValue* value, const T& content) {
    if constexpr (std::is_enum_v<T>) {
        G_VALUE_HOLDS_FLAGS(value) ? g_value_set_flags(value, content)
                                   : g_value_set_enum(value, content);
    } else if constexpr (std::is_integral_v<T>) {  // gboolean is int, so only the value can tell
        if (G_VALUE_HOLDS_BOOLEAN(value)) return g_value_set_boolean(value, content != 0);
        G_VALUE_HOLDS_UINT(value) ? g_value_set_uint(value, content)
                                  : g_value_set_int(value, content);
    } else if constexpr (std::is_floating_point_v<T>) {
        G_VALUE_HOLDS_FLOAT(value) ? g_value_set_float(value, content)
                                   : g_value_set_double(value, content);
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        g_value_set_string(value, content);
    } else if constexpr (std::is_pointer_v<T>) {
        auto* pointer = const_cast<void*>(static_cast<const void*>(content));
        G_VALUE_HOLDS_BOXED(value) ? g_value_set_boxed(value, pointer)
                                   : g_value_set_object(value, pointer);
    } else {
        g_value_set_boxed(value, &content);
    }
}

/// The number, enumerator or borrowed pointer in a GValue.
template <typename T>
T load_value(const GValue* value) {
    if constexpr (std::is_enum_v<T>) {
        return G_VALUE_HOLDS_FLAGS(value) ? T(g_value_get_flags(value))
                                          : T(g_value_get_enum(value));
    } else if constexpr (std::is_integral_v<T>) {
        if (G_VALUE_HOLDS_BOOLEAN(value)) return g_value_get_boolean(value);
        return G_VALUE_HOLDS_UINT(value) ? T(g_value_get_uint(value)) : T(g_value_get_int(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return G_VALUE_HOLDS_FLOAT(value) ? g_value_get_float(value) : g_value_get_double(value);
    } else {
        return static_cast<T>(g_value_peek_pointer(value));
    }
}

/// One row of a property table.
struct Property {
    GParamSpec* spec;  ///< null in a row that implements the interface property `overrides`
    void (*get)(GObject*, GValue*);
    void (*set)(GObject*, const GValue*);
    const char* overrides = nullptr;

    /// This row with further flags, such as G_PARAM_CONSTRUCT.
    Property with_flags(GParamFlags flags) const {
        spec->flags = static_cast<GParamFlags>(spec->flags | flags);
        return *this;
    }
    Property construct_only() const { return with_flags(G_PARAM_CONSTRUCT_ONLY); }
};

namespace detail {

/// The class that an accessor works on, and the value that it gives or takes.
template <typename Accessor>
struct AccessorTypes;
template <typename O, typename V>
struct AccessorTypes<V (*)(O*)> {
    using Object = O;
    using Value = V;
};
template <typename R, typename O, typename V>
struct AccessorTypes<R (*)(O*, V)> : AccessorTypes<V (*)(O*)> {};
template <typename O, typename V>
struct AccessorTypes<V O::*> : AccessorTypes<V (*)(O*)> {};

template <auto Accessor>
using ObjectOf = typename AccessorTypes<std::decay_t<decltype(Accessor)>>::Object;
template <auto Accessor>
using ValueOf = typename AccessorTypes<std::decay_t<decltype(Accessor)>>::Value;

template <auto Accessor>
inline constexpr bool IS_ABSENT = std::is_null_pointer_v<decltype(Accessor)>;

template <auto Get>
void read_property(GObject* object, GValue* value) {
    auto* self = reinterpret_cast<ObjectOf<Get>*>(object);
    if constexpr (std::is_member_pointer_v<decltype(Get)>) {
        store_value(value, self->*Get);
    } else if constexpr (std::is_invocable_v<decltype(Get), decltype(self)>) {
        store_value(value, Get(self));
    } else {
        std::remove_pointer_t<ValueOf<Get>> record{};
        Get(self, &record);
        store_value(value, record);
    }
}

template <auto Set>
void write_property(GObject* object, const GValue* value) {
    using Value = ValueOf<Set>;
    auto* self = reinterpret_cast<ObjectOf<Set>*>(object);
    const auto set = [self](const Value& content) {
        if constexpr (std::is_member_pointer_v<decltype(Set)>) {
            self->*Set = content;
        } else {
            Set(self, content);
        }
    };
    if constexpr (std::is_class_v<Value>) {
        const auto* record = load_value<const Value*>(value);
        if (TOVEL_CHECK_AS(record != nullptr, "value != NULL")) set(*record);
    } else {
        set(load_value<Value>(value));
    }
}

/// A row without its description; `Value` is the property's type.
template <auto Get, auto Set>
struct Accessors {
    static constexpr auto FIRST = [] {
        if constexpr (IS_ABSENT<Get>) {
            return Set;
        } else {
            return Get;
        }
    }();
    using Value = std::remove_cv_t<std::remove_pointer_t<ValueOf<FIRST>>>;

    static constexpr auto FLAGS = static_cast<GParamFlags>((IS_ABSENT<Get> ? 0 : G_PARAM_READABLE) |
                                                           (IS_ABSENT<Set> ? 0 : G_PARAM_WRITABLE));

    static Property row(GParamSpec* spec) {
        Property row{spec, nullptr, nullptr};
        if constexpr (!IS_ABSENT<Get>) row.get = read_property<Get>;
        if constexpr (!IS_ABSENT<Set>) row.set = write_property<Set>;
        return row;
    }
};

}  // namespace detail

/// A row with a hand-made description, for what the forms below do not cover.
template <auto Get, auto Set = nullptr>
Property property(GParamSpec* spec) {
    return detail::Accessors<Get, Set>::row(spec);
}

/// A string, object or boxed property.
template <auto Get, auto Set = nullptr>
Property property(const char* name, const char* nick, const char* blurb) {
    using Row = detail::Accessors<Get, Set>;
    if constexpr (std::is_same_v<typename Row::Value, char>) {
        return Row::row(g_param_spec_string(name, nick, blurb, nullptr, Row::FLAGS));
    } else {
        const GType type = type_of<typename Row::Value>();
        const auto describe = G_TYPE_IS_BOXED(type) ? g_param_spec_boxed : g_param_spec_object;
        return Row::row(describe(name, nick, blurb, type, Row::FLAGS));
    }
}

/// A boolean (`true` or `false`), enumeration or string property with its default.
template <auto Get, auto Set = nullptr, typename T>
Property property(const char* name, const char* nick, const char* blurb, T initial) {
    using Row = detail::Accessors<Get, Set>;
    if constexpr (std::is_same_v<T, bool>) {
        return Row::row(g_param_spec_boolean(name, nick, blurb, initial, Row::FLAGS));
    } else if constexpr (std::is_enum_v<T>) {
        return Row::row(g_param_spec_enum(name, nick, blurb, type_of<T>(), initial, Row::FLAGS));
    } else {
        return Row::row(g_param_spec_string(name, nick, blurb, initial, Row::FLAGS));
    }
}

/// A numeric property with its range and default.
template <auto Get, auto Set = nullptr>
Property property(const char* name, const char* nick, const char* blurb, double min, double max,
                  double initial) {
    using Row = detail::Accessors<Get, Set>;
    using T = typename Row::Value;
    const auto row = [&](auto describe) {
        return Row::row(describe(name, nick, blurb, T(min), T(max), T(initial), Row::FLAGS));
    };
    if constexpr (std::is_same_v<T, double>) {
        return row(g_param_spec_double);
    } else if constexpr (std::is_same_v<T, float>) {
        return row(g_param_spec_float);
    } else if constexpr (std::is_unsigned_v<T>) {
        return row(g_param_spec_uint);
    } else {
        return row(g_param_spec_int);
    }
}

/// The implementation of a property that an interface declares.
template <auto Get, auto Set = nullptr>
Property overridden_property(const char* name) {
    Property row = detail::Accessors<Get, Set>::row(nullptr);
    row.overrides = name;
    return row;
}

/// Installs all the properties of the class `T`, with ids from 1 in the order given.
template <typename T>
void install_properties(gpointer klass, std::vector<Property> rows) {
    static const std::vector<Property>& table = *new std::vector(std::move(rows));  // as the class
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->get_property = [](GObject* object, guint id, GValue* value, GParamSpec* spec) {
        if (id - 1 < table.size() && table[id - 1].get) return table[id - 1].get(object, value);
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    };
    object_class->set_property = [](GObject* object, guint id, const GValue* value,
                                    GParamSpec* spec) {
        if (id - 1 < table.size() && table[id - 1].set) return table[id - 1].set(object, value);
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    };
    guint id = 0;
    for (const Property& row : table) {
        row.spec ? g_object_class_install_property(object_class, ++id, row.spec)
                 : g_object_class_override_property(object_class, ++id, row.overrides);
    }
}

}  // namespace tovel
