#pragma once

// What the two fitters that choose their centres among the points have in common.

#include "toolkit/core/basic_function.h"
#include "toolkit/fit/multilevel/fitter.h"
#include "toolkit/fit/reporting.h"

namespace korvane {

/// A function whose centres are some of the fitted points.
struct Rbf {
    IndexList Indices;  ///< of each centre among the points
    /// One per centre, then the polynomial's about `Origin`.
    TrackedVector<double> Coefficients;
    double Origin[MAX_DIM] = {};
    double Accuracy = -1;  ///< achieved; negative while there is no usable function

    int NumCentres() const { return static_cast<int>(Indices.size()); }
};

/// The same function's coefficients with all `n` points as centres.
TrackedVector<double> coefficients_on_all_points(const Rbf& rbf, int n);

/// The points of a fit. Their rows are one block.
struct FitData {
    int n;
    ConstRows points;
    const double* values;
    const BasicFunction* bf;
};

/// What the options of both fitters hold.
struct GreedyFitOptions {
    RbfEvalOptions EvalOptions;    ///< for the residuals at points that are no centres
    FitterOptions Fitter;          ///< for every fit of the centres
    int* NumCentresOut = nullptr;  ///< null, or a shared word for the count after each such fit

    // Written: the memory figures of the last such fit.
    double MinMemoryMb = 0;
    double MaxMemoryMb = 0;
};

/// A set of centres that grows and shrinks, with the function last fitted on it and the fitter's
/// workspace for it. Methods that return an int return an inner status; any may throw
/// `std::bad_alloc`.
class CentreSet {
public:
    /// There is room for `capacity` centres. `options` outlive the set.
    CentreSet(const FitData& data, int capacity, size_t memory_limit, GreedyFitOptions& options);

    int size() const { return rbf.NumCentres(); }
    bool contains(int point) const { return is_centre_[point]; }

    /// Adds a point that is no centre yet, with coefficient 0.
    void add(int point);
    /// Removes the centre at a position and moves the last one there; frees the workspace.
    void remove(int position);

    /// Fits one value per centre, with `fitter_options`. Values that are all below the accuracy
    /// give the zero function, which counts as success.
    int fit(const double* values, double accuracy, const SolverFeedback* sf, double end);

    /// The function's values at the listed points; with `gradients`, those too. `in_blocks` says
    /// that the points are listed in runs of neighbours (see `RbfEvalOptions::PointsInBlocks`).
    int evaluate(std::span<const int> points, double accuracy, double* values, Rows gradients,
                 const SolverFeedback* sf, bool in_blocks = false) const;

    /// The largest |s - value| at the listed points, by direct sums in extended precision, with a
    /// bound on their rounding added: at least the truth.
    int largest_miss(std::span<const int> points, double* miss, const SolverFeedback* sf) const;

    Rbf rbf;  ///< its `Accuracy` is left to the owner
    FitterOptions fitter_options;
    FitterWorkspace workspace;

private:
    FitData data_;
    size_t memory_limit_;
    GreedyFitOptions& options_;
    TrackedMatrix centres_;
    TrackedVector<char> is_centre_;
    double data_box_[4] = {};
};

/// The progress of such a fit, from how far its error and its number of bad points have fallen.
class GreedyProgress {
public:
    GreedyProgress(const FitData& data, const SolverFeedback* sf, double end);

    /// `excess` is by how much the worst point misses its accuracy. `share` scales the result.
    void update(double excess, double bad_fraction, double share = 1);

private:
    ProgressSpan span_;
    double largest_value_;
    double recent_excess_[3];
    size_t count_ = 0;
};

}  // namespace korvane
