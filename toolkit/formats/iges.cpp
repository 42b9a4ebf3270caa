// A record has 72 columns of content, the section's letter and a seven-digit number. Every entity
// has two directory records, which point to its parameter records, which point back.

#include "toolkit/formats/iges.h"

#include <ctime>
#include <string>

#include "toolkit/core/vectors.h"
#include "toolkit/formats/mesh_export.h"

namespace korvane {
namespace {

enum EntityType : int { POLYLINE = 106, POINT = 116, PATCH = 128 };

constexpr int64_t MOST_RECORDS = 9'999'999;
constexpr int MOST_POINTS = 99'999'999;  // the start section gives their number eight columns
constexpr int POLYLINE_FORM = 12;
// As write_patch writes them: one record that ends in two weights, one with the other weights and
// the first corner, three corners, and the parameter ranges.
constexpr int PATCH_RECORDS = 6;

// A number such as -1.2345678e+100 fills the 15 columns exactly. Three of them with their
// separators and an opening of eight characters take 56 of the 64 columns for content.
constexpr NumberFormat COORDINATE = {
    .type = 'e', .precision = 7, .width = 15, .positive_sign = ' '};
constexpr NumberFormat GLOBAL_REAL = {.type = 'e', .precision = 1, .width = 9};

// Must agree with what the writer emits, since the limit is checked against this count before
// writing. A polyline takes a record per corner and one more that returns to the first: 4 for a
// triangle, 5 for a quad.
int64_t parameter_records(const Mesh3& mesh, EntityType type) {
    if (type == POINT) return mesh.Length;
    if (type == PATCH) return PATCH_RECORDS * face_count(mesh);
    return int64_t{4} * mesh.NumTri + int64_t{5} * mesh.NumQuad;
}

// Writes the sections in their fixed order, one file per object. Two counters number the directory
// and parameter records written so far; a third holds the first directory record of the entity
// whose parameters are being written.
class IgesWriter {
public:
    IgesWriter(Output& out, const Mesh3& mesh, EntityType type)
        : out_(out), mesh_(mesh), type_(type) {}

    void write() {
        const std::time_t seconds = std::time(nullptr);
        std::tm now;
        localtime_r(&seconds, &now);
        write_start(now);
        write_global(now);
        type_ == POINT ? write_points() : write_faces();
        // Comes last because it quotes the number of records in each section, which the counters
        // hold only now.
        out_.print("S      3G      3D%7dP%7d%40sT      1\n", directory_records_, parameter_records_,
                   "");
    }

private:
    void write_start(const std::tm& now) {
        char date[MESSAGE_SIZE];
        strftime_l(date, sizeof date, "Iges file created by Korvane on %a %b %e %H:%M:%S %Y", &now,
                   classic_locale());
        out_.print("%-72.72sS      1\n", date);
        out_.print("Points: %8d, Tris: %8d, Quads: %8d%23sS      2\n", mesh_.Length, mesh_.NumTri,
                   mesh_.NumQuad, "");
        out_.write(std::string(72, '-'), "S      3\n");
    }

    void write_global(const std::tm& now) {
        char date[MESSAGE_SIZE];
        // A string is its length, an H and its characters; this date has 8 + 1 + 6 = 15.
        strftime_l(date, sizeof date, "15H%Y%m%d.%H%M%S", &now, classic_locale());
        const double largest = Vec_MaxAbs(mesh_.Location, ptrdiff_t{3} * mesh_.Length);
        out_.write(
            "1H,,1H;,7HUnknown,7HUnknown,7HKorvane,7HUnknown,32,38,7,308,15,7HUnknownG      1\n");
        // The reals need their fixed width of 9: 19 + 18 + 1 + 9 + 1 + 9 + 15 characters make up
        // the 72 columns. The last string runs on into the next record.
        out_.write(",1.0,3,2HMM,1,0.01,", date, ",", Formatted{largest * 1e-6, GLOBAL_REAL}, ",",
                   Formatted{largest * 2, GLOBAL_REAL}, ",13HNot specifiG      2\n");
        out_.print("ed,13HNot specified,9,0,%s;%29sG      3\n", date, "");
    }

