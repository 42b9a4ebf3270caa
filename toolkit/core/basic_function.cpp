/*
 * Builds the record through which a radial function is evaluated, after checking that type,
 * dimension, exponent, constant and polynomial degree go together. BasicFunc_Init picks a row from
 * a constant table, has the parameters judged, copies the row's operations and signs into the
 * record, and last compares the degree with the least one that the function needs. The sums in a
 * row are wrapped so that they refuse a record of another family. Nothing is allocated, and the
 * only shared state is constant.
 */
#include "toolkit/core/basic_function.h"

#include <cmath>

#include "toolkit/core/direct_sums.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

constexpr int MAX_DEGREE = 2;
// Tied to MAX_DEGREE: exponent 5 needs degree (5 - 1) / 2 = 2, the largest allowed. Exponent 7
// would need 3.
constexpr int MAX_MULTIQUADRIC_EXPONENT = 5;

/// In a family's row: whatever the caller asks for.
constexpr int ANY = 0;

/// `Sum` for the records of one family only.
template <BasicFuncType Type, int Dim, auto Sum>
constexpr decltype(Sum) restricted = [](const BasicFunction* bf, auto... arguments) -> int {
    // Checked before the sum runs, so a mismatched record leaves the outputs untouched.
    if (bf->Type != Type || (Dim != ANY && bf->Dimension != Dim)) return STATUS_BAD_BASIC_FUNCTION;
    return Sum(bf, arguments...);
};

struct Family {
    KernelOperations operations;
    BasicFuncType type;
    int dim;
    const char* name;
    int sign;
    // The value -1 means that no polynomial is needed.
    int min_degree;
    int exponent;  ///< of a multiquadric with loops of its own
};

template <BasicFuncType Type, int Dim>
constexpr Family family(const char* name, int sign, int min_degree, int exponent = ANY) {
    using namespace direct;
    // Positional, so the order must follow the fields of KernelOperations. The first three return
    // no status and so can't be wrapped in the family check.
    constexpr KernelOperations operations = {
        Phi,
        FillSymmetric,
        FillBlock,
        restricted<Type, Dim, Multiply>,
        restricted<Type, Dim, PointEval>,
        restricted<Type, Dim, PointGradient>,
        restricted<Type, Dim, GridEval>,
        restricted<Type, Dim, GridGradient>,
    };
    return {operations, Type, Dim, name, sign, min_degree, exponent};
}

/// A later row that matches overrides an earlier one. A multiquadric's sign and least degree here
/// are those of a negative exponent.
constexpr Family BasicFuncTemplates[] = {
    family<TYPE_MULTIQUADRIC, ANY>("Generalized Multiquadric", +1, -1),
    family<TYPE_INVERSE_MULTIQUADRIC, ANY>("Inverse Multiquadric", +1, -1),
    family<TYPE_APPROX_SPHERICAL, ANY>("Approximate Spherical", +1, -1),
    family<TYPE_GAUSSIAN, ANY>("Gaussian", -1, -1),
    family<TYPE_BIHARMONIC, 2>("2D Biharmonic", +1, 1),
    family<TYPE_TRIHARMONIC, 2>("2D Triharmonic", -1, 2),
    family<TYPE_SHIFTED_BIHARMONIC, 2>("2D Shifted Biharmonic", +1, 1),
    family<TYPE_SHIFTED_TRIHARMONIC, 2>("2D Shifted Triharmonic", -1, 2),
    family<TYPE_BIHARMONIC, 3>("3D Biharmonic", -1, 0),
    family<TYPE_TRIHARMONIC, 3>("3D Triharmonic", +1, 1),
    family<TYPE_MULTIQUADRIC, 3>("3D Multiquadric", +1, -1, 1),
    family<TYPE_MULTIQUADRIC, 3>("3D Inverse Multiquadric", +1, -1, -1),
};

/// In the order of `BasicFuncType`.
constexpr const char* TYPE_NAMES[] = {
    "Biharmonic",         "Triharmonic",         "Multiquadric",         "Gaussian",
    "Shifted Biharmonic", "Shifted Triharmonic", "Inverse Multiquadric", "Approx Spherical",
};

// Scans to the end, because the last match wins. A multiquadric with dim 3 and k = -1 matches the
// general row and then "3D Inverse Multiquadric", which is returned; with k = 3 only the general
// row fits. Null means no row, as for a biharmonic in four dimensions.
const Family* find_family(int type, int dim, int k) {
    const Family* found = nullptr;
    for (const Family& row : BasicFuncTemplates) {
        if (row.type == type && (row.dim == ANY || row.dim == dim) &&
            (row.exponent == ANY || row.exponent == k)) {
            found = &row;
        }
    }
    return found;
}

