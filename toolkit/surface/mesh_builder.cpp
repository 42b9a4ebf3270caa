/*
 * Appends vertices and faces to arrays that grow on demand, and flips the orientation of faces.
 * Both appending functions make room first, then write the entry, and store the new count last, so
 * that a thread watching the counts does not meet one that covers an unwritten entry.
 */
#include "toolkit/surface/mesh_builder.h"

#include <algorithm>

#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"

namespace korvane {
namespace {

void reverse_each(int* faces, size_t corners, int count) {
    for (int i = 0; i < count; ++i) std::reverse(faces + corners * i, faces + corners * (i + 1));
}

}  // namespace

int append_vertex(Mesh3& mesh, const double* position, const double* normal) {
    if (mesh.Length == mesh.Capacity) {
        if (const int code = PointList3_Resize(&mesh, grown_capacity(mesh.Capacity))) return code;
        // Guards the write below in case the resize succeeded without gaining room.
        if (mesh.Length == mesh.Capacity) return API_NO_MEMORY;
    }
    // Computed as size_t, since three times the count may exceed an int.
    const size_t at = size_t{3} * mesh.Length;
    Vec3_Copy(position, mesh.Location + at);
    if (normal && mesh.Gradient) Vec3_Copy(normal, mesh.Gradient + at);
    store_shared(mesh.Length, mesh.Length + 1);
    return API_OK;
}

int append_face(FaceList& faces, std::span<const int> corners) {
    const bool is_quad = corners.size() == 4;
    int& count = is_quad ? faces.NumQuad : faces.NumTri;
    const int& capacity = is_quad ? faces.MaxQuad : faces.MaxTri;
    if (count == capacity) {
        const int grown = grown_capacity(capacity);
        // The other kind of face keeps its capacity. `capacity` refers to the list's own field, so
        // the check below reads the new value.
        const int code = is_quad ? FaceList_Resize(&faces, faces.MaxTri, grown)
                                 : FaceList_Resize(&faces, grown, faces.MaxQuad);
        if (code != API_OK) return code;
        if (count == capacity) return API_NO_MEMORY;
    }
    std::ranges::copy(corners, (is_quad ? faces.Quad : faces.Tri) + corners.size() * count);
    store_shared(count, count + 1);
    return API_OK;
}

void reverse_faces(FaceList& faces) {
    reverse_each(faces.Tri, 3, faces.NumTri);
    reverse_each(faces.Quad, 4, faces.NumQuad);
}

}  // namespace korvane
