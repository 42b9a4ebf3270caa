/*
 * Entry points of the fit. Fitter_Fit checks its arguments, settles how much of a given workspace
 * can be kept, and passes the whole problem to Fitter_SolveLevel as level 1; Fitter_Update hands
 * appended centres to Fitter_UpdateLevels. The workspace carries levels, options and basic
 * function from one call to the next, so new settings are compared with the old before they
 * replace them. The caller's feedback is lent to the workspace only for the length of a call.
 */
#include "toolkit/fit/multilevel/fitter.h"

#include "toolkit/core/status.h"
#include "toolkit/fit/multilevel/iteration.h"
#include "toolkit/fit/multilevel/levels.h"
#include "toolkit/fit/multilevel/stored_factors.h"
#include "toolkit/fit/reporting.h"

namespace korvane {
namespace {

/// From this many seconds on, the fitting time is given in whole seconds.
constexpr long LONG_FIT = 1200;

bool is_same_function(const BasicFunction& a, const BasicFunction& b) {
    return a.Type == b.Type && a.Exponent == b.Exponent && a.Constant == b.Constant &&
           a.Dimension == b.Dimension && a.PolyDegree == b.PolyDegree;
}

// Compares counts and settings, not coordinates: the caller must pass the points that the levels
// were built for. One mismatch is enough to free the levels, so only the first is named.
void discard_unless_reusable(FitterWorkspace& workspace, int n, const BasicFunction& bf,
                             const FitterOptions& options) {
    if (workspace.Levels.empty()) return;
    const char* mismatch = nullptr;
    if (workspace.level(1).NumPoints != n) {
        mismatch = "NumCent";
    } else if (!is_same_function(workspace.BasicFunc, bf)) {
        mismatch = "Basic function";
    } else if (workspace.Options.Chol.MaxCholeskySize != options.Chol.MaxCholeskySize) {
        mismatch = "MaxCholeskySize";
    } else {
        return;
    }
    SolverFeedback_Verbose(workspace.notes(), "%s does not match fit workspace. Discarding",
                           mismatch);
    Fitter_FreeWorkspace(&workspace);
}

/// Makes the workspace that of this fit, keeping what it can of its levels.
int adopt(FitterWorkspace& workspace, int n, ConstRows centres, const BasicFunction& bf,
          FitterOptions options, const double* origin) {
    discard_unless_reusable(workspace, n, bf, options);
    Fitter_NormaliseOptions(bf, origin, &options, workspace.InnerFeedback);
    // Compared once the options are normalised but before they are stored, while the workspace
    // still describes the fit that its levels were factored for.
    const bool same_rho = options.Chol.Rho == workspace.Rho();
    const bool same_origin = std::equal(origin, origin + bf.Dimension, workspace.Origin());
    workspace.Options = options;
    workspace.BasicFunc = bf;
    // With no levels there is nothing to refactor; Fitter_SolveLevel has them built.
    if (workspace.Levels.empty()) return STATUS_OK;

    // The same points may lie at another address in this call.
    workspace.level(1).Centres = centres;
    if (!same_rho) SolverFeedback_Verbose(workspace.notes(), "Rho does not match fit workspace.");
    // A changed origin refactors the levels just as a changed rho does, but without a message.
    return same_rho && same_origin ? STATUS_OK : Fitter_RefactorLevels(workspace, 0);
}

void report_fitting_time(const FitterWorkspace& workspace, const Stopwatch& stopwatch) {
    // With these timings on, an iterated solve already reports its total time.
    if (workspace.timings(1)) return;
    if (stopwatch.whole_seconds() < LONG_FIT) {
        SolverFeedback_Time(workspace.notes(), "\nFitting time was", stopwatch.milliseconds());
    } else {
        SolverFeedback_Info(workspace.notes(), "\nFitting time was %s",
                            Fitter_FormatDuration(stopwatch.whole_seconds()).c_str());
    }
}

int check_arguments(int n, const BasicFunction* bf, double accuracy, const SolverFeedback* sf) {
    if (n < 1) return STATUS_BAD_ARGUMENT;
    // Written as a negation so that NaN is refused too.
    if (!(accuracy > 0)) return STATUS_ZERO_SCALE;
    if (!bf) return refuse(sf, STATUS_BAD_BASIC_FUNCTION, "Invalid basic function ID");
    // Needs one point more than the polynomial has terms: with 4 terms, 4 points are refused and 5
    // pass.
    if (n > bf->NumTerms) return STATUS_OK;
    SolverFeedback_Error(sf, "Too few interpolation nodes. %d required.", bf->NumTerms + 1);
    return STATUS_TOO_FEW_POINTS;
}

}  // namespace

int Fitter_Fit(int n, ConstRows centres, const double* values, const BasicFunction* bf,
               double accuracy, size_t memory_limit, const FitterOptions* options,
               FitterWorkspace* workspace, TrackedVector<double>* coeffs, double* origin,
               const SolverFeedback* sf, double end) {
    if (!centres || !values || !coeffs || !origin) return STATUS_BAD_WORKSPACE;
    if (const int status = check_arguments(n, bf, accuracy, sf)) return status;
    if (!workspace) {
        // The outer guard covers making the temporary workspace; the inner call, which now has
        // one, guards its own work.
        return catch_no_memory([&] {
            FitterWorkspace own;
            return Fitter_Fit(n, centres, values, bf, accuracy, memory_limit, options, &own, coeffs,
                              origin, sf, end);
        });
    }

    const Stopwatch stopwatch;
    const FitterOptions chosen = options ? *options : FitterOptions();
    workspace->InnerFeedback = sf;
    workspace->MemLimit = memory_limit;
    const int status = catch_no_memory([&]() -> int {
        if (const int invalid = Fitter_CheckOptions(chosen, sf)) return invalid;
        // Published residuals are magnitudes, so -1 tells the caller that none was reached.
        if (chosen.AchievedAccOut) store_shared(*chosen.AchievedAccOut, -1.0);
        const size_t num_coeffs = static_cast<size_t>(n) + bf->NumTerms;
        if (chosen.UseLambda == START_FROM_ZERO) {
            // Only ever enlarges: 1000 centres and 4 terms need 1004 entries, and a longer vector
            // keeps its length.
            coeffs->resize(std::max(coeffs->size(), num_coeffs));
            if (chosen.Chol.AllowCentredPoly != CENTRE_AS_GIVEN) {
                // Must precede adopt, which compares this origin with the workspace's.
                // Coefficients passed in keep their origin, since their polynomial part is about
                // it.
                choose_poly_centre(chosen.Chol, n, bf->Dimension, centres, origin);
            }
        } else if (coeffs->size() < num_coeffs) {
            return refuse(sf, STATUS_BAD_ARGUMENT, "No Coeffs to use with non-zero UseLambda flag");
        }
        if (const int failure = adopt(*workspace, n, centres, *bf, chosen, origin)) return failure;
        return Fitter_SolveLevel(*workspace, {1, n, centres, values, coeffs->data(), accuracy, end,
                                              chosen.AchievedAccOut});
    });

    // Reached after a failure as well, so progress still arrives at its end and the feedback is
    // released.
    note_memory_requirements(*workspace);
    report_fitting_time(*workspace, stopwatch);
    raise_progress(sf, end);
    workspace->InnerFeedback = nullptr;
    return status;
}

// Takes no options or basic function: those stored by the last fit stay in force.
int Fitter_Update(int n, ConstRows centres, FitterWorkspace* workspace, const SolverFeedback* sf) {
    if (!workspace) return STATUS_BAD_ARGUMENT;
    workspace->InnerFeedback = sf;
    const int status = Fitter_UpdateLevels(n, centres, *workspace, 1, 0);
    workspace->InnerFeedback = nullptr;
    return status;
}

}  // namespace korvane
