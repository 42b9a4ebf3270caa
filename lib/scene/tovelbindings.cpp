/*
 * Maps an input, that is a key, click or drag together with its modifiers, to a command with a
 * modifier and a numeric argument. One ordered table holds all three kinds: the click and drag
 * functions turn a button into a code and then use the functions for keys. Lookup searches an
 * object's own table and then those of its parents, so a binding hides an inherited one with the
 * same input. Setting, removing and clearing touch just the object's own table.
 */
#include "lib/scene/tovelbindings.h"

#include <gdk/gdkkeysyms.h>

#include <map>
#include <numbers>
#include <tuple>

#include "lib/base/tovelowners.h"

namespace {

// Clicks and drags share the table with the keys, under GDK's key values for pointer buttons.
constexpr guint CLICK_CODES = 0xFEE8;
// Buttons count from 1, so button 2 clicked has the code 0xFEEA, and dragged 0xFEF6. The two
// ranges, 0xFEE8 to 0xFEED and 0xFEF4 to 0xFEFD, do not overlap, which kind() depends on.
constexpr guint LAST_CLICK_CODE = CLICK_CODES + 5;
constexpr guint DRAG_CODES = 0xFEF4;
constexpr guint LAST_DRAG_CODE = DRAG_CODES + 9;

enum class InputKind { CLICK, DRAG, KEY };

// Both fields take part in the order, so a lookup needs exactly the same modifiers: a binding for
// Control does not answer to Control with Shift.
struct TovelBindingKey {
    guint code;
    guint modifiers;

    bool operator<(const TovelBindingKey& other) const {
        return std::tie(code, modifiers) < std::tie(other.code, other.modifiers);
    }

    // The kind is not stored but read from the code, so a code in one of the ranges counts as a
    // click or drag even if it was set as a key.
    InputKind kind() const {
        if (code >= CLICK_CODES && code <= LAST_CLICK_CODE) return InputKind::CLICK;
        if (code >= DRAG_CODES && code <= LAST_DRAG_CODE) return InputKind::DRAG;
        return InputKind::KEY;
    }
};

struct TovelBinding {
    GQuark command;
    TovelCommandModifier command_modifier;
    // Clicks and drags set by button store 0.
    double arg;
};

using enum tovel::Command;

// The code of a click or drag already includes its base, so it can go to tovel_bindings_set_key()
// as it stands.
struct DefaultBinding {
    guint code;
    guint modifiers;
    tovel::Command command;
    guint command_modifier = 0;
};

/// The bindings that take no argument.
constexpr DefaultBinding DEFAULT_BINDINGS[] = {
    {CLICK_CODES + TOVEL_BUTTON_LEFT, 0, CLICK_SELECT_ONE, TOVEL_COMMAND_USE_HANDLES},
    {CLICK_CODES + TOVEL_BUTTON_LEFT, TOVEL_MOD_CONTROL, CLICK_SELECT_TOGGLE},
    {CLICK_CODES + TOVEL_BUTTON_MIDDLE, 0, CLICK_CENTRE},
    {CLICK_CODES + TOVEL_BUTTON_RIGHT, 0, CLICK_MENU},
    {CLICK_CODES + TOVEL_BUTTON_SCROLL_UP, 0, CLICK_ZOOMIN},
    {CLICK_CODES + TOVEL_BUTTON_SCROLL_DOWN, 0, CLICK_ZOOMOUT},
    {DRAG_CODES + TOVEL_BUTTON_LEFT, 0, DRAG_ROTATE, TOVEL_COMMAND_USE_HANDLES},
    {DRAG_CODES + TOVEL_BUTTON_MIDDLE, 0, DRAG_TRANSLATE},
    {DRAG_CODES + TOVEL_BUTTON_RIGHT, 0, DRAG_ZOOM},
    {GDK_KEY_o, 0, KEY_ORTHOGRAPHIC},
    {GDK_KEY_p, 0, KEY_PERSPECTIVE},
    {GDK_KEY_a, 0, KEY_ROTATEMODE_AXIS},
    {GDK_KEY_s, 0, KEY_ROTATEMODE_FREE},
    {GDK_KEY_F5, 0, KEY_REDRAW},
    {GDK_KEY_F5, TOVEL_MOD_SHIFT, KEY_REDRAW_PRINTQUALITY},
    {GDK_KEY_m, 0, KEY_SLICER_FORWARD},
    {GDK_KEY_n, 0, KEY_SLICER_BACK},
};

/// The argument of a key that moves the view, and the finer one that it has with Shift.
struct Step {
    double coarse, fine;
};

constexpr Step ZOOM_FACTOR = {std::numbers::sqrt2, 1.0717734625362931};  // 2^0.5, 2^0.1
constexpr Step ROTATE_DEGREES = {10, 2};
constexpr Step TRANSLATE_PIXELS = {25, 5};

// Each row becomes two bindings, one with the modifiers given and one with Shift added. A row that
// listed Shift itself would end up with just the fine step, which is stored second.
struct DefaultStepKey {
    guint keyval;
    guint modifiers;
    tovel::Command command;
    Step step;
};

constexpr DefaultStepKey DEFAULT_STEP_KEYS[] = {
    {GDK_KEY_Page_Up, 0, KEY_ZOOM_IN, ZOOM_FACTOR},
    {GDK_KEY_Page_Down, 0, KEY_ZOOM_OUT, ZOOM_FACTOR},
    {GDK_KEY_Up, 0, KEY_ROTATE_UP, ROTATE_DEGREES},
    {GDK_KEY_Down, 0, KEY_ROTATE_DOWN, ROTATE_DEGREES},
    {GDK_KEY_Left, 0, KEY_ROTATE_LEFT, ROTATE_DEGREES},
    {GDK_KEY_Right, 0, KEY_ROTATE_RIGHT, ROTATE_DEGREES},
    {GDK_KEY_End, 0, KEY_ROTATE_CLOCKWISE, ROTATE_DEGREES},
    {GDK_KEY_Delete, 0, KEY_ROTATE_ANTICLOCKWISE, ROTATE_DEGREES},
    {GDK_KEY_Up, TOVEL_MOD_ALT, KEY_TRANSLATE_UP, TRANSLATE_PIXELS},
    {GDK_KEY_Down, TOVEL_MOD_ALT, KEY_TRANSLATE_DOWN, TRANSLATE_PIXELS},
    {GDK_KEY_Left, TOVEL_MOD_ALT, KEY_TRANSLATE_LEFT, TRANSLATE_PIXELS},
    {GDK_KEY_Right, TOVEL_MOD_ALT, KEY_TRANSLATE_RIGHT, TRANSLATE_PIXELS},
};

}  // namespace

