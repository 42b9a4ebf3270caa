/*
 * Builds, grows and refactors the stack of levels that a fitter workspace holds. A new stack is
 * built by recursion: a level takes its points, is split into subdomains and picks a sample, the
 * sample becomes the next level's points, and this ends at a level small enough to factor whole.
 * Factors are formed on the way back up. Later calls add points to a level in place where they can
 * and otherwise drop it, with the coarser levels, to be built again. Steps pass an inner status
 * back, and a failed step takes the levels it left incomplete out of the workspace.
 */
#include "toolkit/fit/multilevel/levels.h"

#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"
#include "toolkit/fit/multilevel/stored_factors.h"
#include "toolkit/fit/reporting.h"
#include "toolkit/fit/subdomains/spatial_division.h"
#include "toolkit/fit/subdomains/update.h"

namespace korvane {
namespace {

// From 1000 points, growth to 1500 is still an update in place; at 1501 the whole stack is
// dropped.
constexpr double MAX_TOP_LEVEL_GROWTH = 1.5;

// How far the progress of building a level stands after its first steps.
constexpr double DECOMPOSED = 0.1;
// The coarser levels get the stretch between the two marks; the remainder of the span goes to
// factoring this level's subdomains.
constexpr double COARSER_LEVELS_BUILT = 0.3;

// Declared ahead because it and `build_coarser_levels` call each other. If 500 points can be
// factored whole and each sample is a tenth, 20000 points lead to levels of 20000, 2000 and 200.
int Fitter_InitLevel(int n, ConstRows centres, FitterWorkspace& workspace, int index, double end);

// Runs `step` and, on any nonzero status, drops level `index` and the coarser ones. The coarser
// levels go too because their points are rows gathered for the level above them.
template <class Step>
int releasing_on_failure(FitterWorkspace& workspace, int index, Step step) {
    const int status = catch_no_memory(step);
    if (status) workspace.release_from(index);
    return status;
}

// The limit is inclusive. `take_points` and `Fitter_InitLevel` both branch on this test and have
// to agree: a level that passes gets no iteration vectors, polynomial basis or decomposition.
bool fits_directly(int n, const FitterWorkspace& workspace) {
    return n <= workspace.Options.Chol.MaxCholeskySize;
}

// Leading term n^3/3 of a triangular factorisation, so order 3 counts as 9. A subdomain with fewer
// points than polynomial terms gives a negative order, which counts as no work. Doubles are used
// because the cube of 2000 already overflows a 32-bit int.
double factor_multiply_adds(int order) {
    const double n = std::max(order, 0);
    return n * n * n / 3;
}

/// Whether factoring the finest level's subdomains alone would take more work than a dense factor
/// of all its points, as it does where the basic function couples points far apart.
bool prefers_dense(const FitterWorkspace& workspace, const FitterLevel& level) {
    if (level.Index != 1 || !Fitter_MaySolveDensely(level.NumPoints, workspace)) return false;
    const int terms = workspace.BasicFunc.NumTerms;
    double subdomains = 0;
    for (const Subdomain& subdomain : level.Decomposition.Subdomains) {
        subdomains += factor_multiply_adds(subdomain.NumPoints() - terms);
    }
    // Subdomains can overlap, so their sizes may add up to far more than the points. With no
    // polynomial terms, 125 subdomains of 200 points cost as much as one factor of 1000 points,
    // and the tie goes to the dense factor.
    return subdomains >= factor_multiply_adds(level.NumPoints - terms);
}

int set_up_evaluation(FitterWorkspace& workspace, FitterLevel& level) {
    const FitterOptions& options = workspace.Options;
    // Old evaluation data is freed first, since on an update the workspace still describes the
    // level's former points.
    const auto set_up = [&](int m, const RbfEvalOptions& choices, RbfEvalWorkspace& work) {
        RbfEval_FreeWorkspace(&work);
        return RbfEval_SetUpMultiply(level.NumPoints, m, level.Centres, &workspace.BasicFunc,
                                     &choices, false, &work, workspace.InnerFeedback);
    };
    // A coarser level can have a second evaluator, sized for as many targets as the next finer
    // level has points. That level's count must therefore be set before this runs.
    if (level.Index > 1 && options.SeparateCoarseEval) {
        const int finer_count = workspace.level(level.Index - 1).NumPoints;
        const int status = set_up(finer_count, options.CoarseEvalOptions, level.CoarseEvalWork);
        if (status) return status;
    }
    return set_up(level.NumPoints, options.EvalOptions, level.EvalWork);
}

// Fills one row per polynomial term and one column per point, scales the rows, then orthogonalises
// them and records their rank in `PolyRank`.
int form_poly_basis(const FitterWorkspace& workspace, FitterLevel& level) {
    const BasicFunction& bf = workspace.BasicFunc;
    if (bf.NumTerms == 0) return STATUS_OK;
    level.PolyBasis = make_tracked_matrix(bf.NumTerms, level.NumPoints);
    Poly_MonomialMatrixT(bf.Dimension, bf.PolyDegree, level.Centres, level.NumPoints,
                         workspace.Origin(), level.PolyBasis.get());
    // In units of the points' extent along each axis, so that their rank depends neither on the
    // caller's units nor on how thin the points lie: a slab fixes a quadratic as a cube does.
    double box[2 * MAX_DIM];
    Points_BoundingBox(level.NumPoints, bf.Dimension, level.Centres, box);
    const Box bounds = Box::unpack(bf.Dimension, box);
    double extents[MAX_DIM];
    for (int axis = 0; axis < bf.Dimension; ++axis) {
        // A flat axis has extent zero and would lead to division by zero below, so it borrows the
        // largest one: extents 10, 4, 0 become 10, 4, 10.
        extents[axis] = bounds.extent(axis) > 0 ? bounds.extent(axis) : bounds.largest_extent();
    }
    double sizes[MAX_POLY_TERMS];
    const double no_offset[MAX_DIM] = {};
    // Evaluates each monomial at the extents themselves, which gives its scale: for extents 10 and
    // 4, the term xy is divided by 40 and x squared by 100.
    Poly_MonomialRow(bf.Dimension, bf.PolyDegree, extents, no_offset, sizes);
    for (int t = 0; t < bf.NumTerms; ++t) {
        for (double& value : std::span(level.PolyBasis[t], level.NumPoints)) value /= sizes[t];
    }
    const int status = Mat_PivotedGramSchmidt(bf.NumTerms, level.NumPoints, level.PolyBasis.get(),
                                              &level.PolyRank);
    // Dependent rows are accepted only by option; `PolyRank` then tells how many independent ones
    // there are.
    const bool tolerated = status == STATUS_DEPENDENT && workspace.Options.AllowDependent;
    if (status == STATUS_OK || tolerated) return STATUS_OK;
    return refuse(workspace.InnerFeedback, status,
                  "Error points do not span required polynomial space.");
}

/// Gives a level its points, and all that follows from them except its factors.
int take_points(int n, ConstRows centres, FitterWorkspace& workspace, FitterLevel& level) {
    // Set first, because the helpers called below read the points from the level and not from the
    // arguments.
    level.NumPoints = n;
    level.Centres = centres;
    const int num_coeffs = n + workspace.BasicFunc.NumTerms;
    // Level 1 gets neither vector here. Coefficient vectors hold the polynomial terms after one
    // entry per point, so 1000 points with 4 terms need 1004.
    if (level.Index > 1) {
        level.Rhs.resize(n);
        level.Lambda.resize(num_coeffs);
    }
    level.Product.resize(n);
    // A level solved directly stops here, without the iteration vectors; if it is level 1, it
    // needs no evaluator either.
    if (fits_directly(n, workspace)) {
        return level.Index > 1 ? set_up_evaluation(workspace, level) : STATUS_OK;
    }

    level.Residual.resize(n);
    level.Smoothed.resize(n);
    level.Direction.resize(num_coeffs);
    level.Correction.resize(num_coeffs);
    if (const int status = form_poly_basis(workspace, level)) return status;
    if (aborted(workspace.InnerFeedback)) return STATUS_ABORTED;
    return set_up_evaluation(workspace, level);
}

int Fitter_SetUpCoarsest(FitterWorkspace& workspace, FitterLevel& level) {
    return RbfChol_Init(level.NumPoints, level.Centres, &workspace.BasicFunc,
                        &workspace.Options.Chol, &level.Direct, workspace.InnerFeedback);
}

// Only splits the points. The factors come later from `Fitter_FactorSubdomains`, once the coarser
// levels exist.
int decompose(FitterWorkspace& workspace, FitterLevel& level) {
    return SDData_Init(level.NumPoints, workspace.BasicFunc.Dimension, level.Centres,
                       &workspace.Options.SDOptions, &level.Decomposition, workspace.InnerFeedback);
}

/// Makes `sample` the coarser level's points, with those that it needs besides: the extremes, so
/// that later points fall within its box, and a set that fixes the polynomial.
int adopt_coarse_sample(const FitterWorkspace& workspace, FitterLevel& level, IndexList sample) {
    const BasicFunction& bf = workspace.BasicFunc;
    if (workspace.Options.AllowUpdates) {
        append_extreme_points(level.NumPoints, bf.Dimension, level.Centres, sample);
    }
    int unisolvent[MAX_POLY_TERMS];
    int count = 0;
    const int status =
        choose_unisolvent_points(bf, level.NumPoints, level.Centres, unisolvent, &count);
    // Dependence is not an error here: `form_poly_basis` has already judged this level's points,
    // so the `count` points that were found are used.
    if (status != STATUS_OK && status != STATUS_DEPENDENT) return status;
    sample.insert(sample.end(), unisolvent, unisolvent + count);
    // The added points may already be in the sample, and a point taken twice would give the
    // coarser level two equal rows. Sample 2, 5, 9 with additions 0, 9 and 5 becomes 0, 2, 5, 9.
    IntList_SortUnique(sample);
    level.CoarseIdx = std::move(sample);
    return STATUS_OK;
}

int Fitter_SelectCoarsePoints(const FitterWorkspace& workspace, FitterLevel& level) {
    IndexList sample;
    const int status =
        SpatialDiv_Representatives(level.NumPoints, level.Centres, workspace.BasicFunc.Dimension,
                                   workspace.Options.CoarseSampleRate, &sample);
    return status ? status : adopt_coarse_sample(workspace, level, std::move(sample));
}

// The finer level owns the rows and the coarser level's `Centres` refers to them. A new gathering
// replaces the old rows, so the coarser level must be rebuilt or updated with the result straight
// away.
ConstRows gather_coarse_points(const FitterWorkspace& workspace, FitterLevel& level) {
    level.CoarsePoints =
        gathered_rows(level.CoarseIdx, workspace.BasicFunc.Dimension, level.Centres);
    return level.CoarsePoints.get();
}

int build_coarser_levels(FitterWorkspace& workspace, FitterLevel& level, double end) {
    // A sample that is no smaller would be sampled again without end.
    if (level.NumCoarse() >= level.NumPoints) return STATUS_BAD_ARGUMENT;
    return Fitter_InitLevel(level.NumCoarse(), gather_coarse_points(workspace, level), workspace,
                            level.Index + 1, end);
}

/// The coarser levels are factored first, so they have first call on the memory.
int build_iterated_level(FitterWorkspace& workspace, FitterLevel& level, double end) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    const ProgressSpan progress(sf, end);
    if (const int status = decompose(workspace, level)) return status;
    progress.reach(DECOMPOSED);
    if (aborted(sf)) return STATUS_ABORTED;

