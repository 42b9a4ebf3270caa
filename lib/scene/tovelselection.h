/// The selected (shape, part) pairs of one context. What a part means is up to the shape; 0 is
/// the shape as a whole.
///
/// Every change is told to the shape (tovel_shape_selected) and then emits the signal "changed".
/// Neither the shapes nor the context are kept alive: a shape that ends leaves silently.
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelSelection, tovel_selection, SELECTION)

struct TovelSelection {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelSelectionClass {
    GObjectClass parent_class;
};

using TovelSelectionFunc = void (*)(TovelShape* shape, guint part, gpointer data);

TovelSelection* tovel_selection_new(TovelContext* context);

gboolean tovel_selection_is_selected(TovelSelection* selection, TovelShape* shape, guint part);

/// The number of pairs.
guint tovel_selection_size(TovelSelection* selection);

/// Calls `func` for each pair that was selected on entry. It may change the selection.
void tovel_selection_foreach(TovelSelection* selection, TovelSelectionFunc func, gpointer data);

/// These do nothing if there is nothing to change.
void tovel_selection_select(TovelSelection* selection, TovelShape* shape, guint part);
void tovel_selection_unselect(TovelSelection* selection, TovelShape* shape, guint part);
void tovel_selection_unselect_all(TovelSelection* selection);

void tovel_selection_select_toggle(TovelSelection* selection, TovelShape* shape, guint part);

/// Makes the pair the only one selected, with a single "changed".
void tovel_selection_select_one(TovelSelection* selection, TovelShape* shape, guint part);

/// Unselects everything if the pair is selected, and otherwise makes it the only one.
void tovel_selection_select_one_toggle(TovelSelection* selection, TovelShape* shape, guint part);

/// Emits "changed".
void tovel_selection_changed(TovelSelection* selection);
