#include "toolkit/eval/evaluate.h"

#include <new>

#include "toolkit/core/front_end.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/eval/dispatcher.h"
#include "toolkit/eval/fast_methods.h"

namespace korvane {

namespace {

/// How a workspace recognises its solution. The addresses are compared, never read.
struct SolutionIdentity {
    const void* record = nullptr;
    const double* centres = nullptr;
    const double* coeffs = nullptr;
    int num_centres = 0;
    int degree = 0;

    bool operator==(const SolutionIdentity&) const = default;
};

}  // namespace

struct EvalWorkspace {
    TrackingScope tracking;  ///< first, so that it outlives the blocks of the others
    SolutionIdentity solution;
    TrackedArray<double*> centre_rows;
    OwnedRbfEvalWorkspace rbf;
};

namespace {

/// The number of points for which a caller that announces repeated evaluation is planned.
constexpr int REPEATED_EVALUATIONS = 1000000;

/// Row pointers over packed points; null for lack of memory.
TrackedArray<double*> row_pointers(const double* points, int n, int dim) {
    double** rows = nullptr;
    return TrackedArray<double*>(Mat_RowPointers(&rows, points, n, dim) == 0 ? rows : nullptr);
}

/// Empties what cannot serve this solution, basic function and accuracy, with a warning.
void discard_mismatch(EvalWorkspace& workspace, const SolutionIdentity& solution,
                      const BasicFunction& bf, double accuracy, Feedback* feedback) {
    const BasicFunction& built = workspace.rbf.bf;
    if (workspace.solution != solution || !workspace.centre_rows ||
        built.Dimension != bf.Dimension) {
        Feedback_Warning(feedback, "Workspace does not match RBF. Discarding.");
        workspace.centre_rows.reset();
    } else if (built.Type != bf.Type || built.Constant != bf.Constant ||
               built.Exponent != bf.Exponent) {
        Feedback_Warning(feedback, "Workspace does not match basic function. Discarding.");
    } else if (workspace.rbf.accuracy > accuracy) {
        Feedback_Warning(feedback, "Workspace does not provide sufficient accuracy. Discarding.");
    } else {
        return;
    }
    RbfEval_FreeWorkspace(&workspace.rbf);
}

/// Leaves a workspace in the slot that is fit for the call. Returns 0 or `STATUS_NO_MEMORY`.
int EvalWorkspace_Prepare(EvalWorkspace*& workspace, const SolutionIdentity& solution,
                          const BasicFunction& bf, double accuracy, Feedback* feedback) {
    if (workspace) {
        discard_mismatch(*workspace, solution, bf, accuracy, feedback);
    } else {
        workspace = new (std::nothrow) EvalWorkspace;
        if (!workspace) return STATUS_NO_MEMORY;
    }
    if (!workspace->centre_rows) {
        workspace->solution = solution;
        workspace->centre_rows = row_pointers(solution.centres, solution.num_centres, bf.Dimension);
    }
    return workspace->centre_rows ? STATUS_OK : STATUS_NO_MEMORY;
}

/// The steps that point and grid evaluation share. Those that return an int return an `ApiCode`.
template <int Dim>
class Evaluation {
public:
    Evaluation(FrontEnd& call, const Solution<Dim>* solution, const EvalAttr* attr,
               EvalWorkspace** slot, Feedback* feedback)
        : call_(call),
          solution_(solution),
          attr_(attr ? *attr : EvalAttr()),
          slot_(slot ? slot : own_slot_.get()),
          feedback_(feedback) {}

    /// Checks the solution, and settles the basic function and the accuracy.
    int set_up() {
        if (!Solution_Check(solution_, feedback_)) return API_BAD_SOLUTION;
        if (const int code =
                BasicFunc_SetUp(solution_, attr_.smooth, Dim, solution_->degree, &bf_, feedback_)) {
            return code;
        }
        accuracy_ = attr_.accuracy > 0 ? attr_.accuracy : solution_->defaultevalacc;
        if (accuracy_ > 0) return API_OK;
        return call_.fail(API_NEGATIVE_DISTANCE,
                          "Invalid default accuracy. Positive accuracy argument must be given");
    }

    /// `points` is null for a grid.
    void report(const PointList* points) const {
        if (!Feedback_Wants(feedback_, LEVEL_INFO)) return;
        Feedback_Report(feedback_, "Number of RBF Centres", "%d", solution_->NumCentres);
        Feedback_Report(feedback_, "Using Passed Workspace", "%s", *slot_ ? "Yes" : "No");
        if (points) Feedback_Report(feedback_, "Number of Eval Points", "%d", points->Length);
        Feedback_Report(feedback_, "Evaluation Accuracy", "%g", accuracy_);
        if (attr_.smooth > 0) {
            Feedback_Report(feedback_, "Low Pass Filter Width", "%g", attr_.smooth);
        }
    }