    if (const int status = Fitter_SelectCoarsePoints(workspace, level)) return status;
    if (const int status =
            build_coarser_levels(workspace, level, progress.at(COARSER_LEVELS_BUILT))) {
        return status;
    }
    if (aborted(sf)) return STATUS_ABORTED;
    // Judged only now because it needs the decomposition. A level solved densely keeps its sample
    // and coarser levels but gets no subdomain factors.
    level.SolveDensely = prefers_dense(workspace, level);
    if (level.SolveDensely) return STATUS_OK;
    return Fitter_FactorSubdomains(workspace, level, end);
}

/// Replaces level `index` and the coarser ones.
int Fitter_InitLevel(int n, ConstRows centres, FitterWorkspace& workspace, int index, double end) {
    // Levels are found by position, so the old ones must go before the new one is appended, or it
    // would not land at `index`. This also frees their memory before the build.
    workspace.release_from(index);
    return releasing_on_failure(workspace, index, [&] {
        const Stopwatch stopwatch;
        // This reference is used again after the recursion has appended coarser levels, so
        // `Levels` must be a container that leaves references valid when it grows.
        FitterLevel& level = workspace.Levels.emplace_back();
        level.Index = index;
        if (const int status = take_points(n, centres, workspace, level)) return status;
        if (fits_directly(n, workspace)) return Fitter_SetUpCoarsest(workspace, level);

        const int status = build_iterated_level(workspace, level, end);
        if (status == STATUS_OK && index > 1) {
            SolverFeedback_Debug(workspace.timings(index), "Initialization took %.3e sec",
                                 stopwatch.seconds());
        }
        return status;
    });
}

int update_decomposition(FitterWorkspace& workspace, FitterLevel& level, int old_count) {
    const int status =
        SDData_Update(&level.Decomposition, level.Centres, old_count, level.NumPoints,
                      workspace.Rho(), workspace.BasicFunc, workspace.InnerFeedback);
    // Lost definiteness is recoverable: it is reported and the decomposition made anew, as it is
    // without a warning for `STATUS_MUST_REBUILD`. Any other status, success included, goes
    // straight back.
    if (status == STATUS_NOT_DEFINITE || status == STATUS_INDEFINITE) {
        SolverFeedback_Warning(workspace.InnerFeedback, "Subdomain updating failed. %s.",
                               "Internal matrix not definite");
    } else if (status != STATUS_MUST_REBUILD) {
        return status;
    }
    // The old decomposition is given up before the new one is made, so that both are never held at
    // once.
    SDData_Free(&level.Decomposition);
    return_free_memory_to_system();
    return decompose(workspace, level);
}

// Grows one level in place. The new points must follow the old ones, whose order stays the same:
// the update tells them apart by `old_count`, and `CoarseIdx` keeps indexing the same points. The
// coarser levels are left as they are.
int Fitter_UpdateLevel(int n, ConstRows centres, FitterWorkspace& workspace, FitterLevel& level,
                       double end) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    // With a limit of 500, a level going from 450 to 550 points can no longer be factored whole.
    // It needs a decomposition and coarser levels, hence a full build.
    if (level.is_coarsest() && !fits_directly(n, workspace)) {
        return Fitter_InitLevel(n, centres, workspace, level.Index, end);
    }
    const Stopwatch stopwatch;
    const ProgressSpan progress(sf, end);
    // Must be read before `take_points` overwrites the count.
    const int old_count = level.NumPoints;
    if (const int status = take_points(n, centres, workspace, level)) return status;
    if (level.is_coarsest()) return RbfChol_AddCentres(n, centres, &level.Direct, sf);

