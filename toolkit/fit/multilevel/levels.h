#pragma once

// Building the levels of a workspace and keeping them up to date. Each function returns an inner
// status, does not throw, and moves the progress towards `end`. When a level fails, it and the
// coarser ones are released; `Fitter_CompleteLevels` builds them again.

#include "toolkit/fit/multilevel/workspace.h"

namespace korvane {

/// The most points that the finest level may solve densely.
inline constexpr int DENSE_LIMIT = 5000;

/// Whether the finest level of `n` points may be solved densely: there are few enough, and their
/// factor fits the memory limit.
bool Fitter_MaySolveDensely(int n, const FitterWorkspace& workspace);

/// Builds whichever levels the workspace lacks for these centres.
int Fitter_CompleteLevels(int n, ConstRows centres, FitterWorkspace& workspace, double end);

/// Factors every level anew, for another `Rho` or polynomial origin.
int Fitter_RefactorLevels(FitterWorkspace& workspace, double end);

/// Strengthens the level below `level` with the points of largest residual.
int Fitter_AddCoarsePoints(FitterWorkspace& workspace, FitterLevel& level, double end);

/// Extends level `index`, if it is built, to `n` centres that start with those that it has. Level 1
/// is released instead when it grows by more than half.
int Fitter_UpdateLevels(int n, ConstRows centres, FitterWorkspace& workspace, int index,
                        double end);

}  // namespace korvane
