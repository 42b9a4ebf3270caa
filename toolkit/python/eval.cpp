// pointeval2, pointeval3, grideval2 and grideval3.

#include "toolkit/python/call.h"

#include <optional>
#include <type_traits>

#include "toolkit/eval/evaluate.h"
#include "toolkit/python/evalws_object.h"
#include "toolkit/python/module.h"
#include "toolkit/python/records.h"

namespace korvane {
namespace {

/// One of a grid's four descriptions, which may be None.
template <int Dim, class T>
class OptionalVector {
public:
    // An argument that is not given leaves vector_ empty, which data() reports as null. The check
    // for finite numbers is compiled only for doubles, as an int cannot be infinite or NaN.
    OptionalVector(PyObject* object, const char* name) {
        if (!given(object)) return;
        vector_ = Convert_Vector<Dim, T>(object, name);
        if constexpr (std::is_same_v<T, double>) require_finite(name, *vector_);
    }
    // The pointer leads into this object, so the object must live until the evaluation is over.
    const T* data() const { return vector_ ? vector_->data() : nullptr; }

private:
    std::optional<std::array<T, Dim>> vector_;
};

template <int Dim>
Ref pointeval(PyObject* args) {
    PyObject *dict, *evalws, *points, *feedback;
    EvalAttr attr;
    int with_gradients;
    parse_arguments(args, "OOOddiO", &dict, &evalws, &points, &attr.accuracy, &attr.smooth,
                    &with_gradients, &feedback);

    require_finite("accuracy", attr.accuracy);
    require_finite("smooth", attr.smooth);
    Call call(feedback);
    const Solution<Dim> converted = Convert_DictToSolution<Dim>(call, dict);
    PointList list = Convert_PointList<Dim>(call, points);
    const auto values = Array<double>::zeros({list.Length});
    const auto gradients =
        with_gradients ? Array<double>::zeros({list.Length, Dim}) : Array<double>();
    // The evaluation writes straight into the arrays that are returned, so no results are copied
    // afterwards. Both arrays must stay alive until call.run() is done.
    list.Value = values.data();
    list.Gradient = gradients.data();

    // Declared after converted, and so destroyed before it. From here on the solution to use is
    // the one that adopt() returns, which need not be taken to be converted itself.
    EvalWSInUse workspace(evalws);
    const Solution<Dim>* solution = workspace.adopt(converted);
    call.run([&](Feedback* record) {
        return Korvane_PointEval(solution, &attr, workspace.slot(), &list, MAIN_FIELDS,
                                 with_gradients != 0, record);
    });
    return tuple_of(values, with_gradients ? Ref(gradients) : none());
}

template <int Dim>
Ref grideval(PyObject* args) {
    PyObject *dict, *evalws, *spacing_arg, *size_arg, *min_arg, *max_arg, *feedback;
    EvalAttr attr;
    int with_gradients;
    parse_arguments(args, "OOOOOOddiO", &dict, &evalws, &spacing_arg, &size_arg, &min_arg, &max_arg,
                    &attr.accuracy, &attr.smooth, &with_gradients, &feedback);

    Call call(feedback);
    const Solution<Dim> converted = Convert_DictToSolution<Dim>(call, dict);
    require_finite("accuracy", attr.accuracy);
    require_finite("smooth", attr.smooth);
    const OptionalVector<Dim, double> spacing(spacing_arg, "spacing");
    const OptionalVector<Dim, int> size(size_arg, "size");
    const OptionalVector<Dim, double> min(min_arg, "min");
    const OptionalVector<Dim, double> max(max_arg, "max");

    EvalWSInUse workspace(evalws);
    const Solution<Dim>* solution = workspace.adopt(converted);
    OwnedGrid<Dim> grid;
    call.run([&](Feedback* record) {
        // A null pointer marks the description that was left out. How many were given is not
        // counted in this function; all four are passed on as they came.
        return Korvane_GridEval<Dim>(solution, &attr, workspace.slot(), &grid, spacing.data(),
                                     size.data(), min.data(), max.data(), with_gradients != 0,
                                     record);
    });
    // The dictionary has to be made here, while the local grid still exists.
    return Convert_GridToDict<Dim>(grid);
}

}  // namespace

void add_eval(PyObject* module) {
    // Static, because Python's function objects keep pointers to their entries and do not copy
    // them. The empty last entry marks the end of the table. Each dimension is an instance of its
    // own, so pointeval2 and pointeval3 share one body.
    static PyMethodDef functions[] = {
        function<pointeval<2>>("pointeval2"),
        function<pointeval<3>>("pointeval3"),
        function<grideval<2>>("grideval2"),
        function<grideval<3>>("grideval3"),
        {},
    };
    Module_AddFunctions(module, functions);
}

}  // namespace korvane
