/*
 * Offers the checking and the splitting of a mesh to API callers, over the `MeshTopo_` functions.
 * Both entry points validate their arguments and then do the work in a lambda under
 * `run_and_report`, which turns its status or a lack of memory into an API code. A check labels
 * the faces first, groups them into parts by those labels, and then either reports the sizes or
 * checks the parts one by one. Results go into the caller's structure as they are made, so what a
 * failed call leaves behind still has an owner.
 */
#include "toolkit/surface/topology/mesh_check.h"

#include <utility>

#include "toolkit/core/front_end.h"

namespace korvane {
namespace {

/// An uninitialised, tracked array, or null for no elements.
template <class T>
T* new_array(size_t count) {
    // Call it only inside a step of `run_and_report`, where `catch_no_memory` stands around it.
    // The elements hold nothing until they are written.
    return count > 0 ? or_throw(Mem_Alloc<T>(count)) : nullptr;
}

/// Runs `step(const SolverFeedback*)`, which returns an inner status, and reports how it ended.
/// The progress is left unknown.
template <class Step>
int run_and_report(Feedback* feedback, Step step) {
    const int level = feedback ? Feedback_InnerLevel(load_shared(feedback->maxlevel)) : LEVEL_NONE;
    // Lives only as long as this call, so a step must not keep the pointer it is given.
    const SolverFeedback sf = forward_to(feedback, level);
    const int status = catch_no_memory([&] { return step(&sf); });
    Status_Report(feedback, status);
    if (status == STATUS_OK) Feedback_Finished(feedback);
    return Status_ToApiCode(status);
}

void report_topology(const MeshTopology& topology, Feedback* feedback) {
    const auto has = [&](MeshProperty property) { return (topology.properties & property) != 0; };
    Feedback_Success(feedback, "Mesh has %d connected part(s)", topology.num_parts);
    if (topology.unused_vertices > 0) {
        Feedback_Success(feedback, "Mesh has %d unused vertices", topology.unused_vertices);
    }
    Feedback_Success(feedback, "Mesh is %sconsistent", has(MESH_CONSISTENT) ? "" : "not ");
    Feedback_Success(feedback, "Mesh is %smanifold", has(MESH_MANIFOLD) ? "" : "not ");
    Feedback_Success(feedback, "Mesh is %s", has(MESH_CLOSED) ? "closed" : "open");
}

int check_whole(const Mesh3& mesh, MeshCheckResult& result, Feedback* feedback,
                const SolverFeedback* sf) {
    // Each array is stored in the result at once, so that `MeshCheckResult_Free` finds it if a
    // later allocation or the check itself fails.
    result.triparts = new_array<int>(mesh.NumTri);
    result.fliptris = new_array<int>(mesh.NumTri);
    result.quadparts = new_array<int>(mesh.NumQuad);
    result.flipquads = new_array<int>(mesh.NumQuad);
    MeshTopology topology = {};
    if (const int status =
            MeshTopo_CheckOrientation(mesh.Length, mesh, {result.triparts, result.quadparts},
                                      {result.fliptris, result.flipquads}, &topology, sf)) {
        return status;
    }
    result.properties = topology.properties;
    result.unusedvertices = topology.unused_vertices;
    report_topology(topology, feedback);
    return STATUS_OK;
}

void report_sizes(const PartList& parts, Feedback* feedback) {
    for (const PartSize& size : std::span(parts.sizes.get(), parts.count)) {
        Feedback_Info(feedback, "Part %2d: %5d faces", size.label, size.faces);
    }
}

int check_each_part(const Mesh3& mesh, const PartList& parts, MeshCheckResult& result,
                    const SolverFeedback* sf) {
    result.partproperties = new_array<int>(parts.count);
    // A part's own numbers for vertices and faces would mean nothing to the caller.
    SolverFeedback silent = *sf;
    // Only the copy loses its callback; the caller's `sf` still serves the extraction below.
    silent.callback = nullptr;
    const auto check_part = [&](int index, MeshPart& part) {
        // An only part is the whole mesh, which has been checked.
        MeshTopology topology = {result.properties, 0, 0};
        // For a single part the properties set in the line above stand as the answer, so
        // `check_whole` must have filled `result.properties` before.
        const int status =
            parts.count == 1 ? STATUS_OK : MeshTopo_PartProperties(part, &topology, &silent);
        result.partproperties[index] = topology.properties;
        return status;
    };
    // Locations and gradients are passed as null because the properties depend on how the faces
    // are connected, not on where the points lie.
    return MeshTopo_ExtractParts(mesh.Length, nullptr, nullptr, mesh, parts, check_part, sf);
}

}  // namespace

void MeshCheckResult_Free(MeshCheckResult* result) {
    if (!result) return;
    Mem_Free(result->partsizes);
    // The structure is emptied after this loop, so freeing it a second time does not release the
    // same arrays again.
    for (int* const array : {result->partproperties, result->triparts, result->quadparts,
                             result->fliptris, result->flipquads}) {
        Mem_Free(array);
    }
    *result = {};
}

int Korvane_CheckMesh3(const Mesh3* mesh, bool check_parts, MeshCheckResult* result,
                       Feedback* feedback) {
    const FrontEnd call(feedback, FUNC_CHECK_MESH3);
    set_progress(feedback, PROGRESS_UNKNOWN);
    // Cleared before the mesh is looked at, so that the caller can free the result even when the
    // mesh is rejected.
    if (result) *result = {};
    if (!Mesh_Check(mesh, feedback)) return API_BAD_MESH;
    if (!result) return API_BAD_ARGUMENT;

    return run_and_report(feedback, [&](const SolverFeedback* sf) -> int {
        if (const int status = check_whole(*mesh, *result, feedback, sf)) return status;
        PartList parts;
        const PerFace<const int> labels = {result->triparts, result->quadparts};
        // A face that was refused carries the negated label of the face it ran into, say -2 for
        // one of part 2. The join mode counts it with that part.
        if (const int status = MeshTopo_LabelParts(*mesh, labels, NON_MANIFOLD_JOIN, &parts)) {
            return status;
        }
        if (!check_parts) {
            report_sizes(parts, feedback);
        } else if (const int status = check_each_part(*mesh, parts, *result, sf)) {
            return status;
        }
        result->numparts = parts.count;
        // Ownership of the sizes passes to the result only here. Until then `parts` holds them,
        // and after an earlier failure `numparts` is still 0.
        result->partsizes = parts.sizes.release();
        return STATUS_OK;
    });
}

int Korvane_ExtractMeshParts3(const Mesh3* mesh, const int* triparts, const int* quadparts,
                              int mode, int* num_parts, Mesh3** parts, Feedback* feedback) {
    const FrontEnd call(feedback, FUNC_CHECK_MESH3);
    set_progress(feedback, PROGRESS_UNKNOWN);
    if (!Mesh_Check(mesh, feedback) || !parts) return API_BAD_MESH;
    if (!num_parts) return API_BAD_ARGUMENT;
    *num_parts = 0;
    *parts = nullptr;

    const int code = run_and_report(feedback, [&](const SolverFeedback* sf) {
        PartList list;
        if (const int status = MeshTopo_LabelParts(*mesh, {triparts, quadparts}, mode, &list)) {
            return status;
        }
        *parts = new_array<Mesh3>(list.count);
        const auto take_part = [&](int index, MeshPart& part) {
            // The count goes up only after a mesh has been filled, because the rest of the array
            // is uninitialised. If the third of five parts fails, it stands at 2 and the cleanup
            // below frees just two meshes.
            MeshPart_ToMesh(*parts + index, &part);
            *num_parts = index + 1;
            return STATUS_OK;
        };
        return MeshTopo_ExtractParts(mesh->Length, mesh->Location, mesh->Gradient, *mesh, list,
                                     take_part, sf);
    });
    if (code != API_OK) {
        // The exchanges leave the caller with null and 0, so nothing that has been freed can be
        // reached through the outputs.
        MeshArray_Free(std::exchange(*parts, nullptr), std::exchange(*num_parts, 0));
    }
    return code;
}

void MeshArray_Free(Mesh3* meshes, int count) {
    // `count` must not go beyond the meshes that were filled, as each of them is freed through its
    // own pointers.
    for (Mesh3& mesh : std::span(meshes, count)) Mesh_Free(&mesh);
    Mem_Free(meshes);
}

}  // namespace korvane
