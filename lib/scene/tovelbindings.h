/// TovelBindings: maps a click, a drag or a key, with exactly the given TovelModifier set held, to
/// a command name and its TovelCommandModifier set. Input that is not bound here is looked up in
/// the parent; setting, removing and clearing never touch the parent. Buttons run from 1 to 5.
/// docs/viewer-input.md lists the defaults.
#pragma once

#include "lib/base/tovelcommands.h"
#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelBindings, tovel_bindings, BINDINGS)

struct TovelBindings {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelBindingsClass {
    GObjectClass parent_class;
};

/// Empty bindings without a parent.
TovelBindings* tovel_bindings_new();

/// Empty bindings that reference `parent`, or the default bindings if it is null.
TovelBindings* tovel_bindings_new_with_parent(TovelBindings* parent);

/// The bindings that every new context falls back on. The caller gets no reference.
TovelBindings* tovel_bindings_default();

/// Replaces all the bindings by the built-in table.
void tovel_bindings_set_to_defaults(TovelBindings* bindings);

void tovel_bindings_clear(TovelBindings* bindings);
void tovel_bindings_clear_click(TovelBindings* bindings);
void tovel_bindings_clear_drag(TovelBindings* bindings);
void tovel_bindings_clear_key(TovelBindings* bindings);

/// Each replaces any binding of the same input. `arg` reaches the handler in TovelKeyCommand.
void tovel_bindings_set_click(TovelBindings* bindings, guint button, guint modifiers,
                              GQuark command, guint command_modifier);
void tovel_bindings_set_drag(TovelBindings* bindings, guint button, guint modifiers, GQuark command,
                             guint command_modifier);
void tovel_bindings_set_key(TovelBindings* bindings, guint keyval, guint modifiers, GQuark command,
                            guint command_modifier, double arg);

/// Each returns whether there was such a binding.
gboolean tovel_bindings_remove_click(TovelBindings* bindings, guint button, guint modifiers);
gboolean tovel_bindings_remove_drag(TovelBindings* bindings, guint button, guint modifiers);
gboolean tovel_bindings_remove_key(TovelBindings* bindings, guint keyval, guint modifiers);

/// Each returns whether the input is bound, and only then writes the outputs that are not null.
gboolean tovel_bindings_lookup_click(TovelBindings* bindings, guint button, guint modifiers,
                                     GQuark* command, TovelCommandModifier* command_modifier);
gboolean tovel_bindings_lookup_drag(TovelBindings* bindings, guint button, guint modifiers,
                                    GQuark* command, TovelCommandModifier* command_modifier);
gboolean tovel_bindings_lookup_key(TovelBindings* bindings, guint keyval, guint modifiers,
                                   GQuark* command, TovelCommandModifier* command_modifier,
                                   double* arg);

/// The general lookup. `code` is a GDK key value, 0xFEE8 + button for a click, or 0xFEF4 + button
/// for a drag.
gboolean tovel_bindings_lookup(TovelBindings* bindings, guint code, guint modifiers,
                               GQuark* command, TovelCommandModifier* command_modifier,
                               double* arg);
