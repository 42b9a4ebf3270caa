/*
 * Evaluates a radial basis function solution in 2-D or 3-D, at a list of points or on a grid, and
 * writes values and optionally gradients. The entry points build a FrontEnd and an Evaluation,
 * which checks the solution, settles the basic function and accuracy, prepares a workspace, and
 * only then runs a dispatcher function. The workspace lives in the caller's slot, or in one owned
 * by the Evaluation, and carries row pointers, expansions and a rescaled copy of the solution
 * between calls. With such a copy, targets are moved into its frame first and the results
 * completed afterwards.
 */
#include "toolkit/eval/evaluate.h"

#include <new>
#include <utility>
#include <vector>

#include "toolkit/core/front_end.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/solver_feedback.h"
#include "toolkit/eval/dispatcher.h"
#include "toolkit/eval/fast_methods.h"
#include "toolkit/eval/scaled_frame.h"

namespace korvane {

namespace {

/// How a workspace recognises its solution. The addresses are compared, never read.
struct SolutionIdentity {
    // A default identity has a null record, so it matches no real solution. New coefficients
    // written into the same arrays leave the identity unchanged, which is why
    // EvalWorkspace_ForgetSolution exists.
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
    // Null means that no frame has been settled. The rows point into the scaled copy if there is
    // one, else into the caller's centres, so they hold no coordinates themselves.
    TrackedArray<double*> centre_rows;  ///< over the centres of the solution's frame
    OwnedRbfEvalWorkspace rbf;
    /// The solution in its frame, for one far from unit size; else null (see scaled_frame.h).
    std::unique_ptr<ScaledSolution<2>> scaled2;
    std::unique_ptr<ScaledSolution<3>> scaled3;

