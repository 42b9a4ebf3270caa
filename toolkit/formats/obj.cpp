/*
 * Loads a mesh from OBJ text and saves one, with or without colours. On loading, `ObjReader`
 * appends vertices and faces to the mesh as their lines come, but holds normals back and leaves
 * the check for indices that are too high to `finish`, since a line may refer to vertices further
 * down. Failures inside the reader are thrown, and `Korvane_Obj_Load` turns them into a code and
 * frees the mesh. Both saving functions go through `save`, which does its checks before it writes
 * vertices, normals and faces in that order.
 */
#include "toolkit/formats/obj.h"

#include "toolkit/formats/mesh_export.h"

namespace korvane {
namespace {

// Points, triangles and quads each start with this much room, and `finish` cuts the lists to the
// numbers read.
constexpr int FIRST_CAPACITY = 10000;

/// Removes `keyword` and the blank after it from the front of the line.
bool take_keyword(std::string_view& line, char keyword) {
    // The blank must be there, or "vn" and "vt" lines would be taken for vertices.
    if (line.size() < 2 || line[0] != keyword || (line[1] != ' ' && line[1] != '\t')) return false;
    line.remove_prefix(2);
    return true;
}

/// Reads the vertex index of a corner (v, v/t, v//n or v/t/n) and drops the others.
bool take_corner(std::string_view& text, int64_t& index) {
    skip_white_space(text);
    // The end of the line stops a face here, and so does other text such as a trailing comment.
    if (!take_integer(text, index)) return false;
    while (text.starts_with('/')) {
        text.remove_prefix(1);
        int64_t unused;
        // The result is ignored because "7//3" has nothing between its slashes.
        take_integer(text, unused);
    }
    if (!ends_field(text)) throw FileFailure{API_SYNTAX_ERROR};  // "3,5" or "3.5"
    return true;
}

// Reads one file into a mesh that it borrows. `line_` is the caller's own counter, the same one
// that `Korvane_Obj_Load` gives to the `LineReader`, so a change made here is what the caller sees
// as the line at fault. Lines with other keywords are skipped.
class ObjReader {
public:
    ObjReader(Mesh3& mesh, int& line, Feedback* feedback)
        : mesh_(mesh), line_(line), feedback_(feedback) {}

    void read(LineReader& lines) {
        for (std::string_view line = lines.require(); !line.empty(); line = lines.next()) {
            std::string_view text = line;
            skip_white_space(text);  // an indented line is read as any other
            if (take_keyword(text, 'v')) {
                read_vertex(text);
            } else if (take_keyword(text, 'f')) {
                read_face(text);
            } else if (text.starts_with("vn")) {
                read_normal(text.substr(2));
            }
        }
        finish();
    }

private:
    template <class... Arguments>
    [[noreturn]] void syntax_error(const char* format, Arguments... arguments) const {
        Feedback_Error(feedback_, format, arguments...);
        throw FileFailure{API_SYNTAX_ERROR};
    }

    /// The first vertex decides whether the file has colours.
    void read_vertex(std::string_view text) {
        const int index = mesh_.Length;
        double numbers[6];
        // At most 6 numbers are read, and anything after them on the line is ignored.
        const int count = take_reals(text, numbers);
        if (count < 0) syntax_error("Vertex %d has a number that runs on into other text", index);
        if (index == 0 && count == 6) {
            for (const char* name : OBJ_COLOUR_SETS) {
                require_ok(PointList3_AddAltArray(&mesh_, name, nullptr, {.value = FIELD_WANTED}));
            }
        } else if (index == 0 && count != 3) {
            syntax_error("Vertex %d does not have 3 or 6 components", index);
        }
        // This is 3 without colour sets and 6 with the three of them. A later vertex may have more
        // numbers than needed, which are dropped, but not fewer.
        const int needed = 3 + mesh_.NumAltArrays;
        if (count < needed) syntax_error("Vertex %d does not have %d components", index, needed);

        std::copy_n(numbers, 3, room_for_point(3, mesh_));
        for (int set = 0; set < mesh_.NumAltArrays; ++set) {
            mesh_.AltArrays[set].Value[index] = numbers[3 + set];
        }
        // Raised last, because until here the length is this vertex's own index.
        ++mesh_.Length;
    }

