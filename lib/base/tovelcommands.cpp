/*
 * Keeps the set of known command names as quarks, which makes a membership test a comparison of
 * integers. The set starts with the built-in names and grows as callers register more; nothing
 * removes a name. One mutex guards it, while the array of built-in quarks is constant once made
 * and is read without a lock.
 */
#include "lib/base/tovelcommands.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <string>

#include "lib/base/tovelcheck.h"

namespace {

/// The quarks of the built-in commands, indexed by tovel::Command.
const auto& builtin_names() {
#define QUARK(ID, name) g_quark_from_static_string(name),
    static const std::array names = {TOVEL_BUILTIN_COMMANDS(QUARK)};
#undef QUARK
    return names;
}

struct Registry {
    std::mutex mutex;
    // Both calls return the same static array, so the two iterators form a valid range.
    std::set<GQuark> names{builtin_names().begin(), builtin_names().end()};
};

Registry& registry() {
    static Registry& instance = *new Registry;  // still usable while the process exits
    return instance;
}

bool is_legal(char character) {
    return g_ascii_isalnum(character) || character == '-' || character == '_';
}

std::string with_dashes(std::string name) {
    for (char& character : name) {
        if (!g_ascii_isalnum(character)) character = '-';
    }
    return name;
}

}  // namespace

void tovel_command_names_init() { registry(); }

gboolean tovel_is_command_name(GQuark name) {
    const std::lock_guard lock(registry().mutex);
    return registry().names.contains(name);
}

GQuark tovel_command_name_from_string(const char* name) {
    TOVEL_RETURN_VAL_IF_FAIL(name != nullptr, 0);
    if (!std::ranges::all_of(std::string_view(name), is_legal)) {
        g_critical("command name contains illegal charaters");
        return 0;
    }
    const GQuark quark = g_quark_from_string(with_dashes(name).c_str());
    const std::lock_guard lock(registry().mutex);
    registry().names.insert(quark);
    return quark;
}

GQuark tovel_command_name_try_string(const char* name) {
    TOVEL_RETURN_VAL_IF_FAIL(name != nullptr, 0);
    // The built-in names must be interned first, or g_quark_try_string() would miss those that
    // nobody has used yet. It gives 0 for an unknown string, and 0 is never in the set.
    tovel_command_names_init();
    const GQuark quark = g_quark_try_string(with_dashes(name).c_str());
    return tovel_is_command_name(quark) ? quark : 0;
}

void tovel_command_name_foreach(TovelCommandNameFunc func, gpointer data) {
    TOVEL_RETURN_IF_FAIL(func != nullptr);
    std::unique_lock lock(registry().mutex);
    // Names that `func` registers go into the live set, not this copy, so this walk does not reach
    // them.
    const std::set<GQuark> snapshot = registry().names;
    lock.unlock();  // `func` may use the registry
    for (const GQuark quark : snapshot) func(quark, g_quark_to_string(quark), data);
}

namespace tovel {

Command builtin_command(GQuark name) {
    const auto& names = builtin_names();
    const auto found = std::ranges::find(names, name);
    // The array and the enum expand the same list, so position equals enumerator: "click-centre"
    // is found at index 1, which is CLICK_CENTRE.
    return found == names.end() ? Command::NOOP : static_cast<Command>(found - names.begin());
}

GQuark command_name(Command command) { return builtin_names()[static_cast<int>(command)]; }

}  // namespace tovel
