/// Setters and properties that redraw their shape.
#pragma once

#include <utility>

#include "lib/base/tovelproperty.h"
#include "lib/scene/tovelshape.h"

namespace tovel {

/// If `value` differs from `field`: stores it, notifies `property` and emits the shape's "changed".
template <typename Field, typename Value>
void update_shape(gpointer shape, const char* property, Field& field, const Value& value) {
    if (update_property(shape, property, field, value)) tovel_shape_changed(TOVEL_SHAPE(shape));
}

/// The same whether or not the value differs.
template <typename Field, typename Value>
void replace_in_shape(gpointer shape, const char* property, Field& field, Value&& value) {
    field = std::forward<Value>(value);
    g_object_notify(G_OBJECT(shape), property);
    tovel_shape_changed(TOVEL_SHAPE(shape));
}

namespace detail {

template <auto Field>
void store_in_shape(ObjectOf<Field>* shape, ValueOf<Field> value) {
    shape->*Field = value;
    tovel_shape_changed(TOVEL_SHAPE(shape));
}

}  // namespace detail

/// A row of a property table for an instance field whose every write emits "changed". It is
/// described as for property().
template <auto Field, typename... Description>
Property field_property(Description... description) {
    return property<Field, detail::store_in_shape<Field>>(description...);
}

}  // namespace tovel