    void read_normal(std::string_view text) {
        double normal[3];
        // The -1 for a number that runs on is below 3 too, so it gets the same message.
        if (take_reals(text, normal) < 3) {
            syntax_error("Vertex normal %zu does not have 3 components", normals_.size() / 3);
        }
        // Normals wait here because they may come before their vertices, or outnumber them.
        normals_.insert(normals_.end(), normal, normal + 3);
    }

    void read_face(std::string_view text) {
        // The fifth place is there to notice a face with too many corners. With four, a pentagon
        // would pass for a quad.
        int64_t indices[5];
        int corners = 0;
        while (corners < 5 && take_corner(text, indices[corners])) ++corners;
        if (corners != 3 && corners != 4) syntax_error("%s", "Face does not have 3 or 4 vertices");

        int* const face = corners == 3 ? room_for_tri(mesh_) : room_for_quad(mesh_);
        // Just the first `corners` entries of `indices` have been set. The face is counted after
        // all its indices have been accepted.
        for (int i = 0; i < corners; ++i) face[i] = resolve(indices[i]);
        ++(corners == 3 ? mesh_.NumTri : mesh_.NumQuad);
    }

    /// An index counts from 1, or back from the latest vertex. It may name a vertex still to come.
    int resolve(int64_t written) {
        // With 8 vertices so far, 1 gives 0 and -1 gives 7, while 0 and -9 both give -1 and are
        // refused.
        const int64_t index = written < 0 ? mesh_.Length + written : written - 1;
        // Keeping the index below INT_MAX lets `write_faces` add 1 to it without overflow.
        if (index < 0 || index >= INT_MAX) throw FileFailure{API_SYNTAX_ERROR};
        // If the highest index turns out to exist, so do all the others, so one number and its
        // line are enough for the check in `finish`.
        if (index > highest_index_) {
            highest_index_ = index;
            highest_index_line_ = line_;
        }
        return static_cast<int>(index);
    }

    void finish() {
        // This can't be decided earlier, as a face may name a vertex that comes later. The line
        // reported is that of the first face to use the highest index, not the last line read.
        if (highest_index_ >= mesh_.Length) {
            line_ = highest_index_line_;
            throw FileFailure{API_SYNTAX_ERROR};
        }
        require_ok(PointList3_Resize(&mesh_, mesh_.Length));
        require_ok(FaceList_Resize(&mesh_, mesh_.NumTri, mesh_.NumQuad));
        if (normals_.empty()) return;
        require_ok(PointList3_EnsureFields(&mesh_, MAIN_FIELDS, {.gradient = FIELD_WANTED}));
        // Fits the normals to the vertices, so that the copy below fills the gradients exactly:
        // with 5 vertices and 3 normals, 9 numbers become 15 and the last 6 are zero. Surplus
        // normals are cut off. Multiplying as `size_t` avoids an overflow of int above 715827882
        // vertices.
        normals_.resize(size_t{3} * mesh_.Length);
        std::copy(normals_.begin(), normals_.end(), mesh_.Gradient);
    }

