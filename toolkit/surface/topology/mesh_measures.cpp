/*
 * Computes vertex normals, surface area and enclosed volume by summing over the faces the cross
 * products from `face_normal`. Both entry points check the mesh, look up its topological
 * properties where these matter, and work on coordinates brought to a moderate scale by a power of
 * two. Normals need no correction for that scale, while area and volume are multiplied back at the
 * end.
 */
#include "toolkit/surface/topology/mesh_measures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/vectors.h"
#include "toolkit/surface/topology/orientation.h"

namespace korvane {
namespace {

/// The `MeshProperty` bits, found in silence. Returns an `ApiCode`.
int find_properties(const Mesh3& mesh, int* properties) {
    MeshTopology topology = {};
    // Empty outputs are passed since only the properties are wanted; the checker then provides its
    // own arrays. If it fails, `topology` keeps its zeros and no property is claimed.
    const int status = MeshTopo_CheckOrientation(mesh.Length, mesh, {}, {}, &topology, nullptr);
    *properties = topology.properties;
    return Status_ToApiCode(status);
}

/// Returns false, and leaves the vector, if it has no direction.
bool normalise(double* vector) {
    const double length = std::sqrt(Vec3_Dot(vector, vector));
    // Written as a negation so that a NaN length is turned away along with zero.
    if (!(length > 0)) return false;
    for (int axis = 0; axis < 3; ++axis) vector[axis] /= length;
    return true;
}

void write_vertex_normals(const Mesh3& mesh, double* normals, Feedback* feedback) {
    const SolverFeedback sf = forward_to(feedback, LEVEL_NONE);
    ProgressMeter progress(&sf, 1, static_cast<double>(num_faces(mesh)) + mesh.Length);
    std::fill_n(normals, size_t{3} * mesh.Length, 0.0);

    int flat_triangles = 0;
    for (int face = 0; face < num_faces(mesh); ++face) {
        const std::span<const int> corners = face_corners(mesh, face);
        double normal[3];
        face_normal(mesh.Location, corners, normal);
        if (normalise(normal)) {
            // Unit vectors are added, so a small face weighs as much as a large one. The index is
            // a `ptrdiff_t` so that tripling it does not overflow an int.
            for (const ptrdiff_t i : corners) Vec3_Add(normals + 3 * i, normal, normals + 3 * i);
        } else if (face < mesh.NumTri) {
            ++flat_triangles;
        }
        progress.advance();
    }
    if (flat_triangles > 0) {
        Feedback_Warning(feedback, "Mesh has %d zero area faces", flat_triangles);
    }

    for (ptrdiff_t i = 0; i < mesh.Length; ++i) {
        // A vertex without faces keeps its zero vector, as does one whose normals cancel out
        // exactly, such as (0, 0, 1) and (0, 0, -1).
        normalise(normals + 3 * i);
        progress.advance();
    }
}

double total_area(const Mesh3& mesh) {
    double area = 0;
    for (int face = 0; face < num_faces(mesh); ++face) {
        double normal[3];
        face_normal(mesh.Location, face_corners(mesh, face), normal);
        // The cross product is twice the area: sides (1, 0, 0) and (0, 1, 0) give length 1 and
        // area 0.5.
        area += std::sqrt(Vec3_Dot(normal, normal)) / 2;
    }
    return area;
}

/// The flux of the field (0, 0, z - floor) through the faces. Any floor would do for a closed mesh;
/// the lowest vertex keeps the terms small.
double enclosed_volume(const Mesh3& mesh) {
    const auto z_of = [&](ptrdiff_t vertex) { return mesh.Location[3 * vertex + 2]; };
    double floor = INFINITY;
    for (int vertex = 0; vertex < mesh.Length; ++vertex) floor = std::min(floor, z_of(vertex));

    double volume = 0;
    for (int face = 0; face < num_faces(mesh); ++face) {
        const std::span<const int> corners = face_corners(mesh, face);
        double normal[3];
        face_normal(mesh.Location, corners, normal);
        double heights = 0;
        for (const int vertex : corners) heights += z_of(vertex) - floor;
        // Half of `normal[2]` is the face's signed area seen along z, and its product with the
        // mean height is the volume of the column beneath. Faces that look down subtract. For a
        // unit cube with outward faces, the top gives 1 * 2 / 2 = 1, the bottom has height 0, and
        // the sides have no z component, so the sum is 1.
        volume += heights / std::ssize(corners) * normal[2] / 2;
    }
    return volume;
}

/// The mesh with its vertices at their own scale (see `Points_ScaleExponent`), so that the squares
/// of its lengths neither overflow nor underflow; `scaled` holds them where they move.
Mesh3 at_own_scale(const Mesh3& mesh, int exponent, std::vector<double>& scaled) {
    // The returned mesh shares the caller's arrays, so it must not be freed on its own.
    if (exponent == 0) return mesh;
    scaled = Points_Scaled(mesh.Length, 3, mesh.Location, exponent);
    Mesh3 copy = mesh;
    // Points into `scaled`, which must therefore outlive the returned mesh and stay unchanged
    // meanwhile.
    copy.Location = scaled.data();
    return copy;
}

}  // namespace

int Korvane_NormalsFromMesh3(Mesh3* mesh, int alt, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_NORMALS_FROM_MESH3);
    if (const int code = Mesh_CheckAlt(mesh, alt, feedback)) return code;