    if (const int status = update_decomposition(workspace, level, old_count)) return status;
    progress.reach(DECOMPOSED);
    if (aborted(sf)) return STATUS_ABORTED;
    if (const int status = Fitter_FactorSubdomains(workspace, level, end)) return status;
    SolverFeedback_Time(workspace.notes(), "Fitter level updating took", stopwatch.milliseconds());
    return STATUS_OK;
}

int resample_coarser_level(FitterWorkspace& workspace, FitterLevel& level, double end) {
    // The coarser levels refer to rows that the new sample will replace, so they go first.
    workspace.release_from(level.Index + 1);
    IndexList sample;
    // Unlike the first sample, this one is guided by the level's current residuals, which must be
    // up to date.
    int status = SpatialDiv_SelectLargest(level.NumPoints, level.Centres, level.Residual.data(),
                                          workspace.BasicFunc.Dimension,
                                          workspace.Options.CoarseSampleRate, &sample);
    if (!status) status = adopt_coarse_sample(workspace, level, std::move(sample));
    if (status) return status;
    SolverFeedback_Verbose(workspace.notes(), "%*slevel %d too large. Selected %d new points.",
                           level.indent(), "", level.Index + 1, level.NumCoarse());
    return build_coarser_levels(workspace, level, end);
}

int extend_coarser_level(FitterWorkspace& workspace, FitterLevel& level, int wanted, double end) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    // `Smoothed` is borrowed as scratch space, so its former contents are lost.
    TrackedVector<double>& sizes = level.Smoothed;
    std::ranges::transform(level.Residual, sizes.begin(), [](double r) { return std::abs(r); });
    // Points already in the coarser level sort to the bottom and are then skipped by the test for
    // a positive size, so none is added twice.
    for (const int taken : level.CoarseIdx) sizes[taken] = 0;
    const IndexList ascending = ascending_order(
        level.NumPoints, [&](int i) { return sizes[i]; }, abort_word(sf));
    // The sort watches the abort word, so its result may not be used until this check has passed.
    if (aborted(sf)) return STATUS_ABORTED;

    const int old_count = level.NumCoarse();
    // Sizes 0.5, 0, 0.2, 0.9 sort as points 1, 2, 0, 3; with two wanted, points 0 and 3 are added.
    // They go at the end, unsorted, because the update relies on old points keeping their places.
    for (const int point : std::span(ascending).last(wanted)) {
        if (sizes[point] > 0) level.CoarseIdx.push_back(point);
    }
    SolverFeedback_Verbose(workspace.notes(), "%*s%d points added to level %d. Now %d points.",
                           level.indent(), "", level.NumCoarse() - old_count, level.Index + 1,
                           level.NumCoarse());
    // Happens when `wanted` is zero or no other point has a residual; the coarser levels then stay
    // unchanged.
    if (level.NumCoarse() == old_count) return STATUS_OK;
    return Fitter_UpdateLevels(level.NumCoarse(), gather_coarse_points(workspace, level), workspace,
                               level.Index + 1, end);
}

}  // namespace

