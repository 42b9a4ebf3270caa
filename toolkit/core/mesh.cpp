/*
 * Allocates, resizes, checks and frees triangle and quad lists and the meshes that join them to a
 * point list, and hands finished mesh parts over as meshes. Faces are flat arrays of vertex
 * numbers, three or four to a face, with a count in use and a capacity. Checks run from structure
 * to content: counts and pointers must be sound before any vertex number is read. Mesh parts use
 * the tracked allocator and inner status codes, while face lists and meshes return API codes.
 */
#include "toolkit/core/mesh.h"

#include <utility>

#include "toolkit/core/memory.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

bool resize_faces(int*& faces, int corners, int& count, int& capacity, int new_capacity) {
    if (new_capacity == capacity) return true;
    if (!resize_array(faces, new_capacity, corners)) return false;
    capacity = new_capacity;
    // A shrink below the count drops the surplus faces: 10 triangles resized to 6 leave a count of
    // 6. Otherwise the count is not written.
    if (count > capacity) store_shared(count, capacity);
    return true;
}

bool sound_faces(const int* faces, int count, int capacity) {
    // An empty list may have a null array, whatever its capacity.
    return count >= 0 && capacity >= count && (count == 0 || faces);
}

/// Sends the face whose corner is out of range, if there is one.
bool indices_in_range(const int* faces, int corners, int count, int num_vertices,
                      Feedback* feedback) {
    // The product is formed in size_t, because three or four corners for each face can exceed the
    // range of int.
    const int* const end = faces + static_cast<size_t>(count) * corners;
    const int* const bad =
        std::find_if_not(faces, end, [=](int index) { return index >= 0 && index < num_vertices; });
    if (bad == end) return true;
    // The offset of the bad corner divided by the corners gives a face number from 0: offset 7
    // among triangles is triangle 2.
    Feedback_Error(feedback, "FaceList structure is invalid: %s %td names vertex %d of %d",
                   corners == 3 ? "triangle" : "quad", (bad - faces) / corners, *bad, num_vertices);
    return false;
}

bool refuse_face_list(Feedback* feedback) {
    Feedback_Error(feedback, "FaceList structure is invalid");
    return false;
}

bool mesh_present(const Mesh3* mesh, Feedback* feedback) {
    if (!mesh) Feedback_Error(feedback, "Mesh is NULL");
    return mesh != nullptr;
}

/// Frees the row pointers of a matrix, which may be null, and returns its block.
double* take_block(double**& matrix) {
    // Taking the block ends the matrix's ownership: the caller's pointer becomes null, so a later
    // free of the part cannot reach the elements.
    double* const block = matrix ? matrix[0] : nullptr;
    Mem_Free(std::exchange(matrix, nullptr));
    return block;
}

}  // namespace

void FaceList_Zero(FaceList* faces) {
    if (faces) *faces = {};
}

int FaceList_Alloc(FaceList* faces, int max_tri, int max_quad) {
    if (!faces) return API_BAD_FACE_LIST;
    *faces = {};
    // The record was overwritten without freeing anything, so it must not own arrays on entry. A
    // failure in either resize releases both lists.
    const int code = FaceList_Resize(faces, max_tri, max_quad);
    if (code != API_OK) FaceList_Free(faces);
    return code;
}

int FaceList_Resize(FaceList* faces, int max_tri, int max_quad) {
    if (max_tri < 0 || max_quad < 0) return API_BAD_SIZE;
    if (!faces) return API_BAD_FACE_LIST;
    // Triangles go first, and a failure there skips the quads. If only the quads fail, the
    // triangles keep their new size.
    const bool resized = resize_faces(faces->Tri, 3, faces->NumTri, faces->MaxTri, max_tri) &&
                         resize_faces(faces->Quad, 4, faces->NumQuad, faces->MaxQuad, max_quad);
    return resized ? API_OK : API_NO_MEMORY;
}

void FaceList_Free(FaceList* faces) {
    if (!faces) return;
    free_array(faces->Tri);
    free_array(faces->Quad);
    *faces = {};
}

bool FaceList_Check(const FaceList* faces, int min_faces, Feedback* feedback) {
    if (!faces || !sound_faces(faces->Tri, faces->NumTri, faces->MaxTri) ||
        !sound_faces(faces->Quad, faces->NumQuad, faces->MaxQuad)) {
        return refuse_face_list(feedback);
    }
    // The sum is 64-bit, as two valid counts can exceed int together. With a minimum of 0 an empty
    // list passes.
    if (int64_t{faces->NumTri} + faces->NumQuad >= min_faces) return true;
    if (min_faces == 1) {
        Feedback_Error(feedback, "FaceList Tri and Quad must not both be empty");
    } else {
        // The plain int sum cannot overflow here, because it was just found to be below min_faces.
        Feedback_Error(feedback, "FaceList Tri and Quad count (%d) must be at least %d",
                       faces->NumTri + faces->NumQuad, min_faces);
    }
    return false;
}

