/// TovelVBuffer: names a block of vertex data in its owner's memory, and points GL's client arrays
/// at it. The data stay in client memory; no GL buffer object is ever made.
#pragma once

#include <GL/gl.h>

#include "lib/base/toveltypes.h"

TOVEL_DECLARE_TYPE(TovelVBuffer, tovel_vbuffer, VBUFFER)

struct TovelVBuffer {
    GObject parent;

    GLuint buffer;       ///< the name of a GL buffer object; always 0
    const void* source;  ///< not owned; null until set
    gsize size;          ///< in bytes
    gboolean is_static;  ///< the data never change once set
    gboolean dirty;      ///< the data were set or changed
    gboolean is_element_array;
    char name[64];  ///< for debugging
};

struct TovelVBufferClass {
    GObjectClass parent_class;
};

TovelVBuffer* tovel_vbuffer_new();

/// The caller keeps the block alive, and calls again whenever it moves.
void tovel_vbuffer_set_source(TovelVBuffer* vbuffer, const void* source, gsize size,
                              gboolean is_static, gboolean is_element_array);

/// Announces a change to a block that is not static.
void tovel_vbuffer_set_dirty(TovelVBuffer* vbuffer);

/// As the GL functions of these names, with `offset` in bytes from the start of the block. The
/// buffer must have a source, and not be an element array.
void tovel_vbuffer_vertex_pointer(TovelVBuffer* vbuffer, int size, GLenum type, int stride,
                                  gsize offset, const TovelDrawParams* params);
void tovel_vbuffer_normal_pointer(TovelVBuffer* vbuffer, GLenum type, int stride, gsize offset,
                                  const TovelDrawParams* params);
void tovel_vbuffer_tex_coord_pointer(TovelVBuffer* vbuffer, int size, GLenum type, int stride,
                                     gsize offset, const TovelDrawParams* params);