    Mesh3& mesh_;
    int& line_;
    Feedback* feedback_;
    std::vector<double> normals_;
    int64_t highest_index_ = -1;
    int highest_index_line_ = 0;
};

void report_loaded(const Mesh3& mesh, Feedback* feedback) {
    Feedback_Report(feedback, "Points", "%d", mesh.Length);
    if (mesh.NumAltArrays > 0) Feedback_Report(feedback, "Point RGB values", "%d", mesh.Length);
    if (mesh.Gradient) Feedback_Report(feedback, "Gradients", "%d", mesh.Length);
    Feedback_Report(feedback, "Tris", "%d", mesh.NumTri);
    Feedback_Report(feedback, "Quads", "%d", mesh.NumQuad);
}

void write_vertices(Output& out, const Mesh3& mesh, VertexColours* colours, Feedback* feedback) {
    for (int i = 0; i < mesh.Length; ++i) {
        out.write("v ");
        write_vector(out, vertex(mesh, i), FULL_PRECISION);
        for (int channel = 0; colours && channel < 3; ++channel) {
            out.write(" ", colours->byte(channel, i));
        }
        out.write("\n");
        out.step();
    }
    if (!colours) return;
    // The warnings wait until each vertex has been through `byte`.
    colours->warn_of_negative(mesh.Length, feedback);
    colours->warn_of_large(mesh.Length, feedback);
}

void write_normals(Output& out, const Mesh3& mesh) {
    // The wide index keeps `3 * i` from overflowing an int.
    for (ptrdiff_t i = 0; i < mesh.Length; ++i) {
        out.write("vn ");
        write_vector(out, mesh.Gradient + 3 * i, FULL_PRECISION);
        out.write("\n");
        out.step();
    }
}

void write_faces(Output& out, const Mesh3& mesh) {
    for_each_face(mesh, [&](Corners corners) {
        out.write("f");
        for (const int index : corners) {
            out.write(" ", index + 1);
            // The normal has the same number as the vertex, because `write_normals` writes one per
            // vertex in the same order. The first three vertices give "f 1//1 2//2 3//3".
            if (mesh.Gradient) out.write("//", index + 1);
        }
        out.write("\n");
        out.step();
    });
}

/// `colours` may be null.
int save(const Mesh3* mesh, VertexColours* colours, std::FILE* file, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_OBJ_SAVE);
    if (!check_exported_mesh(mesh, feedback)) return API_BAD_MESH;
    if (!file) return refuse_null_file(call);
    // Without colours the code is `API_OK`, which lets the call go on; any other code is returned
    // before a byte is written.
    if (const int code = colours ? colours->check_arrays(call) : API_OK) return code;
    if (const int code = colours ? colours->check_rgbmax(call) : API_OK) return code;

    Feedback_Report(feedback, colours ? "Coloured Points" : "Points", "%d", mesh->Length);
    Feedback_Report(feedback, "Vertex Normals", mesh->Gradient ? "Yes" : "No");
    report_face_counts(*mesh, feedback);

    // Must equal the number of `step` calls in the three writers, or the progress would not end at
    // 1. With normals, 4 vertices and 2 faces make 8 + 2 = 10. Counting in double avoids an
    // overflow of int.
    const double lines = (mesh->Gradient ? 2.0 : 1.0) * mesh->Length + face_count(*mesh);
    return save_file(call, file, lines, feedback, [&](Output& out) {
        write_vertices(out, *mesh, colours, feedback);
        if (mesh->Gradient) write_normals(out, *mesh);
        write_faces(out, *mesh);
    });
}

}  // namespace

int Korvane_Obj_Load(Mesh3* mesh, const InputFile& file, int* line, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_OBJ_LOAD);
    if (!mesh) return call.fail(API_BAD_MESH, "Mesh is NULL");
    if (!file.stream) return refuse_null_file(call);

    LineReader lines(file, line, feedback);
    const int code = catch_file_failure([&] {
        // The allocation is inside the guarded part, so its failure also ends in a code and in
        // `Mesh_Free`.
        require_ok(Mesh_Alloc(mesh, FIRST_CAPACITY, FIRST_CAPACITY, FIRST_CAPACITY));
        report_file_size(file, feedback);
        ObjReader(*mesh, *line, feedback).read(lines);
    });
    if (conclude_load(code, *line, feedback)) report_loaded(*mesh, feedback);
    if (code != API_OK) Mesh_Free(mesh);
    return code;
}

int Korvane_Obj_Save(const Mesh3* mesh, std::FILE* file, Feedback* feedback) {
    return save(mesh, nullptr, file, feedback);
}

int Korvane_Obj_SaveRGB(const Mesh3* mesh, const double* red, const double* green,
                        const double* blue, double rgbmax, std::FILE* file, Feedback* feedback) {
    // The arrays and `rgbmax` are checked in `save`, not here. `colours` lives on this stack
    // frame, which outlasts the call that uses it.
    VertexColours colours(red, green, blue, rgbmax);
    return save(mesh, &colours, file, feedback);
}

}  // namespace korvane
