#pragma once

// Text files, in the current folder, from which a failed factorisation or update can be studied.
// A file that cannot be opened is left out.

#include "toolkit/fit/subdomains/update.h"

namespace korvane {

inline constexpr const char* SUBDOMAIN_DUMPED =
    "Bad subdomain written to files bad_subdomainX.txt\n";

/// Writes the points to bad_subdomain1.txt and their indices to bad_subdomain2.txt. The lines of
/// bad_subdomain3.txt are the unisolvent and outer counts, the diagonal term, and the basic
/// function's type, constant and exponent.
void SDData_DumpBadSubdomain(ConstRows points, const Subdomain& subdomain, const BasicFunction& bf,
                             double rho);

/// Writes all `n` points and the changes, counted from 1, as the matrix assignments of
/// bad_subdomain_diffs.m.
void SDData_DumpUpdateDiffs(int n, int dim, ConstRows points, const Subdomain& subdomain,
                            const SubdomainDiff& diff);

}  // namespace korvane
