/*
 * Sorts faces by label so that each part becomes one contiguous run, then copies the runs out as
 * meshes of their own. MeshTopo_LabelParts builds the PartList: a size entry for each run and one
 * flat array of face numbers. MeshTopo_ExtractParts walks both in step, so entry and face order
 * must agree. One Renumbering is reused for all parts, which keeps the work per part proportional
 * to that part and not to the whole mesh.
 */
#include "toolkit/surface/topology/parts.h"

#include <algorithm>

#include "toolkit/core/status.h"

namespace korvane {
namespace {

struct LabelledFace {
    int label;
    int face;

    // The face number breaks ties, so faces within a run ascend and triangles, which are numbered
    // below NumTri, precede quads.
    bool operator<(const LabelledFace& other) const {
        return label != other.label ? label < other.label : face < other.face;
    }
};

/// The faces of one part, ascending.
using Run = std::span<const LabelledFace>;

/// The faces that `mode` keeps, under the labels of their parts, sorted.
TrackedVector<LabelledFace> sort_by_part(const FaceList& faces, PerFace<const int> labels,
                                         int mode) {
    // For labels 1, -1, 1, keeping gives runs {1} under -1 and {0, 2} under 1, discarding gives
    // only {0, 2}, and joining gives {0, 1, 2} under 1.
    TrackedVector<LabelledFace> sorted;
    sorted.reserve(num_faces(faces));
    for (int face = 0; face < num_faces(faces); ++face) {
        const int label = labels.at(faces, face);
        if (label < 0 && mode == NON_MANIFOLD_DISCARD) continue;
        // INT_MIN has no positive counterpart, so negating it would overflow. It stays negative
        // here, and joins_are_sound then rejects it.
        const bool joined = label < 0 && label != INT_MIN && mode == NON_MANIFOLD_JOIN;
        sorted.push_back({joined ? -label : label, face});
    }
    // Labels that already ascend, as in a mesh of one part, cost only this linear check.
    if (!std::ranges::is_sorted(sorted, std::less())) std::ranges::sort(sorted, std::less());
    return sorted;
}

template <class Visit>
void for_each_run(Run sorted, Visit visit) {
    // Needs sorted input, since a label that came back later would start a second run. A visited
    // run is never empty.
    for (auto begin = sorted.begin(); begin != sorted.end();) {
        const auto end = std::find_if(begin, sorted.end(), [&](const LabelledFace& face) {
            return face.label != begin->label;
        });
        visit(Run(begin, end));
        begin = end;
    }
}

/// Whether each part has a face that was not joined to it, or else directly follows the last one.
bool joins_are_sound(const FaceList& faces, PerFace<const int> labels, Run sorted) {
    bool sound = true;
    int64_t previous = 0;
    for_each_run(sorted, [&](Run run) {
        const bool exists = std::ranges::any_of(
            run, [&](const LabelledFace& member) { return labels.at(faces, member.face) >= 0; });
        // Labels 1, -2 pass, because 2 is the last run and follows 1. Labels 1, -3 fail, because 3
        // does not. A lone -1 passes, as previous starts at 0.
        sound &= exists || (run.end() == sorted.end() && run[0].label == previous + 1);
        previous = run[0].label;
    });
    return sound;
}

void append_part(const FaceList& faces, Run run, PartList& parts) {
    PartSize size = {run[0].label, static_cast<int>(run.size()), 0, 0};
    for (const LabelledFace& member : run) {
        ++(member.face < faces.NumTri ? size.tris : size.quads);
        parts.faces.push_back(member.face);
    }
    // The sizes array must already have room for this entry; the caller counts the runs first.
    parts.sizes[parts.count++] = size;
}

/// Numbers the vertices of one part after another, at a cost that depends on the part alone.
class Renumbering {
public:
    explicit Renumbering(int num_vertices) : new_index_(num_vertices, UNUSED) {
        used_.reserve(num_vertices);
    }

    int operator()(int vertex) {
        if (new_index_[vertex] == UNUSED) {
            // The index is the count before the push, so corners 7, 2, 9 and then 2, 7, 4 become
            // 0, 1, 2 and 1, 0, 3.
            new_index_[vertex] = size();
            used_.push_back(vertex);
        }
        return new_index_[vertex];
    }