// Needs room for the triangle and for a fixed number of doubles per point. The sum is formed in
// `size_t`, as in int it could overflow for large `n`.
bool Fitter_MaySolveDensely(int n, const FitterWorkspace& workspace) {
    const size_t bytes =
        sizeof(double) * (Triangle::entries(n) + static_cast<size_t>(4 * MAX_POLY_TERMS + 8) * n);
    return n <= DENSE_LIMIT && bytes <= workspace.MemLimit;
}

// Makes the stack end in a directly factored level. It may be empty, or cut short after a coarser
// level failed and was released; in that case the last level's existing sample is used to carry on
// from there.
int Fitter_CompleteLevels(int n, ConstRows centres, FitterWorkspace& workspace, double end) {
    if (workspace.Levels.empty()) return Fitter_InitLevel(n, centres, workspace, 1, end);
    FitterLevel& last = workspace.Levels.back();
    if (last.is_coarsest()) return STATUS_OK;
    return catch_no_memory([&] { return build_coarser_levels(workspace, last, end); });
}

int Fitter_RefactorLevels(FitterWorkspace& workspace, double end) {
    // All old subdomain factors are freed before any new one is formed, to keep the peak memory
    // down.
    for (FitterLevel& level : workspace.Levels) SDData_FreeFactors(&level.Decomposition);
    // Goes from coarsest to finest, the same order of factoring as in a first build.
    for (int index = workspace.NumLevels(); index >= 1; --index) {
        const int status = releasing_on_failure(workspace, index, [&] {
            FitterLevel& level = workspace.level(index);
            if (level.SolveDensely) return static_cast<int>(STATUS_OK);
            return level.is_coarsest() ? Fitter_SetUpCoarsest(workspace, level)
                                       : Fitter_FactorSubdomains(workspace, level, end);
        });
        if (status) return status;
    }
    return STATUS_OK;
}

