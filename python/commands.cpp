// Command names, their constants, and the class Bindings.
#include "python/binding.h"

#include "lib/scene/tovelbindings.h"
#include "python/families.h"

namespace pytovel {
namespace {

// A longer command name is cut to this length, so two names that agree in their first 127
// characters would end as one constant, holding the later command's value.
constexpr std::size_t MAX_CONSTANT_LENGTH = 127;

// The library takes modifiers as plain numbers; these rows have them converted as flags.

template <auto Remove>
Member remover(const char* name, const char* input_keyword) {
    // Remove is a template argument, so the lambda captures nothing; its parameter types are what
    // tell predicate how to convert the Python arguments.
    const auto body = [](TovelBindings* bindings, guint input, TovelModifier modifier) {
        return Remove(bindings, input, modifier);
    };
    return predicate(name, body, input_keyword, "modifier");
}

template <auto Set>
Member button_setter(const char* name) {
    const auto body = [](TovelBindings* bindings, guint button, TovelModifier modifier, int command,
                         TovelCommandModifier command_modifier) {
        Set(bindings, button, modifier, command, command_modifier);
    };
    // Python's keyword for the command is "name", though the setter takes it as an int. A
    // command_modifier left out is 0.
    return method(name, body, "button", "modifier", "name", optional("command_modifier", 0));
}

void set_key(TovelBindings* bindings, guint key, TovelModifier modifier, int command,
             TovelCommandModifier command_modifier, double argument) {
    tovel_bindings_set_key(bindings, key, modifier, command, command_modifier, argument);
}

void add_bindings(PyObject* module) {
    add_class<TovelBindings>(
        module, "Bindings",
        {
            method("clear", tovel_bindings_clear),
            method("clear_click", tovel_bindings_clear_click),
            method("clear_drag", tovel_bindings_clear_drag),
            method("clear_key", tovel_bindings_clear_key),
            not_implemented("lookup_click"),
            not_implemented("lookup_drag"),
            not_implemented("lookup_key"),
            remover<tovel_bindings_remove_click>("remove_click", "button"),
            remover<tovel_bindings_remove_drag>("remove_drag", "button"),
            remover<tovel_bindings_remove_key>("remove_key", "gdkkey"),
            button_setter<tovel_bindings_set_click>("set_click"),
            button_setter<tovel_bindings_set_drag>("set_drag"),
            method("set_key", set_key, "gdkkey", "modifier", "name",
                   optional("command_modifier", 0), optional("command_arg", 0.0)),
            method("set_to_defaults", tovel_bindings_set_to_defaults),
        });
}

/// "click-select-one" becomes the constant CLICK_SELECT_ONE.
void add_command_constants(PyObject* module) {
    using Quarks = std::vector<GQuark>;
    // The quarks are gathered first and the module is filled after the walk, so an exception
    // thrown by check does not unwind through the library's own loop.
    Quarks commands;
    const auto append = [](GQuark quark, const char*, gpointer list) {
        static_cast<Quarks*>(list)->push_back(quark);
    };
    tovel_command_name_foreach(append, &commands);
    for (GQuark command : commands) {
        std::string name = std::string(g_quark_to_string(command)).substr(0, MAX_CONSTANT_LENGTH);
        // Digits stay as they are, so "a-1b" gives "A_1B", and g_ascii_toupper does not depend on
        // the locale.
        for (char& letter : name) letter = letter == '-' ? '_' : g_ascii_toupper(letter);
        // The value is the quark itself, a number given out at run time that may differ in the
        // next run, so a script should store the name and not the number.
        check(PyModule_AddIntConstant(module, name.c_str(), command) == 0);
    }
}

}  // namespace

// If a constant cannot be added, check throws and the functions below are not added either.
void add_commands(PyObject* module) {
    add_bindings(module);
    add_command_constants(module);
    add_functions(
        module,
        {
            function("bindings_default", tovel_bindings_default),
            function("command_name_from_string", tovel_command_name_from_string, "name_string"),
            function("command_name_try_string", tovel_command_name_try_string, "name_string"),
            function("is_command_name", tovel_is_command_name, "name").returns_bool(),
        });
}

}  // namespace pytovel
