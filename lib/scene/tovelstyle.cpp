/*
 * Stores the settings of a single style and answers lookups by walking the style chain. The table
 * behind TOVEL_STYLE_PROPERTIES generates the property descriptions and the accessors, and a
 * setting's bit number ties its place in the set mask to its row in DESCRIPTIONS. Value setters go
 * through set_value(), which updates mask and value before it notifies and emits "changed". The
 * colourmap and the font have no bit: null means unset. The font is merged from several sources
 * instead of being taken from one link.
 */
#include "lib/scene/tovelstyle.h"

#include <string>
#include <utility>

#include "lib/base/tovelmarshal.h"
#include "lib/base/tovelproperty.h"
#include "lib/scene/tovelstyleprivate.h"

using tovel::OwnedFont;
using tovel::StyleValues;

G_DEFINE_TYPE(TovelStyle, tovel_style, G_TYPE_OBJECT)

namespace {

using Private = TovelStyle::Private;

constexpr char DEFAULT_FONT[] = "Sans 10";
constexpr char DEFAULT_COLOURMAP[] = "jet";
constexpr StyleValues DEFAULT_VALUES;

guint changed_signal;

/// What the code below needs to know of a value property without knowing its type.
struct Description {
    const char* name;
    const char* companion;
    const char* nick;
    const char* blurb;
    void (*copy)(TovelStyle* to, const StyleValues& from);  ///< through the setter
};

#define DESCRIBE(Type, name, initial, maximum, nick, blurb) \
    {#name, #name "_set", nick, blurb,                      \
     [](TovelStyle* to, const StyleValues& from) { tovel_style_set_##name(to, from.name); }},
// Row order must equal the STYLE_BIT_ numbering, as DESCRIPTIONS[bit] is how a bit finds its names
// and its copy function.
constexpr Description DESCRIPTIONS[] = {TOVEL_STYLE_PROPERTIES(DESCRIBE)};
#undef DESCRIBE

void notify(TovelStyle* style, const char* property) { g_object_notify(G_OBJECT(style), property); }

/// Sets or clears a bit of the set mask; returns whether that changed it.
bool mark(TovelStyle* style, int bit, bool is_set) {
    const bool was_set = style->priv->is_set[bit];
    style->priv->is_set[bit] = is_set;
    return was_set != is_set;
}

template <typename T>
T get_value(TovelStyle* style, TovelContext* context, int bit, T StyleValues::*field) {
    if (!tovel::check_style_chain(style, context)) return DEFAULT_VALUES.*field;
    // Picks the first link whose bit is set, so a stored but unset value is passed over: a style
    // holding width 3 with a cleared bit yields to a context style that sets 2.
    const StyleValues* values = tovel::find_in_style_chain(
        style, context,
        [bit](const Private& link) { return link.is_set[bit] ? &link.values : nullptr; });
    return (values != nullptr ? *values : DEFAULT_VALUES).*field;
}

template <typename T>
void set_value(TovelStyle* style, int bit, T StyleValues::*field, T value) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    // Bit and value are both stored before the first notification, so handlers already read the
    // new state. The companion is notified only when the bit flips.
    const bool is_newly_set = mark(style, bit, true);
    style->priv->values.*field = value;
    notify(style, DESCRIPTIONS[bit].name);
    if (is_newly_set) notify(style, DESCRIPTIONS[bit].companion);
    tovel::emit_style_changed(style);
}

// Leaves the value itself stored, which is why only the companion is notified.
void unset_value(TovelStyle* style, int bit) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    if (mark(style, bit, false)) notify(style, DESCRIPTIONS[bit].companion);
}

// Pango copies null to null, so an absent font gives an empty OwnedFont.
OwnedFont copy_font(const PangoFontDescription* font) {
    return OwnedFont(pango_font_description_copy(font));
}

/// Overlays `font`, which may be null, with the fields that `other` sets.
void merge_font(OwnedFont& font, const PangoFontDescription* other) {
    if (other == nullptr) return;
    if (font) {
        // TRUE lets fields set in `other` replace those in `font`: a description that sets just
        // size 14, laid over "Sans 10", gives Sans at 14.
        pango_font_description_merge(font.get(), other, TRUE);
    } else {
        font = copy_font(other);
    }
}

// The GObject properties, which read a style's own fields and not the chain.

TovelColourmap* own_colourmap(TovelStyle* style) { return style->priv->colourmap; }

const PangoFontDescription* own_font(TovelStyle* style) { return style->priv->font.get(); }

template <auto Field>
auto own_value(TovelStyle* style) {
    return style->priv->values.*Field;
}

template <int Bit>
bool get_companion(TovelStyle* style) {
    return style->priv->is_set[Bit];
}

// Setting TRUE brings back the stored value, or pins the default if none was ever stored, which
// hides the later links. Unlike unset_value(), clearing the bit here emits "changed".
template <int Bit>
void set_companion(TovelStyle* style, bool is_set) {
    if (mark(style, Bit, is_set)) tovel::emit_style_changed(style);
}

// The field's type decides what the property is given: structs have no default, booleans and enums
// have just a default, and numbers also get the range from 0 to the table's maximum.
template <typename T, T StyleValues::*Field, auto Set>
tovel::Property value_property(const Description& row, [[maybe_unused]] double maximum) {
    constexpr T (*GET)(TovelStyle*) = own_value<Field>;
    if constexpr (std::is_class_v<T>) {
        return tovel::property<GET, Set>(row.name, row.nick, row.blurb);
    } else if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T>) {
        return tovel::property<GET, Set>(row.name, row.nick, row.blurb, DEFAULT_VALUES.*Field);
    } else {
        return tovel::property<GET, Set>(row.name, row.nick, row.blurb, 0, maximum,
                                         DEFAULT_VALUES.*Field);
    }
}