int Fitter_AddCoarsePoints(FitterWorkspace& workspace, FitterLevel& level, double end) {
    const Stopwatch stopwatch;
    const FitterOptions& options = workspace.Options;
    // Rounds down, so a small level may ask for no points at all.
    const int wanted = static_cast<int>(level.NumCoarse() * options.CoarseAddFrac);
    // With 1000 points, a coarser level of 100, half added each time and a largest fraction of
    // 0.25, the level grows to 150 and then 225. The next step would reach 337, above 250, so a
    // new sample is drawn instead.
    const bool too_large = level.NumCoarse() + wanted > level.NumPoints * options.MaxCoarseFraction;
    // Only the coarser levels are dropped on failure; `level` itself stays, and
    // `Fitter_CompleteLevels` can build below it again.
    const int status = releasing_on_failure(workspace, level.Index + 1, [&] {
        return too_large ? resample_coarser_level(workspace, level, end)
                         : extend_coarser_level(workspace, level, wanted, end);
    });
    SolverFeedback_Verbose(workspace.notes(), "%*s%s took %.1fs.", level.indent(), "",
                           options.AllowUpdates ? "Updating" : "Initializing", stopwatch.seconds());
    return status;
}

int Fitter_UpdateLevels(int n, ConstRows centres, FitterWorkspace& workspace, int index,
                        double end) {
    if (index < 1 || !centres) return STATUS_BAD_ARGUMENT;
    const SolverFeedback* notes = workspace.notes();
    const int indent = 2 * index - 2;
    SolverFeedback_Debug(notes, "%*sUpdating level %d: ", indent, "", index);
    // With no levels there is nothing to bring up to date: `Fitter_CompleteLevels` will build from
    // the full set of points. A coarser index makes no sense without a level 1.
    if (workspace.Levels.empty()) {
        SolverFeedback_Verbose(notes, "%*sLevel data not initialized. Nothing to do.", indent, "");
        return index == 1 ? STATUS_OK : STATUS_BAD_ARGUMENT;
    }
    if (index > workspace.NumLevels()) {
        SolverFeedback_Verbose(notes, "%*sLevel %d not initialized. Nothing to do.", indent, "",
                               index);
        return STATUS_OK;
    }

    FitterLevel& level = workspace.level(index);
    // Only the counts are compared, so a caller must not expect changed positions to be noticed.
    if (n == level.NumPoints) return STATUS_OK;
    if (n < level.NumPoints) {
        return refuse(workspace.InnerFeedback, STATUS_BAD_ARGUMENT,
                      "Can't remove points from fitter workspace");
    }
    if (!workspace.Options.AllowUpdates) return Fitter_InitLevel(n, centres, workspace, index, end);
    if (index == 1 && n > MAX_TOP_LEVEL_GROWTH * level.NumPoints) {
        SolverFeedback_Verbose(notes, "Too many new top level points.");
        // Success with an empty stack is intended: the level is not rebuilt here but by the next
        // `Fitter_CompleteLevels`.
        workspace.release_from(1);
        return STATUS_OK;
    }
    // Whether the grown level is still quicker solved densely is decided afresh.
    if (index == 1 && level.SolveDensely) {
        workspace.release_from(1);
        return STATUS_OK;
    }
    // `level` must not be used after this call, since a failure releases it and a rebuild replaces
    // it.
    return releasing_on_failure(workspace, index, [&]() -> int {
        if (aborted(workspace.InnerFeedback)) return STATUS_ABORTED;
        return Fitter_UpdateLevel(n, centres, workspace, level, end);
    });
}

}  // namespace korvane
