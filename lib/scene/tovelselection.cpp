/*
 * Keeps the set of selected (shape, part) pairs, tells shapes when they are selected or
 * unselected, and emits "changed". Pairs are grouped by shape id, and shapes are watched by weak
 * references, so a selection does not keep them alive. Handlers may alter the selection while it
 * is being worked on, so walks that call out use a snapshot that does hold references.
 */
#include "lib/scene/tovelselection.h"

#include <map>
#include <set>
#include <vector>

#include "lib/base/toveldebug.h"
#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelowners.h"
#include "lib/scene/tovelcontext.h"
#include "lib/scene/tovelshape.h"

namespace {

guint changed_signal;

// An entry goes with exactly one weak reference on its shape; the two are added and dropped
// together.
struct SelectedShape {
    TovelShape* shape;      ///< watched by a weak reference
    std::set<guint> parts;  ///< never empty
};

struct SelectedPart {
    tovel::Ref<TovelShape> shape;
    guint part;
};

}  // namespace

struct TovelSelection::Private {
    tovel::WeakRef<TovelContext> context;
    std::map<guint, SelectedShape> shapes;  ///< by id
};

namespace {

// Runs while the shape is being disposed of, when its id can still be read. The weak reference is
// used up by then, so only the entry is left to erase.
void on_shape_gone(gpointer selection, GObject* shape) {
    static_cast<TovelSelection*>(selection)->priv->shapes.erase(
        reinterpret_cast<TovelShape*>(shape)->id);
}

void forget_shape(TovelSelection* selection, TovelShape* shape) {
    // Without this, the shape would later call on_shape_gone with a selection that may no longer
    // exist.
    g_object_weak_unref(G_OBJECT(shape), on_shape_gone, selection);
    selection->priv->shapes.erase(shape->id);
}

void forget_part(TovelSelection* selection, TovelShape* shape, guint part) {
    const auto found = selection->priv->shapes.find(shape->id);
    if (found == selection->priv->shapes.end()) return;
    std::set<guint>& parts = found->second.parts;
    parts.erase(part);
    // The set goes with the entry, so parts must not be used after this.
    if (parts.empty()) forget_shape(selection, shape);
}

// Starts from the first entry each time, because forget_shape erases the one it is given. Disposal
// can run more than once, and a second run finds the map empty.
void forget_all(TovelSelection* selection) {
    const auto& shapes = selection->priv->shapes;
    while (!shapes.empty()) forget_shape(selection, shapes.begin()->second.shape);
}

/// The selected pairs, safe to walk whatever a callback does.
std::vector<SelectedPart> snapshot(TovelSelection* selection) {
    std::vector<SelectedPart> pairs;
    for (const auto& [id, selected] : selection->priv->shapes) {
        for (const guint part : selected.parts) pairs.push_back({tovel::Ref(selected.shape), part});
    }
    return pairs;
}

// Says nothing once the context is gone, as the shape's handler is to be given one.
void tell_shape(TovelSelection* selection, TovelShape* shape, guint part, bool is_selected) {
    if (TovelContext* context = selection->priv->context) {
        tovel_shape_selected(shape, part, context, is_selected);
    }
}

/// Unselects everything without emitting "changed". Returns whether anything was selected. The
/// shapes are told while they are still selected, and a pair that a shape's handler unselects is
/// not told twice; one that a handler selects stays selected, as that shape has been told.
bool clear(TovelSelection* selection) {
    const std::vector<SelectedPart> pairs = snapshot(selection);
    for (const auto& [shape, part] : pairs) {
        if (tovel_selection_is_selected(selection, shape, part)) {
            tell_shape(selection, shape, part, false);
        }
    }
    // Only pairs from the snapshot are dropped, and forget_part ignores those already gone.
    for (const auto& [shape, part] : pairs) forget_part(selection, shape, part);
    return !pairs.empty();
}

bool check_pair(TovelSelection* selection, TovelShape* shape) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SELECTION(selection), false);
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SHAPE(shape), false);
    return true;
}

}  // namespace

G_DEFINE_TYPE(TovelSelection, tovel_selection, G_TYPE_OBJECT)

