// Wrappers for checking, splitting and measuring a mesh.

#include "toolkit/python/call.h"

#include "toolkit/python/module.h"
#include "toolkit/python/records.h"
#include "toolkit/surface/topology/mesh_check.h"
#include "toolkit/surface/topology/mesh_measures.h"

namespace korvane {
namespace {

/// Runs `build`; if that fails, raises the given error in place of its own.
template <class Build, class... Arguments>
Ref or_raise(Build build, PyObject* type, const char* format, Arguments... arguments) {
    try {
        return build();
    } catch (const PythonError&) {
        // The first exception is still pending in the interpreter and is dropped here, so that
        // only the replacement is seen. C++ exceptions of other types pass through unchanged.
        PyErr_Clear();
        raise_error(type, format, arguments...);
    }
}

Ref part_sizes_array(const MeshCheckResult& result) {
    // The table is read as rows of four `int`s. If `PartSize` gained a field or padding, the rows
    // would shift without notice, so that stops the build instead.
    static_assert(sizeof(PartSize) == 4 * sizeof(int));
    const int* const table = reinterpret_cast<const int*>(result.partsizes);
    return or_raise(
        [&] {
            return Array_FromBuffer(table, {result.numparts, 4});
        },
        PyExc_MemoryError, "Memory allocation of %d by 4 array failed", result.numparts);
}

// `faces` must be the mesh that was checked, because the result does not carry the face counts
// itself. Arrays about parts have `numparts` entries; labels and flips have one for each triangle
// or quad.
Ref Convert_MeshCheckToDict(const MeshCheckResult& result, const FaceList& faces) {
    Ref dict = Ref::take(PyDict_New());
    set_item(dict, "properties", result.properties);
    set_item(dict, "numparts", result.numparts);
    set_item(dict, "unusedvertices", result.unusedvertices);
    set_item(dict, "partsizes", part_sizes_array(result));
    set_item(dict, "partproperties", Array_FromInts(result.partproperties, result.numparts));
    set_item(dict, "triparts", Array_FromInts(result.triparts, faces.NumTri));
    set_item(dict, "quadparts", Array_FromInts(result.quadparts, faces.NumQuad));
    set_item(dict, "fliptris", Array_FromInts(result.fliptris, faces.NumTri));
    set_item(dict, "flipquads", Array_FromInts(result.flipquads, faces.NumQuad));
    return dict;
}

Ref check_mesh(PyObject* args) {
    PyObject *points, *tris, *quads, *feedback;
    int check_parts;
    parse_arguments(args, "OOOiO", &points, &tris, &quads, &check_parts, &feedback);

    Call call(feedback);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    OwnedMeshCheckResult result;
    call.run(
        [&](Feedback* record) { return Korvane_CheckMesh3(&mesh, check_parts, &result, record); });
    // The mesh is passed along for its face counts, which give the lengths of the label and flip
    // arrays.
    return Convert_MeshCheckToDict(result, mesh);
}

/// Null for None.
const int* convert_labels(Call& call, PyObject* object, int count, const char* name,
                          const char* mismatch) {
    // Null tells `extract_mesh_parts` that it has to find the labels itself. An empty array is
    // accepted where there are no faces of that kind.
    if (!given(object)) return nullptr;
    const auto labels = Array_IntsArg(call, object, ANY_SIZE, name);
    if (labels.size() != count) {
        raise_error(PyExc_ValueError, "%s: %s: %d labels for %d faces", name, mismatch,
                    labels.size(), count);
    }
    return labels.data();
}

// The count travels with the pointer because freeing the array needs both.
struct MeshArray {
    Mesh3* meshes;
    int count;
};

// Lets `Owned` free the parts however `extract_mesh_parts` ends, also when building the tuple
// raises.
void free_meshes(MeshArray* array) { MeshArray_Free(array->meshes, array->count); }

Ref parts_to_tuple(const MeshArray& parts) {
    Ref tuple = or_raise([&] { return Ref::take(PyTuple_New(parts.count)); }, KorvaneError,
                         "error building tuple of mesh parts");
    for (int i = 0; i < parts.count; ++i) {
        Ref part = or_raise([&] { return Convert_MeshToTuple(parts.meshes[i]); }, KorvaneError,
                            "error building mesh object");
        // `PyTuple_SET_ITEM` takes over the reference, so `part` must give it up or it would be
        // released twice. If a later part fails, the slots not yet filled are null, which Python
        // allows when it frees a tuple.
        PyTuple_SET_ITEM(tuple.get(), i, part.release());
    }
    return tuple;
}

Ref extract_mesh_parts(PyObject* args) {
    PyObject *points, *normals, *tris, *quads, *triparts, *quadparts, *feedback;
    int mode;
    parse_arguments(args, "OOOOiOOO", &points, &normals, &tris, &quads, &mode, &triparts,
                    &quadparts, &feedback);

    Call call(feedback);
    Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    // The mesh was made without normals. They are converted apart from it, so that a wrong count
    // gives the message below, and are then attached as the gradient.
    if (given(normals)) {
        const auto array = Array_PointsArg<3>(call, normals, ANY_SIZE, "normals");
        if (array.size() != mesh.Length) {
            raise_error(PyExc_ValueError,
                        "normals: Length of 'location' and 'gradient' fields differ: %d rows for "
                        "%d points",
                        array.size(), mesh.Length);
        }
        mesh.Gradient = array.data();
    }
    // Either pointer may be null at this point. That matters only if the mesh has faces of that
    // kind.
    PerFace<const int> labels = {convert_labels(call, triparts, mesh.NumTri, "triparts",
                                                "Length of 'triparts' and 'tri' field differ"),
                                 convert_labels(call, quadparts, mesh.NumQuad, "quadparts",
                                                "Length of 'quadparts' and 'quads' field differ")};

    Owned<MeshArray, free_meshes> parts;
    call.run([&](Feedback* record) {
        // Declared at this level because `labels` may come to point into it, and must stay valid
        // until the extraction returns. After the lambda those pointers must not be used.
        OwnedMeshCheckResult checked;
        // If labels are missing for one kind of face that is present, both kinds are taken from a
        // new check, even where the caller gave one. With 10 labelled triangles and 4 unlabelled
        // quads, the given `triparts` are dropped, since part numbers from two sources need not
        // agree. A mesh without quads needs no `quadparts`.
        if ((mesh.NumTri > 0 && !labels.tris) || (mesh.NumQuad > 0 && !labels.quads)) {
            if (const int code = Korvane_CheckMesh3(&mesh, false, &checked, record)) return code;
            labels = {checked.triparts, checked.quadparts};
        }
        return Korvane_ExtractMeshParts3(&mesh, labels.tris, labels.quads, mode, &parts.count,
                                         &parts.meshes, record);
    });
    return parts_to_tuple(parts);
}

Ref normals_from_mesh(PyObject* args) {
    PyObject *points, *tris, *quads, *feedback;
    parse_arguments(args, "OOOO", &points, &tris, &quads, &feedback);

    Call call(feedback);
    Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    // The normals are written straight into the array that is returned, one row of three for each
    // vertex, with the mesh's gradient pointing at it. The array must therefore stay alive
    // throughout the run.
    auto normals = Array<double>::zeros({mesh.Length, 3});
    mesh.Gradient = normals.data();
    call.run(
        [&](Feedback* record) { return Korvane_NormalsFromMesh3(&mesh, MAIN_FIELDS, record); });
    return normals;
}

Ref mesh_area_and_volume(PyObject* args) {
    PyObject *points, *tris, *quads;
    parse_arguments(args, "OOO", &points, &tris, &quads);

    // This function takes no feedback object, so None stands in for it.
    Call call(Py_None);
    const Mesh3 mesh = Convert_Mesh(call, points, tris, quads);
    double area = 0, volume = 0;
    // A mesh without faces skips the check and goes straight to the measure. Any other mesh that
    // fails it ends with `API_BAD_MESH`, and the message in `record` comes from the check.
    call.run([&](Feedback* record) -> int {
        // The measure sends no message: the check says what is wrong with the mesh.
        if (mesh.NumTri + mesh.NumQuad > 0 && !Mesh_Check(&mesh, record)) return API_BAD_MESH;
        return Mesh3_AreaAndVolume(&mesh, &area, &volume, true);
    });
    return tuple_of(area, volume);
}

}  // namespace

void add_mesh_tools(PyObject* module) {
    static PyMethodDef functions[] = {
        function<check_mesh>("check_mesh"),
        function<extract_mesh_parts>("extract_mesh_parts"),
        function<normals_from_mesh>("normals_from_mesh"),
        function<mesh_area_and_volume>("mesh_area_and_volume"),
        {},
    };
    Module_AddFunctions(module, functions);
    Module_AddConstants(module,
                        {NAMED_CONSTANT(MESH_CONSISTENT), NAMED_CONSTANT(MESH_MANIFOLD),
                         NAMED_CONSTANT(MESH_CLOSED), NAMED_CONSTANT(NON_MANIFOLD_KEEP),
                         NAMED_CONSTANT(NON_MANIFOLD_DISCARD), NAMED_CONSTANT(NON_MANIFOLD_JOIN)});
}

}  // namespace korvane