// The reference keeps the parent alive for as long as lookups may go on to it.
struct TovelBindings::Private {
    std::map<TovelBindingKey, TovelBinding> table;
    tovel::Ref<TovelBindings> parent;
};

G_DEFINE_TYPE(TovelBindings, tovel_bindings, G_TYPE_OBJECT)

static void tovel_bindings_init(TovelBindings* bindings) {
    bindings->priv = new TovelBindings::Private;
}

static void tovel_bindings_class_init(TovelBindingsClass* klass) {
    // GObject may run dispose more than once, and resetting an empty reference again does no harm.
    // The private data itself stays until finalize, so a lookup after dispose still works, on the
    // object's own table alone.
    G_OBJECT_CLASS(klass)->dispose = [](GObject* object) {
        TOVEL_BINDINGS(object)->priv->parent.reset();
        G_OBJECT_CLASS(tovel_bindings_parent_class)->dispose(object);
    };
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelBindings>;
}

namespace {

// Keeps a button's code within its range. Button 6 would give a click the code 0xFEEE, which
// kind() takes for a key, and button 0 would give the bare base.
bool check_button(guint button) {
    TOVEL_RETURN_VAL_IF_FAIL(button > 0 && button <= 5, false);
    return true;
}

// Walks the whole table, since the kind is worked out for each entry. Inherited bindings of that
// kind come into view again afterwards.
void clear_kind(TovelBindings* bindings, InputKind kind) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_BINDINGS(bindings));
    std::erase_if(bindings->priv->table,
                  [kind](const auto& entry) { return entry.first.kind() == kind; });
}

}  // namespace

TovelBindings* tovel_bindings_new() { return tovel::new_object<TovelBindings>(); }

TovelBindings* tovel_bindings_new_with_parent(TovelBindings* parent) {
    // Null is accepted and stands for the shared defaults; an object of another type gives a null
    // result. For bindings that inherit nothing, use tovel_bindings_new().
    TOVEL_RETURN_VAL_IF_FAIL(parent == nullptr || TOVEL_IS_BINDINGS(parent), nullptr);
    TovelBindings* bindings = tovel_bindings_new();
    bindings->priv->parent.reset(parent != nullptr ? parent : tovel_bindings_default());
    return bindings;
}

// Made on the first call and then kept, with no new reference for the caller. A change to it shows
// in every object that inherits from it, unless a nearer binding hides it.
TovelBindings* tovel_bindings_default() {
    static TovelBindings* const shared = [] {
        // Must be the constructor without a parent: the other one, given null, would call back
        // into this function while `shared` is still being initialised.
        TovelBindings* bindings = tovel_bindings_new();
        tovel_bindings_set_to_defaults(bindings);
        return bindings;
    }();
    return shared;
}