template <int Bit>
tovel::Property companion_property() {
    const Description& row = DESCRIPTIONS[Bit];
    // These strings die on return, so property() must not keep their pointers. For edge_width the
    // blurb reads "Whether the edge_width property is set".
    const std::string nick = std::string(row.nick) + " set";
    const std::string blurb = std::string("Whether the ") + row.name + " property is set";
    return tovel::property<get_companion<Bit>, set_companion<Bit>>(row.companion, nick.c_str(),
                                                                   blurb.c_str(), false);
}

}  // namespace

// GObject allocates the instance without running C++ constructors, so the C++ members live behind
// a pointer created here.
static void tovel_style_init(TovelStyle* style) { style->priv = new Private; }

static void tovel_style_class_init(TovelStyleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelStyle>;
    changed_signal = tovel::new_action_signal(klass, "changed");

#define PROPERTY_PAIR(Type, name, initial, maximum, ...)              \
    value_property<Type, &StyleValues::name, tovel_style_set_##name>( \
        DESCRIPTIONS[tovel::STYLE_BIT_##name], maximum),              \
        companion_property<tovel::STYLE_BIT_##name>(),
    // The names registered here must match those given to notify(), as g_object_notify() warns
    // about a name it can't find.
    tovel::install_properties<TovelStyle>(
        klass, {tovel::property<own_colourmap, tovel_style_set_colourmap>(
                    "colourmap", "Colourmap", "TovelColourmap to use for colourmap based colour"),
                tovel::property<own_font, tovel_style_set_font>(
                    "font", "Font", "PangoFontDescription used when drawing text"),
                TOVEL_STYLE_PROPERTIES(PROPERTY_PAIR)});
#undef PROPERTY_PAIR
}

void tovel::emit_style_changed(TovelStyle* style) { g_signal_emit(style, changed_signal, 0); }

TovelStyle* tovel_style_new() { return tovel::new_object<TovelStyle>(); }

TovelStyle* tovel_style_root() {
    static TovelStyle* const root = tovel_style_new();
    return root;
}

TovelStyle* tovel_style_copy(TovelStyle* style) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), nullptr);
    const Private& source = *style->priv;
    // The fields are filled directly, with no signals, as nothing is connected to the new style
    // yet. Values whose bit is clear are copied too, so their companions can still revive them.
    TovelStyle* copy = tovel_style_new();
    *copy->priv = {source.is_set, source.values, source.colourmap, copy_font(source.font.get()),
                   source.items};
    return copy;
}

void tovel_style_clear(TovelStyle* style) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    // Swapping in fresh state first lets handlers see the style already cleared, while `old` keeps
    // the former colourmap and font alive and records what to notify.
    const Private old = std::exchange(*style->priv, {});
    if (old.colourmap) notify(style, "colourmap");
    if (old.font) notify(style, "font");
    for (int bit = 0; bit < tovel::N_STYLE_BITS; ++bit) {
        if (old.is_set[bit]) notify(style, DESCRIPTIONS[bit].companion);
    }
    tovel::emit_style_changed(style);
}

