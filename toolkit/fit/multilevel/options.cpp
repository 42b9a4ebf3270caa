/*
 * Refuses option sets that a fit cannot run with and turns the accepted kind into the values that
 * the levels read. The check changes nothing: it sends a reason through the feedback and returns a
 * status. Normalising rewrites the record in place, so that the embedded records for the coarsest
 * level and the subdomains agree with the outer one. The test for the planar biharmonic decides
 * both the automatic coarse evaluation and whether the evaluators get a bounding box.
 */
#include "toolkit/fit/multilevel/options.h"

#include <cmath>

#include "toolkit/core/status.h"
#include "toolkit/fit/reporting.h"

namespace korvane {
namespace {

constexpr int SMALL_CHOLESKY_SIZE = 100;

bool is_planar_biharmonic(const BasicFunction& bf) {
    return bf.Type == TYPE_BIHARMONIC && bf.Dimension == 2;
}

/// The shape constant of the functions that it flattens, over which they couple points; 0 for the
/// others, which the automatic layers suit.
double kernel_width(const BasicFunction& bf) {
    // The sign is dropped, so a constant of -3 gives the width 3.
    switch (bf.Type) {
        case TYPE_MULTIQUADRIC:
        case TYPE_INVERSE_MULTIQUADRIC:
        case TYPE_SHIFTED_BIHARMONIC:
        case TYPE_SHIFTED_TRIHARMONIC: return std::abs(bf.Constant);
        default: return 0;
    }
}

// The two rows for `DesiredRate` belong together: the range admits 0, which the later row then
// refuses.
bool own_options_valid(const FitterOptions& o, const SolverFeedback* sf) {
    const char* const bad_rate = "DesiredRate must be between 0 and 1.";
    return all_met(
        {
            {o.MaxIteration >= 1, "MaxIteration must be positive."},
            {o.CoarseSampleRate >= 2, "CoarseSampleRate must be 2 or greater."},
            {o.MaxCoarseFraction > 0 && o.MaxCoarseFraction < 1,
             "MaxCoarseFraction must be between 0 and 1."},
            {is_positive_fraction(o.EvalAccFactor), "EvalAccFactor must be between 0 and 1."},
            {in_range(o.Smoothing, 0, 2), "Smoothing flag must be 0, 1 or 2."},
            {in_range(o.UseLambda, 0, 2), "UseLambda flag must be 0, 1 or 2."},
            {o.UseLambda != START_FROM_RESIDUAL || o.Residual,
             "No Residual passed to use with UseLambda option"},
            {is_positive_fraction(o.Confidence), "Confidence must be between 0 and 1."},
            {in_range(o.DesiredRate, 0, 1), bad_rate},
            {o.RateUndoThresh >= 1, "RateUndoThresh must be 1 or greater."},
            {is_positive_fraction(o.CoarseAddFrac), "CoarseAddFrac must be between 0 and 1."},
            {o.DesiredRate > 0, bad_rate},
            {o.CoarseAddPeriod >= 1, "CoarseAddPeriod must be 1 or greater."},
            {o.MaxConvergeErrors >= 1, "MaxConvergeErrors must be 1 or greater."},
            {!(o.MinAlpha > 0.5), "MinAlpha must be less than 0.5."},
            {o.MPipeStopLevel >= 1, "MPipeStopLevel must be 1 or greater."},
        },
        sf);
}

}  // namespace

int Fitter_CheckOptions(const FitterOptions& options, const SolverFeedback* sf) {
    // The checks run in this order and stop at the first group that fails, so the comparison below
    // sees only records that passed their own checks.
    if (!own_options_valid(options, sf) || !RbfChol_CheckOptions(options.Chol, sf) ||
        !SDData_CheckOptions(options.SDOptions, sf)) {
        return STATUS_BAD_ARGUMENT;
    }
    // Halving the one size cannot overflow as doubling the other could. The default of 850 admits
    // subdomains of up to 425 points.
    if (options.Chol.MaxCholeskySize / 2 < options.SDOptions.MaxPoints) {
        return refuse(sf, STATUS_BAD_ARGUMENT,
                      "Max cholesky size must be at least twice the subdomain size.");
    }
    // This only warns, and the status stays good: 99 is reported, 100 is not.
    if (options.Chol.MaxCholeskySize < SMALL_CHOLESKY_SIZE) {
        SolverFeedback_Warning(sf, "Max cholesky size is rather small (less than 100).");
    }
    return STATUS_OK;
}

void Fitter_NormaliseOptions(const BasicFunction& bf, const double* origin, FitterOptions* options,
                             const SolverFeedback* sf) {
    if (options->LevsToTime < 0) {
        SolverFeedback_Warning(sf, "LevsToTime was negative. Ignored");
        options->LevsToTime = 0;
    }
    RbfCholOptions& chol = options->Chol;
    // A `Rho` of -0.2 becomes 0.2 here, stays -0.2 under `SMOOTHING_SIGNED` and becomes 0 under
    // `SMOOTHING_OFF`.
    if (options->Smoothing == SMOOTHING_ON && chol.Rho < 0) {
        SolverFeedback_Warning(sf, "Rho was negative. abs(rho) used.");
        chol.Rho = -chol.Rho;
    }
    if (options->Smoothing == SMOOTHING_OFF) chol.Rho = 0;
    // Must precede the next line, which copies the ratio into both embedded records and overwrites
    // whatever they held.
    if (!options->AllowUpdates) options->MallocRatio = 1;
    chol.MallocRatio = options->SDOptions.MallocRatio = options->MallocRatio;
    options->SDOptions.MinNumOuter = bf.NumTerms;
    options->SDOptions.KernelWidth = kernel_width(bf);
    std::copy_n(origin, bf.Dimension, chol.PolyCentre);
    chol.AllowCentredPoly = CENTRE_AS_GIVEN;
    // `prolong` reads this as a bool, in which a leftover -1 would count as true.
    if (options->SeparateCoarseEval < 0) options->SeparateCoarseEval = is_planar_biharmonic(bf);
}

// The options keep the pointer and not a copy, so `box` must live as long as they are used. If
// `EvalOptions` has a box already, neither record is touched and `box` stays unwritten.
void cover_points(FitterOptions* options, const BasicFunction& bf, int n, ConstRows points,
                  double* box) {
    if (!is_planar_biharmonic(bf) || options->EvalOptions.BoundingBox) return;
    Points_BoundingBox(n, 2, points, box);
    options->EvalOptions.BoundingBox = options->CoarseEvalOptions.BoundingBox = box;
}

}  // namespace korvane
