// The class Mesh.
#include "python/binding.h"

#include "lib/shapes/tovelmesh.h"
#include "python/families.h"
#include "python/shapearrays.h"

namespace pytovel {
namespace {

/// An argument that is an array or was left out.
class OptionalArray {
public:
    // A null object leaves array_ empty, and get() then returns null, which is how the checks
    // below recognise an argument left out. Only the pointer to the name is stored, so the name
    // must outlive this object; Geometry passes string literals.
    OptionalArray(PyObject* object, const char* name) : name_(name) {
        if (object != nullptr) array_ = describe_array(object, name);
    }

    const char* name() const { return name_; }
    // The pointer leads into this object and must not be kept beyond its life.
    const TovelNumpyArray* get() const { return array_ ? &*array_ : nullptr; }

private:
    const char* name_;
    std::optional<TovelNumpyArray> array_;
};

// An argument left out passes. One that is given needs at least one row: for three columns, (1,3)
// passes while (0,3) and (5,2) raise.
void check_rows(const OptionalArray& argument, int columns) {
    const TovelNumpyArray* array = argument.get();
    require(array == nullptr || (has_columns(*array, columns) && array->dims[0] > 0),
            "'%s' must have shape (N,%d), with N >= 1", argument.name(), columns);
}

// Checks shape and number type only. The values wait for check_indices, which needs integers and
// the number of vertices.
void check_faces(const OptionalArray& faces, int corners) {
    check_rows(faces, corners);
    if (faces.get() != nullptr) require_integers(*faces.get(), faces.name());
}

// Must come after check_faces has established that the array holds integers. With 4 vertices the
// indices 0 to 3 pass and 4 raises; with no vertices, no index can pass.
void check_indices(const OptionalArray& faces, int n_vertices) {
    require(faces.get() == nullptr || tovel::indices_in_range(*faces.get(), n_vertices),
            "'%s' must hold indices from 0 to below the number of vertices (%d)", faces.name(),
            n_vertices);
}

/// The arguments of the constructor and of set(), which raise unless the library will take them.
class Geometry {
public:
    // The checks run in order of dependence: the shape of the vertices, then their count, then the
    // arrays measured against that count. A Geometry that has been constructed has therefore
    // passed them all, and give_to needs no checks of its own.
    Geometry(PyObject* vertices, PyObject* normals, PyObject* tris, PyObject* quads,
             PyObject* line_lengths)
        : vertices_(vertices, "vertices"),
          normals_(normals, "normals"),
          tris_(tris, "tris"),
          quads_(quads, "quads"),
          line_lengths_(line_lengths, "line_lengths") {
        check_rows(vertices_, 3);
        // Read only after check_rows, which guarantees that the first dimension is a row count. It
        // stays 0 when vertices were left out.
        const int n_vertices = vertices != nullptr ? vertices_.get()->dims[0] : 0;
        if (const TovelNumpyArray* array = normals_.get()) {
            require(has_columns(*array, 3), "'normals' must have shape (N,3)");
            // The test for null vertices is needed beside the comparison: normals of shape (0,3)
            // without vertices would otherwise match, as 0 equals 0.
            require(vertices != nullptr && array->dims[0] == n_vertices,
                    "'normals' and 'vertices' must be the same length");
        }
        check_faces(tris_, 3);
        check_faces(quads_, 4);
        if (const TovelNumpyArray* array = line_lengths_.get()) {
            // The number of dimensions is tested before dims[0] is used, and the integer type
            // before the lengths are compared with the number of vertices.
            require(array->n_dims == 1 && array->dims[0] > 0,
                    "'line_lengths' must have shape (N,), with N >= 1");
            require_integers(*array, "line_lengths");
            require_lengths_to_fit(*array, "line_lengths", 1, n_vertices);
        }
        check_indices(tris_, n_vertices);
        check_indices(quads_, n_vertices);
    }

