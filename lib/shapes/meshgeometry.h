/// The vertices and primitives of a TovelMesh, in the form in which they are drawn.
#pragma once

#include <optional>
#include <vector>

#include "lib/shapes/shapedata.h"

namespace tovel {

/// A vertex's texture coordinates, as GL reads them.
struct VertexPair {
    int16_t value;         ///< see pack_texture_value()
    int16_t is_estimated;  ///< 1 if the caller gave no normal for the vertex, else 0
};

/// Segments, triangles or quads.
template <size_t N>
struct Primitives {
    std::vector<Corners<N>> corners;
    std::vector<PackedNormal> normals;  ///< one for each face; none for segments

    int size() const { return static_cast<int>(corners.size()); }
};

/// A primitive of any kind; `edge` counts for the two edge kinds only.
struct MeshItem {
    TovelMeshPrimitive kind = TOVEL_MESH_PRIMITIVE_NONE;
    int index = 0;
    int edge = 0;
};

constexpr bool is_edge_kind(TovelMeshPrimitive kind) {
    return kind == TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE || kind == TOVEL_MESH_PRIMITIVE_QUAD_EDGE;
}

/// The vertex indices of one item.
struct ItemVertices {
    Corners<4> indices{};
    int count = 0;

    const int32_t* begin() const { return indices.data(); }
    const int32_t* end() const { return indices.data() + count; }
};

/// Every index is that of a vertex.
struct MeshGeometry {
    Placement placement;
    std::vector<Vector3f> positions;  ///< relative to the placement's origin
    std::vector<Vector3f> normals;    ///< as given, or estimated and of unit length, or zero
    std::vector<VertexPair> vertex_pairs;
    Primitives<3> tris;
    Primitives<4> quads;
    Primitives<2> segments;
    std::vector<int> line_lengths;  ///< the vertices in each polyline, which follow one another

    int n_vertices() const { return static_cast<int>(positions.size()); }
    bool has_faces() const { return tris.size() > 0 || quads.size() > 0; }
    bool is_point_cloud() const { return !has_faces() && segments.size() == 0; }

    /// The corners of a face, the ends of an edge, or a vertex. None for a line, and for an item
    /// that the mesh does not have.
    ItemVertices vertices_of(const MeshItem& item) const;
};

/// The arguments of tovel_mesh_set(), already checked.
struct MeshArrays {
    const TovelNumpyArray* points;
    const TovelNumpyArray* normals;
    const TovelNumpyArray* tris;
    const TovelNumpyArray* quads;
    const TovelNumpyArray* line_lengths;
};

/// Nothing, after a critical, if memory runs out.
std::optional<MeshGeometry> build_mesh_geometry(const MeshArrays& arrays);

/// Resizes one of a mesh's arrays, or logs a critical with the size and returns false.
template <typename T>
bool try_resize(std::vector<T>& array, size_t count) {
    try {
        array.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        g_critical("out of memory (could not allocate %zu bytes)", count * sizeof(T));
        return false;
    }
}

}  // namespace tovel
