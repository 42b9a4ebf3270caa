#pragma once

// Face lists and meshes. Functions that return an int return an `ApiCode`, unless they say
// otherwise.

#include "toolkit/core/point_list.h"

namespace korvane {

/// Triangles and quads over zero-based vertex indices.
struct FaceList {
    int NumTri;
    int MaxTri;
    int* Tri;  ///< three indices each
    int NumQuad;
    int MaxQuad;
    int* Quad;  ///< four indices each
};

void FaceList_Zero(FaceList* faces);
/// Makes an empty list; whatever the record held is forgotten.
int FaceList_Alloc(FaceList* faces, int max_tri, int max_quad);
/// Cuts the counts to fit. After a failure the list is still valid.
int FaceList_Resize(FaceList* faces, int max_tri, int max_quad);
void FaceList_Free(FaceList* faces);

/// Whether the record is sound and holds at least `min_faces`; if not, an error has been sent.
bool FaceList_Check(const FaceList* faces, int min_faces, Feedback* feedback);
/// Whether every index of a sound list is in [0, `num_vertices`); if not, an error has been sent.
bool FaceList_CheckIndices(const FaceList* faces, int num_vertices, Feedback* feedback);

/// Vertices in three dimensions, with their normals in `Gradient`, and the faces over them.
struct Mesh3 : PointList, FaceList {};

/// Makes an empty mesh without optional fields. Free it after a failure too.
int Mesh_Alloc(Mesh3* mesh, int max_vertices, int max_tri, int max_quad);
void Mesh_Free(Mesh3* mesh);

using OwnedMesh = Owned<Mesh3, Mesh_Free>;

/// Whether the mesh has vertices, faces and no index out of range; if not, an error has been sent.
bool Mesh_Check(const Mesh3* mesh, Feedback* feedback);
/// The same with a set of fields: 0, `API_BAD_MESH` or `API_BAD_ALT_ARRAY`.
int Mesh_CheckAlt(const Mesh3* mesh, int alt, Feedback* feedback);

/// A mesh as the mesh tools build it, with all its blocks from the tracked allocator.
struct MeshPart : FaceList {
    int NumVerts;
    int MaxVerts;
    double** Verts;        ///< a row-pointer matrix of `MaxVerts` x 3, or null
    double** VertNormals;  ///< the same
};

/// Makes an empty part without normals. Returns an inner status.
int MeshPart_Alloc(int max_vertices, int max_tri, int max_quad, MeshPart* part);
void MeshPart_Free(MeshPart* part);

using OwnedMeshPart = Owned<MeshPart, MeshPart_Free>;

/// Moves the part's content into `mesh`. Unused arrays stay behind: free the part afterwards.
void MeshPart_ToMesh(Mesh3* mesh, MeshPart* part);

}  // namespace korvane