/// What is wrong with the parameters for this type, or null.
const char* parameter_fault(int type, double c, int k) {
    // Compared with zero, not one, since the remainder of a negative odd number is -1.
    const bool odd = k % 2 != 0;
    switch (type) {
        case TYPE_BIHARMONIC:
        case TYPE_TRIHARMONIC: return nullptr;
        case TYPE_MULTIQUADRIC:
            if (!odd) return "Multiquadric exponent must be odd";
            if (k > MAX_MULTIQUADRIC_EXPONENT) return "Multiquadric exponent must be 5 or less";
            // Written as a negation so that NaN fails too. With a positive exponent c may be zero
            // or negative, as only its square enters.
            if (k < 0 && !(c > 0)) {
                return "Multiquadric constant must be positive with negative exponents";
            }
            break;
        case TYPE_GAUSSIAN:
            if (!(c > 0)) return "Gaussian constant must be positive";
            break;
        case TYPE_INVERSE_MULTIQUADRIC:
            if (!(c > 0)) return "Inverse multiquadric constant must be positive";
            break;
        case TYPE_APPROX_SPHERICAL:
            // Zero is even, so the first test already rejects it.
            if (!odd || k > 0) return "ApproxSpherical exponent must be negative and odd";
            if (!(c > 0)) return "ApproxSpherical constant must be positive";
            // The tail is divided by this power.
            if (std::isfinite(c) && !std::isnormal(2 * std::pow(c, k))) {
                // With k = -3, c = 1e200 makes the power underflow to zero and c = 1e-200 makes it
                // infinite. An infinite c skips this test and gets the finiteness message below.
                return "ApproxSpherical constant is out of range for its exponent";
            }
            break;
        default: break;
    }
    // A NaN would make every term vanish, and the sum pass for a result.
    return std::isfinite(c) ? nullptr : "Basic function constant must be finite";
}

/// The constants that join the linear core to the tail with equal value and slope, and phi(0) = 1.
void derive_spherical_constants(BasicFunction& bf) {
    const double c = bf.Constant;
    // A double, so that (k - 2) / 2 below isn't cut to an integer. As k is negative, 1 - k is
    // positive and the roots exist.
    const double k = bf.Exponent;
    // For c = 1 and k = -1 the radius is 0.707 and the slope -0.354, so the core falls to 0.75
    // there. The tail gives 1.5^(-1/2) / 1.089 = 0.75 as well.
    bf.CoreRadius = c / std::sqrt(1 - k);
    bf.CoreSlope = k / (2 * c * std::sqrt(1 - k));
    bf.TailScale = 2 * std::pow(c, k) * std::pow((2 - k) / (1 - k), (k - 2) / 2);
}

BasicFunction instantiate(const Family& family, int dim, double c, int k) {
    // Starts from zeros, which remain in the fields that a type doesn't use.
    BasicFunction bf = {};
    static_cast<KernelOperations&>(bf) = family.operations;
    bf.Type = family.type;
    bf.Dimension = dim;
    bf.Sign = family.sign;
    bf.Name = family.name;
    // The two types without a constant keep 0, so even a NaN passed for them does no harm.
    if (bf.Type != TYPE_BIHARMONIC && bf.Type != TYPE_TRIHARMONIC) bf.Constant = c;
    if (bf.Type == TYPE_INVERSE_MULTIQUADRIC) bf.Exponent = -1;
    if (bf.Type == TYPE_MULTIQUADRIC || bf.Type == TYPE_APPROX_SPHERICAL) bf.Exponent = k;
    // Must follow the lines that set Constant and Exponent, which it reads.
    if (bf.Type == TYPE_APPROX_SPHERICAL) derive_spherical_constants(bf);
    // Only multiquadrics get here with a positive exponent. The sign alternates and replaces the
    // row's: k = 1 gives -1, k = 3 gives +1, k = 5 gives -1.
    if (bf.Exponent > 0) bf.Sign = (k + 1) / 2 % 2 != 0 ? -1 : +1;
    return bf;
}

}  // namespace

// The record may be used only after STATUS_OK: depending on the failure it is left untouched,
// cleared, or filled without its degree and number of terms.
int BasicFunc_Init(int type, int dim, int degree, double c, int k, BasicFunction* out,
                   const SolverFeedback* sf) {
    if (dim < 2 || dim > MAX_DIM) {
        SolverFeedback_Error(sf, "Dimension out of range");
        return STATUS_BAD_DIMENSION;
    }
    if (degree > MAX_DEGREE) {
        SolverFeedback_Error(sf, "Degree of polynomial too large (%d). Must be 2 or less", degree);
        return STATUS_BAD_ARGUMENT;
    }
    // Has to come before the lookup, whose failure message indexes TYPE_NAMES with the type.
    if (type < TYPE_BIHARMONIC || type > TYPE_APPROX_SPHERICAL) {
        *out = {};
        SolverFeedback_Error(sf, "Invalid basic function type");
        return STATUS_BAD_BASIC_FUNCTION;
    }
    const Family* family = find_family(type, dim, k);
    if (!family) {
        *out = {};
        SolverFeedback_Error(sf, "%s not implemented in specified dimension (%d)", TYPE_NAMES[type],
                             dim);
        return STATUS_BAD_DIMENSION;
    }
    if (const char* fault = parameter_fault(type, c, k)) {
        SolverFeedback_Error(sf, "%s", fault);
        return STATUS_BAD_ARGUMENT;
    }

    *out = instantiate(*family, dim, c, k);
    // Exponents 1, 3 and 5 need degrees 0, 1 and 2. It reads the record's exponent, not k, because
    // types without an exponent ignore what the caller passed.
    const int min_degree = out->Exponent > 0 ? (out->Exponent - 1) / 2 : family->min_degree;
    // Also stops degrees below -1, since no minimum is lower than that.
    if (degree < min_degree) {
        SolverFeedback_Error(sf, "Polynomial degree too low (%d). Degree %d required", degree,
                             min_degree);
        return STATUS_BAD_ARGUMENT;
    }
    out->PolyDegree = degree;
    out->NumTerms = Poly_NumTerms(dim, degree);
    return STATUS_OK;
}

}  // namespace korvane
