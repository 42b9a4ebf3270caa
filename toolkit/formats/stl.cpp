/*
 * Loads binary STL into a mesh and saves a mesh as binary or ASCII STL. `Facet` is the common
 * form: the loader copies each record into one, and both writers get theirs from `make_facet`.
 * Normals are computed afresh when saving and ignored when loading. The loader compares the stated
 * triangle count with the file's size before it allocates, then reads in batches and appends three
 * new vertices for each triangle. The saver refuses coordinates too large for a float before it
 * writes anything.
 */
#include "toolkit/formats/stl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "toolkit/core/vec3.h"
#include "toolkit/formats/mesh_export.h"

namespace korvane {
namespace {

static_assert(std::endian::native == std::endian::little, "binary STL is copied as it stands");

constexpr size_t HEADER_SIZE = 80;
// The header and the count take 80 + 4 = 84 bytes, and the first record follows at once.
constexpr int64_t FACETS_START = HEADER_SIZE + sizeof(uint32_t);

/// A binary record is this, then two bytes that mean nothing.
struct Facet {
    float normal[3];
    float corners[3][3];
};
// 12 floats and two bytes make 50. The two bytes are not a member of `Facet` because alignment
// would then pad the struct to 52.
constexpr int RECORD_SIZE = sizeof(Facet) + 2;

// The normal is the cross product of the two edges that leave corner 0, so its side follows from
// the order of the corners. It is worked out in double precision, and only the results are
// narrowed to float.
Facet make_facet(const Mesh3& mesh, const int* tri) {
    double normal[3], second_edge[3];
    Vec3_Sub(vertex(mesh, tri[1]), vertex(mesh, tri[0]), normal);
    Vec3_Sub(vertex(mesh, tri[2]), vertex(mesh, tri[0]), second_edge);
    Vec3_Cross(normal, second_edge, normal);
    Vec3_Normalize(normal, normal);

    Facet facet;
    std::copy_n(normal, 3, facet.normal);
    for (int i = 0; i < 3; ++i) std::copy_n(vertex(mesh, tri[i]), 3, facet.corners[i]);
    return facet;
}

// The view points into `object`, so it must not outlive it. A temporary lasts to the end of the
// full expression, which is enough for an argument of `write`.
template <class T>
std::string_view bytes_of(const T& object) {
    return {reinterpret_cast<const char*>(&object), sizeof object};
}

/// Binary records are gathered this many at a time, each batch one step of the progress.
constexpr ptrdiff_t BATCH_SIZE = 256;

// Rounds up: 256 triangles are one step and 257 are two. The result has to agree with the number
// of `step` calls in `write_binary`.
ptrdiff_t binary_steps(const Mesh3& mesh) { return (mesh.NumTri + BATCH_SIZE - 1) / BATCH_SIZE; }

void write_binary(Output& out, const Mesh3& mesh) {
    std::string header = "STL file produced by MORVA Korvane.";
    // 79 characters padded with spaces, and the zero byte added below makes 80.
    header.resize(HEADER_SIZE - 1, ' ');
    out.write(header + '\0', bytes_of<uint32_t>(mesh.NumTri));
    // The file system's own time is most of a large file's, so the records go out a batch at a
    // time rather than two small pieces each.
    char records[BATCH_SIZE][RECORD_SIZE] = {};
    for (ptrdiff_t first = 0; first < mesh.NumTri; first += BATCH_SIZE) {
        // The last batch may be short: 600 triangles go out as 256, 256 and 88.
        const ptrdiff_t count = std::min(BATCH_SIZE, mesh.NumTri - first);
        for (ptrdiff_t i = 0; i < count; ++i) {
            const Facet facet = make_facet(mesh, mesh.Tri + 3 * (first + i));
            std::memcpy(records[i], &facet, sizeof facet);  // the last two bytes stay zero
        }
        // The rows of `records` are contiguous, so one view covers the filled ones; 88 records are
        // 4400 bytes.
        out.append({records[0], static_cast<size_t>(count) * RECORD_SIZE});
        out.step();
    }
}

void write_ascii(Output& out, const Mesh3& mesh) {
    const auto write_line = [&](std::string_view opening, const float* v) {
        // The values have already been narrowed to float in the facet, so the text holds the same
        // numbers as the binary form. They are widened again only because `write_vector` is given
        // doubles.
        const double widened[3] = {v[0], v[1], v[2]};
        out.write(opening);
        write_vector(out, widened, FULL_PRECISION);
        out.write("\n");
    };
    out.write("solid stl\n");
    for (ptrdiff_t i = 0; i < mesh.NumTri; ++i) {
        const Facet facet = make_facet(mesh, mesh.Tri + 3 * i);
        write_line("facet normal ", facet.normal);
        out.write(" outer loop\n");
        for (const float* corner : facet.corners) write_line("  vertex ", corner);
        out.write(" endloop\nendfacet\n");
        out.step();
    }
    out.write("endsolid\n");
}

uint32_t read_facet_count(std::FILE* stream) {
    char start[FACETS_START];
    if (read_bytes(stream, start, sizeof start) < sizeof start) {
        throw FileFailure{API_UNEXPECTED_EOF};
    }
    uint32_t count;
    // Copied bytewise, since a `char` array promises no alignment for a `uint32_t`. The 80 bytes
    // before the count are not looked at.
    std::memcpy(&count, start + HEADER_SIZE, sizeof count);
    return count;
}

void add_facet(Mesh3& mesh, const char* record) {
    Facet facet;
    std::memcpy(&facet, record, sizeof facet);
    // Like the text readers, the binary one takes no NaN or infinity.
    for (const auto& corner : facet.corners) {
        if (!std::ranges::all_of(corner, [](float c) { return std::isfinite(c); })) {
            throw FileFailure{API_SYNTAX_ERROR};
        }
    }
    // Room is taken only after the corners have passed, so a refused record leaves the mesh as it
    // was.
    int* const tri = room_for_tri(mesh);
    for (int i = 0; i < 3; ++i) {
        std::copy_n(facet.corners[i], 3, room_for_point(3, mesh));
        // Vertices are not shared: the first facet gets 0, 1, 2 and the second 3, 4, 5.
        tri[i] = mesh.Length++;
    }
    ++mesh.NumTri;
}

void read_facets(Mesh3& mesh, std::FILE* stream, int count, Feedback* feedback) {
    // Hides the outer constant with an `int`, so that both arguments of `std::min` have the same
    // type.
    constexpr int BATCH_SIZE = 256;
    char records[BATCH_SIZE][RECORD_SIZE];
    while (mesh.NumTri < count) {
        const size_t wanted = std::min(BATCH_SIZE, count - mesh.NumTri);
        // The division drops a record that was cut off: 1030 bytes give 20 whole records.
        const size_t arrived = read_bytes(stream, records, wanted * RECORD_SIZE) / RECORD_SIZE;
        // Whole records are added before a short read is reported, so `NumTri` tells how many
        // arrived.
        for (size_t i = 0; i < arrived; ++i) add_facet(mesh, records[i]);
        if (arrived < wanted) throw FileFailure{API_UNEXPECTED_EOF};
        set_progress(feedback, static_cast<double>(mesh.NumTri) / count);
        if (aborted(abort_word(feedback))) throw FileFailure{API_ABORTED};
    }
}

/// The first vertex that a 32-bit float cannot hold, or -1. Rounding there would make it infinite.
int first_vertex_beyond_floats(const Mesh3& mesh) {
    const double* const begin = mesh.Location;
    const double* const end = begin + size_t{3} * mesh.Length;
    const double* const beyond = std::find_if(begin, end, [](double coordinate) {
        // Written as a negated comparison so that NaN, for which each ordered comparison is false,
        // is caught too.
        return !(std::fabs(coordinate) <= std::numeric_limits<float>::max());
    });
    // Three coordinates make a vertex, so coordinate 7 belongs to vertex 2.
    return beyond == end ? -1 : static_cast<int>((beyond - begin) / 3);
}

}  // namespace

int Korvane_Stl_Load(Mesh3* mesh, const InputFile& file, int* line, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_STL_LOAD);
    *line = 0;
    if (!file.stream) return refuse_null_file(call);
    if (!mesh) return call.fail(API_BAD_MESH, "Mesh argument is NULL");

