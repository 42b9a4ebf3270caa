#pragma once

// The radial function phi of s(x) = sum of coeffs[j] phi(|x - x_j|) + p(x), with the operations
// through which every solver and evaluator uses it. The formulas are in radial_functions.h.

#include "toolkit/core/solver_feedback.h"
#include "toolkit/core/vectors.h"

namespace korvane {

enum BasicFuncType : int {
    TYPE_BIHARMONIC = 0,
    TYPE_TRIHARMONIC = 1,
    TYPE_MULTIQUADRIC = 2,
    TYPE_GAUSSIAN = 3,
    TYPE_SHIFTED_BIHARMONIC = 4,
    TYPE_SHIFTED_TRIHARMONIC = 5,
    TYPE_INVERSE_MULTIQUADRIC = 6,
    TYPE_APPROX_SPHERICAL = 7,
};

struct BasicFunction;

/// None of these allocates, sends a message or touches the polynomial.
///
/// The five sums are direct, O(n m). They assign their outputs, move the progress towards `end`,
/// and return an inner status: `STATUS_ABORTED`, `STATUS_BAD_ARGUMENT` for no points or an empty
/// grid, `STATUS_BAD_BASIC_FUNCTION` for a record of another family.
struct KernelOperations {
    /// phi at a squared distance.
    double (*Phi)(const BasicFunction* bf, double r2);
    /// a[i][j] = phi(|x_i - x_j|) for j <= i, so a packed triangle will do.
    void (*FillSymmetric)(const BasicFunction* bf, int n, ConstRows centres, Rows a);
    /// a[r][j] = phi(|x_indices[r] - x_j|) for r < m and j < n; an index may exceed n.
    void (*FillBlock)(const BasicFunction* bf, int n, ConstRows centres, int m, const int* indices,
                      Rows a);
    /// The sum at the centres themselves, with each pair evaluated once.
    int (*Multiply)(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                    double* values, const SolverFeedback* sf, double end);
    int (*PointEval)(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs, int m,
                     ConstRows points, double* values, const SolverFeedback* sf, double end);
    int (*PointGradient)(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                         int m, ConstRows points, double* values, Rows gradients,
                         const SolverFeedback* sf, double end);
    int (*GridEval)(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                    const double* min, const double* spacing, const int* size, double* values,
                    const SolverFeedback* sf, double end);
    int (*GridGradient)(const BasicFunction* bf, int n, ConstRows centres, const double* coeffs,
                        const double* min, const double* spacing, const int* size, double* values,
                        Rows gradients, const SolverFeedback* sf, double end);
};

/// Owns nothing and is copied by value.
struct BasicFunction : KernelOperations {
    double Constant;  ///< the shape constant c
    int Exponent;     ///< k
    int Type;         ///< a `BasicFuncType`
    int Dimension;    ///< 2 to 4
    int PolyDegree;   ///< -1 (none) to 2
    int NumTerms;     ///< of the polynomial
    int Sign;         ///< +1 or -1: smoothing adds |rho| * Sign to a system's diagonal
    const char* Name;

    // Of the approximate spherical function, else 0.
    double CoreRadius;  ///< a
    double CoreSlope;   ///< b
    double TailScale;   ///< d
};

/// Builds the record for a type, with constant `c` and exponent `k` where the type has them.
/// Returns an inner status, after sending the reason for a failure.
int BasicFunc_Init(int type, int dim, int degree, double c, int k, BasicFunction* out,
                   const SolverFeedback* sf);

}  // namespace korvane
