/// The passes from which a TovelMesh's drawing slots are put together.
#pragma once

#include <optional>
#include <span>

#include "lib/gl/colourmapscope.h"
#include "lib/gl/spherescope.h"
#include "lib/scene/tovelstyledraw.h"
#include "lib/shapes/tovelmeshprivate.h"

namespace tovel {

/// The GL primitive for a segment (2), triangle (3) or quad (4).
template <size_t N>
inline constexpr GLenum GL_PRIMITIVE_OF = N == 2   ? GL_LINES
                                          : N == 3 ? GL_TRIANGLES
                                                   : GL_QUADS;

/// For its life, saves all GL state, applies the style's general settings and points the client
/// arrays at a mesh, which must have vertices. A pass draws nothing if the mesh has nothing of its
/// kind or the style hides that kind.
class MeshPainter {
public:
    /// Picking needs neither the colourmap nor a depth order.
    enum Purpose { FOR_DISPLAY, FOR_PICKING };

    MeshPainter(TovelMesh* mesh, const TovelDrawParams* params, Purpose purpose);

    /// When picking, each polyline is drawn under its index as the item number.
    void draw_polylines();
    void draw_point_cloud();

    void draw_faces();
    void draw_vertices();
    void draw_edges();

    /// Stands in for those three at low quality, even where the slice mode removes everything.
    void draw_surface_as_points();

    void draw_slice_line();

    /// The style's quality for this frame.
    TovelQuality quality() const { return quality_; }

    /// Whether the points of a cloud are drawn as spheres.
    bool has_spherical_points() const;

    /// For draw_sphere(): the finer, the higher the quality.
    SphereScope begin_spheres() const;
    void draw_sphere(const SphereScope& spheres, uint32_t vertex) const;

private:
    /// How one kind of primitive is coloured.
    struct Paint {
        TovelRgba colour;
        bool uses_colourmap;
    };

    void bind_colourmap();
    Paint apply_paint(TovelRgba colour, bool wants_colourmap) const;
    bool has_translucent_back_faces() const;
    bool apply_translucency(const Paint& paint, bool is_translucent_anyway = false) const;

    TovelMeshFaceOrder faces_in_order(bool sorted);
    std::span<const uint32_t> point_order(bool sorted);
    bool wants_sorting(bool is_translucent) const;

    TovelMesh* self_;
    const TovelShape& shape_;
    TovelMesh::Private& mesh_;
    const MeshGeometry& geometry_;
    const TovelDrawParams* params_;
    TovelContext* context_;
    TovelStyle* style_;
    Purpose purpose_;
    TovelQuality quality_;
    Vector3d view_;
    double style_radius_;

    AttribScope attributes_;
    ClientAttribScope arrays_{GL_CLIENT_VERTEX_ARRAY_BIT};
    std::optional<ColourmapScope> colourmap_;
    const VertexPair* pairs_ = nullptr;  ///< the texture values in use, given or generated
};

}  // namespace tovel