    *mesh = {};
    int64_t records_in_short_file = 0;
    const int code = catch_file_failure([&] {
        const uint32_t count = read_facet_count(file.stream);
        Feedback_Report(feedback, "Encoding", "binary");
        Feedback_Report(feedback, "Triangles", "%u", count);

        // The count is believed only as far as the file's size bears it out.
        const bool size_known = file.size >= FACETS_START;
        // A file of 584 bytes has room for (584 - 84) / 50 = 10 records. If it claims 12, the load
        // fails here, before memory is taken for them. Bytes beyond the stated count are not an
        // error.
        if (const int64_t records = (file.size - FACETS_START) / RECORD_SIZE;
            size_known && records < count) {
            records_in_short_file = std::min<int64_t>(records, INT_MAX);
            throw FileFailure{API_UNEXPECTED_EOF};
        }
        // There are three vertices to a triangle, and their number has to fit in an `int` as well.
        if (count > INT_MAX / 3) throw FileFailure{API_NO_MEMORY};
        const int facets = static_cast<int>(count);
        // When the size is unknown nothing is reserved for the claimed count, and the mesh grows
        // as facets arrive.
        if (size_known) require_ok(Mesh_Alloc(mesh, 3 * facets, facets, 0));
        read_facets(*mesh, file.stream, facets, feedback);
    });
    // One of the two terms is zero: a file found short by its size fails before any facet is read.
    FileStatus_ReportLoad(feedback, mesh->NumTri + static_cast<int>(records_in_short_file), code);
    return code == API_OK ? call.finish() : code;
}

int Korvane_Stl_Save(const Mesh3* mesh, std::FILE* file, bool ascii, Feedback* feedback) {
    FrontEnd call(feedback, FUNC_STL_SAVE);
    if (!Mesh_Check(mesh, feedback)) return API_BAD_SCAN;  // not `API_BAD_MESH`: callers know this
    if (!file) return refuse_null_file(call);
    // Comes before the warning about quads, so a mesh with quads alone is an error.
    if (mesh->NumTri == 0) return call.fail(API_BAD_MESH, "Mesh does not contain any triangles");
    if (mesh->NumQuad > 0) {
        Feedback_Warning(feedback, "Mesh quads ingnored, STL does not support quads");
    }

    // Looks at all vertices, including those that no triangle uses.
    if (const int beyond = first_vertex_beyond_floats(*mesh); beyond >= 0) {
        return call.fail(API_BAD_ARGUMENT, "Vertex %d is not finite in 32-bit numbers", beyond);
    }

    Feedback_Report(feedback, "Encoding", ascii ? "ASCII" : "binary");
    Feedback_Report(feedback, "Points", "%d", mesh->Length);
    Feedback_Report(feedback, "Triangles", "%d", mesh->NumTri);
    // Must equal the number of `step` calls in the chosen writer: one for each triangle in ASCII,
    // one for each batch in binary.
    const double steps = ascii ? mesh->NumTri : binary_steps(*mesh);
    return save_file(call, file, steps, feedback, [&](Output& out) {
        ascii ? write_ascii(out, *mesh) : write_binary(out, *mesh);
    });
}

}  // namespace korvane
