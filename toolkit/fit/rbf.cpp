/*
 * Keeps a changing set of centres together with the function fitted on them, for fitters that pick
 * centres among the data points. The rows, indices, coefficients and membership flags describe the
 * same centres in the same order, and the polynomial's coefficients come after the centres' own.
 * Adding and removing edit these in place; a fit then updates or rebuilds the kept workspace and
 * writes new coefficients, which the evaluating methods read. A separate small class turns the
 * falling error into a progress figure.
 */
#include "toolkit/fit/rbf.h"

#include <numeric>

#include <cfloat>

#include "toolkit/core/direct_sums.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/fit/multilevel/stored_factors.h"

namespace korvane {

// Scatters the centres' coefficients to their points' places and leaves 0 elsewhere. With n = 5,
// indices {3, 1} and coefficients {a, b, p}, the result is {0, b, 0, a, 0, p}.
TrackedVector<double> coefficients_on_all_points(const Rbf& rbf, int n) {
    const auto polynomial = std::span(rbf.Coefficients).subspan(rbf.NumCentres());
    TrackedVector<double> coeffs(n + polynomial.size());
    for (int i = 0; i < rbf.NumCentres(); ++i) coeffs[rbf.Indices[i]] = rbf.Coefficients[i];
    std::ranges::copy(polynomial, coeffs.begin() + n);
    return coeffs;
}

// `fitter_options` is a copy, so the changes below do not reach the caller's options; `options_`
// is a reference, through which `fit` hands back the memory figures.
CentreSet::CentreSet(const FitData& data, int capacity, size_t memory_limit,
                     GreedyFitOptions& options)
    : fitter_options(options.Fitter),
      data_(data),
      memory_limit_(memory_limit),
      options_(options),
      centres_(make_tracked_matrix(capacity, data.bf->Dimension)),
      is_centre_(data.n) {
    rbf.Coefficients.resize(data.bf->NumTerms);
    // The polynomial's centre is chosen over all the data, since there are no centres yet.
    choose_poly_centre(fitter_options.Chol, data.n, data.bf->Dimension, data.points, rbf.Origin);
    fitter_options.Chol.AllowCentredPoly = CENTRE_AS_GIVEN;
    fitter_options.AchievedAccOut = nullptr;
    fitter_options.Intermediate = true;
    // A selection may lie in one plane even though the data do not.
    int unisolvent[MAX_POLY_TERMS];
    int count = 0;
    fitter_options.AllowDependent =
        choose_unisolvent_points(*data.bf, data.n, data.points, unisolvent, &count) == STATUS_OK;
    cover_points(&fitter_options, *data.bf, data.n, data.points, data_box_);
}

// The caller must see to it that the point is no centre and that a row is left; neither is
// checked.
void CentreSet::add(int point) {
    std::copy_n(data_.points[point], data_.bf->Dimension, centres_[size()]);
    // Goes in before the polynomial's terms: {a, b, p} becomes {a, b, 0, p}. This must precede the
    // `push_back`, which changes `size()`.
    rbf.Coefficients.insert(rbf.Coefficients.begin() + size(), 0.0);
    rbf.Indices.push_back(point);
    is_centre_[point] = true;
}

// Removing position 0 from indices {4, 7, 9} leaves {9, 7}. Whoever removes several must go from
// the highest position down, or a centre still to be removed may be moved.
void CentreSet::remove(int position) {
    Fitter_FreeWorkspace(&workspace);
    const int last = size() - 1;
    // Has to come before the index at this position is overwritten.
    is_centre_[rbf.Indices[position]] = false;
    std::copy_n(data_.points[rbf.Indices[last]], data_.bf->Dimension, centres_[position]);
    rbf.Indices[position] = rbf.Indices[last];
    rbf.Indices.pop_back();
    rbf.Coefficients[position] = rbf.Coefficients[last];
    rbf.Coefficients.erase(rbf.Coefficients.begin() + last);
}

int CentreSet::fit(const double* values, double accuracy, const SolverFeedback* sf, double end) {
    // The fitter holds everything tracked since `fitter_options.Memory` was made to the limit:
    // the kept workspace and the caller's arrays among it. Taking what is in use off the limit
    // here too would count them twice, and starve the fit of the factors that it could keep.
    const size_t limit = memory_limit_;
    // Updates keep the unisolvent points, which new centres may have to complete.
    const bool updatable = fitter_options.AllowUpdates && !workspace.Levels.empty() &&
                           workspace.level(1).fixes_polynomial(data_.bf->NumTerms);
    if (!updatable && !workspace.Levels.empty()) {
        Fitter_FreeWorkspace(&workspace);
        return_free_memory_to_system();
    }
    // A workspace that survived the check above is brought to the present centres before it is
    // fitted again.
    int status =
        workspace.Levels.empty() ? 0 : Fitter_Update(size(), centres_.get(), &workspace, sf);
    if (status) return status;

    status = Fitter_Fit(size(), centres_.get(), values, data_.bf, accuracy, limit, &fitter_options,
                        &workspace, &rbf.Coefficients, rbf.Origin, sf, end);
    // Copied before the status is judged, so a failed fit reports its figures too.
    options_.MinMemoryMb = workspace.MinMemoryMb;
    options_.MaxMemoryMb = workspace.MaxMemoryMb;
    if (status == STATUS_TRIVIAL_SOLUTION) {
        // The zero function leaves the values themselves as residuals.
        if (fitter_options.Residual) std::copy_n(values, size(), fitter_options.Residual);
    } else if (status) {
        return status;
    }
    if (options_.NumCentresOut) store_shared(*options_.NumCentresOut, size());
    return STATUS_OK;
}

// On failure `*miss` stays 0, so the status must be looked at first.
int CentreSet::largest_miss(std::span<const int> points, double* miss,
                            const SolverFeedback* sf) const {
    // Each term of an extended sum rounds by some 16 of its units, and the run of additions by 31.
    constexpr double EXTENDED_ROUNDINGS = 48;
    const BasicFunction& bf = *data_.bf;
    const int count = static_cast<int>(points.size());
    const TrackedMatrix rows = gathered_rows(points, bf.Dimension, data_.points);
    TrackedVector<long double> sums(count);
    TrackedVector<long double> magnitudes(count);
    *miss = 0;
    if (count == 0) return STATUS_OK;
    const int status =
        direct::ExtendedPointEval(&bf, size(), centres_.get(), rbf.Coefficients.data(), count,
                                  rows.get(), sums.data(), magnitudes.data(), sf, 0);
    if (status) return status;
    for (int k = 0; k < count; ++k) {
        const long double value =
            sums[k] + Poly_Value(bf.Dimension, bf.PolyDegree, rbf.Coefficients.data() + size(),
                                 rbf.Origin, rows[k]);
        const long double rounding = EXTENDED_ROUNDINGS * LDBL_EPSILON * magnitudes[k];
        // The conversion to double may round down; the factor on the next line makes up for it.
        const double found =
            static_cast<double>(std::abs(value - data_.values[points[k]]) + rounding);
        *miss = std::max(*miss, found * (1 + DBL_EPSILON));
    }
    return STATUS_OK;
}

int CentreSet::evaluate(std::span<const int> points, double accuracy, double* values,
                        Rows gradients, const SolverFeedback* sf, bool in_blocks) const {
    const int count = static_cast<int>(points.size());
    const TrackedMatrix rows = gathered_rows(points, data_.bf->Dimension, data_.points);
    // A copy, so that `in_blocks` holds for this call alone.
    RbfEvalOptions options = options_.EvalOptions;
    options.PointsInBlocks = in_blocks;
    if (gradients) {
        return RbfEval_PointGradient(size(), data_.bf, centres_.get(), rbf.Coefficients.data(),
                                     rbf.Origin, &options, nullptr, accuracy, count, rows.get(),
                                     values, gradients, sf, 0);
    }
    return RbfEval_PointEval(size(), data_.bf, centres_.get(), rbf.Coefficients.data(), rbf.Origin,
                             &options, nullptr, accuracy, count, rows.get(), values, sf, 0);
}

GreedyProgress::GreedyProgress(const FitData& data, const SolverFeedback* sf, double end)
    : span_(sf, end), largest_value_(Vec_MaxAbs(data.values, data.n)) {
    // Starts the mean at the largest value, which stands for no progress.
    std::ranges::fill(recent_excess_, largest_value_);
}

void GreedyProgress::update(double excess, double bad_fraction, double share) {
    const std::span recent(recent_excess_);
    // Overwrites the oldest of three entries; the cap keeps one bad pass from pushing the ratio
    // below above 1.
    recent[count_++ % recent.size()] = std::min(excess, largest_value_);
    const double mean = std::accumulate(recent.begin(), recent.end(), 0.0) / recent.size();
    // With a largest value of 8, recent excesses 8, 4 and 0 and a bad fraction of 0.1, the curve
    // is given 1 - (0.5 + 0.1) / 2 = 0.7.
    span_.reach(share * ErrorBar_ProgressCurve(1 - (mean / largest_value_ + bad_fraction) / 2));
}

}  // namespace korvane
