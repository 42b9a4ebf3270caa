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

inline constexpr auto Solution2_Transform = Solution_Transform<2>;
inline constexpr auto Solution3_Transform = Solution_Transform<3>;

}  // namespace korvane
