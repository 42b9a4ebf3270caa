/*
 * Describes a mouse pointer by a standard name or by an image, and turns it into a GDK cursor on
 * request. The properties are fixed at construction, where the two setters keep name and pixbuf
 * consistent whichever comes first. The conversion looks at the image first and uses the name as
 * an index into the table only without one.
 */
#include "lib/scene/tovelcursor.h"

#include <algorithm>
#include <iterator>

#include "lib/base/tovelproperty.h"

namespace {

constexpr int MAX_HOTSPOT = 256;

/// X has no larger cursors, and GDK crashes when asked for one.
constexpr int MAX_IMAGE_SIZE = G_MAXINT16;

/// The GDK pointer of each TovelCursorName, in order.
constexpr GdkCursorType GDK_CURSORS[] = {
    GDK_LEFT_PTR,             // arrow
    GDK_CENTER_PTR,           // arrow-up
    GDK_XTERM,                // text
    GDK_HAND2,                // hand
    GDK_CROSSHAIR,            // crosshair
    GDK_QUESTION_ARROW,       // help
    GDK_CLOCK,                // progress
    GDK_WATCH,                // wait
    GDK_PIRATE,               // no
    GDK_FLEUR,                // move
    GDK_TOP_SIDE,             // size-n
    GDK_TOP_RIGHT_CORNER,     // size-ne
    GDK_RIGHT_SIDE,           // size-e
    GDK_BOTTOM_RIGHT_CORNER,  // size-se
    GDK_BOTTOM_SIDE,          // size-s
    GDK_BOTTOM_LEFT_CORNER,   // size-sw
    GDK_LEFT_SIDE,            // size-w
    GDK_TOP_LEFT_CORNER,      // size-nw
    GDK_SB_V_DOUBLE_ARROW,    // size-ns
    GDK_SB_H_DOUBLE_ARROW,    // size-ew
    GDK_TOP_RIGHT_CORNER,     // size-nesw
    GDK_TOP_LEFT_CORNER,      // size-nwse
};
// The conversion checks a name only against TOVEL_CURSOR_LAST before indexing, so a name added
// without a row must stop the build. The order of the rows is not checked here.
static_assert(std::size(GDK_CURSORS) == TOVEL_CURSOR_LAST);

// GObject sets every construct property once, in an order of its own choosing. An image wins over
// the name, which may be only the default.

void set_name(TovelCursor* cursor, TovelCursorName name) {
    // If the image came first, the name that follows, perhaps just the default arrow, is dropped.
    // If the name came first, set_pixbuf overwrites it.
    if (cursor->pixbuf == nullptr) cursor->name = name;
}

void set_pixbuf(TovelCursor* cursor, GdkPixbuf* pixbuf) {
    // Takes a reference to the new image and drops the old one. A null image leaves the name
    // alone, so the default of "pixbuf" does not disturb a standard pointer.
    g_set_object(&cursor->pixbuf, pixbuf);
    if (pixbuf != nullptr) cursor->name = TOVEL_CURSOR_IS_PIXBUF;
}

}  // namespace

G_DEFINE_TYPE(TovelCursor, tovel_cursor, G_TYPE_OBJECT)

static void tovel_cursor_init(TovelCursor* /*cursor*/) {}

static void tovel_cursor_finalize(GObject* object) {
    // Drops the image reference; this has to precede the parent's finalize, after which the
    // instance must not be touched.
    set_pixbuf(TOVEL_CURSOR(object), nullptr);
    G_OBJECT_CLASS(tovel_cursor_parent_class)->finalize(object);
}

static void tovel_cursor_class_init(TovelCursorClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tovel_cursor_finalize;

    using tovel::property;
    tovel::install_properties<TovelCursor>(
        klass, {
                   property<&TovelCursor::name, set_name>("name", "Name", "Standard cursor name",
                                                          TOVEL_CURSOR_ARROW)
                       .construct_only(),
                   property<&TovelCursor::pixbuf, set_pixbuf>("pixbuf", "Pixbuf", "Cursor image")
                       .construct_only(),
                   property<&TovelCursor::hotspot_x, &TovelCursor::hotspot_x>(
                       "hotspot_x", "Hotspot X", "X position of hotspot on an image cursor", 0,
                       MAX_HOTSPOT, 0)
                       .construct_only(),
                   property<&TovelCursor::hotspot_y, &TovelCursor::hotspot_y>(
                       "hotspot_y", "Hotspot Y", "Y position of hotspot on an image cursor", 0,
                       MAX_HOTSPOT, 0)
                       .construct_only(),
               });
}

TovelCursor* tovel_cursor_new_from_pixbuf(GdkPixbuf* pixbuf, int hotspot_x, int hotspot_y) {
    TOVEL_RETURN_VAL_IF_FAIL(GDK_IS_PIXBUF(pixbuf), nullptr);
    return tovel::new_object<TovelCursor>("pixbuf", pixbuf, "hotspot_x", hotspot_x, "hotspot_y",
                                          hotspot_y);
}

GdkCursor* tovel_cursor_to_gdk_cursor(TovelCursor* cursor, GdkDisplay* display) {
    if (cursor == nullptr) return nullptr;
    if (cursor->pixbuf != nullptr) {
        // The longer side decides: an image of 100 by 40000 is refused, since 40000 exceeds 32767.
        const int size =
            std::max(gdk_pixbuf_get_width(cursor->pixbuf), gdk_pixbuf_get_height(cursor->pixbuf));
        TOVEL_RETURN_VAL_IF_FAIL(size <= MAX_IMAGE_SIZE, nullptr);
        return gdk_cursor_new_from_pixbuf(display, cursor->pixbuf, cursor->hotspot_x,
                                          cursor->hotspot_y);
    }
    // Keeps the index inside GDK_CURSORS; a name outside the table gives null without a critical.
    if (cursor->name < 0 || cursor->name >= TOVEL_CURSOR_LAST) return nullptr;
    return gdk_cursor_new(GDK_CURSORS[cursor->name]);
}
