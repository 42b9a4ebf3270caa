// Wrappers for duplicate removal and for moving a solution.

#include "toolkit/python/call.h"

#include "toolkit/core/duplicates.h"
#include "toolkit/core/transform.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"

namespace korvane {
namespace {

// Returns a flag per point, or None when no point was dropped, so a caller must handle both.
template <int Dim>
Ref unique(PyObject* args) {
    PyObject *points, *feedback;
    double distance;
    int relative;
    parse_arguments(args, "OdiO", &points, &distance, &relative, &feedback);
    // Only NaN is refused here; an infinite distance goes on to the front-end.
    require_number("distance", distance);

    Call call(feedback);
    // `list` points into arrays that `call` keeps alive, so `call` has to outlive the run.
    const PointList list = Convert_PointList<Dim>(call, points);
    return call.run_for_keep_flags(list.Length, [&](int* keep, int* num_kept, Feedback* record) {
        return Korvane_Unique<Dim>(&list, distance, relative, keep, nullptr, num_kept, record);
    });
}

template <int Dim>
Ref transformrbf(PyObject* args) {
    PyObject *solution_dict, *matrix_object;
    parse_arguments(args, "OO", &solution_dict, &matrix_object);

    // Must outlive `solution`, whose pointers lead into the arrays kept here.
    Temporaries temporaries;
    const Solution<Dim> solution = Convert_DictToSolution<Dim>(temporaries, solution_dict);
    // The matrix has one more row and column than the solution has dimensions: 3 by 3 for 2D, 4 by
    // 4 for 3D.
    const auto matrix = Convert_Matrix<Dim + 1>(matrix_object, "matrix");
    require_finite("matrix", matrix);
    OwnedSolution<Dim> moved;
    // The transform works in place, so it is given a copy and the caller's arrays, which
    // `solution` may share, keep their values.
    if (Solution_Copy<Dim>(&moved, &solution) != API_OK) {
        raise_error(PyExc_MemoryError, "Memory allocation failed");
    }
    // Runs without a `Call`: there is no feedback argument, and the interpreter lock stays held
    // throughout.
    switch (Solution_Transform<Dim>(&moved, matrix.data())) {
        case API_OK: return Convert_SolutionToDict<Dim>(moved);
        case API_BAD_SOLUTION: raise_error(PyExc_RuntimeError, "internal error in Korvane library");
        case API_BAD_ARGUMENT:
            if constexpr (Dim == 2) {
                raise_error(PyExc_ValueError,
                            "transformation matrix is not a rotation with a uniform scale, or "
                            "scales the coefficients beyond double precision");
            } else {
                raise_error(PyExc_ValueError,
                            "transformation matrix is not a rotation or reflection");
            }
        default: raise_error(PyExc_RuntimeError, "unexpected error");
    }
}

}  // namespace

void add_core(PyObject* module) {
    // Static because Python keeps pointers to these entries for as long as the functions exist.
    // The empty entry ends the table.
    static PyMethodDef functions[] = {
        function<unique<2>>("unique2"),
        function<unique<3>>("unique3"),
        function<transformrbf<2>>("transformrbf2"),
        function<transformrbf<3>>("transformrbf3"),
        {},
    };
    Module_AddFunctions(module, functions);
    Module_AddConstants(module, {NAMED_CONSTANT(BIHARMONIC), NAMED_CONSTANT(TRIHARMONIC),
                                 NAMED_CONSTANT(MULTIQUADRIC), NAMED_CONSTANT(APPROXSPHERICAL),
                                 NAMED_CONSTANT(FIT_DIRECT), NAMED_CONSTANT(FIT_REDUCE),
                                 NAMED_CONSTANT(FIT_ERROR_BAR)});
}

}  // namespace korvane
