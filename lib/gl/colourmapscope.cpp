/*
 * Maps s and t onto the drawn colourmap through the texture matrix, which the member guard pushes
 * before the constructor body runs and pops after the destructor has ended the colourmap.
 */
#include "lib/gl/colourmapscope.h"

#include <algorithm>

#include "lib/geometry/packing.h"

namespace tovel {

ColourmapScope::ColourmapScope(TovelColourmap* colourmap, const TovelDrawParams* params,
                               std::optional<TovelRgba> alternative)
    : colourmap_(colourmap) {
    // The two rows of a texture with an alternative colour are centred at t = 0.25 and 0.75.
    const double entry = 1.0 / std::max(drawn_length(colourmap, params), 1);
    // With 4 drawn entries, s = 0 lands on 0.125 and s = 1 on 0.875.
    glTranslated(entry / 2, 0.25, 0);
    glScaled(1 - entry, 0.5, 1);
    glMatrixMode(GL_MODELVIEW);

    if (alternative) {
        tovel_colourmap_begin_alt(colourmap, params, *alternative);
    } else {
        tovel_colourmap_begin(colourmap, params);
    }
}

ColourmapScope::~ColourmapScope() { tovel_colourmap_end(colourmap_); }

void ColourmapScope::use_packed_values() const {
    glMatrixMode(GL_TEXTURE);
    // This multiplies onto the constructor's mapping and so acts on s first; a second call would
    // unpack twice.
    glScaled(1.0 / PACKED_STEPS, 1, 1);
    glTranslated(PACKED_OFFSET, 0, 0);
    glMatrixMode(GL_MODELVIEW);
}

}  // namespace tovel
