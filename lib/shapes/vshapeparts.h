/// What the subclasses of TovelVShape share.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "lib/base/tovelowners.h"
#include "lib/gl/clientarrays.h"
#include "lib/gl/colourmapscope.h"
#include "lib/scene/tovelstyle.h"
#include "lib/shapes/tovelarrays.h"
#include "lib/shapes/tovelvshape.h"

namespace tovel {

using OwnedArrays = Owned<TovelArrays, tovel_arrays_free>;

/// Announces an array if its filler succeeded, and passes the filler's result on.
inline gboolean announce_if(gboolean filled, TovelVShape* vshape, const char* array_name) {
    if (filled) tovel_vshape_data_changed(vshape, array_name);
    return filled;
}

/// Whether any of `count` colours is translucent; `colours` may be null.
inline bool any_translucent(const PackedColour* colours, size_t count) {
    return colours != nullptr && std::any_of(colours, colours + count, [](const PackedColour& c) {
               return c.back() < G_MAXUINT8;
           });
}

// Faces and segments may name vertices that the shape does not have, or no longer has. They are
// tested where they are used, so that no order of changes and signal handlers can outdate a test.

template <size_t N>
bool has_vertices_of(const Corners<N>& primitive, guint n_vertices) {
    return std::ranges::all_of(primitive, [=](int32_t index) { return guint(index) < n_vertices; });
}

/// Draws the primitives whose vertices all exist: in one call, if that is all of them.
template <size_t N>
void draw_valid_primitives(GLenum mode, std::span<const Corners<N>> primitives, guint n_vertices) {
    const auto is_valid = [=](const Corners<N>& item) { return has_vertices_of(item, n_vertices); };
    for (auto last = primitives.begin(); last != primitives.end();) {
        const auto first = std::find_if(last, primitives.end(), is_valid);
        last = std::find_if_not(first, primitives.end(), is_valid);
        gl_draw_indexed(mode, std::span(first, last));
    }
}

/// How a shape is coloured in one frame.
class Colouring {
public:
    /// TOVEL_COLOUR_AUTO takes the first array present of: the primitives' texture coordinates,
    /// their colours, the vertices' texture coordinates, their colours. Any other mode is flat
    /// without its array.
    Colouring(TovelColourMode requested, const TovelVShape& vshape,
              const float* primitive_texcoords = nullptr,
              const PackedColour* primitive_colours = nullptr);

    TovelColourMode mode() const { return mode_; }
    bool uses_colourmap() const {
        return mode_ == TOVEL_COLOUR_VERTEX_TEXTURE || mode_ == TOVEL_COLOUR_PRIMITIVE_TEXTURE;
    }
    bool is_per_primitive() const {
        return mode_ == TOVEL_COLOUR_PRIMITIVE_TEXTURE || mode_ == TOVEL_COLOUR_PRIMITIVE_RGBA;
    }

    /// The style's colourmap, bound, if the mode uses it.
    std::optional<ColourmapScope> bind_colourmap(TovelStyle* style,
                                                 const TovelDrawParams* params) const;

    enum Alpha { OPAQUE, WITH_ALPHA };

    /// Makes a primitive's texture coordinate or colour current, in the per-primitive modes.
    void send_primitive(size_t index, Alpha alpha) const;

private:
    TovelColourMode mode_;
    const float* primitive_texcoords_;
    const PackedColour* primitive_colours_;
};

inline constexpr char MIP_NICK[] = "Maximum intensity projection";
inline constexpr char MIP_BLURB[] =
    "Enables maximum intensity projection by rendering points in texcoord order without writing "
    "into the depth buffer";

/// The drawing order of a maximum intensity projection, kept until it is forgotten.
class IntensityOrder {
public:
    /// Turns depth writes off, and returns the indices of `texcoords` by rising value; none if
    /// memory runs out.
    std::span<const uint32_t> begin_projection(std::span<const float> texcoords);
    void forget() { order_ = std::vector<uint32_t>(); }

private:
    std::vector<uint32_t> order_;
};

/// tovel_vshape_begin() and _end() for the locations and the vertex array that `colouring` needs.
class VertexArraysScope : GlScope {
public:
    VertexArraysScope(TovelVShape* vshape, const Colouring& colouring, bool with_normals,
                      const TovelDrawParams* params);
    ~VertexArraysScope();

    /// Whether the arrays were there.
    explicit operator bool() const { return is_begun_; }

private:
    TovelVShape* vshape_;
    const TovelDrawParams* params_;
    bool is_begun_;
};

}  // namespace tovel