void tovel_style_update(TovelStyle* style, TovelStyle* other) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(other));
    // A copy, as `other` may be `style` itself, and the setters' handlers may change either.
    const auto snapshot = tovel::adopt(tovel_style_copy(other));
    const Private& source = *snapshot->priv;

    merge_font(style->priv->font, source.font.get());
    if (source.colourmap) tovel_style_set_colourmap(style, source.colourmap);
    // Each copy goes through the public setter and emits by itself: a source with a new colourmap
    // and two values makes `style` emit "changed" four times, counting the final one.
    for (int bit = 0; bit < tovel::N_STYLE_BITS; ++bit) {
        if (source.is_set[bit]) DESCRIPTIONS[bit].copy(style, source.values);
    }
    for (const auto& [key, value] : source.items) style->priv->items[key] = value;
    // Covers the font and the items, which were written above without a signal.
    tovel::emit_style_changed(style);
}

const char** tovel_style_properties_that_are_set(TovelStyle* style) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_STYLE(style), g_new0(const char*, 1));
    const Private& self = *style->priv;
    // The extra three slots are for "colourmap", "font" and the closing null. With two values and
    // a font set, five slots hold three names, and zero-filling makes the rest null.
    const char** names = g_new0(const char*, self.is_set.count() + 3);
    const char** next = names;
    if (self.colourmap) *next++ = "colourmap";
    if (self.font) *next++ = "font";
    for (int bit = 0; bit < tovel::N_STYLE_BITS; ++bit) {
        if (self.is_set[bit]) *next++ = DESCRIPTIONS[bit].name;
    }
    return names;
}

#define DEFINE_ACCESSORS(Type, name, ...)                                              \
    Type tovel_style_get_##name(TovelStyle* style, TovelContext* context) {            \
        return get_value(style, context, tovel::STYLE_BIT_##name, &StyleValues::name); \
    }                                                                                  \
    void tovel_style_set_##name(TovelStyle* style, Type value) {                       \
        set_value(style, tovel::STYLE_BIT_##name, &StyleValues::name, value);          \
    }                                                                                  \
    void tovel_style_del_##name(TovelStyle* style) { unset_value(style, tovel::STYLE_BIT_##name); }
TOVEL_STYLE_PROPERTIES(DEFINE_ACCESSORS)
#undef DEFINE_ACCESSORS

TovelColourmap* tovel_style_get_colourmap(TovelStyle* style, TovelContext* context) {
    if (!tovel::check_style_chain(style, context)) return nullptr;
    TovelColourmap* found = tovel::find_in_style_chain(
        style, context, [](const Private& link) { return link.colourmap.get(); });
    if (found != nullptr) return found;
    // Built on the first lookup that no link answers, then kept for the process.
    static TovelColourmap* const fallback = tovel_colourmap_new_from_builtin(DEFAULT_COLOURMAP);
    return fallback;
}

void tovel_style_set_colourmap(TovelStyle* style, TovelColourmap* colourmap) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    TOVEL_RETURN_IF_FAIL(colourmap == nullptr || TOVEL_IS_COLOURMAP(colourmap));
    if (colourmap == style->priv->colourmap) return;
    style->priv->colourmap.reset(colourmap);
    notify(style, "colourmap");
    tovel::emit_style_changed(style);
}

void tovel_style_del_colourmap(TovelStyle* style) { tovel_style_set_colourmap(style, nullptr); }

PangoFontDescription* tovel_style_get_font(TovelStyle* style, TovelContext* context) {
    if (!tovel::check_style_chain(style, context)) return nullptr;
    static const auto* const fallback = pango_font_description_from_string(DEFAULT_FONT);
    // Layers go from weakest to strongest. With a root font "Serif 12", a drawable font that sets
    // just size 14 and a style font that sets just a bold weight, the result is Serif Bold 14.
    // Copying keeps these merges away from the root's own font.
    const PangoFontDescription* root_font = own_font(tovel_style_root());
    OwnedFont font = copy_font(root_font != nullptr ? root_font : fallback);
    if (context != nullptr) merge_font(font, tovel_context_get_font(context));
    merge_font(font, own_font(style));
    return font.release();
}

void tovel_style_set_font(TovelStyle* style, const PangoFontDescription* font) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_STYLE(style));
    const PangoFontDescription* old = own_font(style);
    // Equal descriptions count as no change even at different addresses. Passing the style's own
    // font also stops here, before it would be replaced.
    if (font == old || (font && old && pango_font_description_equal(font, old))) return;
    style->priv->font = copy_font(font);
    notify(style, "font");
    tovel::emit_style_changed(style);
}

void tovel_style_del_font(TovelStyle* style) { tovel_style_set_font(style, nullptr); }
