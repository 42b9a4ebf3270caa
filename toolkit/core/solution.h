#pragma once

// A fitted function s(x) = sum of coeffs[j] phi(|x - centres[j]|) + p(x - polybase), as callers
// hold it. Functions that return an int return an `ApiCode`.

#include "toolkit/core/basic_function.h"
#include "toolkit/core/feedback.h"
#include "toolkit/core/record.h"

namespace korvane {

enum BasicFuncKind : int { BIHARMONIC = 0, TRIHARMONIC = 1, MULTIQUADRIC = 2, APPROXSPHERICAL = 3 };
enum FitType : int { FIT_DIRECT = 0, FIT_REDUCE = 1, FIT_ERROR_BAR = 2 };

/// The caller's choice of phi; the base of solutions and of fit attributes.
struct BasicFuncChoice {
    int basicfunc;  ///< a `BasicFuncKind`
    struct {
        double constant;
        int exponent;
    } basicfuncparam;  ///< of the multiquadric and the approximate spherical function
};

/// Builds the descriptor for a choice, smoothed by a low-pass filter of `width` (0 for none).
/// Returns 0, or `API_BAD_ATTR` after sending the reason.
int BasicFunc_SetUp(const BasicFuncChoice* choice, double width, int dim, int degree,
                    BasicFunction* out, Feedback* feedback);
/// Whether the choice can be built; if not, an error has been sent.
bool BasicFunc_Check(const BasicFuncChoice* choice, int dim, int degree, Feedback* feedback);

/// The polynomial coefficients for which a new solution has room.
inline constexpr int MAX_POLY_TERMS = 15;
/// The `degree` of a solution that has not been filled yet.
inline constexpr int DEGREE_UNSET = -2;

template <int Dim>
struct Solution : BasicFuncChoice {
    int NumCentres;         ///< a caller may watch this during a fit
    int NumCoeffs;          ///< `NumCentres` plus the polynomial's terms
    double achievedacc;     ///< a caller may watch this during a fit
    double defaultevalacc;  ///< the accuracy of an evaluation that asks for none
    double* centres;        ///< `Dim` per centre
    double* coeffs;         ///< one per centre, then the polynomial's (see polynomial.h)
    int* indices;           ///< null, or each centre's index among the fitted points
    double polybase[Dim];
    double datamin[Dim];
    double datamax[Dim];
    int degree;  ///< of the polynomial: -1 (none) to 2
    double rho;  ///< the smoothing of the fit
    int fittype;
    char version[32];
};

/// Makes uninitialised room for `n` centres and `n + MAX_POLY_TERMS` coefficients. Whatever the
/// record held is forgotten.
template <int Dim>
int Solution_Alloc(Solution<Dim>* solution, int n, bool with_indices);

template <int Dim>
void Solution_Free(Solution<Dim>* solution);

template <int Dim>
using OwnedSolution = Owned<Solution<Dim>, Solution_Free<Dim>>;

/// Gives the empty `copy` arrays of its own. `source` need not have passed `Solution_Check`.
template <int Dim>
int Solution_Copy(Solution<Dim>* copy, const Solution<Dim>* source);

/// Whether the solution can be evaluated; if not, an error has been sent.
template <int Dim>
bool Solution_Check(const Solution<Dim>* solution, Feedback* feedback);

using Solution2 = Solution<2>;
using Solution3 = Solution<3>;
inline constexpr auto Solution2_Alloc = Solution_Alloc<2>;
inline constexpr auto Solution3_Alloc = Solution_Alloc<3>;
inline constexpr auto Solution2_Free = Solution_Free<2>;
inline constexpr auto Solution3_Free = Solution_Free<3>;
inline constexpr auto Solution2_Copy = Solution_Copy<2>;
inline constexpr auto Solution3_Copy = Solution_Copy<3>;
inline constexpr auto Solution2_Check = Solution_Check<2>;
inline constexpr auto Solution3_Check = Solution_Check<3>;

}  // namespace korvane
