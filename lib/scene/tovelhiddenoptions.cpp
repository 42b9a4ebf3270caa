/*
 * Keeps one table of switches for the whole process: enabling marks entries by name, and applying
 * calls the setters of the marked ones, so enabling has to come first.
 */
#include "lib/scene/tovelhiddenoptions.h"

#include "lib/base/tovelowners.h"
#include "lib/scene/tovelcontext.h"

namespace {

struct HiddenOption {
    const char* name;
    void (*set)(TovelContext*, gboolean);
    // The argument handed to the setter once the option is on, not the option's state.
    gboolean value;
    bool is_enabled = false;
};

HiddenOption options[] = {
    {"use_copy_pixels", tovel_context_set_use_swap_buffers, FALSE},
    {"redraw_on_expose", tovel_context_set_redraw_on_expose, TRUE},
};

}  // namespace

void tovel_hidden_options_enable(const char* names) {
    if (names == nullptr) return;
    const tovel::Owned<char*, g_strfreev> words(g_strsplit(names, ",", -1));
    for (char** word = words.get(); *word != nullptr; ++word) {
        for (HiddenOption& option : options) {
            // Names must match exactly, blanks included; unknown ones are passed over.
            if (!g_str_equal(*word, option.name)) continue;
            option.is_enabled = true;
            g_message("environment option '%s' enabled", option.name);
        }
    }
}

void tovel_hidden_options_apply(TovelContext* context) {
    for (const HiddenOption& option : options) {
        if (option.is_enabled) option.set(context, option.value);
    }
}