    void write_points() {
        for (int number = 1; number <= mesh_.Length; ++number) {
            // A point has a single parameter record, so its number is also the pointer to that
            // record.
            out_.print("     116%8d       0       1       1       0       0       000000000D%7d\n",
                       number, ++directory_records_);
            out_.print("     116       1       3       1       0                   POINT%8dD%7d\n",
                       number, ++directory_records_);
            out_.count_step();
        }
        for (int i = 0; i < mesh_.Length; ++i) {
            write_parameters("116,", i, ";");
            end_entity();
        }
    }

    void write_faces() {
        // Two triangles as polylines start at parameter records 1 and 5. The second pass must
        // visit the faces in the same order, or these pointers would miss.
        int first_parameter = 1;
        for_each_face(mesh_, [&](Corners corners) {
            const int records =
                type_ == PATCH ? PATCH_RECORDS : static_cast<int>(corners.size()) + 1;
            out_.print("%8d%8d%40d%16sD%7d\n", type_, first_parameter, 0, "00000000",
                       ++directory_records_);
            out_.print("%8d%16d%8d%8d%24s%8dD%7d\n", type_, 0, records,
                       type_ == PATCH ? 0 : POLYLINE_FORM, "Face", 0, ++directory_records_);
            first_parameter += records;
            out_.count_step();
        });
        for_each_face(mesh_, [&](Corners corners) {
            type_ == PATCH ? write_patch(corners) : write_polyline(corners);
            end_entity();
        });
    }

    void write_polyline(Corners corners) {
        write_parameters(corners.size() == 3 ? "106,2,4," : "106,2,5,", corners[0], ",");
        for (const int index : corners.subspan(1)) write_parameters("", index, ",");
        write_parameters("", corners[0], ";");
    }

    /// Degree 1 both ways with unit weights. A triangle is a patch with one side of no length.
    void write_patch(Corners corners) {
        write_parameters("128,1,1,1,1,0,0,1,0,0,0.0,0.0,1.0,1.0,0.0,0.0,1.0,1.0,1.0,1.0,");
        write_parameters("1.0,1.0,", corners[0], ",");
        // The corners go row by row, not around the face: 0, 1, 3, 2 for a quad. For a triangle
        // back() is corner 2, which so comes twice.
        for (const int index : {corners[1], corners.back(), corners[2]}) {
            write_parameters("", index, ",");
        }
        write_parameters("0.0,1.0,0.0,1.0;");
    }

    void write_parameters(std::string_view opening, int vertex_index, std::string_view closing) {
        record_ = opening;
        for (int axis = 0; axis < 3; ++axis) {
            NumberText(vertex(mesh_, vertex_index)[axis], COORDINATE).append_to(record_);
            record_ += axis < 2 ? "," : closing;
        }
        write_parameters(record_.c_str());
    }

    void write_parameters(const char* content) {
        out_.print("%-64s%8dP%7d\n", content, entity_directory_record_, ++parameter_records_);
    }

    void end_entity() {
        // The pointer back goes 1, 3, 5, as each entity has two directory records. It may move on
        // only after the entity's last parameter record.
        entity_directory_record_ += 2;
        out_.count_step();
    }

    Output& out_;
    const Mesh3& mesh_;
    EntityType type_;
    std::string record_;
    int directory_records_ = 0;
    int parameter_records_ = 0;
    int entity_directory_record_ = 1;
};

}  // namespace

int Korvane_Iges_Save(const Mesh3* mesh, std::FILE* file, bool surfaces, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_IGES_SAVE);
    if (!check_exported_mesh(mesh, feedback)) return API_BAD_MESH;
    if (!file) return refuse_null_file(call);

    const EntityType type = face_count(*mesh) == 0 ? POINT : surfaces ? PATCH : POLYLINE;
    Feedback_Report(feedback, "Iges Type", "%d", type);
    Feedback_Report(feedback, "Points", "%d", mesh->Length);
    report_face_counts(*mesh, feedback);

    const int64_t directory_records = 2 * (type == POINT ? mesh->Length : face_count(*mesh));
    return save_file(call, file, directory_records, feedback, [&](Output& out) {
        // Checked before the first write, so a mesh that is too large leaves no partial output.
        // Triangles as polylines meet the limit in their parameter records: at 4 each, 2,499,999
        // fit.
        if (std::max(directory_records, parameter_records(*mesh, type)) > MOST_RECORDS ||
            mesh->Length > MOST_POINTS) {
            throw FileFailure{API_WRITE_FAILED, EFBIG};
        }
        IgesWriter(out, *mesh, type).write();
    });
}

}  // namespace korvane
