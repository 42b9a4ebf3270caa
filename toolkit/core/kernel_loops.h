#pragma once

// The vectorised loops under every direct kernel sum and matrix fill: one point against a block of
// centres whose coordinates are contiguous.

#include "toolkit/core/basic_function.h"

namespace korvane {

/// Centre j of the block is (axis[0][j], axis[1][j], ...).
struct CentreBlock {
    const double* axis[MAX_DIM];
    int count;
};

struct KernelLoops {
    /// phi at a squared distance.
    double (*phi)(const BasicFunction& bf, double r2);
    /// values[j] = phi(|point - x_j|).
    void (*fill)(const BasicFunction& bf, const CentreBlock& centres, const double* point,
                 double* values);
    /// The sum of coeffs[j] phi(|point - x_j|).
    double (*sum)(const BasicFunction& bf, const CentreBlock& centres, const double* coeffs,
                  const double* point);
    /// The same, and adds the sum's gradient to `gradient`.
    double (*sum_with_gradient)(const BasicFunction& bf, const CentreBlock& centres,
                                const double* coeffs, const double* point, double* gradient);
    /// The same sum, and adds the point's own term to each centre's value:
    /// values[j] += point_coeff * phi(|point - x_j|).
    double (*sum_both_ways)(const BasicFunction& bf, const CentreBlock& centres,
                            const double* coeffs, const double* point, double point_coeff,
                            double* values);
};

/// The loops for a record that `BasicFunc_Init` has built; pass them that record.
const KernelLoops& kernel_loops(const BasicFunction& bf);

}  // namespace korvane