    /// False if memory runs out.
    bool give_to(TovelMesh* mesh) const {
        // Arrays that were left out go to the library as null.
        return tovel_mesh_set(mesh, vertices_.get(), normals_.get(), tris_.get(), quads_.get(),
                              line_lengths_.get());
    }

private:
    OptionalArray vertices_, normals_, tris_, quads_, line_lengths_;
};

void construct(Construction<TovelMesh> self, PyObject* vertices, PyObject* normals, PyObject* tris,
               PyObject* quads, PyObject* line_lengths) {
    // Caught here so that the caller gets a TypeError about the missing vertices, not a complaint
    // about lengths or indices from Geometry.
    if (!vertices && (normals || tris || quads || line_lengths)) {
        raise(PyExc_TypeError, "if 'vertices' is not specified then nothing else may be specified");
    }
    // Built before create(), so that bad arrays raise before there is a mesh.
    const Geometry geometry(vertices, normals, tris, quads, line_lengths);
    TovelMesh* mesh = self.create();
    // Mesh() with no arguments skips this and stays as create() made it.
    if (vertices && !geometry.give_to(mesh)) {
        raise(PyExc_RuntimeError, "could not create TovelMesh object");
    }
}

// Runs the same checks as the constructor, and a bad argument raises before the mesh is touched.
// Faces without vertices are refused by the index check, since the number of vertices is then 0.
// Here a failure of give_to is thrown as bad_alloc, where the constructor raises a RuntimeError.
void set_geometry(TovelMesh* mesh, PyObject* vertices, PyObject* normals, PyObject* tris,
                  PyObject* quads, PyObject* line_lengths) {
    if (!Geometry(vertices, normals, tris, quads, line_lengths).give_to(mesh)) {
        throw std::bad_alloc();
    }
}

// Compares with the number of vertices the mesh has now, so the geometry must be set first. A mesh
// of 8 vertices takes shape (8,), but not (7,) or (8,1).
void check_one_per_vertex(TovelMesh* mesh, const TovelNumpyArray& array, const char* name) {
    require(array.n_dims == 1, "'%s' must have shape (N,)", name);
    require(array.dims[0] == tovel_mesh_get_n_vertices(mesh),
            "'%s' length must equal the number of points in the mesh", name);
}

void set_texcoords(TovelMesh* mesh, const TovelNumpyArray* texcoords, gboolean normalise) {
    check_one_per_vertex(mesh, *texcoords, "texcoords");
    tovel_mesh_set_texcoords(mesh, texcoords, normalise);
}

void set_per_point_radius(TovelMesh* mesh, const TovelNumpyArray* per_point_radius) {
    check_one_per_vertex(mesh, *per_point_radius, "per_point_radius");
    tovel_mesh_set_per_point_radius(mesh, per_point_radius);
}

void set_depth_if_transparent(TovelMesh* mesh, gboolean depth_if_transparent) {
    // The advice depends on the argument, because True and False have different replacements. That
    // is why the warning is given here, while the getter has a fixed text in the class table.
    warn_deprecated(depth_if_transparent ? "replace mesh.set_depth_if_transparent(True) with "
                                           "mesh.set_depth_writing(tovel2.DEPTH_ALWAYS)"
                                         : "replace mesh.set_depth_if_transparent(False) with "
                                           "mesh.set_depth_writing(tovel2.DEPTH_IF_OPAQUE)");
    tovel_mesh_set_depth_if_transparent(mesh, depth_if_transparent);
}

void set_highlight(TovelMesh* mesh, TovelMeshPrimitive primitive, guint index, int edge_index) {
    tovel_mesh_set_highlight(mesh, primitive, static_cast<int>(index), edge_index);
}

std::tuple<int, int> get_highlight(TovelMesh* mesh) {
    // Both start at zero, so the result is defined even if the library writes neither. The null
    // asks for no edge index, which is not part of the result, although set_highlight accepts one.
    TovelMeshPrimitive primitive{};
    int index = 0;
    tovel_mesh_get_highlight(mesh, &primitive, &index, nullptr);
    return {primitive, index};
}

}  // namespace

// The constructor and set() take the same five arrays in the same order as Geometry, so an added
// or moved argument must change in the table, in both wrappers and in Geometry together.
void add_mesh(PyObject* module) {
    // clang-format off
    add_class<TovelMesh>(module, "Mesh", {
        constructor(construct, optional("vertices"), optional("normals"), optional("tris"),
                    optional("quads"), optional("line_lengths"))
            .named_in_errors("TovelMesh.__init__"),
        method("set", set_geometry, optional("vertices"), optional("normals"), optional("tris"),
               optional("quads"), optional("line_lengths")).unnamed_in_errors(),
        method("set_texcoords", set_texcoords, "texcoords", optional("normalize", FALSE))
            .unnamed_in_errors(),
        method("clear_texcoords", tovel_mesh_clear_texcoords),
        method("set_per_point_radius", set_per_point_radius, "per_point_radius"),
        method("clear_per_point_radius", tovel_mesh_clear_per_point_radius),
        method("get_n_vertices", tovel_mesh_get_n_vertices),
        method("get_n_tris", tovel_mesh_get_n_tris),
        method("get_n_quads", tovel_mesh_get_n_quads),
        method("get_n_lines", tovel_mesh_get_n_lines),
        method("set_texgen", tovel_mesh_set_texgen, "texgen"),
        method("get_texgen", tovel_mesh_get_texgen),
        method("set_sort_if_transparent", tovel_mesh_set_sort_if_transparent, "sort_transparent"),
        predicate("get_sort_if_transparent", tovel_mesh_get_sort_if_transparent),
        method("set_depth_if_transparent", set_depth_if_transparent, "depth_if_transparent"),
        predicate("get_depth_if_transparent", tovel_mesh_get_depth_if_transparent)
            .deprecated("use shape.get_depth_writing()"),
        method("set_highlight", set_highlight, "primitive", "index", optional("edge_index", -1)),
        method("set_highlight_from_find", tovel_mesh_set_highlight_from_find, "find"),
        method("get_highlight", get_highlight),
    });
    // clang-format on
}

}  // namespace pytovel
