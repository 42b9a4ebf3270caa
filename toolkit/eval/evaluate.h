#pragma once

// The front-ends that evaluate a solution. Functions that return an int return an `ApiCode`.
// Lengths may be of any size: a solution whose centres are far from unit size is evaluated in a
// frame scaled by a power of two (see scaled_frame.h), which gives the values and gradients that
// the same function has near 1.

#include <memory>

#include "toolkit/core/feedback.h"
#include "toolkit/core/grid.h"
#include "toolkit/core/point_list.h"
#include "toolkit/core/solution.h"

namespace korvane {

/// A null record stands for these defaults.
struct EvalAttr {
    double accuracy = -1;  ///< absolute; if not positive, the solution's `defaultevalacc`
    double smooth = 0;     ///< the width of a low-pass filter
    int repeated = 0;      ///< non-zero: plan for very many calls, however few points each has
};

void EvalAttr_SetDefaults(EvalAttr* attr);

/// What the evaluations of one solution keep between calls. The caller holds a slot: a pointer that
/// starts null, which the first evaluation fills and `EvalWorkspace_Free` empties. A workspace for
/// another solution or basic function, or for a coarser accuracy, is rebuilt after a warning. It
/// serves one call at a time.
///
/// The solution is recognised by its counts and by the addresses of the record and its arrays.
struct EvalWorkspace;

void EvalWorkspace_Free(EvalWorkspace** slot);

/// Makes the next evaluation treat its solution as another one: for a change in place.
void EvalWorkspace_ForgetSolution(EvalWorkspace** slot);

/// A slot that is emptied with its scope.
class OwnedEvalSlot {
public:
    OwnedEvalSlot() = default;
    ~OwnedEvalSlot() { EvalWorkspace_Free(&workspace_); }
    OwnedEvalSlot(const OwnedEvalSlot&) = delete;
    OwnedEvalSlot& operator=(const OwnedEvalSlot&) = delete;

    EvalWorkspace** get() { return &workspace_; }

private:
    EvalWorkspace* workspace_ = nullptr;
};

/// Writes `Value`, and on request `Gradient`, of the set that `alt` selects, allocating what is
/// missing. `slot` may be null. With `repeated` and a filled slot, a call for one point in 3-D
/// allocates nothing and costs one walk of the tree.
template <int Dim>
int Korvane_PointEval(const Solution<Dim>* solution, const EvalAttr* attr, EvalWorkspace** slot,
                      PointList* points, int alt, bool with_gradients, Feedback* feedback);

/// Completes `grid` from three of its four descriptions (see `Grid_Specify`), then allocates and
/// fills its arrays. The caller frees the grid, also after a failure.
template <int Dim>
int Korvane_GridEval(const Solution<Dim>* solution, const EvalAttr* attr, EvalWorkspace** slot,
                     Grid<Dim>* grid, const double* spacing, const int* size, const double* min,
                     const double* max, bool with_gradients, Feedback* feedback);

/// Evaluates one 3-D solution at many small batches of points, as `Korvane_PointEval3` would with
/// the same attributes and slot, and to the same bits, but checks the solution and settles the
/// workspace once, when it is made: for callers that evaluate a few points at a time. The solution
/// and the slot must outlive it unchanged; between its calls the slot may serve other evaluations
/// of the same solution. Messages go to
/// `feedback`, which may be null, as one operation.
class PreparedPointEval {
public:
    PreparedPointEval(const Solution3* solution, const EvalAttr* attr, EvalWorkspace** slot,
                      Feedback* feedback);
    ~PreparedPointEval();
    PreparedPointEval(const PreparedPointEval&) = delete;
    PreparedPointEval& operator=(const PreparedPointEval&) = delete;

    /// The `ApiCode` of the preparation, whose message has been sent; `evaluate` returns it
    /// unless it is `API_OK`.
    int status() const { return status_; }

    /// At `count` packed points; `gradients` may be null. Returns an `ApiCode`.
    int evaluate(int count, const double* points, double* values, double* gradients);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    int status_;
    bool gradients_checked_ = false;
};

inline constexpr auto Korvane_PointEval2 = Korvane_PointEval<2>;
inline constexpr auto Korvane_PointEval3 = Korvane_PointEval<3>;
inline constexpr auto Korvane_GridEval2 = Korvane_GridEval<2>;
inline constexpr auto Korvane_GridEval3 = Korvane_GridEval<3>;

// Each warns, and returns true, if values (gradients) of a `BasicFuncType` must be summed directly.
bool Eval_CheckFast(int type, int dim, Feedback* feedback);
bool Eval_CheckFastGradient(int type, int dim, Feedback* feedback);

}  // namespace korvane
