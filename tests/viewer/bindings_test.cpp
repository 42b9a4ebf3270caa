/*
 * Exercises the two halves of input handling: the registry of command names, and the tables that
 * bind keys, clicks and drags to them. A name becomes a GLib quark, and the quark is what a
 * binding stores and a lookup returns; builtin_command then maps it to the Command enum. A table
 * may have a parent, which a lookup consults when the table itself has no entry. The registry is
 * shared by the whole process, so names added by one test are still there in the next.
 */
#include <gdk/gdkkeysyms.h>

#include <cmath>
#include <set>

#include "lib/scene/tovelbindings.h"
#include "tests/viewer/support.h"

namespace tovel::test {
namespace {

TEST(CommandNames, AreRegisteredWithDashes) {
    EXPECT_EQ(tovel_command_name_from_string("key_zoom_in"), g_quark_try_string("key-zoom-in"));
    EXPECT_EQ(builtin_command(tovel_command_name_try_string("key_zoom_in")), Command::KEY_ZOOM_IN);

    const GQuark own = g_quark_from_string("my-command");
    // A quark alone does not make a command name. This must come before the next line, which
    // registers the name, since looking up never does.
    EXPECT_EQ(tovel_command_name_try_string("my-command"), 0U);
    EXPECT_EQ(tovel_command_name_from_string("my_command"), own);
    EXPECT_TRUE(tovel_is_command_name(own));
    // A name of one's own is valid but has no built-in action.
    EXPECT_EQ(builtin_command(own), Command::NOOP);

    const ExpectLog log("command name contains illegal charaters");
    EXPECT_EQ(tovel_command_name_from_string("two words"), 0U);
    // The refused name was not registered under a corrected spelling either.
    EXPECT_EQ(tovel_command_name_try_string("two-words"), 0U);
}

// The callback looks names up in the registry that is being listed, so the listing must not hold a
// lock that the lookup needs. The insertion fails if a name turns up twice.
TEST(CommandNames, CanBeLookedUpWhileTheyAreListed) {
    std::set<GQuark> seen;
    tovel_command_name_foreach(
        [](GQuark quark, const char* name, gpointer data) {
            EXPECT_EQ(tovel_command_name_try_string(name), quark);
            EXPECT_TRUE(static_cast<std::set<GQuark>*>(data)->insert(quark).second);
        },
        &seen);
    // This is a lower bound, because other tests in the process may have registered more names.
    EXPECT_GE(seen.size(), 46U);
}

/// The name bound to a key, or "".
std::string bound_key(TovelBindings* bindings, guint key, guint modifiers, double* arg = nullptr) {
    // The argument is written only if a binding is found, so callers can preset it to recognise a
    // miss.
    GQuark name = 0;
    return tovel_bindings_lookup_key(bindings, key, modifiers, &name, nullptr, arg)
               ? g_quark_to_string(name)
               : "";
}

// A null parent stands for the defaults. Modifiers must match exactly: Page Up is bound alone, but
// with Shift and Control together it finds nothing instead of falling back on the plain key.
TEST(Bindings, FallBackOnTheDefaultsForExactModifiers) {
    const auto bindings = adopt(tovel_bindings_new_with_parent(nullptr));
    const struct {
        guint key, modifiers;
        const char* name;
        double arg;
    } cases[] = {
        {GDK_KEY_Page_Up, 0, "key-zoom-in", std::sqrt(2)},
        {GDK_KEY_Page_Down, TOVEL_MOD_SHIFT, "key-zoom-out", std::pow(2, 0.1)},
        {GDK_KEY_Page_Up, TOVEL_MOD_SHIFT | TOVEL_MOD_CONTROL, "", -1},
        {GDK_KEY_Delete, TOVEL_MOD_SHIFT, "key-rotate-anticlockwise", 2},
        {GDK_KEY_Left, TOVEL_MOD_ALT, "key-translate-left", 25},
        {GDK_KEY_Left, TOVEL_MOD_ALT | TOVEL_MOD_SHIFT, "key-translate-left", 5},
        {GDK_KEY_F5, TOVEL_MOD_SHIFT, "key-redraw-printquality", 0},
        {GDK_KEY_m, TOVEL_MOD_SHIFT, "", -1},
    };
    for (const auto& each : cases) {
        double arg = -1;
        EXPECT_EQ(bound_key(bindings, each.key, each.modifiers, &arg), each.name);
        EXPECT_DOUBLE_EQ(arg, each.arg) << each.name;
    }

    GQuark name = 0;
    TovelCommandModifier modifier{};
    ASSERT_TRUE(tovel_bindings_lookup_drag(bindings, 1, 0, &name, &modifier));
    EXPECT_STREQ(g_quark_to_string(name), "drag-rotate");
    EXPECT_EQ(modifier, TOVEL_COMMAND_USE_HANDLES);
}

TEST(Bindings, HideButNeverChangeTheirParent) {
    const auto child = adopt(tovel_bindings_new_with_parent(nullptr));
    // The key is bound in the parent, and removing it from the child finds nothing to remove.
    EXPECT_FALSE(tovel_bindings_remove_key(child, GDK_KEY_o, 0));
    tovel_bindings_set_key(child, GDK_KEY_o, 0, command_name(Command::KEY_REDRAW), 0, 0);
    // This replaces the child's first binding. An entry for "noop" still counts as found, so the
    // search stops there and the parent's binding stays hidden.
    tovel_bindings_set_key(child, GDK_KEY_o, 0, command_name(Command::NOOP), 0, 0);
    EXPECT_EQ(bound_key(child, GDK_KEY_o, 0), "noop");
    EXPECT_TRUE(tovel_bindings_remove_key(child, GDK_KEY_o, 0));
    tovel_bindings_clear(child);
    // With the child empty, the parent's binding shows again, unchanged.
    EXPECT_EQ(bound_key(child, GDK_KEY_o, 0), "key-orthographic");
}

TEST(Bindings, ClearOneKindOfInputAtATime) {
    const auto bindings = adopt(tovel_bindings_new());
    for (const auto clear :
         {tovel_bindings_clear_click, tovel_bindings_clear_drag, tovel_bindings_clear_key}) {
        // The removals below take entries out, so every round needs the full set again.
        tovel_bindings_set_to_defaults(bindings);
        clear(bindings);
        // Removing reports whether there was an entry. Just the kind that was cleared has none.
        EXPECT_EQ(tovel_bindings_remove_click(bindings, 5, 0), clear != tovel_bindings_clear_click);
        EXPECT_EQ(tovel_bindings_remove_drag(bindings, 3, 0), clear != tovel_bindings_clear_drag);
        EXPECT_EQ(tovel_bindings_remove_key(bindings, GDK_KEY_Up, 0),
                  clear != tovel_bindings_clear_key);
    }

    // Buttons run from 1 to 5, so 6 and 0 are each refused once.
    const ExpectLog log("assertion `button > 0 && button <= 5' failed", 2);
    tovel_bindings_set_click(bindings, 6, 0, 1, 0);
    EXPECT_FALSE(tovel_bindings_lookup_drag(bindings, 0, 0, nullptr, nullptr));
}

}  // namespace
}  // namespace tovel::test
