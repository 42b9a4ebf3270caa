/*
 * Lets Python code carry an evaluation workspace from one call to the next. Each Python object
 * owns a slot for the workspace and a copy of the solution last evaluated with it. A call first
 * marks the object busy, then swaps its short-lived solution for a record with a lasting address,
 * evaluates with that record and the slot, and at the end clears the mark. The interpreter lock
 * guards the mark and the copies.
 */
#include "toolkit/python/evalws_object.h"

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "toolkit/python/module.h"

namespace korvane {
namespace {

/// A workspace with the solution that it serves.
struct KeptEvaluation {
    OwnedEvalSlot slot;
    std::vector<double> centres;
    std::vector<double> coeffs;
    std::tuple<Solution2, Solution3> records;  ///< over the two arrays
    bool busy = false;
};

struct PyEvalWSObject {
    PyObject_HEAD
    KeptEvaluation* kept;
};

/// Lives as long as the process.
PyTypeObject* evalws_type = nullptr;

KeptEvaluation& kept_by(PyObject* object) {
    return *reinterpret_cast<PyEvalWSObject*>(object)->kept;
}

/// Compares bits, so that a NaN equals itself.
bool same_content(const std::vector<double>& copy, const double* values, size_t count) {
    return copy.size() == count &&
           (count == 0 || std::memcmp(copy.data(), values, count * sizeof(double)) == 0);
}

// The type is read first and released last: an instance of a heap type owns a reference to its
// type, and `tp_free` ends the object that names it.
void deallocate(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    delete reinterpret_cast<PyEvalWSObject*>(object)->kept;
    type->tp_free(object);
    Py_DECREF(type);
}

PyObject* get_empty(PyObject* object, void*) {
    // While a call runs, the slot belongs to that call's thread.
    KeptEvaluation& kept = kept_by(object);
    return PyLong_FromLong(!kept.busy && !*kept.slot.get());
}

Ref new_evalws(PyObject* args) {
    parse_arguments(args, ":EvalWS");
    auto kept = std::make_unique<KeptEvaluation>();
    // If this allocation fails, the `unique_ptr` still frees the new content.
    Ref object = Ref::take(PyType_GenericAlloc(evalws_type, 0));
    reinterpret_cast<PyEvalWSObject*>(object.get())->kept = kept.release();
    return object;
}

}  // namespace

EvalWSInUse::EvalWSInUse(PyObject* argument) {
    if (!argument || !Py_IS_TYPE(argument, evalws_type)) return;
    // Raising here leaves the mark to its present holder, since the destructor does not run for an
    // object whose constructor throws.
    if (std::exchange(kept_by(argument).busy, true)) {
        raise_error(PyExc_RuntimeError, "EvalWS object is already in use");
    }
    object_ = Ref::share(argument);
}

EvalWSInUse::~EvalWSInUse() {
    if (object_) kept_by(object_.get()).busy = false;
}

template <int Dim>
const Solution<Dim>* EvalWSInUse::adopt(const Solution<Dim>& solution) {
    if (!object_ || !solution.centres || !solution.coeffs) return &solution;

    KeptEvaluation& kept = kept_by(object_.get());
    // For example, 10 centres in 3 dimensions are 30 doubles to compare and copy.
    const size_t num_coordinates = size_t{Dim} * solution.NumCentres;
    if (!same_content(kept.centres, solution.centres, num_coordinates) ||
        !same_content(kept.coeffs, solution.coeffs, solution.NumCoeffs)) {
        // This must come before the assignments, which overwrite or move the arrays that the
        // workspace was built for.
        EvalWorkspace_ForgetSolution(kept.slot.get());
        kept.centres.assign(solution.centres, solution.centres + num_coordinates);
        kept.coeffs.assign(solution.coeffs, solution.coeffs + solution.NumCoeffs);
    }
    auto& record = std::get<Solution<Dim>>(kept.records);
    record = solution;
    record.centres = kept.centres.data();
    record.coeffs = kept.coeffs.data();
    // The copy has no index array, and the caller's must not be kept beyond its call.
    record.indices = nullptr;
    return &record;
}

// The template's body is visible only here, so its two instances are made here for other callers.
template const Solution2* EvalWSInUse::adopt(const Solution2&);
template const Solution3* EvalWSInUse::adopt(const Solution3&);

EvalWorkspace** EvalWSInUse::slot() const {
    return object_ ? kept_by(object_.get()).slot.get() : nullptr;
}

void add_evalws(PyObject* module) {
    static PyGetSetDef attributes[] = {
        {"empty", get_empty, nullptr, "1 until an evaluation has used the object", nullptr},
        {},
    };
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(deallocate)},
        {Py_tp_getattro, reinterpret_cast<void*>(get_attribute_or_name)},
        {Py_tp_getset, attributes},
        {Py_tp_doc, const_cast<char*>(docstring_of("EvalWSType"))},
        {},
    };
    static PyType_Spec spec = {
        "_Korvane.EvalWS", sizeof(PyEvalWSObject), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots};
    // A second run keeps the first type, so that objects made earlier still pass the type check.
    if (!evalws_type) {
        evalws_type = reinterpret_cast<PyTypeObject*>(Ref::take(PyType_FromSpec(&spec)).release());
    }

    static PyMethodDef functions[] = {function<new_evalws>("EvalWS"), {}};
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
