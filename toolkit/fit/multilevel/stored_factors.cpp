/*
 * Keeps the subdomains' Cholesky factors within the workspace's memory limit, trading stored
 * factors for room. Factoring a level first frees factors of finer levels, then stores what the
 * remaining budget allows, and finally trims any excess. Requests from another thread and peaks
 * above the limit are served by the same release routine, which the steps of the iteration reach
 * between their stages. The budget sets aside room for the largest passing allocation, so that a
 * product or subdomain step still fits beside the stored factors.
 */
#include "toolkit/fit/multilevel/stored_factors.h"

#include <malloc.h>

#include <utility>

#include "toolkit/core/status.h"
#include "toolkit/fit/subdomains/preconditioner.h"

namespace korvane {
namespace {

/// The most that one product or one subdomain step takes for its duration.
size_t transient_bytes(const FitterWorkspace& workspace) {
    // A maximum and not a sum, because these allocations follow one another: with 40 MB for a
    // product and 12 MB for a factor, 40 MB are set aside.
    size_t bytes = 0;
    for (const FitterLevel& level : workspace.Levels) {
        bytes = std::max(
            {bytes, RbfEval_MemorySize(level.NumPoints, &workspace.BasicFunc, &level.EvalWork),
             SDData_FactorBytes(level.Decomposition, workspace.BasicFunc)});
    }
    return bytes;
}

void report_failed_factorisation(const FitterWorkspace& workspace, const FitterLevel& level) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    const SDData& data = level.Decomposition;
    SolverFeedback_Error(sf, "Subdomain cholesky decompositions failed.");
    // `BadSubdomain` is used as an index below, so the marker for an unknown one has to be caught
    // first.
    if (data.BadSubdomain == NO_SUBDOMAIN) {
        SolverFeedback_Error(sf, "Bad subdomain not determined\n");
        return;
    }
    SolverFeedback_Error(sf, "Subdomain %d of %d points could not be factored\n", data.BadSubdomain,
                         data.Subdomains[data.BadSubdomain].NumPoints());
}

}  // namespace

int Fitter_FactorSubdomains(FitterWorkspace& workspace, FitterLevel& level, double end) {
    const SolverFeedback* sf = workspace.InnerFeedback;
    const BasicFunction& bf = workspace.BasicFunc;
    const MemoryMeter& memory = workspace.Options.Memory;
    SDData& data = level.Decomposition;
    // With a limit of 1000 MB and 200 MB set aside, the budget is 800 MB. If 700 MB are in use and
    // this level lacks 250 MB of factors, 950 MB are wanted and 150 MB are asked of the finer
    // levels. Level 1 has none finer, so nothing is freed for it.
    const size_t budget = saturating_difference(workspace.MemLimit, transient_bytes(workspace));
    const size_t wanted = memory.in_use() + SDData_UnstoredBytes(data, bf.NumTerms);
    Fitter_FreeCholeskys(workspace, saturating_difference(wanted, budget), level.Index);
    // Counted before factoring, so that the note below can tell new factors from those already
    // held.
    const int kept = data.NumCholeskys();

    const int status = SDData_FactorAll(level.Centres, &data, bf, workspace.Rho(),
                                        saturating_difference(budget, memory.in_use()), sf, end);
    const int factored = data.NumCholeskys() - kept;
    // Running out of memory does not fail the level: factors are given up to make room for the
    // passing allocations, and the function goes on to return success.
    if (status == STATUS_NO_MEMORY) {
        SolverFeedback_Warning(sf, "Non fatal memory allocation failure");
        Fitter_FreeCholeskys(workspace, transient_bytes(workspace), ALL_LEVELS);
    } else if (status) {
        if (status != STATUS_ABORTED) report_failed_factorisation(workspace, level);
        return status;
    }

    if (SolverFeedback_Wants(workspace.notes(), LEVEL_INFO)) {
        SDData_PrintHistogram(level.Centres, bf, &data, level.indent(), sf);
    }
    const size_t excess = saturating_difference(memory.in_use(), budget);
    // A shortfall in the count matters only after `STATUS_OK`; after a failed allocation it need
    // not be due to the limit.
    const bool too_small =
        excess > 0 || (status == STATUS_OK && data.NumCholeskys() < data.NumSubdomains());
    // The exchange stands last so that the flag is set only when the warning is really sent, once
    // per workspace.
    if (level.Index == 1 && workspace.MemLimit > 0 && too_small &&
        !std::exchange(workspace.MemWarned, true)) {
        SolverFeedback_Warning(sf, "Memory limit (%zuMb) is too small for optimal speed.",
                               workspace.MemLimit / MEGABYTE);
    }
    SolverFeedback_Verbose(workspace.notes(),
                           "%*s%d of %d Choleskys Stored, %d of them factored now", level.indent(),
                           "", data.NumCholeskys(), data.NumSubdomains(), factored);
    Fitter_FreeCholeskys(workspace, excess, ALL_LEVELS);
    return STATUS_OK;
}

