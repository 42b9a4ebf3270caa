#include "toolkit/surface/cap_normals.h"

#include <bit>
#include <cmath>

#include "toolkit/core/status.h"
#include "toolkit/core/vec3.h"
#include "toolkit/surface/mesh_builder.h"

namespace korvane {
namespace {

/// The vertex's own slot serves the lowest of its directions, and one copy each of the others.
struct VertexUse {
    unsigned directions = 0;
    int first_copy = 0;
};

/// Calls `visit(vertex index, which it may change, direction)` for each corner of each face.
template <class Visit>
void for_each_corner(Mesh3& mesh, const CapDirections& directions, Visit visit) {
    for (size_t i = 0; i < size_t{3} * mesh.NumTri; ++i) {
        visit(mesh.Tri[i], directions.triangles[i / 3]);
    }
    for (size_t i = 0; i < size_t{4} * mesh.NumQuad; ++i) {
        visit(mesh.Quad[i], directions.quads[i / 4]);
    }
}

/// Writes the normal of the lowest of `directions`. A face of the box is a level set of one
/// coordinate of the frame, so its normal is that row of the frame's matrix.
void cap_normal(unsigned directions, const double* frame, double* normal) {
    const int box_face = std::countr_zero(directions) - 1;
    const double sign = box_face % 2 == 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) normal[i] = sign * frame[4 * i + box_face / 2] + 0.0;  // no -0
    Vec3_Normalize(normal, normal);
}

int split_vertex(Mesh3& mesh, size_t vertex, unsigned directions, const double* frame) {
    if (!(directions & NOT_A_CAP)) cap_normal(directions, frame, mesh.Gradient + 3 * vertex);
    double position[3], normal[3];
    Vec3_Copy(mesh.Location + 3 * vertex, position);
    while ((directions &= directions - 1) != 0) {
        cap_normal(directions, frame, normal);
        if (const int code = append_vertex(mesh, position, normal)) return code;
    }
    return API_OK;
}

}  // namespace

CapDirection Isosurf3_FaceDirection(const Mesh3& mesh, const int* corners, const double* frame) {
    double points[3][3];
    for (int n = 0; n < 3; ++n) {
        Affine_Apply(frame, mesh.Location + size_t{3} * corners[n], points[n]);
    }
    double normal[3];
    Vec3_Sub(points[0], points[1], points[1]);
    Vec3_Sub(points[0], points[2], points[2]);
    Vec3_Cross(points[1], points[2], normal);

    int axis = 0;
    for (int other = 1; other < 3; ++other) {
        if (std::abs(normal[other]) > std::abs(normal[axis])) axis = other;
    }
    return 1 << (2 * axis + (normal[axis] > 0 ? 1 : 2));
}

int split_cap_vertices(Mesh3& mesh, const CapDirections& directions, const double* frame,
                       Feedback* feedback) {
    std::vector<VertexUse> uses(mesh.Length);
    for_each_corner(mesh, directions, [&](int vertex, CapDirection direction) {
        uses[vertex].directions |= direction;
    });

    for (size_t vertex = 0; vertex < uses.size(); ++vertex) {
        uses[vertex].first_copy = mesh.Length;
        if (uses[vertex].directions == 0) {
            Feedback_Warning(feedback, "Unused point? (%zu)", vertex);
        } else if (const int code = split_vertex(mesh, vertex, uses[vertex].directions, frame)) {
            return code;
        }
    }

    for_each_corner(mesh, directions, [&](int& vertex, CapDirection direction) {
        const int rank = std::popcount(uses[vertex].directions & (direction - 1u));
        if (rank > 0) vertex = uses[vertex].first_copy + rank - 1;
    });
    return API_OK;
}

}  // namespace korvane