void tovel_bindings_set_to_defaults(TovelBindings* bindings) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_BINDINGS(bindings));
    // The object's own bindings are dropped first, so none that was added by hand survives beside
    // the defaults.
    tovel_bindings_clear(bindings);
    for (const auto& [code, modifiers, command, command_modifier] : DEFAULT_BINDINGS) {
        tovel_bindings_set_key(bindings, code, modifiers, command_name(command), command_modifier,
                               0);
    }
    for (const auto& [keyval, modifiers, command, step] : DEFAULT_STEP_KEYS) {
        const GQuark name = command_name(command);
        tovel_bindings_set_key(bindings, keyval, modifiers, name, 0, step.coarse);
        // For the left arrow this stores 2 degrees under Shift, next to the 10 degrees stored
        // without it.
        tovel_bindings_set_key(bindings, keyval, modifiers | TOVEL_MOD_SHIFT, name, 0, step.fine);
    }
}

void tovel_bindings_clear(TovelBindings* bindings) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_BINDINGS(bindings));
    bindings->priv->table.clear();
}

void tovel_bindings_clear_click(TovelBindings* bindings) { clear_kind(bindings, InputKind::CLICK); }

void tovel_bindings_clear_drag(TovelBindings* bindings) { clear_kind(bindings, InputKind::DRAG); }

void tovel_bindings_clear_key(TovelBindings* bindings) { clear_kind(bindings, InputKind::KEY); }

void tovel_bindings_set_click(TovelBindings* bindings, guint button, guint modifiers,
                              GQuark command, guint command_modifier) {
    if (!check_button(button)) return;
    tovel_bindings_set_key(bindings, CLICK_CODES + button, modifiers, command, command_modifier, 0);
}

void tovel_bindings_set_drag(TovelBindings* bindings, guint button, guint modifiers, GQuark command,
                             guint command_modifier) {
    if (!check_button(button)) return;
    tovel_bindings_set_key(bindings, DRAG_CODES + button, modifiers, command, command_modifier, 0);
}

// Replaces an earlier binding of the same code and modifiers. The command is not checked: one of 0
// is stored like any other, and a lookup reports it as found rather than going on to the parent.
void tovel_bindings_set_key(TovelBindings* bindings, guint keyval, guint modifiers, GQuark command,
                            guint command_modifier, double arg) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_BINDINGS(bindings));
    bindings->priv->table[{keyval, modifiers}] = {command, TovelCommandModifier(command_modifier),
                                                  arg};
}

gboolean tovel_bindings_remove_click(TovelBindings* bindings, guint button, guint modifiers) {
    return check_button(button) &&
           tovel_bindings_remove_key(bindings, CLICK_CODES + button, modifiers);
}

gboolean tovel_bindings_remove_drag(TovelBindings* bindings, guint button, guint modifiers) {
    return check_button(button) &&
           tovel_bindings_remove_key(bindings, DRAG_CODES + button, modifiers);
}

// True if the object's own table had the binding. A lookup may still succeed after that, with the
// binding of a parent.
gboolean tovel_bindings_remove_key(TovelBindings* bindings, guint keyval, guint modifiers) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_BINDINGS(bindings), FALSE);
    return bindings->priv->table.erase({keyval, modifiers}) > 0;
}

gboolean tovel_bindings_lookup_click(TovelBindings* bindings, guint button, guint modifiers,
                                     GQuark* command, TovelCommandModifier* command_modifier) {
    // A bad button ends the call before the outputs are touched. The argument is not asked for, as
    // there is no parameter to return it in.
    return check_button(button) && tovel_bindings_lookup(bindings, CLICK_CODES + button, modifiers,
                                                         command, command_modifier, nullptr);
}

gboolean tovel_bindings_lookup_drag(TovelBindings* bindings, guint button, guint modifiers,
                                    GQuark* command, TovelCommandModifier* command_modifier) {
    return check_button(button) && tovel_bindings_lookup(bindings, DRAG_CODES + button, modifiers,
                                                         command, command_modifier, nullptr);
}

gboolean tovel_bindings_lookup_key(TovelBindings* bindings, guint keyval, guint modifiers,
                                   GQuark* command, TovelCommandModifier* command_modifier,
                                   double* arg) {
    // The code is not tested for its kind, so the code of a click or drag finds that binding.
    return tovel_bindings_lookup(bindings, keyval, modifiers, command, command_modifier, arg);
}

gboolean tovel_bindings_lookup(TovelBindings* bindings, guint code, guint modifiers,
                               GQuark* command, TovelCommandModifier* command_modifier,
                               double* arg) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_BINDINGS(bindings), FALSE);
    // The nearest table wins. The loop ends because a parent is set just once, when the child is
    // made, and so exists before it; the chain cannot close into a ring.
    for (; bindings != nullptr; bindings = bindings->priv->parent) {
        const auto found = bindings->priv->table.find({code, modifiers});
        if (found == bindings->priv->table.end()) continue;
        tovel::set_optional(command, found->second.command);
        tovel::set_optional(command_modifier, found->second.command_modifier);
        tovel::set_optional(arg, found->second.arg);
        return TRUE;
    }
    // The outputs keep whatever the caller had in them, so they mean something just when the
    // result is TRUE.
    return FALSE;
}
