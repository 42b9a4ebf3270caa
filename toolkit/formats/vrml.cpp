/*
 * Writes a mesh as a VRML 2.0 text with a viewpoint and one `IndexedFaceSet`, which holds the
 * points, the faces and, if given, a colour for each vertex. Both public functions go through
 * `save`, which takes a null pointer for a mesh without colours. It makes its checks and sends its
 * report before `save_file` starts the writers. These share one `Output` and must run in the order
 * shown, since the braces that `save` opens are closed only after the last of them.
 */
#include "toolkit/formats/vrml.h"

#include "toolkit/core/vectors.h"
#include "toolkit/formats/mesh_export.h"

namespace korvane {
namespace {

constexpr NumberFormat SIX_DIGITS = {};

// Centres the viewer over the bounding box in x and y, and raises it above the top by the longest
// side. A box from 0 0 0 to 4 2 1 gives the position 2 1 5. The orientation is a turn by zero,
// which keeps VRML's default view along negative z.
void write_viewpoint(Output& out, const Mesh3& mesh) {
    double box[6];
    Points_BoundingBox(mesh.Length, 3, mesh.Location, box);
    const double* const min = box;
    const double* const max = box + 3;
    const double extent = std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2]});
    const double position[3] = {(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, max[2] + extent};

    out.write("Viewpoint {\n   orientation 0 0 1 0 \n   position ");
    write_vector(out, position, SIX_DIGITS);
    out.write("\n   description \"default\"\n}\n");
}

// The separator goes before each item except the first, so a list never ends in a comma. It also
// counts one step of the progress.
void write_list_item(Output& out, int index, const double* triple) {
    out.write(index > 0 ? ",\n" : "", "         ");
    write_vector(out, triple, SIX_DIGITS);
    out.step();
}

void write_points(Output& out, const Mesh3& mesh) {
    out.write("   #\n   # ", mesh.Length,
              " points:\n   #\n      coord Coordinate {\n      point [\n");
    for (int i = 0; i < mesh.Length; ++i) write_list_item(out, i, vertex(mesh, i));
    out.write(" ]\n   }\n");
}

void write_faces(Output& out, const Mesh3& mesh) {
    out.write("   #\n   # ", face_count(mesh), " faces:\n   #\n      coordIndex [\n");
    const char* separator = "";
    for_each_face(mesh, [&](Corners corners) {
        out.write(separator, "      ");
        for (const int index : corners) out.write(index, ", ");
        // In VRML -1 closes a face: a triangle comes out as "0, 1, 2, -1".
        out.write("-1");
        separator = ",\n";
        out.step();
    });
    out.write(" ]\n");
}

void write_colours(Output& out, int num_vertices, VertexColours& colours, Feedback* feedback) {
    // No `colorIndex` is written, so VRML applies `coordIndex` to the colours too. They must
    // therefore be in the same order as the points.
    out.write("      colorPerVertex TRUE\n      color Color {\n         color [\n");
    for (int i = 0; i < num_vertices; ++i) {
        const double colour[3] = {colours.fraction(0, i), colours.fraction(1, i),
                                  colours.fraction(2, i)};
        write_list_item(out, i, colour);
    }
    out.write(" ]\n      }\n");
    colours.warn_of_large(num_vertices, feedback);
    colours.warn_of_negative(num_vertices, feedback);
}

/// `colours` may be null.
int save(const Mesh3* mesh, VertexColours* colours, std::FILE* file, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_VRML_SAVE);
    if (!Mesh_Check(mesh, feedback)) return API_BAD_MESH;
    // A code other than zero returns at once, and `API_OK` counts as no error. The order of these
    // checks decides which error is reported when several apply.
    if (const int code = colours ? colours->check_arrays(call) : API_OK) return code;
    if (!file) return refuse_null_file(call);
    if (const int code = colours ? colours->check_rgbmax(call) : API_OK) return code;

    Feedback_Report(feedback, "Points", "%d", mesh->Length);
    report_face_counts(*mesh, feedback);

    // Must match the `step` calls: one for each point, each face and, with colours, each vertex
    // again. 8 vertices and 12 faces make 20 steps, or 28 with colours. Computing in `double`
    // avoids overflow of `int`.
    const double items = (colours ? 2.0 : 1.0) * mesh->Length + face_count(*mesh);
    return save_file(call, file, items, feedback, [&](Output& out) {
        out.write("#VRML V2.0 utf8\n");
        write_viewpoint(out, *mesh);
        out.write("Shape {\n   geometry IndexedFaceSet { \n");
        write_points(out, *mesh);
        write_faces(out, *mesh);
        if (colours) write_colours(out, mesh->Length, *colours, feedback);
        out.write("   }\n}\n#\n# eof.\n");
    });
}

}  // namespace

int Korvane_Vrml_Save(const Mesh3* mesh, std::FILE* file, Feedback* feedback) {
    return save(mesh, nullptr, file, feedback);
}

int Korvane_Vrml_SaveRGB(const Mesh3* mesh, const double* red, const double* green,
                         const double* blue, double rgbmax, std::FILE* file, Feedback* feedback) {
    VertexColours colours(red, green, blue, rgbmax);
    return save(mesh, &colours, file, feedback);
}

}  // namespace korvane
