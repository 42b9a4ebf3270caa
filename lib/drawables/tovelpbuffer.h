/// An off-screen TovelDrawable of a fixed size. It never redraws by itself: call
/// tovel_context_draw() before reading it back.
///
/// Properties: "context" (read-only), "width" and "height" (construct-only).
#pragma once

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelPbuffer, tovel_pbuffer, PBUFFER)

struct TovelPbuffer {
    GObject parent;
    TovelContext* context;  ///< held for the pbuffer's whole life
    int width, height;
    gboolean destroyed;
    struct Private;
    Private* priv;
};

struct TovelPbufferClass {
    GObjectClass parent_class;
};

/// The domain of creation errors, with the codes of TovelPbufferError.
GQuark tovel_pbuffer_error_quark();

/// A new pbuffer, or null with `error` set. A size below 1 fails a check and sets no error.
TovelPbuffer* tovel_pbuffer_new(int width, int height, GError** error);

/// Releases the buffer and its GL context now and empties the scene. Later calls do nothing.
void tovel_pbuffer_destroy(TovelPbuffer* pbuffer);
