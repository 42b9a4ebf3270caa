#pragma once

// Error-bar fitting: the smoothest function that stays within bounds about the values. Only the
// points whose bound it touches are centres.

#include "toolkit/fit/rbf.h"

namespace korvane {

/// Which of a point's bounds hold.
enum BoundType : int { BOUND_LOWER = 1, BOUND_UPPER = 2, BOUND_BOTH = 3 };

/// value - lower <= s <= value + upper. Each array has one entry per point or is null.
struct ErrorBars {
    double accuracy = 0;            ///< both widths, if neither array is given
    const double* upper = nullptr;  ///< one array alone serves both sides
    const double* lower = nullptr;
    const int* types = nullptr;  ///< null means `BOUND_BOTH` everywhere
};

struct ErrorBarOptions : GreedyFitOptions {
    // Fractions of the narrowest bound.
    double FitAccFrac = 0.1;    ///< to which the centres are fitted
    double EvalAccFrac = 0.01;  ///< to which the other points are evaluated

    double AddRate = 0.03;     ///< of the points, added per pass
    double MaxAddFrac = 0.4;   ///< of the centres, added per pass instead if that is more and pays
    double RemoveRate = 0.03;  ///< of the points, removed per pass when very many are redundant
    double StartFraction = 0.02;  ///< of the points, as the first centres
    int RemoveFreq = 1;           ///< passes between removals
    int MaxNumRemoves = 100;      ///< passes that may remove
    int MaxIterations = 100;
    double MinRemoveFrac = 0.03;  ///< of the centres: fewer redundant ones are tolerated

    /// Points are subsampled while a pass adds more than this fraction of the centres.
    double SubsampleAddRate = 0.2;
    int NumSubsampleItns = 3;  ///< times that the subsamples may go through all the points
    int MaxSubsampleRate = 5;

    double AccConfidence = 1;  ///< the fraction of the points that must be within their bounds
    /// Null, or the first centres; its coefficients, if it has any, tell which bound each touches.
    const Rbf* InitialRbf = nullptr;

    // The message thresholds during fits of the centres: in the passes, and before them.
    int FitterMsgLevel = LEVEL_WARNING;
    int ReducerMsgLevel = LEVEL_WARNING;

    double* AchievedAccOut =
        nullptr;  ///< null, or a shared word that follows the result's accuracy
};

/// Returns 0, or `STATUS_BAD_ARGUMENT` after sending the reason.
int ErrorBar_CheckOptions(const ErrorBarOptions& options, const SolverFeedback* sf);

/// Returns an inner status and does not throw. The result's accuracy is the widest bound plus the
/// most by which any bound is missed. After a failure, `result` is the last function for which that
/// was measured, if any. `options` may be null, and their `InitialRbf` may be `result`.
///
/// If the zero function is within all bounds, the result is `STATUS_TRIVIAL_SOLUTION`.
int ErrorBar_Fit(const FitData& data, size_t memory_limit, const ErrorBars& bars,
                 ErrorBarOptions* options, Rbf* result, const SolverFeedback* sf, double end);

/// The energy, which the fit minimises, of the function that has these values at its centres.
double ErrorBar_Energy(const BasicFunction& bf, const double* coeffs, const double* values, int n);

}  // namespace korvane
