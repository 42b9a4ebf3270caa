#pragma once

// The toolkit's records to and from Python. A record made from arguments points into arrays that
// `temporaries` keeps: it is never freed or resized, and does not outlive the call. Results are
// copies. Optional arguments may be None or null.

#include "toolkit/core/grid.h"
#include "toolkit/core/mesh.h"
#include "toolkit/core/solution.h"
#include "toolkit/python/arrays.h"

namespace korvane {

/// The names of the arguments that make a point list, for messages.
struct FieldNames {
    const char* location = "points";
    const char* value = "value";
    const char* accuracy = "accuracy";
    const char* gradient = "gradient";
};

/// A field of another length than the location raises `ValueError`, naming the argument and the
/// lengths.
template <int Dim>
PointList Convert_PointList(Temporaries& temporaries, PyObject* location, PyObject* value = nullptr,
                            PyObject* accuracy = nullptr, PyObject* gradient = nullptr,
                            const FieldNames& names = {});

/// Gives `list` the sets of a sequence of (name, value, accuracy, gradient); `argument` is the
/// name of the sequence.
template <int Dim>
void Convert_AltArrays(Temporaries& temporaries, PyObject* sequence, PointList* list,
                       const char* argument = "sets");

template <int Dim>
Ref Convert_AltArraysToTuple(const PointList& list);

/// `normals` become the gradient field.
Mesh3 Convert_Mesh(Temporaries& temporaries, PyObject* points, PyObject* tris, PyObject* quads,
                   PyObject* normals = nullptr);

/// (points, normals, tris, quads), with None for an array that the mesh does not have.
Ref Convert_MeshToTuple(const Mesh3& mesh);

template <int Dim>
Solution<Dim> Convert_DictToSolution(Temporaries& temporaries, PyObject* dict);

template <int Dim>
Ref Convert_SolutionToDict(const Solution<Dim>& solution);

Grid3 Convert_DictToGrid3(Temporaries& temporaries, PyObject* dict);

/// The arrays have x last, so their shape is the grid's `Size` reversed.
template <int Dim>
Ref Convert_GridToDict(const Grid<Dim>& grid);

}  // namespace korvane
