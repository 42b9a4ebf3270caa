/// A mouse pointer, independent of any window: a standard one, or an image with a hotspot.
///
/// Properties, all construct-only: "name", "pixbuf", "hotspot_x", "hotspot_y". A standard pointer
/// is `tovel::new_object<TovelCursor>("name", TOVEL_CURSOR_HAND)`.
#pragma once

#include <gdk/gdk.h>

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelCursor, tovel_cursor, CURSOR)

struct TovelCursor {
    GObject parent;
    TovelCursorName name;  ///< TOVEL_CURSOR_IS_PIXBUF for an image
    GdkPixbuf* pixbuf;     ///< null for a standard pointer
    int hotspot_x, hotspot_y;
};

struct TovelCursorClass {
    GObjectClass parent_class;
};

/// A new image cursor that keeps a reference to `pixbuf`.
TovelCursor* tovel_cursor_new_from_pixbuf(GdkPixbuf* pixbuf, int hotspot_x, int hotspot_y);

/// A new GDK cursor, which the caller releases; null for a null cursor or a name without a pointer,
/// and, after a critical, for an image that X cannot take.
GdkCursor* tovel_cursor_to_gdk_cursor(TovelCursor* cursor, GdkDisplay* display);
