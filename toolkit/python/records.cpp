/*
 * Carries point lists, attribute sets, meshes, solutions and grids between Python objects and the
 * toolkit's plain structs. On the way in, array arguments become contiguous arrays that the given
 * `Temporaries` keeps, and the structs get bare pointers into them, so a struct is valid only as
 * long as that holder. On the way out, the structs' data goes into new tuples and dictionaries. A
 * point list has to be converted before its attribute sets, because its length is what their
 * fields are checked against. Bad input throws, with a message that names the argument.
 */
#include "toolkit/python/records.h"

#include <memory>

#include "toolkit/python/dictionary.h"

namespace korvane {
namespace {

/// Points the fields at the arrays that are given. `set_name` is null for the main fields; the
/// fields of a set are parts of the argument `names.value`.
template <int Dim>
void convert_fields(Temporaries& temporaries, const char* set_name, int length, PyObject* value,
                    PyObject* accuracy, PyObject* gradient, const FieldNames& names,
                    PointFields& fields) {
    // Returns null for a field that is left out or None, so the struct shows its absence.
    // Otherwise the array must have one entry or row for each point, and the pointer outlives the
    // local handle because `temporaries` keeps the array.
    const auto field = [&](const char* field_name, const char* argument, PyObject* object,
                           Shape shape) -> double* {
        if (!given(object)) return nullptr;
        char label[MESSAGE_SIZE];
        // For the set "rgb" of the argument "attrs", the value field is labelled
        // "attrs['rgb'].value". Without a set the label stays unwritten, and `argument` is used
        // instead.
        if (set_name) format_text(label, "%s['%s'].%s", argument, set_name, field_name);
        const auto array =
            Array_ContiguousArg<double>(temporaries, object, shape, set_name ? label : argument);
        if (array.size() == length) return array.data();
        // The shape of a gradient has two axes, so its length counts rows; values and accuracies
        // have one axis.
        const char* const unit = shape.size() == 1 ? "values" : "rows";
        if (set_name) {
            raise_error(PyExc_ValueError,
                        "%s: '%s.%s' field has incorrect length: %d %s for %d points", argument,
                        set_name, field_name, array.size(), unit, length);
        }
        raise_error(PyExc_ValueError,
                    "%s: point list %s field has incorrect length: %d %s for %d points", argument,
                    field_name, array.size(), unit, length);
    };
    fields.Value = field("value", names.value, value, {ANY_SIZE});
    fields.Accuracy = field("accuracy", names.accuracy, accuracy, {ANY_SIZE});
    fields.Gradient = field("gradient", names.gradient, gradient, {ANY_SIZE, Dim});
}

/// A zeroed table that lives as long as `temporaries`.
AltArray* new_alt_table(Temporaries& temporaries, Py_ssize_t count) {
    // `make_unique` zeroes the entries. For a count of 0 it still gives a pointer that is not
    // null, which `PyCapsule_New` requires.
    auto table = std::make_unique<AltArray[]>(count);
    const Ref owner = Ref::take(PyCapsule_New(table.get(), nullptr, [](PyObject* capsule) {
        delete[] static_cast<AltArray*>(PyCapsule_GetPointer(capsule, nullptr));
    }));
    // Ownership passes to the capsule only once that exists: if creating it throws, the
    // `unique_ptr` frees the table. From here on the capsule's destructor does, even if `keep`
    // throws.
    AltArray* const entries = table.release();
    temporaries.keep(owner);
    return entries;
}

/// The grid's array with `width` numbers per node; an array of values has no axis for them.
template <int Dim>
Ref grid_array(const double* data, const int* size, int width) {
    // `size` counts the nodes along x first, while the array's axes run the other way, with x
    // varying fastest. A size of {4, 3, 2} gives the shape (2, 3, 4), or (2, 3, 4, 3) with three
    // numbers per node.
    if constexpr (Dim == 2) {
        return width == 1 ? Array_FromBuffer(data, {size[1], size[0]})
                          : Array_FromBuffer(data, {size[1], size[0], width});
    } else {
        return width == 1 ? Array_FromBuffer(data, {size[2], size[1], size[0]})
                          : Array_FromBuffer(data, {size[2], size[1], size[0], width});
    }
}

}  // namespace

template <int Dim>
PointList Convert_PointList(Temporaries& temporaries, PyObject* location, PyObject* value,
                            PyObject* accuracy, PyObject* gradient, const FieldNames& names) {
    // The location is the one field that must be there, since it sets the length for the others.
    if (!given(location)) {
        raise_error(PyExc_ValueError, "%s: point list location field is missing", names.location);
    }
    const auto points = Array_PointsArg<Dim>(temporaries, location, ANY_SIZE, names.location);
    PointList list = {};
    list.Location = points.data();
    list.Length = list.Capacity = points.size();
    // Comes after `Length` is set, which the fields are checked against.
    convert_fields<Dim>(temporaries, nullptr, list.Length, value, accuracy, gradient, names, list);
    return list;
}

template <int Dim>
void Convert_AltArrays(Temporaries& temporaries, PyObject* sequence, PointList* list,
                       const char* argument) {
    // Without sets the list keeps the table and counts that it came with.
    if (!given(sequence)) return;
    if (!PySequence_Check(sequence)) {
        raise_error(PyExc_TypeError, "%s: attr-array argument must be a sequence or None",
                    argument);
    }
    // A tuple of our own keeps the names alive, whatever becomes of the caller's sequence.
    const Ref sets = temporaries.keep(Ref::take(PySequence_Tuple(sequence)));
    const int count = static_cast<int>(PyTuple_GET_SIZE(sets.get()));
    AltArray* const table = new_alt_table(temporaries, count);
    for (int i = 0; i < count; ++i) {
        PyObject* const set = PyTuple_GET_ITEM(sets.get(), i);
        PyObject *value, *accuracy, *gradient;
        // The type is checked first because `PyArg_ParseTuple` reports anything but a tuple as a
        // `SystemError`. The error that a failed parse sets is replaced by the one below, which
        // gives the item's index.
        if (!PyTuple_Check(set) ||
            !PyArg_ParseTuple(set, "sOOO", &table[i].Name, &value, &accuracy, &gradient)) {
            raise_error(PyExc_ValueError, "%s: invalid element of attr-list argument: item %d",
                        argument, i);
        }
        // All four fields come from the same argument; the set's name and the field's name tell
        // them apart in messages.
        const FieldNames names = {argument, argument, argument, argument};
        convert_fields<Dim>(temporaries, table[i].Name, list->Length, value, accuracy, gradient,
                            names, table[i]);
    }
    // The list gets the table only when all sets are converted, so an error midway leaves the list
    // unchanged.
    list->AltArrays = table;
    list->NumAltArrays = list->MaxAltArrays = count;
}

template <int Dim>
Ref Convert_AltArraysToTuple(const PointList& list) {
    Ref sets = Ref::take(PyTuple_New(list.NumAltArrays));
    for (int i = 0; i < list.NumAltArrays; ++i) {
        const AltArray& alt = list.AltArrays[i];
        Ref set = tuple_of(alt.Name, Array_FromDoubles(alt.Value, list.Length),
                           Array_FromDoubles(alt.Accuracy, list.Length),
                           Array_FromPoints<Dim>(alt.Gradient, list.Length));
        // `PyTuple_SET_ITEM` takes over the reference, hence the release. If a later set throws,
        // the tuple is freed with its remaining slots null, which Python allows.
        PyTuple_SET_ITEM(sets.get(), i, set.release());
    }
    return sets;
}

Mesh3 Convert_Mesh(Temporaries& temporaries, PyObject* points, PyObject* tris, PyObject* quads,
                   PyObject* normals) {
    // The normals are the gradient field of the vertices, so they must match the points in number,
    // and errors call them "normals".
    Mesh3 mesh = {Convert_PointList<3>(temporaries, points, nullptr, nullptr, normals,
                                       {.gradient = "normals"}),
                  {}};
    // Triangles or quads that are not given leave a null pointer and a count of zero.
    if (given(tris)) {
        const auto array = Array_TrisArg(temporaries, tris);
        mesh.Tri = array.data();
        mesh.NumTri = mesh.MaxTri = array.size();
    }
    if (given(quads)) {
        const auto array = Array_QuadsArg(temporaries, quads);
        mesh.Quad = array.data();
        mesh.NumQuad = mesh.MaxQuad = array.size();
    }
    return mesh;
}

Ref Convert_MeshToTuple(const Mesh3& mesh) {
    return tuple_of(Array_FromPoints<3>(mesh.Location, mesh.Length),
                    Array_FromPoints<3>(mesh.Gradient, mesh.Length),
                    Array_FromTris(mesh.Tri, mesh.NumTri),
                    Array_FromQuads(mesh.Quad, mesh.NumQuad));
}

template <int Dim>
Solution<Dim> Convert_DictToSolution(Temporaries& temporaries, PyObject* dict) {
    const DictionaryReader reader("solution", dict);
    Solution<Dim> solution = {};
    // The three array entries are only fetched here and converted further down; these references
    // hold them until then.
    const Ref centres = reader.object("centres");
    const Ref coeffs = reader.object("coeffs");
    const Ref indices = reader.optional_object("indices");
    reader.read("achievedacc", solution.achievedacc);
    reader.read("defaultevalacc", solution.defaultevalacc);
    reader.read_vector("polybase", solution.polybase);
    reader.read_vector("datamin", solution.datamin);
    reader.read_vector("datamax", solution.datamax);
    std::string version;
    reader.read("version", version);
    // `copy` writes no terminator. The last byte is left alone and is still zero from the
    // initialization above, so a longer version text is cut but stays terminated.
    version.copy(solution.version, sizeof solution.version - 1);
    reader.read("basicfunc", solution.basicfunc);
    reader.read("basicfuncparam", solution.basicfuncparam.constant,
                solution.basicfuncparam.exponent);
    reader.read("degree", solution.degree);
    reader.read("rho", solution.rho);
    reader.read("fittype", solution.fittype);

    const auto centre_array =
        Array_PointsArg<Dim>(temporaries, centres.get(), ANY_SIZE, "solution['centres']");
    solution.centres = centre_array.data();
    solution.NumCentres = centre_array.size();
    const auto coeff_array =
        Array_DoublesArg(temporaries, coeffs.get(), ANY_SIZE, "solution['coeffs']");
    solution.coeffs = coeff_array.data();
    solution.NumCoeffs = coeff_array.size();
    // Missing indices leave the pointer null. If given, there must be one for each centre, so the
    // centres have to be converted first.
    if (given(indices.get())) {
        solution.indices =
            Array_IntsArg(temporaries, indices.get(), solution.NumCentres, "solution['indices']")
                .data();
    }
    return solution;
}

// Writes the same keys that `Convert_DictToSolution` reads, so a key that is renamed or added has
// to change in both.
template <int Dim>
Ref Convert_SolutionToDict(const Solution<Dim>& solution) {
    Ref dict = Ref::take(PyDict_New());
    set_item(dict, "centres", Array_FromPoints<Dim>(solution.centres, solution.NumCentres));
    set_item(dict, "coeffs", Array_FromDoubles(solution.coeffs, solution.NumCoeffs));
    set_item(dict, "indices", Array_FromInts(solution.indices, solution.NumCentres));
    set_item(dict, "achievedacc", solution.achievedacc);
    set_item(dict, "defaultevalacc", solution.defaultevalacc);
    set_item(dict, "polybase", Array_FromDoubles(solution.polybase, Dim));
    set_item(dict, "datamin", Array_FromDoubles(solution.datamin, Dim));
    set_item(dict, "datamax", Array_FromDoubles(solution.datamax, Dim));
    set_item(dict, "version", solution.version);
    set_item(dict, "basicfunc", solution.basicfunc);
    set_item(dict, "basicfuncparam",
             tuple_of(solution.basicfuncparam.constant, solution.basicfuncparam.exponent));
    set_item(dict, "degree", solution.degree);
    set_item(dict, "rho", solution.rho);
    set_item(dict, "fittype", solution.fittype);
    return dict;
}

Grid3 Convert_DictToGrid3(Temporaries& temporaries, PyObject* dict) {
    const DictionaryReader reader("grid", dict);
    Grid3 grid = {};
    const Ref value = reader.object("value");
    const Ref gradient = reader.optional_object("gradient");
    reader.read_vector("min", grid.Min);
    reader.read_vector("max", grid.Max);
    reader.read_vector("spacing", grid.Spacing);
    require_finite("min", grid.Min, 3);
    require_finite("max", grid.Max, 3);
    require_finite("spacing", grid.Spacing, 3);
    for (int axis = 0; axis < 3; ++axis) {
        // Stops an exact zero of either sign; a negative spacing passes.
        if (grid.Spacing[axis] == 0) {
            raise_error(PyExc_ValueError, "'spacing' is zero at index %d", axis);
        }
    }

    const auto values = Array_ContiguousArg<double>(
        temporaries, value.get(), {ANY_SIZE, ANY_SIZE, ANY_SIZE}, "grid['value']");
    grid.Value = values.data();
    // The array's axes are in the reverse order of `Size`: values of shape (2, 3, 4) give a size
    // of {4, 3, 2}.
    for (int axis = 0; axis < 3; ++axis) grid.Size[axis] = values.size(2 - axis);
    if (given(gradient.get())) {
        // The gradient must match the values node for node: for values of shape (2, 3, 4) it has
        // the shape (2, 3, 4, 3).
        const Shape shape = {grid.Size[2], grid.Size[1], grid.Size[0], 3};
        grid.Gradient =
            Array_ContiguousArg<double>(temporaries, gradient.get(), shape, "grid['gradient']")
                .data();
    }
    return grid;
}

template <int Dim>
Ref Convert_GridToDict(const Grid<Dim>& grid) {
    Ref dict = Ref::take(PyDict_New());
    set_item(dict, "min", Array_FromDoubles(grid.Min, Dim));
    set_item(dict, "max", Array_FromDoubles(grid.Max, Dim));
    set_item(dict, "spacing", Array_FromDoubles(grid.Spacing, Dim));
    set_item(dict, "value", grid_array<Dim>(grid.Value, grid.Size, 1));
    // A grid without gradients has no such key, rather than None under it.
    if (grid.Gradient) set_item(dict, "gradient", grid_array<Dim>(grid.Gradient, grid.Size, Dim));
    return dict;
}

// The templates are defined in this file, so other files can link only to the dimensions that are
// instantiated here.
template PointList Convert_PointList<2>(Temporaries&, PyObject*, PyObject*, PyObject*, PyObject*,
                                        const FieldNames&);
template PointList Convert_PointList<3>(Temporaries&, PyObject*, PyObject*, PyObject*, PyObject*,
                                        const FieldNames&);
template void Convert_AltArrays<2>(Temporaries&, PyObject*, PointList*, const char*);
template void Convert_AltArrays<3>(Temporaries&, PyObject*, PointList*, const char*);
template Ref Convert_AltArraysToTuple<2>(const PointList&);
template Ref Convert_AltArraysToTuple<3>(const PointList&);
template Solution2 Convert_DictToSolution<2>(Temporaries&, PyObject*);
template Solution3 Convert_DictToSolution<3>(Temporaries&, PyObject*);
template Ref Convert_SolutionToDict(const Solution2&);
template Ref Convert_SolutionToDict(const Solution3&);
template Ref Convert_GridToDict(const Grid2&);
template Ref Convert_GridToDict(const Grid3&);

}  // namespace korvane
