#pragma once

// Adds to a mesh that owns its arrays, growing them as needed. Another thread may watch the counts.
// Functions that return an int return an `ApiCode`, and leave the mesh valid when they fail.

#include <span>

#include "toolkit/core/mesh.h"

namespace korvane {

/// `normal` is stored if it is given and the mesh has normals. Neither may point into the mesh.
int append_vertex(Mesh3& mesh, const double* position, const double* normal);

/// Takes three or four corners.
int append_face(FaceList& faces, std::span<const int> corners);

/// Turns every face over by reversing its corners.
void reverse_faces(FaceList& faces);

}  // namespace korvane
