#pragma once

#include "toolkit/eval/dispatcher.h"
#include "toolkit/fit/dense/rbf_chol.h"
#include "toolkit/fit/subdomains/decomposition.h"

namespace korvane {

inline size_t saturating_difference(size_t a, size_t b) { return a > b ? a - b : 0; }

inline constexpr size_t MEGABYTE = size_t{1} << 20;
inline double in_megabytes(size_t bytes) { return static_cast<double>(bytes) / MEGABYTE; }

/// Tracked memory counted from the moment this object was made, because the allocator's own figures
/// drift upward over the life of the process.
class MemoryMeter {
public:
    size_t in_use() const { return saturating_difference(Mem_CurrentBytes(), base_); }

    /// The most that has been in use, as far as an earlier and higher peak does not hide it.
    size_t peak() const {
        const size_t peak = Mem_PeakBytes();
        return peak == earlier_peak_ ? in_use() : saturating_difference(peak, base_);
    }

private:
    size_t base_ = Mem_CurrentBytes();
    size_t earlier_peak_ = Mem_PeakBytes();
};

enum SmoothingMode : int {
    SMOOTHING_OFF = 0,     ///< `Rho` is taken as 0
    SMOOTHING_ON = 1,      ///< a negative `Rho` gets a warning
    SMOOTHING_SIGNED = 2,  ///< `Rho` is left as it is
};

enum StartMode : int {
    START_FROM_ZERO = 0,
    START_FROM_COEFFS = 1,
    START_FROM_RESIDUAL = 2,  ///< from the coefficients, whose residual is known already
};

struct FitterOptions {
    int ItnsToTime = 50;    ///< iterations of a timed level that are timed one by one
    int LevsToTime = 0;     ///< levels up to this one send timings at `LEVEL_DEBUG`
    int VerboseLevels = 3;  ///< deeper levels send nothing above `LEVEL_PROGRESS`

    int CoarseSampleRate = 10;  ///< a coarser level starts with one point in this many
    /// A coarser level that would outgrow this fraction of the finer one is sampled afresh.
    double MaxCoarseFraction = 0.5;
    int MaxIteration = 50;  ///< for each solve of a level
    /// The accuracy of products as a fraction of the fit's, and the margin of the stopping test.
    double EvalAccFactor = 0.1;
    int Smoothing = SMOOTHING_OFF;
    /// For the coarsest level: the first with at most `MaxCholeskySize` points. Its `Rho` smooths
    /// the whole fit.
    RbfCholOptions Chol = {.MaxCholeskySize = 850};

    int UseLambda = START_FROM_ZERO;
    /// One per centre, or null. Read for `START_FROM_RESIDUAL`, and written by a successful fit.
    double* Residual = nullptr;
    double Confidence = 1;  ///< the fraction of the points that must meet the accuracy
    /// Whether iterated levels bear centres that do not fix the polynomial, as the coarsest does.
    bool AllowDependent = false;
    /// Whether the fit is a step of a larger one, which judges the outcome itself. Otherwise a fit
    /// whose accuracy is lost to rounding fails.
    bool Intermediate = false;

    /// While the error falls more slowly than this per iteration, the coarser level gets points.
    double DesiredRate = 0.4;
    double RateUndoThresh = 1;   ///< an iteration that grows the error by more is undone
    double CoarseAddFrac = 0.1;  ///< of the coarser level's count, per addition
    int CoarseAddPeriod = 3;     ///< iterations over which the rate is judged, between additions
    int MaxConvergeErrors = 30;  ///< iterations that may grow the error
    double MinAlpha = 0.1;       ///< a shorter step forces an addition
    int MPipeStopLevel = 3;      ///< must be positive; has no effect

    bool AllowUpdates = true;  ///< whether a level that gets points is updated or built anew
    SDDataOptions SDOptions = {.MaxTotalPts = 500};
    double MallocRatio = 1.5;  ///< replaces those of `Chol` and `SDOptions`

    /// Null, or a word in which another thread may ask for megabytes of factors to be freed.
    int* FreeRequest = nullptr;
    MemoryMeter Memory;  ///< against which the memory limit holds

    RbfEvalOptions EvalOptions;
    RbfEvalOptions CoarseEvalOptions;
    /// Whether a level's correction is evaluated at the finer points with `CoarseEvalOptions` and a
    /// tree of its own; negative means automatic.
    int SeparateCoarseEval = -1;

    /// Null, or a shared word for the largest residual so far; -1 until that is known.
    double* AchievedAccOut = nullptr;
};

/// Returns 0, or `STATUS_BAD_ARGUMENT` after sending the reason.
int Fitter_CheckOptions(const FitterOptions& options, const SolverFeedback* sf);

/// Resolves the automatic values and hands the shared ones down to the embedded records.
void Fitter_NormaliseOptions(const BasicFunction& bf, const double* origin, FitterOptions* options,
                             const SolverFeedback* sf);

/// The evaluator of the 2-D biharmonic must be told where it will be used. Unless the options say
/// so already, this points them to `box` (four doubles), which gets the bounds of the points.
void cover_points(FitterOptions* options, const BasicFunction& bf, int n, ConstRows points,
                  double* box);

}  // namespace korvane
