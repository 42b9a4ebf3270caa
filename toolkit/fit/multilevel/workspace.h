#pragma once

// What the multilevel fitter keeps between fits of one set of centres. Level 1 holds all the
// centres, and each further level a sample of the one before. The first level that is small enough
// is the coarsest and is solved directly; the others are iterated.

#include <deque>

#include "toolkit/fit/multilevel/options.h"

namespace korvane {

struct FitterLevel {
    int Index = 0;  ///< from 1
    int NumPoints = 0;
    ConstRows Centres = nullptr;  ///< the caller's, or the finer level's `CoarsePoints`
    int Iterations = 0;           ///< of the last solve

    // With one entry per point; coefficient vectors have the polynomial's after them.
    TrackedVector<double> Rhs;      ///< what a coarse level is fitted to
    TrackedVector<double> Lambda;   ///< a coarse level's coefficients
    TrackedVector<double> Product;  ///< the result of the last product or evaluation

    OwnedRbfEvalWorkspace EvalWork;
    OwnedRbfEvalWorkspace CoarseEvalWork;  ///< see `FitterOptions::SeparateCoarseEval`

    RbfInterpData Direct;  ///< of the coarsest level

    // Of an iterated level.
    TrackedVector<double> Residual;
    TrackedVector<double> Smoothed;    ///< what the subdomain step leaves of the residual
    TrackedVector<double> Direction;   ///< the coefficients of the next step
    TrackedVector<double> Correction;  ///< the coarser levels' share of that step
    TrackedMatrix PolyBasis;           ///< orthonormal rows that span the polynomials
    int PolyRank = 0;                  ///< how many they are
    SDData Decomposition;
    IndexList CoarseIdx;  ///< which of these points is each point of the coarser level
    TrackedMatrix CoarsePoints;
    /// Whether the finest level is to be solved densely, which is quicker than factoring its
    /// subdomains; they are then factored only if the dense solve fails.
    bool SolveDensely = false;

    bool is_coarsest() const { return Direct.system.has_value(); }
    bool fixes_polynomial(int terms) const {
        return (is_coarsest() ? Direct.NumUnisolvent : PolyRank) == terms;
    }
    int NumCoarse() const { return static_cast<int>(CoarseIdx.size()); }
    /// Of the messages that concern this level.
    int indent() const { return 2 * Index - 2; }
};

struct FitterWorkspace {
    FitterOptions Options;  ///< of the last fit, normalised
    BasicFunction BasicFunc = {};
    /// The levels that are built, finest first. A deque, since a level stays in use while coarser
    /// ones come and go.
    std::deque<FitterLevel, TrackedAllocator<FitterLevel>> Levels;
    size_t MemLimit = 0;     ///< in bytes; no factor is stored beyond it, so none for 0
    bool MemWarned = false;  ///< that the limit is too small
    const SolverFeedback* InnerFeedback = nullptr;  ///< null between calls

    double MinMemoryMb = 0;  ///< what the last fit needed with no factor stored
    double MaxMemoryMb = 0;  ///< an estimate of what it needed to store them all

    int NumLevels() const { return static_cast<int>(Levels.size()); }
    FitterLevel& level(int index) { return Levels[index - 1]; }
    /// The iterations of the last fit's finest level; 0 without levels.
    int iterations() const { return Levels.empty() ? 0 : Levels.front().Iterations; }

    /// Frees this level and the coarser ones.
    void release_from(int index) {
        while (NumLevels() >= index) Levels.pop_back();
    }

    const double* Origin() const { return Options.Chol.PolyCentre; }
    double Rho() const { return Options.Chol.Rho; }

    /// For messages other than errors and warnings.
    const SolverFeedback* notes() const { return in_category(InnerFeedback, CATEGORY_FITTER); }
    /// Null unless the level is timed.
    const SolverFeedback* timings(int index) const {
        return index <= Options.LevsToTime && SolverFeedback_Wants(notes(), LEVEL_DEBUG) ? notes()
                                                                                         : nullptr;
    }
};

}  // namespace korvane
