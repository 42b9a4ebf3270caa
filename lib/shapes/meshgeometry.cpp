// A missing vertex normal is estimated as the direction of the summed normals of the faces around
// it, each weighted by its area; quads count double.
#include "lib/shapes/meshgeometry.h"

#include <algorithm>

namespace tovel {
namespace {

size_t rows_of(const TovelNumpyArray* array) { return array != nullptr ? array->dims[0] : 0; }

size_t count_segments(const TovelNumpyArray* line_lengths) {
    size_t count = 0;
    if (line_lengths == nullptr) return count;
    // A polyline of n vertices has n - 1 segments, so lengths 4 and 3 give 3 + 2 = 5.
    // read_polylines() writes through an iterator into an array of just this size, so both must
    // count alike.
    for_each_row<1>(*line_lengths, ReadAs::NUMBERS,
                    [&](int, const double* length) { count += pack_index(*length) - 1; });
    return count;
}

template <size_t N>
bool allocate_faces(Primitives<N>& faces, size_t count) {
    return try_resize(faces.corners, count) && try_resize(faces.normals, count);
}

bool allocate(MeshGeometry& mesh, const MeshArrays& arrays) {
    const size_t n_vertices = rows_of(arrays.points);
    // Resizing value-initialises new elements, so the normals start at zero, which read_normals()
    // and the sums in read_faces() rely on. The chain stops at the first array that does not fit.
    return try_resize(mesh.positions, n_vertices) && try_resize(mesh.normals, n_vertices) &&
           try_resize(mesh.vertex_pairs, n_vertices) &&
           allocate_faces(mesh.tris, rows_of(arrays.tris)) &&
           allocate_faces(mesh.quads, rows_of(arrays.quads)) &&
           try_resize(mesh.segments.corners, count_segments(arrays.line_lengths)) &&
           try_resize(mesh.line_lengths, rows_of(arrays.line_lengths));
}

void read_positions(MeshGeometry& mesh, const TovelNumpyArray& points) {
    Bounds bounds;
    // The bounds need a pass of their own, because the centre must be known before the first
    // position is stored.
    for_each_row<3>(points, ReadAs::NUMBERS,
                    [&](int, const double* row) { bounds.include(load_vector(row)); });
    const std::optional<Box3d> box = bounds.box();
    const Vector3d centre = box ? box->centre() : Vector3d{};
    mesh.placement = {box, centre};
    for_each_row<3>(points, ReadAs::NUMBERS, [&](int i, const double* row) {
        // Subtracting in double before the cast keeps detail that a float would lose far from the
        // origin: x from 1000000 to 1000002 is stored as -1 to 1.
        mesh.positions[i] = vector_cast<float>(load_vector(row) - centre);
    });
}

/// Normals that are to be estimated are left zero.
void read_normals(MeshGeometry& mesh, const TovelNumpyArray* normals) {
    if (normals == nullptr) {
        // Without an array of normals, each vertex is marked for estimation.
        std::ranges::fill(mesh.vertex_pairs, VertexPair{0, 1});
        return;
    }
    for_each_row<3>(*normals, ReadAs::NUMBERS, [&](int i, const double* row) {
        mesh.normals[i] = vector_cast<float>(load_vector(row));
        // A given normal of zero length also asks for an estimate. The test comes after the cast
        // to float, so a value too small for a float counts as zero.
        mesh.vertex_pairs[i].is_estimated = mesh.normals[i] == Vector3f{} ? 1 : 0;
    });
}

Vector3f weighted_normal(const std::vector<Vector3f>& p, const Corners<3>& face) {
    // Half the cross product of two sides has the triangle's area as its length: (0,0,0), (1,0,0),
    // (0,1,0) gives (0, 0, 0.5).
    return cross(p[face[1]] - p[face[0]], p[face[2]] - p[face[0]]) * 0.5F;
}

Vector3f weighted_normal(const std::vector<Vector3f>& p, const Corners<4>& face) {
    // The cross product of the diagonals needs no choice of corner, even if the quad is not flat.
    // A unit square gives (0, 0, 2).
    return cross(p[face[1]] - p[face[3]], p[face[2]] - p[face[0]]);
}

/// Also adds each face's share to the vertex normals that are being estimated.
template <size_t N>
void read_faces(MeshGeometry& mesh, Primitives<N>& faces, const TovelNumpyArray* indices) {
    if (indices == nullptr) return;
    for_each_row<N>(*indices, ReadAs::NUMBERS, [&](int i, const double* row) {
        Corners<N>& face = faces.corners[i];
        for (size_t k = 0; k < N; ++k) face[k] = static_cast<int32_t>(row[k]);
        // Needs the positions already read. The face keeps a unit normal, while the vertices get
        // the unscaled one, whose length is the weight.
        const Vector3f normal = weighted_normal(mesh.positions, face);
        faces.normals[i] = pack_normal(normalised(normal));
        for (int32_t vertex : face) {
            if (mesh.vertex_pairs[vertex].is_estimated != 0) mesh.normals[vertex] += normal;
        }
    });
}

void finish_estimated_normals(MeshGeometry& mesh) {
    for (int i = 0; i < mesh.n_vertices(); ++i) {
        if (mesh.vertex_pairs[i].is_estimated == 0) continue;
        const Vector3f normal = normalised(mesh.normals[i]);
        // A vertex without faces, or one whose faces cancel out, has no direction to normalise and
        // falls back to zero.
        mesh.normals[i] = is_finite(normal) ? normal : Vector3f{};
    }
}

void read_polylines(MeshGeometry& mesh, const TovelNumpyArray& line_lengths) {
    int start = 0;
    auto segment = mesh.segments.corners.begin();
    for_each_row<1>(line_lengths, ReadAs::NUMBERS, [&](int line, const double* value) {
        const int length = pack_index(*value);
        mesh.line_lengths[line] = length;
        // Lengths 3 and 2 give the segments (0,1), (1,2) and (3,4); nothing joins vertex 2 to
        // vertex 3.
        for (int k = 1; k < length; ++k) *segment++ = {start + k - 1, start + k};
        start += length;
    });
}

bool is_index(int index, int count) { return index >= 0 && index < count; }

template <size_t N>
ItemVertices face_vertices(const Primitives<N>& faces, const MeshItem& item) {
    if (!is_index(item.index, faces.size())) return {};
    const Corners<N>& face = faces.corners[item.index];
    if (is_edge_kind(item.kind)) {
        if (!is_index(item.edge, N)) return {};
        // Edge k runs from corner k to the next, and the last one wraps round: edge 2 of a
        // triangle joins corners 2 and 0.
        return {{face[item.edge], face[(item.edge + 1) % N]}, 2};
    }
    ItemVertices vertices{{}, N};
    std::ranges::copy(face, vertices.indices.begin());
    return vertices;
}

}  // namespace

ItemVertices MeshGeometry::vertices_of(const MeshItem& item) const {
    switch (item.kind) {
        case TOVEL_MESH_PRIMITIVE_TRIANGLE:
        case TOVEL_MESH_PRIMITIVE_TRIANGLE_EDGE: return face_vertices(tris, item);
        case TOVEL_MESH_PRIMITIVE_QUAD:
        case TOVEL_MESH_PRIMITIVE_QUAD_EDGE: return face_vertices(quads, item);
        case TOVEL_MESH_PRIMITIVE_VERTEX:
        case TOVEL_MESH_PRIMITIVE_POINT:
            return is_index(item.index, n_vertices()) ? ItemVertices{{item.index}, 1}
                                                      : ItemVertices{};
        default: return {};
    }
}

// Without points the result is an empty mesh, whatever the other arrays hold; nullopt is kept for
// failed allocation.
std::optional<MeshGeometry> build_mesh_geometry(const MeshArrays& arrays) {
    MeshGeometry mesh;
    if (arrays.points == nullptr) return mesh;
    if (!allocate(mesh, arrays)) return std::nullopt;

    // The order matters: faces need the positions and the estimation flags, and the sums may be
    // normalised only once both triangles and quads have been added.
    read_positions(mesh, *arrays.points);
    read_normals(mesh, arrays.normals);
    read_faces(mesh, mesh.tris, arrays.tris);
    read_faces(mesh, mesh.quads, arrays.quads);
    if (mesh.has_faces()) finish_estimated_normals(mesh);
    if (arrays.line_lengths != nullptr) read_polylines(mesh, *arrays.line_lengths);
    return mesh;
}

}  // namespace tovel
