/// Helpers for drawing from OpenGL's client arrays.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>

namespace tovel {

inline void gl_set_array_enabled(GLenum array, bool enabled) {
    if (enabled) {
        glEnableClientState(array);
    } else {
        glDisableClientState(array);
    }
}

/// Enables the listed client arrays and disables all the others.
inline void gl_enable_only_arrays(std::initializer_list<GLenum> wanted) {
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY,
                         GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY}) {
        gl_set_array_enabled(array, std::ranges::find(wanted, array) != wanted.end());
    }
}

/// Draws from contiguous 32-bit indices, which may come singly or in records such as triples.
template <std::ranges::contiguous_range Indices>
void gl_draw_indexed(GLenum primitive, const Indices& indices) {
    const size_t bytes = std::ranges::size(indices) * sizeof(std::ranges::range_value_t<Indices>);
    if (bytes == 0) return;
    glDrawElements(primitive, static_cast<GLsizei>(bytes / sizeof(GLuint)), GL_UNSIGNED_INT,
                   std::ranges::data(indices));
}

/// Draws the first `count` vertices as points, in `order` unless that is empty.
inline void gl_draw_points(size_t count, std::span<const uint32_t> order = {}) {
    if (order.empty()) {
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    } else {
        gl_draw_indexed(GL_POINTS, order);
    }
}

}  // namespace tovel
