/*
 * Draws one string, plain or Pango markup, at the place its parent keeps. Both setters go through
 * one helper that copies the string, notes its kind and announces the change; the property writes
 * through the plain setter. Drawing asks for the anchor, sets up the style's text state, switches
 * to screen coordinates and leaves layout and alignment to the font functions.
 */
#include "lib/shapes/toveltext.h"

#include "lib/base/tovelowners.h"
#include "lib/base/tovelproperty.h"
#include "lib/gl/tovelopengl.h"
#include "lib/scene/tovelfont.h"
#include "lib/scene/tovelstyledraw.h"

struct TovelText::Private {
    tovel::Owned<char> content;
    bool is_markup = false;
};

G_DEFINE_TYPE(TovelText, tovel_text, tovel_pixels_get_type())

namespace {

constexpr double DRAW_ORDER = 800;

// Null until a string is set, which draw() takes as nothing to show; the property reads through
// this too.
const char* get_content(TovelText* text) { return text->priv->content.get(); }

void set_content(TovelText* text, const char* content, bool is_markup) {
    // The copy is made before the old string is freed, so `content` may be the label's own string.
    text->priv->content.reset(g_strdup(content));
    text->priv->is_markup = is_markup;
    tovel_shape_changed(TOVEL_SHAPE(text));
}

TovelText* new_aligned(const char* string, double xalign, double yalign) {
    TovelText* text = tovel_text_new();
    // A null string is refused there, but the label is still returned, aligned and without text.
    tovel_text_set_string(text, string);
    tovel_pixels_set_alignment(&text->parent, xalign, yalign);
    return text;
}

void draw(TovelShape* shape, const TovelDrawParams* params) {
    TovelText* text = TOVEL_TEXT(shape);
    const TovelPixels& place = text->parent;
    const auto anchor = tovel::pixels_anchor(place, *params);
    if (get_content(text) == nullptr || !anchor) return;

    TovelStyle* style = tovel_shape_get_style(shape);
    tovel_style_draw_text(style, params);
    const tovel::ScreenRelativeScope pixels(params);
    // The two functions take the same arguments, so the choice fits in one pointer.
    const auto draw_content =
        text->priv->is_markup ? tovel_font_draw_markup : tovel_font_draw_string;
    draw_content(get_content(text), anchor->x + place.u_pixels, anchor->y + place.v_pixels,
                 anchor->z, place.xalign, place.yalign, 0, style, params);
}

}  // namespace

static void tovel_text_init(TovelText* text) {
    text->priv = new TovelText::Private;
    tovel_shape_set_draw_order(TOVEL_SHAPE(text), DRAW_ORDER);
}

static void tovel_text_class_init(TovelTextClass* klass) {
    TOVEL_SHAPE_CLASS(klass)->draw = draw;
    G_OBJECT_CLASS(klass)->finalize = tovel::finalize_private<TovelText>;
    tovel::install_properties<TovelText>(
        klass, {tovel::property<get_content, tovel_text_set_string>(
                   "string", "String", "String displayed by the text shape")});
}

TovelText* tovel_text_new() { return tovel::new_object<TovelText>(); }

TovelText* tovel_text_new_with_object_position(const char* string, double xalign, double yalign,
                                               const TovelVector* point, int u_pixels,
                                               int v_pixels) {
    TovelText* text = new_aligned(string, xalign, yalign);
    tovel_pixels_set_object_position(&text->parent, point, u_pixels, v_pixels);
    return text;
}

TovelText* tovel_text_new_with_screen_position(const char* string, double xalign, double yalign,
                                               double u_relative, double v_relative, int u_pixels,
                                               int v_pixels) {
    TovelText* text = new_aligned(string, xalign, yalign);
    tovel_pixels_set_screen_position(&text->parent, u_relative, v_relative, u_pixels, v_pixels, 0);
    return text;
}

void tovel_text_set_string(TovelText* text, const char* string) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TEXT(text));
    TOVEL_RETURN_IF_FAIL(string != nullptr);
    // False clears the mark of an earlier markup string; otherwise the new plain text would be
    // parsed as markup.
    set_content(text, string, false);
}

void tovel_text_set_markup(TovelText* text, const char* markup) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_TEXT(text));
    TOVEL_RETURN_IF_FAIL(markup != nullptr);
    set_content(text, markup, true);
}
