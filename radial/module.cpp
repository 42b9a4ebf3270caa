// The functions of the _Radiform module.
#include <Python.h>

#include <charconv>
#include <string>

#include "radial/slicing.h"
#include "radial/wrapper.h"

namespace radiform {
namespace {

using NewHandle = std::optional<Pointer>;
using Doubles = const Ref<double>&;
using Ints = const Ref<int>&;
using Object = const Ref<AaopObject>&;

// The address is read before `memory` is moved into the record, which leaves it null. A
// `shared_ptr<void>` still remembers how to free what it was made from.
template <typename T>
Pointer owning_pointer(std::shared_ptr<void> memory, int64_t size) {
    void* address = memory.get();
    return {C_TYPE<T>, std::make_shared<Record>(Record{std::move(memory)}), address, size, false};
}

template <typename T>
Pointer new_record(T value) {
    return owning_pointer<T>(std::make_shared<T>(std::move(value)), 1);
}

// Shares the object's record, so deleting the object ends this handle too.
Pointer interior_pointer(Object obj, double* address, int64_t size) {
    return {C_TYPE<double>, obj.record, address, size, true};
}

template <typename T>
void delete_record(Deletable<T> target) {
    // Emptying the shared record ends each handle that uses it. The memory itself goes only when
    // no other owner is left: a mesh made from an array still holds its data.
    if (target.record) target.record->memory.reset();
}

// Raw arrays

template <typename T>
NewHandle new_rows(int rows, int cols) {
    // Each size is tested by itself, since two negative ones would multiply to a positive count.
    // The product is taken in 64 bits: 65536 x 65536 does not fit an int.
    if (rows < 0 || cols < 0) return std::nullopt;
    const Block<T> block = zeroed_block<T>(int64_t{rows} * cols);
    return owning_pointer<T>(block.data, block.size);
}

template <typename T, int Cols>
NewHandle new_array(int rows) {
    return new_rows<T>(rows, Cols);
}

template <typename T>
T& element(const Block<T>& block, int i, int cols, int j) {
    // Only the flat index is checked, not the column. With 3 columns, i = 0 and j = 4 is element
    // 4, which is row 1, column 1. The 64-bit product of two ints cannot overflow.
    const int64_t index = int64_t{i} * cols + j;
    if (index < 0 || index >= block.size) throw std::out_of_range("index out of range");
    return block.data[index];
}

double darray_get(Doubles a, int i) { return element(a, i, 1, 0); }
double darray_get_2d(Doubles a, int i, int j) { return element(a, i, 3, j); }
int iarray_get(Ints a, int i) { return element(a, i, 1, 0); }
int iarray_get_2d(Ints a, int i, int cols, int j) { return element(a, i, cols, j); }
void darray_set(Doubles a, int i, double value) { element(a, i, 1, 0) = value; }
void darray_set_2d(Doubles a, int i, int j, double value) { element(a, i, 3, j) = value; }
void iarray_set_2d(Ints a, int i, int cols, int j, int value) { element(a, i, cols, j) = value; }

template <typename T>
void require_triples(const Block<T>& block, int count) {
    if (count < 0) throw std::out_of_range("negative count");
    // Counts whole triples: 8 elements hold 2, so a count of 3 is refused, and elements left over
    // are ignored.
    if (block.size / 3 < count) throw std::out_of_range("array is too short");
}

Vec3 load_vector(Doubles block) {
    require_triples(block, 1);
    return {block.data[0], block.data[1], block.data[2]};
}

void store_vector(const Vec3& vector, Doubles block) {
    require_triples(block, 1);
    std::ranges::copy(vector, block.data.get());
}

// Slicing

NewHandle get_slice_plane(Object obj) {
    if (!obj->plane) return std::nullopt;
    return interior_pointer(obj, obj->plane->eqtn.data(), 4);
}

NewHandle get_radii(Object obj) {
    // The handle points at the object's own radii, not at a copy.
    return interior_pointer(obj, obj->radii.data.get(), obj->radii.size);
}

// Fits an int because `createAaopObject` refuses more than 2**31 - 1 radii.
int get_nradii(Object obj) { return obj->npnts * obj->nslices; }
int get_nslices(Object obj) { return obj->nslices; }
int get_npnts(Object obj) { return obj->npnts; }
double get_axis_length(Object obj) { return obj->axis.length; }

NewHandle create_mesh(Doubles vertices, int nvertices, Ints tris, int ntris, double tolerance) {
    // Checks lengths only. What the triangles refer to is tested in `process_object`.
    require_triples(vertices, nvertices);
    require_triples(tris, ntris);
    return new_record(Mesh{vertices, nvertices, tris, ntris, tolerance});
}

NewHandle create_axis(Doubles u, Doubles v, Doubles a, Doubles b, Doubles c, Doubles e) {
    return new_record(createAxis(load_vector(u), load_vector(v), load_vector(a), load_vector(b),
                                 load_vector(c), load_vector(e)));
}

NewHandle create_object(const Ref<AaopAxis>& axis, double angle_step, double slice_spacing,
                        const Ref<Mesh>& mesh) {
    std::optional<AaopObject> obj = createAaopObject(*axis, angle_step, slice_spacing, *mesh);
    // Returns before anything is taken, so both handles stay usable after a refusal.
    if (!obj) return std::nullopt;
    // The new record is made before the old ones are emptied, so if an allocation throws here, the
    // axis and mesh handles still work.
    Pointer pointer = new_record(std::move(*obj));
    // The object has taken both over, which ends their handles.
    axis.record->memory.reset();
    mesh.record->memory.reset();
    return pointer;
}

int process_object(Object obj) {
    // Checked at every call, not once at creation: the mesh shares its arrays with Python, where
    // `iarray_set_2d` can change an index in between.
    if (!has_valid_indices(obj->mesh)) throw std::out_of_range("vertex index out of range");
    return processAaopObject(*obj);
}

void get_axis_point(Object obj, double distance, Doubles out) {
    store_vector(getAxisPoint(obj->axis, distance), out);
}

// Landmarks

/// "%0.2f", whatever the locale.
std::string fixed(double value) {
    char text[320];  // the largest double has 309 digits
    // With a sign, the point and 2 decimals, the longest text is 313 characters, so the conversion
    // cannot run out of room.
    return {text, std::to_chars(text, std::end(text), value, std::chars_format::fixed, 2).ptr};
}

void trace_landmark(const AaopAxis& axis, const Vec3& point, const Landmark& landmark) {
    // The trace shows the height with its sign turned, while `convert_landmark` stores `h` as it
    // is: an `h` of -2.5 prints as 2.50.
    const std::string z = fixed(-landmark.h);
    std::string trace = "\n\nConverting Landmark:\nz: " + z + "\n";
    trace += "Axis Length: " + fixed(axis.length) + "\n";
    trace += "Lmk: " + fixed(point[0]) + ", " + fixed(point[1]) + ", " + fixed(point[2]) + "\n";
    if (landmark.valid) {
        trace += "r:" + fixed(landmark.r) + "\ntheta:" + fixed(landmark.theta) + "\n";
        trace += "z:" + z + "\n\n\n";
    } else {
        trace += "Landmark invalid\n\n";
    }
    // The text goes in as an argument, so it is never read as a format. This function does not cut
    // long output, as `PySys_WriteStdout` does at 1000 bytes.
    PySys_FormatStdout("%s", trace.c_str());
}

int convert_landmark(Object obj, Doubles location, Doubles out) {
    const Vec3 point = load_vector(location);
    const Landmark landmark = convertLandmark(obj->axis, point);
    // An invalid landmark leaves `out` untouched. Storing comes before the trace, so an `out` that
    // is too short raises with nothing printed.
    if (landmark.valid) store_vector({landmark.r, landmark.theta, landmark.h}, out);
    trace_landmark(obj->axis, point, landmark);
    return landmark.valid;
}

// The empty entry at the end tells Python where the table stops.
PyMethodDef functions[] = {
    function<"new_array", new_array<double, 1>>(),
    function<"new_array_2d", new_array<double, 3>>(),
    function<"darray_get_2d", darray_get_2d>(),
    function<"darray_set_2d", darray_set_2d>(),
    function<"darray_get", darray_get>(),
    function<"iarray_get", iarray_get>(),
    function<"new_iarray", new_array<int, 1>>(),
    function<"new_iarray_2d", new_rows<int>>(),
    function<"iarray_set_2d", iarray_set_2d>(),
    function<"iarray_get_2d", iarray_get_2d>(),
    function<"darray_set", darray_set>(),
    function<"delete_array", delete_record<void>>(),
    function<"getSlicePlaneEqtn", get_slice_plane>(),
    function<"getRadii", get_radii>(),
    function<"getnradii", get_nradii>(),
    function<"getnslices", get_nslices>(),
    function<"getnpnts", get_npnts>(),
    function<"getAxisLength", get_axis_length>(),
    function<"createMesh", create_mesh>(),
    function<"createAxis", create_axis>(),
    function<"createAaopObject", create_object>(),
    function<"processAaopObject", process_object>(),
    function<"deleteAaopObject", delete_record<AaopObject>>(),
    function<"getAxisPoint", get_axis_point>(),
    function<"convertLandmark", convert_landmark>(),
    {},
};

// The -1 says that the module keeps its state in globals, as `handle_type` is one.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_Radiform",
    "Radii of a triangle mesh about an axis, slice by slice.",
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace radiform

PyMODINIT_FUNC PyInit__Radiform() {
    // The type must be ready first, since `new_handle` allocates through it; if that fails, null
    // passes on the exception already set.
    return radiform::ready_handle_type() ? PyModule_Create(&radiform::definition) : nullptr;
}
