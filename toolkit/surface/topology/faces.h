#pragma once

// The triangles and quads of a `FaceList` as one sequence: triangle t is face t, and quad q is face
// `NumTri` + q.

#include <span>

#include "toolkit/core/mesh.h"
#include "toolkit/core/vec3.h"

namespace korvane {

inline int num_faces(const FaceList& faces) { return faces.NumTri + faces.NumQuad; }

inline std::span<const int> face_corners(const FaceList& faces, ptrdiff_t face) {
    if (face < faces.NumTri) return {faces.Tri + 3 * face, 3};
    return {faces.Quad + 4 * (face - faces.NumTri), 4};
}

/// An int per face, in the two arrays that callers keep. That of an empty kind may be null.
template <class Int>
struct PerFace {
    Int* tris;
    Int* quads;

    Int& at(const FaceList& faces, int face) const {
        return face < faces.NumTri ? tris[face] : quads[face - faces.NumTri];
    }
};

/// A face's normal, twice as long as the face is large: the cross product of a triangle's sides
/// from its first corner, or of a quad's diagonals.
inline void face_normal(const double* points, std::span<const int> corners, double* normal) {
    const auto side = [&](int from, int to, double* vector) {
        Vec3_Sub(points + ptrdiff_t{3} * corners[to], points + ptrdiff_t{3} * corners[from],
                 vector);
    };
    const bool quad = corners.size() == 4;
    double first[3], second[3];
    side(0, quad ? 2 : 1, first);
    side(quad ? 1 : 0, quad ? 3 : 2, second);
    Vec3_Cross(first, second, normal);
}

}  // namespace korvane
