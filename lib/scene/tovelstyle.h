/// TovelStyle: the settings that shapes are drawn with. Each is either set on a style or left to
/// the next link of the chain: the style asked, the context's style, the root style, the default.
///
/// Properties: "colourmap", "font", and for each row of tovelstyletable.h the value itself and a
/// boolean companion, such as "edge_width_set". They read the style's own fields, not the chain; a
/// value stays stored while its companion is FALSE.
/// Signal: "changed".
///
/// Wherever a context is taken, it may be null, which skips that link.
#pragma once

#include "lib/base/toveltypes.h"
#include "lib/gl/tovelcolourmap.h"
#include "lib/scene/tovelstyletable.h"

TOVEL_DECLARE_TYPE(TovelStyle, tovel_style, STYLE)

struct TovelStyle {
    GObject parent;
    struct Private;
    Private* priv;
};

struct TovelStyleClass {
    GObjectClass parent_class;
};

/// A style with nothing set.
TovelStyle* tovel_style_new();

/// The style that every chain ends in. The caller gets no reference. Changing it redraws nothing.
TovelStyle* tovel_style_root();

/// A new style with the same settings, sharing only the colourmap.
TovelStyle* tovel_style_copy(TovelStyle* style);

/// Returns the style to the state of a new one, and emits "changed".
void tovel_style_clear(TovelStyle* style);

/// Sets on `style` everything that `other` sets, merging their fonts, and emits "changed".
void tovel_style_update(TovelStyle* style, TovelStyle* other);

/// The names of the properties set on the style itself, ending with null. Release the array, but
/// not the names, with g_free().
const char** tovel_style_properties_that_are_set(TovelStyle* style);

/// For each value property, for example edge_width:
///   tovel_style_get_edge_width() follows the chain, and allocates nothing;
///   tovel_style_set_edge_width() stores the value unchecked and always emits "changed";
///   tovel_style_del_edge_width() unsets it without emitting "changed".
#define TOVEL_STYLE_DECLARE_ACCESSORS(Type, name, ...)                     \
    Type tovel_style_get_##name(TovelStyle* style, TovelContext* context); \
    void tovel_style_set_##name(TovelStyle* style, Type value);            \
    void tovel_style_del_##name(TovelStyle* style);
TOVEL_STYLE_PROPERTIES(TOVEL_STYLE_DECLARE_ACCESSORS)
#undef TOVEL_STYLE_DECLARE_ACCESSORS

/// The first colourmap along the chain, or else a shared "jet". The caller gets no reference.
TovelColourmap* tovel_style_get_colourmap(TovelStyle* style, TovelContext* context);

/// References `colourmap`; null unsets it. Emits "changed" if it differs.
void tovel_style_set_colourmap(TovelStyle* style, TovelColourmap* colourmap);
void tovel_style_del_colourmap(TovelStyle* style);

/// A new description, which the caller frees: the root style's font (or "Sans 10"), overlaid by the
/// font of the context's drawable and then by the style's own. The context's style has no part.
PangoFontDescription* tovel_style_get_font(TovelStyle* style, TovelContext* context);

/// Copies `font`; null unsets it. Emits "changed" if it differs.
void tovel_style_set_font(TovelStyle* style, const PangoFontDescription* font);
void tovel_style_del_font(TovelStyle* style);

// Items are further settings that a shape class defines for itself, named like "Plane.colour".
// Using one that is not installed, or with another type, logs a critical: a setter then returns
// FALSE, and a getter zero or opaque black.

/// Installs an item for the whole process. A second installation logs a critical and is ignored.
void tovel_style_item_install_boolean(const char* key, const char* nick, const char* blurb,
                                      gboolean default_value);
void tovel_style_item_install_int(const char* key, const char* nick, const char* blurb,
                                  int default_value);
void tovel_style_item_install_double(const char* key, const char* nick, const char* blurb,
                                     double default_value);
void tovel_style_item_install_colour(const char* key, const char* nick, const char* blurb,
                                     TovelRgba default_value);
void tovel_style_item_install_colourl(const char* key, const char* nick, const char* blurb,
                                      float red, float green, float blue, float alpha);

/// G_TYPE_BOOLEAN, G_TYPE_INT, G_TYPE_DOUBLE or TovelRgba's type; 0 if there is no such item.
GType tovel_style_item_installed_type(const char* key);

/// Each stores the value and emits "changed".
gboolean tovel_style_item_set_boolean(TovelStyle* style, const char* key, gboolean value);
gboolean tovel_style_item_set_int(TovelStyle* style, const char* key, int value);
gboolean tovel_style_item_set_double(TovelStyle* style, const char* key, double value);
gboolean tovel_style_item_set_colour(TovelStyle* style, const char* key, TovelRgba value);

/// Each follows the chain to the item's default.
gboolean tovel_style_item_get_boolean(TovelStyle* style, const char* key, TovelContext* context);
int tovel_style_item_get_int(TovelStyle* style, const char* key, TovelContext* context);
double tovel_style_item_get_double(TovelStyle* style, const char* key, TovelContext* context);
TovelRgba tovel_style_item_get_colour(TovelStyle* style, const char* key, TovelContext* context);

/// Whether the style itself holds a value for the item.
gboolean tovel_style_item_is_set(TovelStyle* style, const char* key);

/// Unsets the item without emitting "changed". Returns whether it was set.
gboolean tovel_style_item_delete(TovelStyle* style, const char* key);
