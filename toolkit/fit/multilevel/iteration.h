#pragma once

#include "toolkit/fit/multilevel/workspace.h"

namespace korvane {

/// The system of one level.
struct LevelProblem {
    int index;
    int n;
    ConstRows centres;
    const double* values;
    double* coeffs;  ///< level 1 starts from them as `UseLambda` says, the others from zero
    double accuracy;
    double progress_end;
    double* achieved = nullptr;  ///< null, or a shared word for the largest residual
};

/// Solves a level, directly or by iteration; level 1 is built first if need be. Returns an inner
/// status. However it ends, `*achieved`, once written, is the largest residual of the coefficients.
int Fitter_SolveLevel(FitterWorkspace& workspace, const LevelProblem& problem);

}  // namespace korvane
