/*
 * Writes a mesh as DXF text through the shared save_file: a section header, one entity per face or
 * vertex, then the closing marks. Each entity counts one step toward the total given to save_file
 * beforehand.
 */
#include "toolkit/formats/dxf.h"

#include "toolkit/formats/mesh_export.h"

namespace korvane {
namespace {

/// The group codes of corner c are 10 + c, 20 + c and 30 + c.
void write_corner(Output& out, int corner, const double* point, const NumberFormat& format) {
    for (int axis = 0; axis < 3; ++axis) {
        // Corner 2 has its y under code 10 * 2 + 2 = 22; the space before it fills the code to
        // three columns.
        out.write(" ", 10 * (axis + 1) + corner, "\r\n", Formatted{point[axis], format}, "\r\n");
    }
}

void write_points(Output& out, const Mesh3& mesh, const NumberFormat& format) {
    for (int i = 0; i < mesh.Length; ++i) {
        out.write("  0\r\nPOINT\r\n  8\r\n0\r\n");
        write_corner(out, 0, vertex(mesh, i), format);
        out.step();
    }
}

/// A triangle repeats its last corner.
void write_faces(Output& out, const Mesh3& mesh, const NumberFormat& format) {
    for_each_face(mesh, [&](Corners corners) {
        out.write("  0\r\n3DFACE\r\n  8\r\n0\r\n");
        for (int i = 0; i < 4; ++i) {
            // A quad has its own fourth corner; for a triangle, i = 3 gives corners[2] again.
            write_corner(out, i, vertex(mesh, i < 3 ? corners[i] : corners.back()), format);
        }
        out.step();
    });
}

}  // namespace

int Korvane_Dxf_Save(const Mesh3* mesh, std::FILE* file, int precision, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_DXF_SAVE);
    if (!check_exported_mesh(mesh, feedback)) return API_BAD_MESH;
    if (!file) return refuse_null_file(call);

    const NumberFormat format =
        precision < 0 ? NumberFormat{'g', 16} : NumberFormat{'f', precision};
    const int64_t faces = face_count(*mesh);
    // The step total follows the same test as the choice of writer below; if they differed, the
    // progress would not end at its total.
    return save_file(call, file, faces > 0 ? faces : mesh->Length, feedback, [&](Output& out) {
        out.write("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n");
        faces > 0 ? write_faces(out, *mesh, format) : write_points(out, *mesh, format);
        out.write("  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    });
}

}  // namespace korvane
