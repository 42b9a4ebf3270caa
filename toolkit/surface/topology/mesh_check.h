#pragma once

// Checking a mesh and splitting it into its parts. Functions return an `ApiCode`.

#include "toolkit/surface/topology/orientation.h"
#include "toolkit/surface/topology/parts.h"

namespace korvane {

/// The findings of `MeshTopo_CheckOrientation`. The arrays come from the tracked allocator; those
/// of a kind of face that the mesh lacks are null.
struct MeshCheckResult {
    int properties;  ///< `MeshProperty` bits
    int numparts;    ///< with the faces that are not manifold joined to their parts
    int unusedvertices;
    PartSize* partsizes;  ///< by ascending label
    int* partproperties;  ///< of each part on its own; null unless asked for
    int* triparts;
    int* quadparts;
    int* fliptris;
    int* flipquads;
};

void MeshCheckResult_Free(MeshCheckResult* result);

using OwnedMeshCheckResult = Owned<MeshCheckResult, MeshCheckResult_Free>;

/// `check_parts` asks for `partproperties`. Free the result after a failure too.
int Korvane_CheckMesh3(const Mesh3* mesh, bool check_parts, MeshCheckResult* result,
                       Feedback* feedback);

/// Copies each part, with its normals if the mesh has them, in the order of a `PartList`. `mode` is
/// a `NonManifoldMode`. Release the result with `MeshArray_Free`; after a failure there is none.
int Korvane_ExtractMeshParts3(const Mesh3* mesh, const int* triparts, const int* quadparts,
                              int mode, int* num_parts, Mesh3** parts, Feedback* feedback);

/// `Mesh_Free` for each mesh, then `Mem_Free` for the array.
void MeshArray_Free(Mesh3* meshes, int count);

}  // namespace korvane
