#pragma once

// The stored subdomain factors are most of a fit's memory, and the one part that it can do without:
// they are what the memory limit governs. Those of the finest level give way first, since they are
// used least often.

#include <climits>

#include "toolkit/fit/multilevel/workspace.h"

namespace korvane {

/// Stores as many of the level's missing factors as the limit allows. Returns an inner status.
int Fitter_FactorSubdomains(FitterWorkspace& workspace, FitterLevel& level, double end);

/// As `below_level`, frees from every level.
inline constexpr int ALL_LEVELS = INT_MAX;

/// Frees factors of the levels finer than `below_level` until more than `bytes` are released or
/// none is left, and returns the bytes released.
size_t Fitter_FreeCholeskys(FitterWorkspace& workspace, size_t bytes, int below_level);

/// Frees what `FitterOptions::FreeRequest` asks for.
void serve_free_request(FitterWorkspace& workspace);

/// Frees factors by as much as the peak has passed the limit.
void enforce_memory_limit(FitterWorkspace& workspace);

/// Sets and reports `MinMemoryMb` and `MaxMemoryMb`.
void note_memory_requirements(FitterWorkspace& workspace);

/// Gives back to the system the free memory that freed factors leave scattered through the heap,
/// where it would stay resident beside the factors that take their place.
void return_free_memory_to_system();

}  // namespace korvane