    // Picks the pointer by dimension at compile time, so that templated code can read, assign or
    // reset it through the returned reference.
    template <int Dim>
    std::unique_ptr<ScaledSolution<Dim>>& scaled() {
        if constexpr (Dim == 2) {
            return scaled2;
        } else {
            return scaled3;
        }
    }
};

namespace {

/// The number of points for which a caller that announces repeated evaluation is planned.
constexpr int REPEATED_EVALUATIONS = 1000000;

/// Row pointers over packed points; null for lack of memory.
TrackedArray<double*> row_pointers(const double* points, int n, int dim) {
    // The raw pointer is wrapped at once, so the row array has an owner from the start. Only the
    // row array is owned: the points must outlive the rows.
    double** rows = nullptr;
    return TrackedArray<double*>(Mat_RowPointers(&rows, points, n, dim) == 0 ? rows : nullptr);
}

template <int Dim>
SolutionIdentity identity_of(const Solution<Dim>& solution) {
    // The members are filled by position. NumCentres and degree are both integers, so a changed
    // order in the struct would still compile and mix them up.
    return {&solution, solution.centres, solution.coeffs, solution.NumCentres, solution.degree};
}

/// Empties what cannot serve this solution, with a warning. Returns whether anything was left.
template <int Dim>
bool discard_other_solution(EvalWorkspace& workspace, const Solution<Dim>& solution,
                            const BasicFunction& bf, Feedback* feedback) {
    const ScaledSolution<Dim>* scaled = workspace.scaled<Dim>().get();
    // The test on centre_rows catches a workspace whose earlier preparation failed: its identity
    // was already recorded, but no rows were made. The dimension is compared as well because one
    // slot can be passed to 2-D and 3-D calls.
    if (workspace.solution == identity_of(solution) && workspace.centre_rows &&
        workspace.rbf.bf.Dimension == bf.Dimension && (!scaled || scaled->made_from(solution))) {
        return true;
    }
    Feedback_Warning(feedback, "Workspace does not match RBF. Discarding.");
    // The rows may point into the scaled copy, so the two are dropped together. Null rows then
    // tell EvalWorkspace_Prepare to settle a new frame.
    workspace.centre_rows.reset();
    workspace.scaled<Dim>().reset();
    RbfEval_FreeWorkspace(&workspace.rbf);
    return false;
}

/// Empties what cannot serve this basic function and accuracy, with a warning.
void discard_mismatch(EvalWorkspace& workspace, const BasicFunction& bf, double accuracy,
                      Feedback* feedback) {
    const BasicFunction& built = workspace.rbf.bf;
    // These are compared exactly, since the stored expansions hold for just this function. Both
    // sides must belong to the same frame: a constant from the caller's frame would differ from a
    // scaled one.
    if (built.Type != bf.Type || built.Constant != bf.Constant || built.Exponent != bf.Exponent) {
        Feedback_Warning(feedback, "Workspace does not match basic function. Discarding.");
    } else if (workspace.rbf.accuracy > accuracy) {
        // A finer workspace serves a coarser call, but not the reverse. One built for 0.001 is
        // kept when 0.01 is asked for, while one built for 0.01 is discarded when 0.001 is.
        Feedback_Warning(feedback, "Workspace does not provide sufficient accuracy. Discarding.");
    } else {
        return;
    }
    RbfEval_FreeWorkspace(&workspace.rbf);
}

/// Gives the workspace the solution's frame, scaled or not, and the rows over its centres.
template <int Dim>
int settle_frame(EvalWorkspace& workspace, const Solution<Dim>& solution) {
    // Recorded before anything is allocated, so the identity alone does not prove that the frame
    // is complete. The centre rows, made last, do.
    workspace.solution = identity_of(solution);
    const int status = catch_no_memory([&] {
        workspace.scaled<Dim>() = ScaledSolution_Make(solution);
        return STATUS_OK;
    });
    if (status != STATUS_OK) return status;
    const ScaledSolution<Dim>* scaled = workspace.scaled<Dim>().get();
    // Without a scaled copy the rows refer to the caller's own centres, which therefore have to
    // stay in place as long as the workspace is used for them.
    const double* centres = scaled ? scaled->solution.centres : solution.centres;
    workspace.centre_rows = row_pointers(centres, solution.NumCentres, Dim);
    return workspace.centre_rows ? STATUS_OK : STATUS_NO_MEMORY;
}

/// Leaves a workspace in the slot that is fit for the call, and `bf` that of the solution's frame
/// (given that of the solution, with `smooth` its width). Returns an `ApiCode`.
template <int Dim>
int EvalWorkspace_Prepare(EvalWorkspace*& workspace, const Solution<Dim>& solution, double smooth,
                          BasicFunction& bf, double accuracy, Feedback* feedback) {
    bool kept = false;
    if (workspace) {
        kept = discard_other_solution(*workspace, solution, bf, feedback);
    } else {
        workspace = new (std::nothrow) EvalWorkspace;
        // No message is sent for lack of memory here. Evaluation::prepare_workspace turns this
        // code into the conclusion of the call.
        if (!workspace) return API_NO_MEMORY;
    }
    if (!workspace->centre_rows && settle_frame(*workspace, solution) != STATUS_OK) {
        return API_NO_MEMORY;
    }
    // The width is a length, so it shrinks by the same power of two as the centres: with exponent
    // 10, a width of 3072 becomes 3. Setting up again from the frame's solution replaces the basic
    // function that set_up made for the caller's frame.
    if (const ScaledSolution<Dim>* scaled = workspace->scaled<Dim>().get()) {
        const Solution<Dim>& frame = scaled->solution;
        const double width = std::ldexp(smooth, -scaled->exponent);
        if (const int code = BasicFunc_SetUp(&frame, width, Dim, frame.degree, &bf, feedback)) {
            return code;
        }
    }
    // This comparison has to wait until bf is that of the frame, as the workspace was built with
    // that one. A new or just emptied workspace is skipped, since it has nothing to compare and
    // would raise a needless warning.
    if (kept) discard_mismatch(*workspace, bf, accuracy, feedback);
    return API_OK;
}

/// The steps that point and grid evaluation share. Those that return an int return an `ApiCode`.
template <int Dim>
class Evaluation {
public:
    // Null attributes become the defaults, and a null slot becomes the object's own, so the other
    // methods need no such tests. A workspace in the own slot is freed with this object.
    Evaluation(FrontEnd& call, const Solution<Dim>* solution, const EvalAttr* attr,
               EvalWorkspace** slot, Feedback* feedback)
        : call_(call),
          solution_(solution),
          attr_(attr ? *attr : EvalAttr()),
          slot_(slot ? slot : own_slot_.get()),
          feedback_(feedback) {}