    int properties = 0;
    int code = find_properties(*mesh, &properties);
    if (code == API_OK) {
        // Neither finding stops the work; the normals are still summed from the winding as stored.
        if (!(properties & MESH_CONSISTENT)) Feedback_Warning(feedback, "Mesh is not consistent");
        if (!(properties & MESH_MANIFOLD)) Feedback_Warning(feedback, "Mesh is not manifold");
        code = PointList3_EnsureFields(mesh, alt, {.gradient = FIELD_WANTED});
    }
    if (code != API_OK) return call.fail(code, "Memory allocation for surface normals failed.");

    const int status = catch_no_memory([&] {
        std::vector<double> scaled;
        const int exponent = Points_ScaleExponent(mesh->Length, 3, mesh->Location);
        // The result is not scaled back, because a uniform scale does not change the direction of
        // a normal.
        write_vertex_normals(at_own_scale(*mesh, exponent, scaled), PointList_Gradient(mesh, alt),
                             feedback);
        return STATUS_OK;
    });
    if (status != STATUS_OK) return call.fail(API_NO_MEMORY, "Memory allocation failed");
    return call.finish();
}

int Mesh3_AreaAndVolume(const Mesh3* mesh, double* area, double* volume, bool check_closed) {
    // Zeroed first, so that the outputs are defined on each early return, failures included.
    if (area) *area = 0;
    if (volume) *volume = 0;
    // A mesh without faces succeeds with zeros before `Mesh_Check` sees it. A null mesh goes on to
    // that check if an output is wanted.
    if ((!area && !volume) || (mesh && mesh->NumTri == 0 && mesh->NumQuad == 0)) return API_OK;
    if (!Mesh_Check(mesh, nullptr)) return API_BAD_MESH;

    // Taken as closed unless the check below says otherwise, so without `check_closed` an open
    // mesh gets the plain sum over its faces.
    int properties = MESH_CLOSED;
    if (volume && check_closed) {
        if (const int code = find_properties(*mesh, &properties)) return code;
    }
    return Status_ToApiCode(catch_no_memory([&] {
        std::vector<double> scaled;
        const int exponent = Points_ScaleExponent(mesh->Length, 3, mesh->Location);
        const Mesh3 measured = at_own_scale(*mesh, exponent, scaled);
        // Area grows with the square of the scale and volume with its cube. With exponent 3 the
        // lengths were divided by 8, so the area is multiplied by 2^6 = 64 and the volume by 2^9 =
        // 512.
        if (area) *area = std::ldexp(total_area(measured), 2 * exponent);
        if (volume && (properties & MESH_CLOSED)) {
            *volume = std::ldexp(enclosed_volume(measured), 3 * exponent);
        }
        return STATUS_OK;
    }));
}

}  // namespace korvane