static void tovel_selection_init(TovelSelection* selection) {
    selection->priv = new TovelSelection::Private;
}

static void tovel_selection_dispose(GObject* object) {
    forget_all(TOVEL_SELECTION(object));
    G_OBJECT_CLASS(tovel_selection_parent_class)->dispose(object);
}

static void tovel_selection_class_init(TovelSelectionClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tovel_selection_dispose;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelSelection>;
    changed_signal = tovel::new_action_signal(klass, "changed");
}

TovelSelection* tovel_selection_new(TovelContext* context) {
    auto* selection = tovel::new_object<TovelSelection>();
    // Held weakly, so the selection does not keep its context alive.
    selection->priv->context.reset(context);
    return selection;
}

gboolean tovel_selection_is_selected(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!check_pair(selection, shape)) return FALSE;
    const auto& shapes = selection->priv->shapes;
    const auto found = shapes.find(shape->id);
    return found != shapes.end() && found->second.parts.contains(part);
}

guint tovel_selection_size(TovelSelection* selection) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_SELECTION(selection), 0);
    guint size = 0;
    // Counts pairs, not shapes: one shape with parts 1 and 2 and another with part 0 make 3.
    for (const auto& [id, selected] : selection->priv->shapes) size += selected.parts.size();
    return size;
}

void tovel_selection_foreach(TovelSelection* selection, TovelSelectionFunc func, gpointer data) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SELECTION(selection));
    TOVEL_RETURN_IF_FAIL(func != nullptr);
    // A pair that func unselects is still visited if it was in the snapshot.
    for (const auto& [shape, part] : snapshot(selection)) func(shape, part, data);
}

void tovel_selection_select(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!check_pair(selection, shape)) return;
    // Leaves an existing entry as it is, so the shape gets its weak reference only with its first
    // part.
    const auto [entry, is_new_shape] =
        selection->priv->shapes.try_emplace(shape->id, SelectedShape{shape, {}});
    if (is_new_shape) g_object_weak_ref(G_OBJECT(shape), on_shape_gone, selection);
    // A pair that is already selected causes no call and no signal. For a new shape the insertion
    // always succeeds, so no entry is left with an empty set.
    if (!entry->second.parts.insert(part).second) return;
    tell_shape(selection, shape, part, true);
    tovel_selection_changed(selection);
}

void tovel_selection_unselect(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!tovel_selection_is_selected(selection, shape, part)) return;
    // The pair goes before the shape is told, so the shape's handler already sees it as
    // unselected, unlike in clear.
    forget_part(selection, shape, part);
    tell_shape(selection, shape, part, false);
    tovel_selection_changed(selection);
}

void tovel_selection_unselect_all(TovelSelection* selection) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SELECTION(selection));
    if (clear(selection)) tovel_selection_changed(selection);
}

void tovel_selection_select_toggle(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!check_pair(selection, shape)) return;
    if (tovel_selection_is_selected(selection, shape, part)) {
        tovel_selection_unselect(selection, shape, part);
    } else {
        tovel_selection_select(selection, shape, part);
    }
}

void tovel_selection_select_one(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!check_pair(selection, shape)) return;
    // Handlers run by clear may drop the last outside reference to the shape, which is selected
    // afterwards.
    const tovel::Ref keep_alive(shape);
    // Emits nothing itself and leaves "changed" to the selection below. If the pair was selected
    // before, its shape is told twice, first unselected and then selected.
    clear(selection);
    tovel_selection_select(selection, shape, part);
}

void tovel_selection_select_one_toggle(TovelSelection* selection, TovelShape* shape, guint part) {
    if (!check_pair(selection, shape)) return;
    if (tovel_selection_is_selected(selection, shape, part)) {
        // Empties the whole selection, not just this pair.
        tovel_selection_unselect_all(selection);
    } else {
        tovel_selection_select_one(selection, shape, part);
    }
}

void tovel_selection_changed(TovelSelection* selection) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_SELECTION(selection));
    TOVEL_DEBUG_MESSAGE("tovel_selection_changed");
    g_signal_emit(selection, changed_signal, 0);
}
