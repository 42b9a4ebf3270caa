#pragma once

#include "toolkit/core/solution.h"

namespace korvane {

/// Moves a solution in place, so that s'(Mx + t) = s(x).
///
/// `matrix` is (`Dim` + 1) squared numbers, row by row, with t in the last column; the last row is
/// not read. In 2-D, M is a rotation with a uniform scale; in 3-D, a rotation or a reflection. The
/// data box becomes that of the moved centres.
///
/// Returns 0, `API_BAD_SOLUTION` or, for any other matrix, `API_BAD_ARGUMENT`; a failure changes
/// nothing.
template <int Dim>
int Solution_Transform(Solution<Dim>* solution, const double* matrix);

/// The k for which the kernel grows as s^k when its argument and its constant are scaled by s.
/// Of the 2-D biharmonic and triharmonic, r^k ln r, only the power grows so: the logarithm gains
/// ln s, which their polynomial or their evaluator must take back.
template <int Dim>
int Solution_KernelDegree(const Solution<Dim>& solution);

/// Rewrites a solution for coordinates times 2^-exponent, so that s'(2^-exponent x) = s(x): its
/// centres, origin, data box and shape constant are scaled, each coefficient by the power of two
/// that keeps its term (2^(exponent k) for the kernel's, 2^(exponent d) for a polynomial term of
/// degree d). Every step is exact, unless a coefficient underflows; the logarithm's share of a 2-D
/// biharmonic or triharmonic is left to the caller. Returns false, changing nothing, if a
/// coefficient would overflow. The solution must have passed `Solution_Check`.
template <int Dim>
bool Solution_ScaleCoordinates(Solution<Dim>* solution, int exponent);

inline constexpr auto Solution2_Transform = Solution_Transform<2>;
inline constexpr auto Solution3_Transform = Solution_Transform<3>;

}  // namespace korvane