    /// Checks the solution, and settles the basic function and the accuracy.
    int set_up() {
        // Comes first because the lines below read the solution's fields.
        if (!Solution_Check(solution_, feedback_)) return API_BAD_SOLUTION;
        if (const int code =
                BasicFunc_SetUp(solution_, attr_.smooth, Dim, solution_->degree, &bf_, feedback_)) {
            return code;
        }
        // Any accuracy that is not positive, such as the default of -1, selects the solution's
        // own. The call fails only if that is not positive either.
        accuracy_ = attr_.accuracy > 0 ? attr_.accuracy : solution_->defaultevalacc;
        if (accuracy_ > 0) return API_OK;
        return call_.fail(API_NEGATIVE_DISTANCE,
                          "Invalid default accuracy. Positive accuracy argument must be given");
    }

    /// `points` is null for a grid.
    void report(const PointList* points) const {
        if (!Feedback_Wants(feedback_, LEVEL_INFO)) return;
        Feedback_Report(feedback_, "Number of RBF Centres", "%d", solution_->NumCentres);
        // Has to be read before prepare_workspace, which fills an empty slot and would make the
        // answer "Yes" every time.
        Feedback_Report(feedback_, "Using Passed Workspace", "%s", *slot_ ? "Yes" : "No");
        if (points) Feedback_Report(feedback_, "Number of Eval Points", "%d", points->Length);
        Feedback_Report(feedback_, "Evaluation Accuracy", "%g", accuracy_);
        if (attr_.smooth > 0) {
            Feedback_Report(feedback_, "Low Pass Filter Width", "%g", attr_.smooth);
        }
    }

    /// Warns if the values, or with them the gradients, must be summed directly.
    void warn_if_direct(bool with_gradients) const {
        (with_gradients ? Eval_CheckFastGradient : Eval_CheckFast)(bf_.Type, Dim, feedback_);
    }

    // Needs the basic function and accuracy from set_up, and must succeed before run, scaled or
    // shift is used. Afterwards bf_, frame_ and the centre rows all describe one frame.
    int prepare_workspace(bool with_gradients) {
        warn_if_direct(with_gradients);
        const int code =
            EvalWorkspace_Prepare(*slot_, *solution_, attr_.smooth, bf_, accuracy_, feedback_);
        // Lack of memory is passed through the FrontEnd as an inner status. Other codes come from
        // BasicFunc_SetUp, which was given the feedback itself, and are returned as they are.
        if (code == API_NO_MEMORY) return call_.conclude(STATUS_NO_MEMORY);
        if (code != API_OK) return code;
        scaled_ = (*slot_)->scaled<Dim>().get();
        frame_ = scaled_ ? &scaled_->solution : solution_;
        return API_OK;
    }

    /// The solution's frame, if it is not the caller's.
    const ScaledSolution<Dim>* scaled() const { return scaled_; }

    /// The constant of the basic function in the frame.
    double shift() const { return bf_.Constant; }

    /// Runs one of the dispatcher's entry points, which differ in their `targets`, and returns its
    /// inner status.
    template <class Entry, class... Arguments>
    int run(Entry entry, Arguments... targets) {
        RbfEvalOptions options;
        options.NumEvals = attr_.repeated ? REPEATED_EVALUATIONS : 0;
        const SolverFeedback sf = forward_to(feedback_, LEVEL_WARNING);
        EvalWorkspace& workspace = **slot_;
        // Centres, coefficients, polynomial base and basic function are all taken from the frame,
        // so the caller must supply targets in that frame too. The pack `targets...` stands in the
        // middle of the list, where the entry points take their points or grid and their outputs.
        return entry(frame_->NumCentres, &bf_, workspace.centre_rows.get(), frame_->coeffs,
                     frame_->polybase, &options, &workspace.rbf, accuracy_, targets..., &sf, 1.0);
    }