// Call this only after FaceList_Check has passed, since it follows the pointers and counts
// untested. It reports at most one bad corner, triangles before quads.
bool FaceList_CheckIndices(const FaceList* faces, int num_vertices, Feedback* feedback) {
    return indices_in_range(faces->Tri, 3, faces->NumTri, num_vertices, feedback) &&
           indices_in_range(faces->Quad, 4, faces->NumQuad, num_vertices, feedback);
}

int Mesh_Alloc(Mesh3* mesh, int max_vertices, int max_tri, int max_quad) {
    if (!mesh) return API_BAD_MESH;
    *mesh = {};
    if (const int code = PointList_Alloc(3, mesh, max_vertices)) return code;
    return FaceList_Alloc(mesh, max_tri, max_quad);
}

void Mesh_Free(Mesh3* mesh) {
    PointList_Free(mesh);
    FaceList_Free(mesh);
}

bool Mesh_Check(const Mesh3* mesh, Feedback* feedback) {
    // The order matters: the vertex count must have passed its check before face corners are
    // compared with it.
    return mesh_present(mesh, feedback) && PointList_Check(mesh, "Mesh", 1, feedback) &&
           FaceList_Check(mesh, 1, feedback) && FaceList_CheckIndices(mesh, mesh->Length, feedback);
}

int Mesh_CheckAlt(const Mesh3* mesh, int alt, Feedback* feedback) {
    if (!mesh_present(mesh, feedback) || !FaceList_Check(mesh, 1, feedback)) return API_BAD_MESH;
    if (const int code = PointList_CheckAlt(mesh, alt, "Mesh", 1, feedback)) {
        // A bad point list is reported as a bad mesh, since the caller passed a mesh; other codes
        // go through unchanged.
        return code == API_BAD_POINT_LIST ? API_BAD_MESH : code;
    }
    return FaceList_CheckIndices(mesh, mesh->Length, feedback) ? API_OK : API_BAD_MESH;
}

int MeshPart_Alloc(int max_vertices, int max_tri, int max_quad, MeshPart* part) {
    if (!part) return STATUS_BAD_ARGUMENT;
    *part = {};
    // Each capacity is set only once its array exists, and sizes of 0 or less leave the array
    // null. A throw from or_throw becomes a status, after which the arrays already made are freed.
    // Normals are not allocated here.
    const int status = catch_no_memory([&] {
        if (max_vertices > 0) {
            part->Verts = or_throw(Mem_AllocMatrix(max_vertices, 3));
            part->MaxVerts = max_vertices;
        }
        if (max_tri > 0) {
            part->Tri = or_throw(Mem_AllocInts(size_t{3} * max_tri));
            part->MaxTri = max_tri;
        }
        if (max_quad > 0) {
            part->Quad = or_throw(Mem_AllocInts(size_t{4} * max_quad));
            part->MaxQuad = max_quad;
        }
        return STATUS_OK;
    });
    if (status != STATUS_OK) MeshPart_Free(part);
    return status;
}

void MeshPart_Free(MeshPart* part) {
    if (!part) return;
    Mem_FreeMatrix(part->Verts);
    Mem_FreeMatrix(part->VertNormals);
    Mem_Free(part->Quad);
    Mem_Free(part->Tri);
    *part = {};
}

void MeshPart_ToMesh(Mesh3* mesh, MeshPart* part) {
    *mesh = {};
    // The target is overwritten, not freed, so it must own nothing. Its vertices need one
    // contiguous block, which is what the part's matrix holds under its row pointers.
    mesh->Length = std::exchange(part->NumVerts, 0);
    mesh->Capacity = std::exchange(part->MaxVerts, 0);
    mesh->Location = take_block(part->Verts);
    mesh->Gradient = take_block(part->VertNormals);
    // With no triangles in use, the array and its capacity stay with the part, which must still be
    // freed. The same goes for quads.
    if (part->NumTri > 0) {
        mesh->NumTri = std::exchange(part->NumTri, 0);
        mesh->MaxTri = std::exchange(part->MaxTri, 0);
        mesh->Tri = std::exchange(part->Tri, nullptr);
    }
    if (part->NumQuad > 0) {
        mesh->NumQuad = std::exchange(part->NumQuad, 0);
        mesh->MaxQuad = std::exchange(part->MaxQuad, 0);
        mesh->Quad = std::exchange(part->Quad, nullptr);
    }
}

}  // namespace korvane
