#pragma once

// Lets a decomposition follow a growing point set. A new point becomes an inner point of the
// subdomain whose cell holds it and an outer point of those around, whose stored factors are edited
// in O(size^2) each; a subdomain that grows too large is split.

#include "toolkit/fit/subdomains/decomposition.h"

namespace korvane {

/// The changes to one kind of point, outer or inner. The first points replace those at the first
/// positions; what is left of either list is inserted or removed.
struct PointChanges {
    IndexList New;     ///< point indices
    IndexList OldPos;  ///< positions in the subdomain's `Indices`

    size_t num_moves() const { return std::min(New.size(), OldPos.size()); }
    std::span<const int> inserted() const { return std::span(New).subspan(num_moves()); }
    std::span<const int> removed() const { return std::span(OldPos).subspan(num_moves()); }
};

struct SubdomainDiff {
    PointChanges Outer;
    PointChanges Inner;
};

/// Whether editing the subdomain's factor for these changes is expected to take less time than
/// factoring the changed subdomain afresh.
bool SDData_EditPays(const Subdomain& subdomain, const SubdomainDiff& diff);

enum FactorChoice {
    EDIT_WHERE_IT_PAYS,  ///< else the factor is dropped, to be made afresh
    EDIT_FACTOR,         ///< wherever the unisolvent points stay
};

/// Applies the changes to the subdomain's points and to its stored factor. `STATUS_MUST_REBUILD`
/// means that the points have changed but the factor has been dropped; after another failure
/// nothing has changed but that there is no factor. May throw `std::bad_alloc`.
int SDData_UpdateSubdomain(Subdomain* subdomain, const SubdomainDiff& diff, ConstRows points,
                           RbfSystem& system, FactorChoice choice = EDIT_WHERE_IT_PAYS);

/// Adds points `old_count` to `new_count` - 1. Subdomains may be left without a factor. Returns an
/// inner status and does not throw. After any failure the decomposition must be built anew;
/// `STATUS_MUST_REBUILD` says only that this is the better way.
int SDData_Update(SDData* data, ConstRows points, int old_count, int new_count, double rho,
                  const BasicFunction& bf, const SolverFeedback* sf);

}  // namespace korvane
