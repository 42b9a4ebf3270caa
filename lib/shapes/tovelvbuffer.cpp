/*
 * Turns an offset in a caller-owned block into a client address for GL's fixed-function pointer
 * calls. A source must be set first; the three pointer calls then share one helper that checks the
 * buffer, records the context and computes the address, and they leave GL alone when it returns
 * null. The contents are not copied here, so the block must outlive the draws that read it.
 */
#include "lib/shapes/tovelvbuffer.h"

namespace {

constexpr char CONTEXT_KEY[] = "TovelVBuffer";

/// What the vertex buffers know about one context, kept as its object data.
struct TovelVBufferContext {
    gboolean uses_buffer_objects;  ///< always FALSE
};

void ensure_context_record(TovelContext* context) {
    if (g_object_get_data(G_OBJECT(context), CONTEXT_KEY) != nullptr) return;
    // The context owns the record and releases it with g_free. The early return keeps an existing
    // record; setting the key again would free that one and store another.
    g_object_set_data_full(G_OBJECT(context), CONTEXT_KEY, g_new0(TovelVBufferContext, 1), g_free);
}

/// The address to hand to GL; null after a failed check.
const void* vertex_data(TovelVBuffer* vbuffer, gsize offset, const TovelDrawParams* params) {
    TOVEL_RETURN_VAL_IF_FAIL(TOVEL_IS_VBUFFER(vbuffer), nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(params != nullptr, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(vbuffer->source != nullptr, nullptr);
    TOVEL_RETURN_VAL_IF_FAIL(!vbuffer->is_element_array, nullptr);
    ensure_context_record(params->context);
    // The offset counts bytes, hence the cast to char: offset 12 lands on the fourth float of a
    // float block.
    return static_cast<const char*>(vbuffer->source) + offset;
}

}  // namespace

G_DEFINE_TYPE(TovelVBuffer, tovel_vbuffer, G_TYPE_OBJECT)

static void tovel_vbuffer_init(TovelVBuffer* vbuffer) {
    // GObject zero-fills a new instance, so the source starts null and the pointer calls refuse
    // the buffer until one is set.
    g_snprintf(vbuffer->name, sizeof vbuffer->name, "tovelvbuffer_%p", static_cast<void*>(vbuffer));
}

static void tovel_vbuffer_class_init(TovelVBufferClass* /*klass*/) {}

TovelVBuffer* tovel_vbuffer_new() { return tovel::new_object<TovelVBuffer>(); }

void tovel_vbuffer_set_source(TovelVBuffer* vbuffer, const void* source, gsize size,
                              gboolean is_static, gboolean is_element_array) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VBUFFER(vbuffer));
    vbuffer->source = source;
    vbuffer->size = size;
    vbuffer->is_static = is_static;
    vbuffer->is_element_array = is_element_array;
    vbuffer->dirty = TRUE;
}

void tovel_vbuffer_set_dirty(TovelVBuffer* vbuffer) {
    TOVEL_RETURN_IF_FAIL(TOVEL_IS_VBUFFER(vbuffer));
    // New contents for a static block have to come through tovel_vbuffer_set_source(), which marks
    // the buffer dirty whatever its kind.
    TOVEL_RETURN_IF_FAIL(!vbuffer->is_static);
    vbuffer->dirty = TRUE;
}

void tovel_vbuffer_vertex_pointer(TovelVBuffer* vbuffer, int size, GLenum type, int stride,
                                  gsize offset, const TovelDrawParams* params) {
    const void* data = vertex_data(vbuffer, offset, params);
    if (data != nullptr) glVertexPointer(size, type, stride, data);
}

void tovel_vbuffer_normal_pointer(TovelVBuffer* vbuffer, GLenum type, int stride, gsize offset,
                                  const TovelDrawParams* params) {
    const void* data = vertex_data(vbuffer, offset, params);
    if (data != nullptr) glNormalPointer(type, stride, data);
}

void tovel_vbuffer_tex_coord_pointer(TovelVBuffer* vbuffer, int size, GLenum type, int stride,
                                     gsize offset, const TovelDrawParams* params) {
    const void* data = vertex_data(vbuffer, offset, params);
    if (data != nullptr) glTexCoordPointer(size, type, stride, data);
}
