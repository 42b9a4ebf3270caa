#pragma once

// Direct interpolation: factor the system of a set of centres once, solve it for any number of
// value vectors, and extend it when centres are appended. Functions that return an int return an
// inner status and do not throw.

#include <optional>

#include "toolkit/core/solver_feedback.h"
#include "toolkit/fit/dense/rbf_system.h"

namespace korvane {

/// Where a polynomial part is centred.
enum PolyCentring : int { CENTRE_AT_ORIGIN = 0, CENTRE_AT_CENTROID = 1, CENTRE_AS_GIVEN = 2 };

struct RbfCholOptions {
    double Rho = 0;              ///< smoothing
    double MallocRatio = 1.5;    ///< room for later centres, as a multiple of the present count
    int MaxCholeskySize = 3000;  ///< the most centres that are accepted
    int AllowCentredPoly = CENTRE_AT_CENTROID;
    double PolyCentre[MAX_DIM] = {};  ///< for `CENTRE_AS_GIVEN`
};

/// Whether the options are valid; if not, an error has been sent.
bool RbfChol_CheckOptions(const RbfCholOptions& options, const SolverFeedback* sf);

/// The polynomial centre that the options choose for these points.
void choose_poly_centre(const RbfCholOptions& options, int n, int dim, ConstRows points,
                        double* centre);

/// trunc(count * ratio), within the range of an int.
int with_headroom(int count, double ratio);

struct RbfInterpData : RbfFactor {
    RbfCholOptions Options;
    std::optional<RbfSystem> system;  ///< absent until the record is factored
    TrackedVector<int> order;         ///< the centre at each position of the system

    int NumCentres() const { return static_cast<int>(order.size()); }
};

/// Replaces what `data` holds by the factor for these centres; after a failure it is empty.
/// `options` may be null.
int RbfChol_Init(int n, ConstRows centres, const BasicFunction* bf, const RbfCholOptions* options,
                 RbfInterpData* data, const SolverFeedback* sf);

/// Writes one coefficient per centre and then the polynomial's, whose centre goes to `poly_centre`
/// (which may be null for `CENTRE_AT_ORIGIN`).
int RbfChol_Solve(int n, const double* values, RbfInterpData* data, double* coeffs,
                  double* poly_centre, const SolverFeedback* sf);

/// Factors and solves once.
int RbfChol_Fit(int n, ConstRows centres, const double* values, const BasicFunction* bf,
                const RbfCholOptions* options, double* coeffs, double* poly_centre,
                const SolverFeedback* sf);

/// Extends the factor to `n` centres, which start with those that it has. After a lack of memory or
/// an abort the record is empty.
int RbfChol_AddCentres(int n, ConstRows centres, RbfInterpData* data, const SolverFeedback* sf);

void RbfChol_Free(RbfInterpData* data);

}  // namespace korvane
