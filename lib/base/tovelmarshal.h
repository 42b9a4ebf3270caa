/// Marshallers for the signals whose signatures GLib does not cover, all from one template.
#pragma once

#include <glib-object.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/base/tovelproperty.h"

/// A signal accumulator that ends the emission at the first handler that returns TRUE.
inline constexpr GSignalAccumulator tovel_boolean_handled_accumulator =
    g_signal_accumulator_true_handled;

namespace tovel {

/// Calls a closure's `Result callback(instance, Args..., data)`. `Result` is void or gboolean;
/// objects and boxed records are both gpointer.
template <typename Result, typename... Args>
void marshal(GClosure* closure, GValue* return_value, guint n_param_values,
             const GValue* param_values, gpointer /*invocation_hint*/, gpointer marshal_data) {
    if constexpr (!std::is_void_v<Result>) TOVEL_RETURN_IF_FAIL(return_value != nullptr);
    constexpr guint COUNT = 1 + sizeof...(Args);
    if (!TOVEL_CHECK_AS(n_param_values == COUNT,
                        ("n_param_values == " + std::to_string(COUNT)).c_str())) {
        return;
    }

    gpointer first = g_value_peek_pointer(param_values);
    gpointer last = closure->data;
    if (G_CCLOSURE_SWAP_DATA(closure)) std::swap(first, last);
    const auto callback = reinterpret_cast<Result (*)(gpointer, Args..., gpointer)>(
        marshal_data ? marshal_data : reinterpret_cast<GCClosure*>(closure)->callback);

    const auto call = [&]<size_t... I>(std::index_sequence<I...>) {
        return callback(first, load_value<Args>(param_values + 1 + I)..., last);
    };
    if constexpr (std::is_void_v<Result>) {
        call(std::index_sequence_for<Args...>{});
    } else {
        g_value_set_boolean(return_value, call(std::index_sequence_for<Args...>{}));
    }
}

/// Registers a signal of `klass`. `class_offset` is that of its class handler, or 0 for none. With
/// a boolean `result`, an emission ends at the first handler that returns TRUE.
inline guint new_signal(gpointer klass, const char* name, guint flags, guint class_offset,
                        GClosureMarshal marshaller, GType result, std::vector<GType> arguments) {
    const GType type = G_TYPE_FROM_CLASS(klass);
    GClosure* handler = class_offset ? g_signal_type_cclosure_new(type, class_offset) : nullptr;
    return g_signal_newv(name, type, static_cast<GSignalFlags>(flags), handler,
                         result == G_TYPE_BOOLEAN ? tovel_boolean_handled_accumulator : nullptr,
                         nullptr, marshaller, result, arguments.size(), arguments.data());
}

/// Registers a signal of `klass` that has no arguments, result or class handler, like "changed".
inline guint new_action_signal(gpointer klass, const char* name) {
    return new_signal(klass, name, G_SIGNAL_ACTION, 0, g_cclosure_marshal_VOID__VOID, G_TYPE_NONE,
                      {});
}

}  // namespace tovel

inline constexpr GClosureMarshal tovel_marshal_VOID__UINT_OBJECT_BOOLEAN =
    tovel::marshal<void, guint, gpointer, gboolean>;
inline constexpr GClosureMarshal tovel_marshal_VOID__INT_INT_OBJECT_UINT =
    tovel::marshal<void, int, int, gpointer, guint>;
inline constexpr GClosureMarshal tovel_marshal_VOID__INT_INT = tovel::marshal<void, int, int>;
inline constexpr GClosureMarshal tovel_marshal_VOID__INT_INT_INT_INT =
    tovel::marshal<void, int, int, int, int>;
inline constexpr GClosureMarshal tovel_marshal_BOOLEAN__BOXED = tovel::marshal<gboolean, gpointer>;
inline constexpr GClosureMarshal tovel_marshal_BOOLEAN__UINT_OBJECT =
    tovel::marshal<gboolean, guint, gpointer>;
inline constexpr GClosureMarshal tovel_marshal_BOOLEAN__OBJECT_UINT =
    tovel::marshal<gboolean, gpointer, guint>;
inline constexpr GClosureMarshal tovel_marshal_BOOLEAN__INT_INT =
    tovel::marshal<gboolean, int, int>;
inline constexpr GClosureMarshal tovel_marshal_BOOLEAN__OBJECT_INT_INT_INT_INT_INT_INT =
    tovel::marshal<gboolean, gpointer, int, int, int, int, int, int>;
