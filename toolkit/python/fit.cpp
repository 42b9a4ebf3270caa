// Wrappers for fitting.

#include "toolkit/python/call.h"

#include "toolkit/fit/fit.h"
#include "toolkit/python/dictionary.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"

namespace korvane {
namespace {

FitAttr Convert_FitAttr(PyObject* dict) {
    FitAttr attr;
    // The defaults go in first, so every field has a defined value before the dictionary is read
    // over them.
    FitAttr_SetDefaults(&attr);
    const DictionaryReader reader("fitattr", dict);
    reader.read("fittype", attr.fittype);
    reader.read("reductionthresh", attr.reductionthresh);
    reader.read("basicfunc", attr.basicfunc);
    // One key that fills two fields: the constant and the exponent.
    reader.read("basicfuncparam", attr.basicfuncparam.constant, attr.basicfuncparam.exponent);
    reader.read("rho", attr.rho);
    reader.read("confidence", attr.confidence);
    reader.read("degree", attr.degree);
    reader.read("allowredundant", attr.allowredundant);
    reader.read("fitaccfactor", attr.fitaccfactor);
    reader.read("initial", attr.initial);
    return attr;
}

template <int Dim>
void copy_initial_solution(Call& call, PyObject* dict, Solution<Dim>* solution) {
    if (!given(dict)) {
        raise_error(PyExc_RuntimeError, "Solution not provided with 'initial' option.");
    }
    // The converted solution is a local, and the fit works on the caller's, so it has to be
    // copied. Any failure of the copy is reported as a lack of memory.
    const Solution<Dim> initial = Convert_DictToSolution<Dim>(call, dict);
    if (Solution_Copy<Dim>(solution, &initial) != API_OK) {
        raise_error(PyExc_MemoryError, "Memory allocation failed.");
    }
}

/// A negative limit means none.
size_t limit_in_bytes(int megabytes) {
    // A megabyte is 2^20 bytes, so 512 gives 536,870,912. The cast comes before the shift, as 4096
    // megabytes would overflow an `int`. Zero is a limit of 0 bytes, not the absence of one.
    return megabytes < 0 ? SIZE_MAX : static_cast<size_t>(megabytes) << 20;
}

template <int Dim>
Ref fit(PyObject* args) {
    PyObject *initial, *location, *value, *point_accuracy, *attr_dict, *feedback;
    // Optional in the format string, where it follows the bar, so it needs a value for when the
    // caller leaves it out.
    PyObject* bound_types = nullptr;
    double accuracy;
    int megabytes, no_partial;
    parse_arguments(args, "OOOOdiiOO|O", &initial, &location, &value, &point_accuracy, &accuracy,
                    &megabytes, &no_partial, &attr_dict, &feedback, &bound_types);

    Call call(feedback);
    FitAttr attr = Convert_FitAttr(attr_dict);
    const PointList list = Convert_PointList<Dim>(call, location, value, point_accuracy, nullptr,
                                                  {.value = "values", .accuracy = "accuracies"});
    if (list.Accuracy) require_finite("accuracies", list.Accuracy, list.Length);
    OwnedSolution<Dim> solution;
    // The `initial` argument counts only if the attribute of that name is set; otherwise it is
    // ignored. It has to be in `solution` before the fit starts.
    if (attr.initial) copy_initial_solution<Dim>(call, initial, &solution);
    const int* types = given(bound_types)
                           ? Array_IntsArg(call, bound_types, list.Length, "bound_types").data()
                           : nullptr;

    call.watch<Dim>(solution);
    const size_t limit = limit_in_bytes(megabytes);
    // `try_run` hands back the code, so that an abort can be told from other failures below. The
    // same `solution` receives the result in both cases, with bound types or without.
    const int code = call.try_run([&](Feedback* record) {
        return given(bound_types) ? Korvane_FitBounds<Dim>(&solution, &list, MAIN_FIELDS, accuracy,
                                                           types, limit, &attr, record)
                                  : Korvane_Fit<Dim>(&solution, &list, MAIN_FIELDS, accuracy, limit,
                                                     &attr, record);
    });
    // An aborted fit may still have a usable result. If partial results are allowed, a negative
    // `achievedacc` means there is none and raises, while 0.02, say, gives a warning and the
    // solution so far. With `no_partial` set, an abort is raised like any other failure.
    if (code == API_ABORTED && !no_partial) {
        if (solution.achievedacc < 0) raise_error(KorvaneAbort, "Fit aborted, no useful solution");
        Feedback_Warning(call.record(), "Fit aborted, accuracy = %g", solution.achievedacc);
    } else if (code != API_OK) {
        call.raise_for(code);
    }
    return Convert_SolutionToDict<Dim>(solution);
}

}  // namespace

void add_fit(PyObject* module) {
    static PyMethodDef functions[] = {function<fit<2>>("fit2"), function<fit<3>>("fit3"), {}};
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