    int size() const { return static_cast<int>(used_.size()); }

    /// A tracked matrix of the used rows of a packed array.
    double** copy_rows(const double* packed) const {
        double** const rows = or_throw(Mem_AllocMatrix(size(), 3));
        for (int i = 0; i < size(); ++i) Vec3_Copy(packed + ptrdiff_t{3} * used_[i], rows[i]);
        return rows;
    }

    void restart() {
        // Only entries the last part touched are reset, so this must run before used_ is cleared.
        for (const int vertex : used_) new_index_[vertex] = UNUSED;
        used_.clear();
    }

private:
    static constexpr int UNUSED = -1;

    TrackedVector<int> new_index_;
    TrackedVector<int> used_;
};

void copy_faces(const FaceList& faces, std::span<const int> members, Renumbering& renumber,
                MeshPart& part) {
    for (const int face : members) {
        // NumTri and NumQuad double as write positions, so they must start at zero and end as the
        // counts.
        int* copy = face < faces.NumTri ? part.Tri + ptrdiff_t{3} * part.NumTri++
                                        : part.Quad + ptrdiff_t{4} * part.NumQuad++;
        for (const int vertex : face_corners(faces, face)) *copy++ = renumber(vertex);
    }
}

}  // namespace

int MeshTopo_LabelParts(const FaceList& faces, PerFace<const int> labels, int mode,
                        PartList* parts) {
    *parts = {};
    // A missing label array is accepted only where there are no faces of that kind.
    if ((faces.NumTri > 0 && !labels.tris) || (faces.NumQuad > 0 && !labels.quads)) {
        return STATUS_BAD_ARGUMENT;
    }
    const TrackedVector<LabelledFace> sorted = sort_by_part(faces, labels, mode);
    if (mode == NON_MANIFOLD_JOIN && !joins_are_sound(faces, labels, sorted)) {
        return STATUS_BAD_ARGUMENT;
    }

    size_t num_parts = 0;
    for_each_run(sorted, [&](Run) { ++num_parts; });
    parts->sizes = make_tracked_array<PartSize>(num_parts);
    parts->faces.reserve(sorted.size());
    // Two passes put runs with triangles first. The first face of a run settles it, being the
    // lowest: with one triangle labelled 5 and one quad labelled 3, the order is 5, 3.
    for (const bool with_tris : {true, false}) {
        for_each_run(sorted, [&](Run run) {
            if ((run[0].face < faces.NumTri) == with_tris) append_part(faces, run, *parts);
        });
    }
    return STATUS_OK;
}

int MeshTopo_ExtractParts(int num_vertices, const double* points, const double* normals,
                          const FaceList& faces, const PartList& parts, const PartReceiver& receive,
                          const SolverFeedback* sf) {
    Renumbering renumber(num_vertices);
    std::span<const int> remaining = parts.faces;
    for (int index = 0; index < parts.count; ++index) {
        const PartSize& size = parts.sizes[index];
        OwnedMeshPart part;
        // The vertex count is passed as 0 because it is known only once the faces have been
        // renumbered.
        if (const int status = MeshPart_Alloc(0, size.tris, size.quads, &part)) return status;
        renumber.restart();
        copy_faces(faces, remaining.first(size.faces), renumber, part);
        remaining = remaining.subspan(size.faces);

        // Must follow copy_faces, which decides the rows to copy and their order. Points and
        // normals share that numbering, so row i of both belongs to the same vertex.
        if (points) part.Verts = renumber.copy_rows(points);
        if (normals) part.VertNormals = renumber.copy_rows(normals);
        part.NumVerts = part.MaxVerts = renumber.size();
        SolverFeedback_Verbose(in_category(sf, CATEGORY_TOPOLOGY),
                               "Part %2d: %4d Faces, %4d Points", size.label, size.faces,
                               part.NumVerts);
        if (const int status = receive(index, part)) return status;
    }
    return STATUS_OK;
}

}  // namespace korvane