// Frees from the finest level on, and relies on `Levels` being in order of `Index` to stop at
// `below_level`. The total is tested before each release, so it may overshoot: asked for 100 bytes
// with factors of 40, it frees three and returns 120. It returns less than asked when the factors
// run out.
size_t Fitter_FreeCholeskys(FitterWorkspace& workspace, size_t bytes, int below_level) {
    if (bytes == 0) return 0;
    size_t released = 0;
    int count = 0;
    for (FitterLevel& level : workspace.Levels) {
        if (level.Index >= below_level) break;
        for (Subdomain& subdomain : level.Decomposition.Subdomains) {
            if (released > bytes) break;
            if (!subdomain.has_factor()) continue;
            released += subdomain.release();
            ++count;
        }
    }
    if (count > 0) {
        SolverFeedback_Verbose(workspace.notes(), "%d Choleskys Freed (%.1fMb).", count,
                               in_megabytes(released));
    }
    return released;
}

void serve_free_request(FitterWorkspace& workspace) {
    int* const request = workspace.Options.FreeRequest;
    if (!request) return;
    // Reading and clearing in one operation serves each request once and keeps one that arrives
    // just afterwards for the next call. Relaxed order suffices, as the number is all that is
    // passed.
    const int megabytes = std::atomic_ref(*request).exchange(0, std::memory_order_relaxed);
    if (megabytes > 0) Fitter_FreeCholeskys(workspace, megabytes * MEGABYTE, ALL_LEVELS);
}

void enforce_memory_limit(FitterWorkspace& workspace) {
    // The peak shows passing allocations that are gone by now, which the current use would miss.
    const size_t excess =
        saturating_difference(workspace.Options.Memory.peak(), workspace.MemLimit);
    const size_t released = Fitter_FreeCholeskys(workspace, excess, ALL_LEVELS);
    if (released == 0) return;
    SolverFeedback_Verbose(workspace.notes(), "Oops, I was using too much RAM. %zu Mb freed",
                           released / MEGABYTE);
    // Without this the same old peak would make the next call free factors again.
    Mem_SetPeakBytes(Mem_CurrentBytes());
}

void note_memory_requirements(FitterWorkspace& workspace) {
    const size_t base = workspace.Options.Memory.in_use() + transient_bytes(workspace);
    size_t stored = 0;
    size_t unstored = 0;
    for (const FitterLevel& level : workspace.Levels) {
        stored += SDData_StoredBytes(level.Decomposition, workspace.BasicFunc.NumTerms);
        unstored += SDData_UnstoredBytes(level.Decomposition, workspace.BasicFunc.NumTerms);
    }
    // The minimum keeps no factors and the maximum keeps them all. With 300 MB in use, 50 MB
    // passing, 100 MB stored and 200 MB unstored, they are 250 MB and 550 MB.
    workspace.MinMemoryMb = in_megabytes(saturating_difference(base, stored));
    workspace.MaxMemoryMb = in_megabytes(base + unstored);
    SolverFeedback_Verbose(workspace.notes(), "Memory requirements: min = %.1fMb, max = %.1fMb",
                           workspace.MinMemoryMb, workspace.MaxMemoryMb);
}

void return_free_memory_to_system() {
#ifdef __GLIBC__
    // Freed blocks may otherwise stay in the process's heap; with other C libraries the function
    // does nothing.
    malloc_trim(0);
#endif
}

}  // namespace korvane
