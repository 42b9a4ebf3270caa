/*
 * Start-up runs its steps once per process: it strips the library's own options from the command
 * line, borrows the GL context of a hidden widget, and then applies the options of the
 * environment. The context is held only weakly, so tovel_get_shared_context() can give null after
 * start-up as well as before it.
 */
#include "lib/drawables/tovelinit.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "lib/base/tovelcommands.h"
#include "lib/base/toveldebug.h"
#include "lib/base/tovelowners.h"
#include "lib/drawables/tovelgtkwidget.h"
#include "lib/gl/tovelglqueue.h"
#include "lib/scene/toveldrawable.h"
#include "lib/scene/tovelhiddenoptions.h"

namespace {

/// Null again if an application destroys every top-level window, and with them the hidden one.
tovel::WeakRef<TovelContext>& shared_context() {
    // Allocated and never deleted, so it can still be asked for while other static objects are
    // destroyed at exit.
    static auto& context = *new tovel::WeakRef<TovelContext>;
    return context;
}

/// Acts on the debug options, and points `argv` at a new vector that holds the other arguments.
void take_debug_options(int& argc, char**& argv) {
    constexpr std::string_view OPTION = "--tovel-debug";
    constexpr std::string_view OPTION_WITH_VALUE = "--tovel-debug=";
    static auto& kept = *new std::vector<char*>;  // the caller uses it until the process ends

    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = i > 0 ? argv[i] : "";
        // From `prog --tovel-debug KEYS -x` this leaves `prog -x` and an argc of 2; an option in
        // last place, without a value, is dropped.
        if (argument == OPTION) {
            if (++i < argc) tovel_debug_enable(argv[i]);
        } else if (argument.starts_with(OPTION_WITH_VALUE)) {
            tovel_debug_enable(argv[i] + OPTION_WITH_VALUE.size());
        } else {
            kept.push_back(argv[i]);
        }
    }
    argc = static_cast<int>(kept.size());
    // Added after the count, so that argv[argc] is null as C programs expect.
    kept.push_back(nullptr);
    argv = kept.data();
}

TovelContext* create_shared_context() {
    if (!gtk_init_check(nullptr, nullptr) || gdk_display_get_default() == nullptr) return nullptr;
    const tovel::Owned<void, g_type_class_unref> klass(
        g_type_class_ref(tovel_gtk_widget_get_type()));
    // The interface is reached without an instance, which works only while the class is
    // referenced.
    const auto* iface = static_cast<TovelDrawableIface*>(
        g_type_interface_peek(klass.get(), tovel_drawable_get_type()));
    return tovel_drawable_get_context(iface->new_hidden());
}

}  // namespace

void tovel_init(int* argc, char*** argv) {
    static std::once_flag once;
    std::call_once(once, [&] {
        if (argc != nullptr && argv != nullptr) take_debug_options(*argc, *argv);
        tovel_command_names_init();
        shared_context().reset(create_shared_context());
        tovel_gl_queue_init();
        tovel_hidden_options_enable(g_getenv("TOVEL2_HIDDEN_OPTIONS"));
        tovel_debug_enable(std::getenv("TOVEL_DEBUG"));
    });
}

TovelContext* tovel_get_shared_context() { return shared_context(); }
