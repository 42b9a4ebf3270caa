/*
 * Settles how a vertex-based shape is coloured in one frame and brackets the use of its vertex
 * arrays to match. A Colouring reduces the requested mode to one whose array is present, so it
 * must exist before the VertexArraysScope that asks it which vertex array to enable. Per-primitive
 * values go through send_primitive() instead.
 */
#include "lib/shapes/vshapeparts.h"

#include "lib/geometry/ordering.h"
#include "lib/shapes/shapedata.h"

namespace tovel {

Colouring::Colouring(TovelColourMode requested, const TovelVShape& vshape,
                     const float* primitive_texcoords, const PackedColour* primitive_colours)
    : mode_(TOVEL_COLOUR_FLAT),
      primitive_texcoords_(primitive_texcoords),
      primitive_colours_(primitive_colours) {
    const std::pair<TovelColourMode, const void*> by_preference[] = {
        {TOVEL_COLOUR_PRIMITIVE_TEXTURE, primitive_texcoords},
        {TOVEL_COLOUR_PRIMITIVE_RGBA, primitive_colours},
        {TOVEL_COLOUR_VERTEX_TEXTURE, vshape.texcoords},
        {TOVEL_COLOUR_VERTEX_RGBA, vshape.colours},
    };
    // The first match wins. With only vertex colours present, TOVEL_COLOUR_AUTO passes over three
    // null arrays and ends at TOVEL_COLOUR_VERTEX_RGBA, while a request for
    // TOVEL_COLOUR_PRIMITIVE_RGBA stays flat and does not fall back to them.
    for (const auto& [mode, array] : by_preference) {
        if (array != nullptr && (requested == mode || requested == TOVEL_COLOUR_AUTO)) {
            mode_ = mode;
            break;
        }
    }
}

std::optional<ColourmapScope> Colouring::bind_colourmap(TovelStyle* style,
                                                        const TovelDrawParams* params) const {
    if (!uses_colourmap()) return std::nullopt;
    // Built in place, so that no temporary scope is destroyed on the way out.
    return std::optional<ColourmapScope>(std::in_place,
                                         tovel_style_get_colourmap(style, params->context), params);
}

void Colouring::send_primitive(size_t index, Alpha alpha) const {
    if (mode_ == TOVEL_COLOUR_PRIMITIVE_TEXTURE) {
        glTexCoord1f(primitive_texcoords_[index]);
    } else if (mode_ == TOVEL_COLOUR_PRIMITIVE_RGBA) {
        const GLubyte* colour = primitive_colours_[index].data();
        // glColor3ubv() reads just the first three bytes, and OpenGL then takes the alpha as 1.
        alpha == WITH_ALPHA ? glColor4ubv(colour) : glColor3ubv(colour);
    }
}

std::span<const uint32_t> IntensityOrder::begin_projection(std::span<const float> texcoords) {
    glDepthMask(GL_FALSE);
    // Only the count is compared, so whoever changes values without changing their number must
    // call forget(). The old order is dropped before sorting, which leaves it empty if memory runs
    // out. Texture coordinates 0.9, 0.1, 0.5 give the order 1, 2, 0: the highest is drawn last and
    // stays on top.
    if (order_.size() != texcoords.size()) {
        forget();
        try_allocating("out of memory", [&] { order_ = ascending_order(texcoords); });
    }
    return order_;
}

VertexArraysScope::VertexArraysScope(TovelVShape* vshape, const Colouring& colouring,
                                     bool with_normals, const TovelDrawParams* params)
    : vshape_(vshape),
      params_(params),
      is_begun_(tovel_vshape_begin(vshape, TRUE, with_normals,
                                   colouring.mode() == TOVEL_COLOUR_VERTEX_TEXTURE,
                                   colouring.mode() == TOVEL_COLOUR_VERTEX_RGBA, params)) {}

VertexArraysScope::~VertexArraysScope() {
    // A begin that returned false gets no matching end.
    if (is_begun_) tovel_vshape_end(vshape_, params_);
}

}  // namespace tovel
