#pragma once

// Centre reduction: a fit that meets the accuracy at all points with few of them as centres.

#include "toolkit/fit/rbf.h"

namespace korvane {

/// `MaxAdd`, the most centres that one pass adds, grows as the run goes on.
struct ReducerOptions : GreedyFitOptions {
    int StartFrac = 50;  ///< the first centres are one point in this many
    int AddFrac = 30;    ///< and so is the first `MaxAdd`
    /// Negligible centres are removed once there is one per this many points.
    int SubtractThreshFrac = 100;
    double SubtractCoefFactor = 2;  ///< how many accuracies a negligible centre may contribute
    double MaxNumCentres = 1;       ///< as a fraction of the points
    bool UseGradient = false;       ///< judge residuals against gradients that are below 1
    int SampleRate = 4;             ///< the first passes look at one point in this many
    int NumSSItns = 2;              ///< until they have looked at each this often
    /// With more centres per well-fitted point than this, all points become centres.
    double ReductionThresh = 0.5;
    std::span<const int> InitialIndices;  ///< the first centres, if not empty

    int MinPanelSize = 11;       ///< in points, on average
    double AddAllFrac = 0.5;     ///< of `MaxAdd`: if fewer points are poor, all are added
    double TargetFrac = 1;       ///< of the accuracy, to which the centres are fitted at most
    double AccMargin = 0.05;     ///< of the accuracy, allowed for the error of evaluations
    double FullAddFrac = 0.97;   ///< of `MaxAdd`: a pass that adds this many is saturated
    double EndThresh = 0.95;     ///< of the accuracy: near the goal, worse points are added
    double ResizeAddFrac = 0.1;  ///< of `MaxAdd`: if a pass adds fewer, the panels are refined
    int RefreshPeriod = 4;       ///< passes after which resting panels are looked at again
    int ResizePeriod = 15;       ///< passes after which the panels are refined at the latest
    double GrowthFactor = 4;     ///< of `MaxAdd` and of the number of panels
    double EndAccFactor = 2;     ///< within this multiple of the accuracy, the goal is near
};

/// Returns 0, or `STATUS_BAD_ARGUMENT` after sending the reason.
int Reducer_CheckOptions(const ReducerOptions& options, const SolverFeedback* sf);

/// Fits to `point_accuracies`, or if those are null to `accuracy`. Returns an inner status and does
/// not throw. After a failure, `result` is the last function whose accuracy was measured, if any.
/// `options` may be null, and so may `achieved`, a shared word that follows the result's accuracy.
///
/// Fewer than 100 points are interpolated directly, and get no accuracy.
int Reducer_Fit(const FitData& data, double accuracy, const double* point_accuracies,
                size_t memory_limit, ReducerOptions* options, Rbf* result, double* achieved,
                const SolverFeedback* sf, double end);

/// Below this many points there is no reduction.
inline constexpr int MIN_POINTS_TO_REDUCE = 100;

}  // namespace korvane