    /// Ends the call with one of the dispatcher's entry points.
    template <class Entry, class... Arguments>
    int conclude(Entry entry, Arguments... targets) {
        return call_.conclude(run(entry, targets...));
    }

private:
    FrontEnd& call_;
    const Solution<Dim>* solution_;
    EvalAttr attr_;
    // Declared before slot_, whose initialiser asks it for its address; members are initialised in
    // the order of declaration.
    OwnedEvalSlot own_slot_;
    EvalWorkspace** slot_;
    Feedback* feedback_;
    // For the caller's frame after set_up, and for the workspace's frame after prepare_workspace.
    BasicFunction bf_ = {};
    double accuracy_ = 0;
    // Points into the workspace, so it is valid only while the slot keeps that frame. Null also
    // before prepare_workspace has run.
    const ScaledSolution<Dim>* scaled_ = nullptr;
    const Solution<Dim>* frame_ = nullptr;
};

/// Evaluates a scaled solution at packed points, given in the caller's frame.
template <int Dim>
int evaluate_scaled_points(Evaluation<Dim>& evaluation, FrontEnd& call, const PointList& points,
                           double* values, Rows gradients) {
    // Callers must have tested scaled() for null, and pass points in a list of at least one.
    const ScaledSolution<Dim>& scaled = *evaluation.scaled();
    const int m = points.Length;
    std::vector<double> located;
    if (catch_no_memory([&] {
            // The scaled coordinates go into a packed copy, so the caller's points stay as they
            // were. An exception from the allocation becomes a status here.
            located = Points_Scaled(m, Dim, points.Location, scaled.exponent);
            return STATUS_OK;
        }) != STATUS_OK) {
        return call.conclude(STATUS_NO_MEMORY);
    }
    const auto rows = row_pointers(located.data(), m, Dim);
    if (!rows) return call.conclude(STATUS_NO_MEMORY);
    const int status = gradients
                           ? evaluation.run(RbfEval_PointGradient, m, rows.get(), values, gradients)
                           : evaluation.run(RbfEval_PointEval, m, rows.get(), values);
    // The completion step works on results that the run has written, so a failed run skips it. It
    // gets the scaled points, not the caller's.
    if (status == STATUS_OK) {
        const auto point = [&](int64_t i) { return located.data() + i * Dim; };
        ScaledSolution_Complete(scaled, evaluation.shift(), m, point, values, gradients);
    }
    return call.conclude(status);
}

// Output fields are allocated only once the point list, solution and workspace have passed, so an
// earlier failure leaves the list without new arrays.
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
    // Selected after PointList_EnsureFields, which may have just allocated the arrays that these
    // rows and the value pointer refer to.
    PointRows rows;
    if (PointList_SelectFields(Dim, alt, points, feedback, &rows)) return API_NO_MEMORY;

