// The named items of tovelstyle.h: their registry, and the values that styles hold for them.
#include <mutex>

#include "lib/scene/tovelstyleprivate.h"

using tovel::StyleItemValue;

namespace {

// Holds copies of the strings, so what an installer passes in need not outlive the call.
struct TovelStyleItem {
    std::string nick;
    std::string blurb;
    StyleItemValue default_value;  ///< which also gives the item's type
};

/// Only ever grows, so that an item stays valid once it has been found. It is locked because
/// classes install their items on whichever thread first uses them.
class Registry {
public:
    static Registry& get() {
        static Registry& instance = *new Registry;  // still usable while the process exits
        return instance;
    }

    bool add(const char* key, TovelStyleItem item) {
        const std::lock_guard lock(mutex_);
        // emplace() leaves an existing entry alone, so a second "Plane.colour" returns false and
        // the first default stays in force.
        return items_.emplace(key, std::move(item)).second;
    }

    const TovelStyleItem* find(std::string_view key) {
        const std::lock_guard lock(mutex_);
        const auto found = items_.find(key);
        // Callers use the pointer after the lock is released. That works because std::map doesn't
        // move its entries on insertion; a replacement container would need the same guarantee.
        return found != items_.end() ? &found->second : nullptr;
    }

private:
    std::mutex mutex_;
    // The transparent comparator lets find() take a string_view without building a std::string.
    std::map<std::string, TovelStyleItem, std::less<>> items_;
};

void install(const char* key, const char* nick, const char* blurb, StyleItemValue default_value) {
    TOVEL_RETURN_IF_FAIL(key != nullptr);
    // A null nick or blurb becomes empty, as std::string can't be built from null.
    if (!Registry::get().add(key, {nick ? nick : "", blurb ? blurb : "", default_value})) {
        g_critical("style item '%s' already exists", key);
    }
}

/// The default of the item `key`; null, after a critical, unless it is installed with type T.
template <typename T>
const T* installed_default(const char* key) {
    TOVEL_RETURN_VAL_IF_FAIL(key != nullptr, nullptr);
    const TovelStyleItem* item = Registry::get().find(key);
    if (item == nullptr) {
        g_critical("style item '%s' does not exist", key);
        return nullptr;
    }
    // Null when the item holds another alternative. Otherwise it points into the registry and so
    // outlives the call.
    const T* value = std::get_if<T>(&item->default_value);
    if (value == nullptr) g_critical("style item '%s' has a different type", key);
    return value;
}

template <typename T>
gboolean set_item(TovelStyle* style, const char* key, T value) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), FALSE);
    // Checked before the write, so that a style holds just values of the item's installed type.
    if (installed_default<T>(key) == nullptr) return FALSE;
    style->priv->items[key] = value;
    tovel::emit_style_changed(style);
    return TRUE;
}

/// The value that answers for the item along the chain; null if a check fails.
template <typename T>
const T* tovel_style_item_lookup(TovelStyle* style, TovelContext* context, const char* key) {
    if (!tovel::check_style_chain(style, context)) return nullptr;
    // Looked up first, even if a link holds a value, so an unknown key or a wrong type is reported
    // and a null key doesn't reach the search.
    const T* default_value = installed_default<T>(key);
    if (default_value == nullptr) return nullptr;
    const T* value =
        tovel::find_in_style_chain(style, context, [key](const TovelStyle::Private& link) {
            const auto found = link.items.find(key);
            // Null, for an absent key, sends the search on to the next link.
            return found != link.items.end() ? std::get_if<T>(&found->second) : nullptr;
        });
    return value != nullptr ? value : default_value;
}

template <typename T>
T get_item(TovelStyle* style, const char* key, TovelContext* context, T on_failure = {}) {
    const T* value = tovel_style_item_lookup<T>(style, context, key);
    // Copies the value at once, as the pointer may lead into a style's map, where a later set or
    // delete would change it or leave it dangling.
    return value != nullptr ? *value : on_failure;
}

}  // namespace

void tovel_style_item_install_boolean(const char* key, const char* nick, const char* blurb,
                                      gboolean default_value) {
    // gboolean is an int, so without the comparison the default would be stored as an integer
    // item.
    install(key, nick, blurb, default_value != FALSE);
}

void tovel_style_item_install_int(const char* key, const char* nick, const char* blurb,
                                  int default_value) {
    install(key, nick, blurb, default_value);
}

void tovel_style_item_install_double(const char* key, const char* nick, const char* blurb,
                                     double default_value) {
    install(key, nick, blurb, default_value);
}

void tovel_style_item_install_colour(const char* key, const char* nick, const char* blurb,
                                     TovelRgba default_value) {
    install(key, nick, blurb, default_value);
}

void tovel_style_item_install_colourl(const char* key, const char* nick, const char* blurb,
                                      float red, float green, float blue, float alpha) {
    TovelRgba colour;
    tovel_rgba_set(&colour, red, green, blue, alpha);
    install(key, nick, blurb, colour);
}

GType tovel_style_item_installed_type(const char* key) {
    TOVEL_RETURN_VAL_IF_FAIL(key != nullptr, 0);
    const TovelStyleItem* item = Registry::get().find(key);
    // An unknown key is no error here, unlike in the setters and getters.
    if (item == nullptr) return 0;
    // Listed in the order of StyleItemValue's alternatives, whose index() picks the entry: a
    // double has index 2 and gives G_TYPE_DOUBLE.
    const GType types[] = {G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_DOUBLE, tovel_rgba_get_type()};
    return types[item->default_value.index()];
}

gboolean tovel_style_item_set_boolean(TovelStyle* style, const char* key, gboolean value) {
    // The comparison makes T bool, matching items installed as boolean. A bare gboolean would ask
    // for an int item and be refused.
    return set_item(style, key, value != FALSE);
}

gboolean tovel_style_item_set_int(TovelStyle* style, const char* key, int value) {
    return set_item(style, key, value);
}

gboolean tovel_style_item_set_double(TovelStyle* style, const char* key, double value) {
    return set_item(style, key, value);
}

gboolean tovel_style_item_set_colour(TovelStyle* style, const char* key, TovelRgba value) {
    return set_item(style, key, value);
}

gboolean tovel_style_item_get_boolean(TovelStyle* style, const char* key, TovelContext* context) {
    return get_item<bool>(style, key, context);
}

int tovel_style_item_get_int(TovelStyle* style, const char* key, TovelContext* context) {
    return get_item<int>(style, key, context);
}

double tovel_style_item_get_double(TovelStyle* style, const char* key, TovelContext* context) {
    return get_item<double>(style, key, context);
}

TovelRgba tovel_style_item_get_colour(TovelStyle* style, const char* key, TovelContext* context) {
    // The fallback argument also fixes T, so no explicit template argument is needed.
    return get_item(style, key, context, tovel::OPAQUE_BLACK);
}

gboolean tovel_style_item_is_set(TovelStyle* style, const char* key) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(key != nullptr, FALSE);
    // Doesn't consult the registry, so an uninstalled key gives FALSE without a critical.
    return style->priv->items.contains(key);
}

gboolean tovel_style_item_delete(TovelStyle* style, const char* key) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), FALSE);
    TOVEL_RETURN_VAL_IF_FAIL(key != nullptr, FALSE);
    // erase() counts the entries removed, 0 or 1. Afterwards getters fall through to the next link
    // or the item's default.
    return style->priv->items.erase(key) > 0;
}
