/// How a GObject class is written here. The header declares it:
///
///     TOVEL_DECLARE_TYPE(TovelThing, tovel_thing, THING)
///
///     struct TovelThing {
///         GObject parent;
///         struct Private;
///         Private* priv;
///     };
///
///     struct TovelThingClass {
///         GObjectClass parent_class;
///     };
///
/// GObject runs no constructors, so everything that has one (containers, and the owners of
/// tovelowners.h) lives behind `priv`:
///
///     struct TovelThing::Private {
///         tovel::Ref<TovelStyle> style;
///         double size = 1.0;
///     };
///
///     G_DEFINE_TYPE(TovelThing, tovel_thing, G_TYPE_OBJECT)
///
///     static void tovel_thing_init(TovelThing* thing) { thing->priv = new TovelThing::Private; }
///
///     static void tovel_thing_class_init(TovelThingClass* klass) {
///         G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelThing>;
///         tovel::install_properties<TovelThing>(klass, {...});  // see tovelproperty.h
///     }
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <type_traits>

#include "lib/base/tovelcheck.h"

namespace tovel {

/// Specialised for every class, enumeration and boxed record by TOVEL_DECLARE_GTYPE.
template <typename T>
struct TypeOf;

/// The GType of a class, interface, enumeration or boxed record.
template <typename T>
GType type_of() {
    return TypeOf<std::remove_cv_t<T>>::get();
}

/// A new instance of `T`, with the given property names and values. The caller owns it.
template <typename T, typename... Properties>
T* new_object(Properties... properties) {
    if constexpr (sizeof...(properties) == 0) {
        return static_cast<T*>(g_object_new(type_of<T>(), nullptr));
    } else {
        return static_cast<T*>(g_object_new(type_of<T>(), properties..., nullptr));
    }
}

/// The `finalize` of a class whose state is all behind `priv`: deletes it and chains up.
template <typename T>
void finalize_private(GObject* object) {
    T* self = reinterpret_cast<T*>(object);
    delete self->priv;
    self->priv = nullptr;
    G_OBJECT_CLASS(g_type_class_peek(g_type_parent(type_of<T>())))->finalize(object);
}

/// The body of a setter: if `value` differs from `field`, stores it, notifies `property` of
/// `object` and returns true. (Pass a gboolean as `value != FALSE` into a `bool` field.)
template <typename Field, typename Value>
bool update_property(gpointer object, const char* property, Field& field, const Value& value) {
    if (field == value) return false;
    field = value;
    g_object_notify(G_OBJECT(object), property);
    return true;
}

/// Writes an optional output argument.
template <typename T, typename Value>
void set_optional(T* out, const Value& value) {
    if (out != nullptr) *out = value;
}

}  // namespace tovel

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are type names

/// Makes `tovel::type_of<Type>()` evaluate `gtype`.
#define TOVEL_BIND_GTYPE(Type, gtype)        \
    template <>                              \
    struct tovel::TypeOf<Type> {             \
        static GType get() { return gtype; } \
    };

/// Declares `prefix_get_type()` as the type function of `Type`.
#define TOVEL_DECLARE_GTYPE(Type, prefix) \
    GType prefix##_get_type();            \
    TOVEL_BIND_GTYPE(Type, prefix##_get_type())

/// Declares `Type`, `prefix_get_type()`, the cast TOVEL_NAME() and the test TOVEL_IS_NAME().
#define TOVEL_DECLARE_INSTANCE(Type, prefix, NAME)                              \
    struct Type;                                                                \
    TOVEL_DECLARE_GTYPE(Type, prefix)                                           \
    inline Type* TOVEL_##NAME(gpointer instance) {                              \
        return G_TYPE_CHECK_INSTANCE_CAST(instance, prefix##_get_type(), Type); \
    }                                                                           \
    inline bool TOVEL_IS_##NAME(gconstpointer instance) {                       \
        return G_TYPE_CHECK_INSTANCE_TYPE(instance, prefix##_get_type());       \
    }

/// Declares a class: the above, `TypeClass`, TOVEL_NAME_CLASS() and TOVEL_NAME_GET_CLASS().
#define TOVEL_DECLARE_TYPE(Type, prefix, NAME)                                        \
    TOVEL_DECLARE_INSTANCE(Type, prefix, NAME)                                        \
    struct Type##Class;                                                               \
    inline Type##Class* TOVEL_##NAME##_CLASS(gpointer klass) {                        \
        return G_TYPE_CHECK_CLASS_CAST(klass, prefix##_get_type(), Type##Class);      \
    }                                                                                 \
    inline Type##Class* TOVEL_##NAME##_GET_CLASS(gconstpointer instance) {            \
        return G_TYPE_INSTANCE_GET_CLASS(instance, prefix##_get_type(), Type##Class); \
    }

/// Defines `prefix_copy()` and `prefix_get_type()` for a plain record, which g_free() releases.
#define TOVEL_DEFINE_BOXED(Type, prefix)                                                     \
    Type* prefix##_copy(const Type* record) {                                                \
        return static_cast<Type*>(g_memdup2(record, sizeof(Type)));                          \
    }                                                                                        \
    GType prefix##_get_type() {                                                              \
        static const GType type = g_boxed_type_register_static(                              \
            #Type, [](gpointer record) { return g_memdup2(record, sizeof(Type)); }, g_free); \
        return type;                                                                         \
    }

// NOLINTEND(bugprone-macro-parentheses)

TOVEL_BIND_GTYPE(GObject, G_TYPE_OBJECT)
TOVEL_BIND_GTYPE(GdkPixbuf, GDK_TYPE_PIXBUF)
TOVEL_BIND_GTYPE(PangoFontDescription, PANGO_TYPE_FONT_DESCRIPTION)