    double* values = PointList_Value(points, alt);
    // The scaled path takes the packed locations and builds rows of its own, so of the selected
    // rows it uses only the gradients, which receive output directly.
    if (evaluation.scaled()) {
        return evaluate_scaled_points(evaluation, call, *points, values,
                                      with_gradients ? rows.gradient : nullptr);
    }
    if (!with_gradients) {
        return evaluation.conclude(RbfEval_PointEval, points->Length, rows.location, values);
    }
    return evaluation.conclude(RbfEval_PointGradient, points->Length, rows.location, values,
                               rows.gradient);
}

template <int Dim>
void report_grid(const Grid<Dim>& grid, Feedback* feedback) {
    // The branch is taken at compile time because each format needs one argument per axis, and a
    // 2-D array has no third element to read.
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
    // Korvane_GridEval fills this by position. Spacing, min and max share a type, so reordering
    // them would compile and exchange their meaning.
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
    // Starting from 2.0 makes the whole product floating-point, so it cannot overflow an integer.
    // A 2-D grid of 1000 by 1000 nodes with gradients counts 2 * 1000000 * 8 * 3 = 48000000 bytes,
    // about 46 MB.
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
    // The solution is checked before the grid, so a call with both wrong reports the solution.
    if (const int code = evaluation.set_up()) return code;
    if (!grid) return call.fail(API_BAD_GRID, "Grid argument was NULL.");
    if (const int code =
            Grid_Specify(given.spacing, given.size, given.min, given.max, grid, feedback)) {
        return code;
    }
    // Sits between Grid_Specify, which completes the size this estimate reads, and Grid_Alloc,
    // which would claim the memory. Failures from here on leave the grid's arrays for the caller
    // to free.
    if (const int code = refuse_grid_beyond_memory(call, *grid, with_gradients)) return code;
    if (const int code = Grid_Alloc(grid, grid->Size, with_gradients)) return code;
    evaluation.report(nullptr);
    report_grid(*grid, feedback);
    if (const int code = evaluation.prepare_workspace(with_gradients)) return code;

    const int nodes = static_cast<int>(grid_node_count(Dim, grid->Size));
    TrackedArray<double*> rows;
    if (with_gradients) {
        // The gradients are packed per node, Dim numbers each. The dispatcher writes through these
        // rows straight into the grid's array.
        rows = row_pointers(grid->Gradient, nodes, Dim);
        if (!rows) return call.fail(API_NO_MEMORY, "Memory allocation failed converting gradient.");
    }
    const ScaledSolution<Dim>* scaled = evaluation.scaled();
    if (!scaled) {
        if (!with_gradients) {
            return evaluation.conclude(RbfEval_GridEval, grid->Min, grid->Spacing, grid->Size,
                                       grid->Value);
        }
        return evaluation.conclude(RbfEval_GridGradient, grid->Min, grid->Spacing, grid->Size,
                                   grid->Value, rows.get());
    }

    // Only these local copies are scaled; the grid handed back keeps the caller's minimum and
    // spacing. The size counts nodes and needs no scaling.
    double min[Dim], spacing[Dim];
    for (int d = 0; d < Dim; ++d) {
        min[d] = std::ldexp(grid->Min[d], -scaled->exponent);
        spacing[d] = std::ldexp(grid->Spacing[d], -scaled->exponent);
    }
    const int status =
        with_gradients ? evaluation.run(RbfEval_GridGradient, min, spacing, grid->Size, grid->Value,
                                        rows.get())
                       : evaluation.run(RbfEval_GridEval, min, spacing, grid->Size, grid->Value);
    if (status == STATUS_OK) {
        double node[Dim];
        const auto point = [&](int64_t i) {
            for (int d = 0; d < Dim; ++d) {  // x varies fastest
                // Peels one axis index off i per pass. With sizes 4 and 3, i = 6 gives 6 % 4 = 2
                // in x, then 6 / 4 = 1 and 1 % 3 = 1 in y. All calls share the array `node`, so a
                // returned pointer holds its point only until the next call.
                node[d] = min[d] + static_cast<double>(i % grid->Size[d]) * spacing[d];
                i /= grid->Size[d];
            }
            return node;
        };
        ScaledSolution_Complete(*scaled, evaluation.shift(), nodes, point, grid->Value,
                                with_gradients ? rows.get() : nullptr);
    }
    return call.conclude(status);
}

/// Whether to warn that a basic function is summed directly. The later types never are warned of.
bool lacks_fast_method(int type, int dim, bool for_gradients) {
    // Relies on the order of the type numbers: a type added before this one becomes subject to the
    // warning, one added after it does not.
    if (type > TYPE_SHIFTED_TRIHARMONIC) return false;
    const FastMethod* method = find_fast_method(type, dim);
    return !method || (for_gradients && !method->has_gradients);
}

}  // namespace

void EvalAttr_SetDefaults(EvalAttr* attr) {
    if (attr) *attr = {};
}

void EvalWorkspace_Free(EvalWorkspace** slot) {
    // A null slot is accepted, and so is an empty one, as deleting null does nothing. Clearing the
    // slot makes a second call harmless and lets the next evaluation fill it again.
    if (!slot) return;
    delete *slot;
    *slot = nullptr;
}

void EvalWorkspace_ForgetSolution(EvalWorkspace** slot) {
    // Frees nothing yet. The next evaluation finds an identity that differs from its solution,
    // warns, and discards the rows, scaled copy and expansions.
    if (slot && *slot) (*slot)->solution = {};
}

template <int Dim>
int Korvane_PointEval(const Solution<Dim>* solution, const EvalAttr* attr, EvalWorkspace** slot,
                      PointList* points, int alt, bool with_gradients, Feedback* feedback) {
    // Built before the Evaluation, which keeps a reference to it, and so destroyed after it. Peak
    // memory is reported on success and failure alike, while the Evaluation still exists.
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

struct PreparedPointEval::Parts {
    // Must stay ahead of the evaluation, whose constructor binds a reference to it. It lives as
    // long as the prepared object, so all batches report through one call.
    FrontEnd call;
    Evaluation<3> evaluation;

    Parts(const Solution3* solution, const EvalAttr* attr, EvalWorkspace** slot, Feedback* feedback)
        : call(feedback, FUNC_POINT_EVAL3), evaluation(call, solution, attr, slot, feedback) {}
};

// The status starts as API_NO_MEMORY and keeps that value if the parts cannot be allocated.
// Otherwise it ends as the code of the first step that failed, or API_OK.
PreparedPointEval::PreparedPointEval(const Solution3* solution, const EvalAttr* attr,
                                     EvalWorkspace** slot, Feedback* feedback)
    : parts_(new (std::nothrow) Parts(solution, attr, slot, feedback)), status_(API_NO_MEMORY) {
    if (!parts_) return;
    status_ = parts_->evaluation.set_up();
    // Prepared for values alone; the warning about gradients waits until evaluate is first asked
    // for some.
    if (status_ == API_OK) status_ = parts_->evaluation.prepare_workspace(false);
}

// Defined here because destroying the unique_ptr needs the complete type Parts, which the header
// only declares.
PreparedPointEval::~PreparedPointEval() = default;

int PreparedPointEval::evaluate(int count, const double* points, double* values,
                                double* gradients) {
    if (status_ != API_OK) return status_;
    Evaluation<3>& evaluation = parts_->evaluation;
    FrontEnd& call = parts_->call;
    if (count < 1 || !points || !values) {
        return call.fail(API_BAD_POINT_LIST, "Invalid evaluation points");
    }
    // The order of the operands matters: calls without gradients do not touch the flag, so the
    // first call that wants them still warns, and later ones stay quiet.
    if (gradients && !std::exchange(gradients_checked_, true)) evaluation.warn_if_direct(true);
    // Row pointers over the caller's arrays, as a point list's fields give them.
    constexpr int FEW_POINTS = 16;
    const double* few_rows[FEW_POINTS];
    double* few_gradient_rows[FEW_POINTS];
    std::vector<const double*> many_rows;
    std::vector<double*> many_gradient_rows;
    const double** rows = few_rows;
    double** gradient_rows = few_gradient_rows;
    // Up to 16 points use the arrays on the stack and need no allocation for rows; 17 or more move
    // both pointers to vectors.
    if (count > FEW_POINTS) {
        const int status = catch_no_memory([&] {
            many_rows.resize(count);
            if (gradients) many_gradient_rows.resize(count);
            return STATUS_OK;
        });
        if (status != STATUS_OK) return call.conclude(status);
        rows = many_rows.data();
        gradient_rows = many_gradient_rows.data();
    }
    for (int i = 0; i < count; ++i) {
        // The 64-bit factor keeps the offset from overflowing an int, which 3 * i would do from i
        // = 715827883 on.
        rows[i] = points + int64_t{3} * i;
        if (gradients) gradient_rows[i] = gradients + int64_t{3} * i;
    }
    // The list is a mere view of the caller's points. evaluate_scaled_points takes it as const and
    // reads just the location and length, so the cast does not lead to a write there.
    if (evaluation.scaled()) {
        PointList list = {};
        list.Location = const_cast<double*>(points);
        list.Length = list.Capacity = count;
        return evaluate_scaled_points(evaluation, call, list, values,
                                      gradients ? gradient_rows : nullptr);
    }
    if (!gradients) return evaluation.conclude(RbfEval_PointEval, count, rows, values);
    return evaluation.conclude(RbfEval_PointGradient, count, rows, values, gradient_rows);
}

// The templates are defined in this source file, so these instantiations supply the 2-D and 3-D
// versions that users of the header link to.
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
    // Also true for a function whose fast method gives values but no gradients, where
    // Eval_CheckFast returns false.
    if (!lacks_fast_method(type, dim, true)) return false;
    Feedback_Warning(
        feedback,
        "No fast gradient methods for specified basic function.  Order N^2 work required");
    return true;
}

}  // namespace korvane