    int prepare_workspace(bool with_gradients) {
        (with_gradients ? Eval_CheckFastGradient : Eval_CheckFast)(bf_.Type, Dim, feedback_);
        const SolutionIdentity identity = {solution_, solution_->centres, solution_->coeffs,
                                           solution_->NumCentres, solution_->degree};
        const int status = EvalWorkspace_Prepare(*slot_, identity, bf_, accuracy_, feedback_);
        return status ? call_.conclude(status) : API_OK;
    }

    /// Ends the call with one of the dispatcher's entry points, which differ in their `targets`.
    template <class Entry, class... Arguments>
    int conclude(Entry entry, Arguments... targets) {
        RbfEvalOptions options;
        options.NumEvals = attr_.repeated ? REPEATED_EVALUATIONS : 0;
        const SolverFeedback sf = forward_to(feedback_, LEVEL_WARNING);
        EvalWorkspace& workspace = **slot_;
        return call_.conclude(entry(solution_->NumCentres, &bf_, workspace.centre_rows.get(),
                                    solution_->coeffs, solution_->polybase, &options,
                                    &workspace.rbf, accuracy_, targets..., &sf, 1.0));
    }

private:
    FrontEnd& call_;
    const Solution<Dim>* solution_;
    EvalAttr attr_;
    OwnedEvalSlot own_slot_;
    EvalWorkspace** slot_;
    Feedback* feedback_;
    BasicFunction bf_ = {};
    double accuracy_ = 0;
};

template <int Dim>
int evaluate_points(Evaluation<Dim>& evaluation, FrontEnd& call, PointList* points, int alt,
                    bool with_gradients, Feedback* feedback) {
    if (const int code = PointList_CheckAlt(points, alt, "Input", 1, feedback)) return code;
    if (const int code = evaluation.set_up()) return code;
    evaluation.report(points);
    if (const int code = evaluation.prepare_workspace(with_gradients)) return code;

    const FieldDemands outputs = {.value = FIELD_WANTED,
                                  .gradient = with_gradients ? FIELD_WANTED : FIELD_ANY};
    if (const int code = PointList_EnsureFields(Dim, points, alt, outputs)) {
        return call.fail(code, "Memory allocation for output RBF values failed.");
    }
    PointRows rows;
    if (PointList_SelectFields(Dim, alt, points, feedback, &rows)) return API_NO_MEMORY;

    double* values = PointList_Value(points, alt);
    if (!with_gradients) {
        return evaluation.conclude(RbfEval_PointEval, points->Length, rows.location, values);
    }
    return evaluation.conclude(RbfEval_PointGradient, points->Length, rows.location, values,
                               rows.gradient);
}

template <int Dim>
void report_grid(const Grid<Dim>& grid, Feedback* feedback) {
    const auto report = [&](const char* key, const double* v) {
        if constexpr (Dim == 2) {
            Feedback_Report(feedback, key, "% g % g", v[0], v[1]);
        } else {
            Feedback_Report(feedback, key, "% g % g % g", v[0], v[1], v[2]);
        }
    };
    report("Grid Min", grid.Min);
    report("Grid Max", grid.Max);
    report("Grid Spacing", grid.Spacing);
    if constexpr (Dim == 2) {
        Feedback_Report(feedback, "Grid Size", "%d %d", grid.Size[0], grid.Size[1]);
    } else {
        Feedback_Report(feedback, "Grid Size", "%d %d %d", grid.Size[0], grid.Size[1],
                        grid.Size[2]);
    }
}

/// The four descriptions of a grid, one of them null.
struct GridArguments {
    const double* spacing;
    const int* size;
    const double* min;
    const double* max;
};

/// A grid that is more than memory can hold is refused at once rather than paged for hours. Its
/// values are copied once when the caller takes them, so they count twice.
template <int Dim>
int refuse_grid_beyond_memory(FrontEnd& call, const Grid<Dim>& grid, bool with_gradients) {
    constexpr double MEGABYTE = 1 << 20;
    const int64_t nodes = grid_node_count(Dim, grid.Size);
    const double bytes = 2.0 * nodes * sizeof(double) * (with_gradients ? 1 + Dim : 1);
    const double memory = static_cast<double>(physical_memory_bytes());
    if (bytes <= memory) return API_OK;
    return call.fail(API_NO_MEMORY,
                     "Grid of %lld nodes needs %.0f MB, more than the %.0f MB of memory",
                     static_cast<long long>(nodes), bytes / MEGABYTE, memory / MEGABYTE);
}

template <int Dim>
int evaluate_grid(Evaluation<Dim>& evaluation, FrontEnd& call, Grid<Dim>* grid,
                  const GridArguments& given, bool with_gradients, Feedback* feedback) {
    if (const int code = evaluation.set_up()) return code;
    if (!grid) return call.fail(API_BAD_GRID, "Grid argument was NULL.");
    if (const int code =
            Grid_Specify(given.spacing, given.size, given.min, given.max, grid, feedback)) {
        return code;
    }
    if (const int code = refuse_grid_beyond_memory(call, *grid, with_gradients)) return code;
    if (const int code = Grid_Alloc(grid, grid->Size, with_gradients)) return code;
    evaluation.report(nullptr);
    report_grid(*grid, feedback);
    if (const int code = evaluation.prepare_workspace(with_gradients)) return code;

    if (!with_gradients) {
        return evaluation.conclude(RbfEval_GridEval, grid->Min, grid->Spacing, grid->Size,
                                   grid->Value);
    }
    const int nodes = static_cast<int>(grid_node_count(Dim, grid->Size));
    const auto rows = row_pointers(grid->Gradient, nodes, Dim);
    if (!rows) return call.fail(API_NO_MEMORY, "Memory allocation failed converting gradient.");
    return evaluation.conclude(RbfEval_GridGradient, grid->Min, grid->Spacing, grid->Size,
                               grid->Value, rows.get());
}

/// Whether to warn that a basic function is summed directly. The later types never are warned of.
bool lacks_fast_method(int type, int dim, bool for_gradients) {
    if (type > TYPE_SHIFTED_TRIHARMONIC) return false;
    const FastMethod* method = find_fast_method(type, dim);
    return !method || (for_gradients && !method->has_gradients);
}

}  // namespace

void EvalAttr_SetDefaults(EvalAttr* attr) {
    if (attr) *attr = {};
}

void EvalWorkspace_Free(EvalWorkspace** slot) {
    if (!slot) return;
    delete *slot;
    *slot = nullptr;
}

void EvalWorkspace_ForgetSolution(EvalWorkspace** slot) {
    if (slot && *slot) (*slot)->solution = {};
}

template <int Dim>
int Korvane_PointEval(const Solution<Dim>* solution, const EvalAttr* attr, EvalWorkspace** slot,
                      PointList* points, int alt, bool with_gradients, Feedback* feedback) {
    FrontEnd call(feedback, Dim == 2 ? FUNC_POINT_EVAL2 : FUNC_POINT_EVAL3);
    Evaluation<Dim> evaluation(call, solution, attr, slot, feedback);
    const int code = evaluate_points(evaluation, call, points, alt, with_gradients, feedback);
    call.report_peak_memory();
    return code;
}

template <int Dim>
int Korvane_GridEval(const Solution<Dim>* solution, const EvalAttr* attr, EvalWorkspace** slot,
                     Grid<Dim>* grid, const double* spacing, const int* size, const double* min,
                     const double* max, bool with_gradients, Feedback* feedback) {
    FrontEnd call(feedback, Dim == 2 ? FUNC_GRID_EVAL2 : FUNC_GRID_EVAL3);
    Evaluation<Dim> evaluation(call, solution, attr, slot, feedback);
    const int code =
        evaluate_grid(evaluation, call, grid, {spacing, size, min, max}, with_gradients, feedback);
    call.report_peak_memory();
    return code;
}

template int Korvane_PointEval(const Solution2*, const EvalAttr*, EvalWorkspace**, PointList*, int,
                               bool, Feedback*);
template int Korvane_PointEval(const Solution3*, const EvalAttr*, EvalWorkspace**, PointList*, int,
                               bool, Feedback*);
template int Korvane_GridEval(const Solution2*, const EvalAttr*, EvalWorkspace**, Grid2*,
                              const double*, const int*, const double*, const double*, bool,
                              Feedback*);
template int Korvane_GridEval(const Solution3*, const EvalAttr*, EvalWorkspace**, Grid3*,
                              const double*, const int*, const double*, const double*, bool,
                              Feedback*);

bool Eval_CheckFast(int type, int dim, Feedback* feedback) {
    if (!lacks_fast_method(type, dim, false)) return false;
    Feedback_Warning(feedback,
                     "No fast methods for specified basic function.  Order N^2 work required");
    return true;
}

bool Eval_CheckFastGradient(int type, int dim, Feedback* feedback) {
    if (!lacks_fast_method(type, dim, true)) return false;
    Feedback_Warning(
        feedback,
        "No fast gradient methods for specified basic function.  Order N^2 work required");
    return true;
}

}  // namespace korvane
