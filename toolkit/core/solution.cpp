/*
 * Manages the storage of fitted solutions, checks them, and turns a caller's choice of basic
 * function into the descriptor that evaluation uses. A solution is checked in two stages: its own
 * fields first, then its basic function, by building a descriptor and discarding it. Allocation
 * clears the record before it takes any memory, so a failure at any point can be undone by the
 * ordinary free. Copying builds on allocation and then replaces everything but the new array
 * pointers.
 */
#include "toolkit/core/solution.h"

#include <cmath>
#include <optional>

#include "toolkit/core/polynomial.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

/// What messages call any degree outside -1 to 2.
constexpr int UNSUPPORTED_DEGREE = 10;

bool supported_degree(int degree) { return degree >= -1 && degree <= 2; }

struct KernelRequest {
    BasicFuncType type;
    double constant;
    int exponent;
};

/// A low-pass filter turns the polyharmonic functions into their shifted forms, and widens the
/// others. The triharmonic takes a negative width for its magnitude; the others ignore one.
std::optional<KernelRequest> kernel_for(const BasicFuncChoice& choice, double width, int dim) {
    // A negative or NaN width adds nothing here.
    const double widened = choice.basicfuncparam.constant + (width > 0 ? width : 0);
    switch (choice.basicfunc) {
        case BIHARMONIC:
            if (!(width > 0)) return {{TYPE_BIHARMONIC, 0, 0}};
            // Outside 2-D the shifted form of r is sqrt(r^2 + c^2), which is the multiquadric of
            // exponent 1 with the width as its constant. In the same way r^3 becomes exponent 3
            // below.
            return {{dim == 2 ? TYPE_SHIFTED_BIHARMONIC : TYPE_MULTIQUADRIC, width, 1}};
        case TRIHARMONIC:
            if (!(std::abs(width) > 0)) return {{TYPE_TRIHARMONIC, 0, 0}};
            return {{dim == 2 ? TYPE_SHIFTED_TRIHARMONIC : TYPE_MULTIQUADRIC, width, 3}};
        case MULTIQUADRIC: return {{TYPE_MULTIQUADRIC, widened, choice.basicfuncparam.exponent}};
        case APPROXSPHERICAL:
            return {{TYPE_APPROX_SPHERICAL, widened, choice.basicfuncparam.exponent}};
        default: return std::nullopt;
    }
}

/// What is wrong with the solution, its basic function aside, or null.
template <int Dim>
const char* solution_fault(const Solution<Dim>* solution) {
    if (!solution) return "Solution structure pointer is invalid";
    if (solution->NumCentres < 1 || solution->NumCoeffs < 1) {
        return "Solution contains an invalid number of centres and/or coefficients";
    }
    // An unsupported degree counts as no terms here, and its own message comes later, if the
    // counts agree. In 3-D, degree 1 has 4 terms, so 100 centres need 104 coefficients. A newly
    // allocated solution fails at this point, because its count includes all `MAX_POLY_TERMS`
    // while its degree is still `DEGREE_UNSET`.
    const int terms = supported_degree(solution->degree) ? Poly_NumTerms(Dim, solution->degree) : 0;
    if (solution->NumCoeffs - terms != solution->NumCentres) {
        return "Solution number of coeffs inconsistent with polynomial degree";
    }
    // Negated so that NaN is refused as well; the test of `rho` does the same.
    if (!(solution->defaultevalacc >= 0)) {
        return "Default evaluation accuracy for solution is negative";
    }
    if (!solution->centres || !solution->coeffs) return "Solution structure is invalid";
    if (!supported_degree(solution->degree)) return "Polynomial degree value is out of range.";
    if (!(solution->rho >= 0)) return "Rho smoothing value must be positive.";
    return nullptr;
}

}  // namespace

// `choice` and `out` must not be null. An unknown kind is reported here, while errors found by
// `BasicFunc_Init` reach `feedback` through the forwarding record.
int BasicFunc_SetUp(const BasicFuncChoice* choice, double width, int dim, int degree,
                    BasicFunction* out, Feedback* feedback) {
    const std::optional<KernelRequest> kernel = kernel_for(*choice, width, dim);
    if (!kernel) {
        Feedback_Error(feedback, "Invalid basic function type.");
        return API_BAD_ATTR;
    }
    const SolverFeedback sf = forward_to(feedback, LEVEL_ERROR);
    const int status =
        BasicFunc_Init(kernel->type, dim, supported_degree(degree) ? degree : UNSUPPORTED_DEGREE,
                       kernel->constant, kernel->exponent, out, &sf);
    return status == STATUS_OK ? API_OK : API_BAD_ATTR;
}

// The width is 0, so the polyharmonic kinds are checked in their unshifted forms and the others
// with the caller's own constant.
bool BasicFunc_Check(const BasicFuncChoice* choice, int dim, int degree, Feedback* feedback) {
    BasicFunction unused;
    return BasicFunc_SetUp(choice, 0, dim, degree, &unused, feedback) == API_OK;
}

template <int Dim>
int Solution_Alloc(Solution<Dim>* solution, int n, bool with_indices) {
    if (!solution || n < 0) return API_BAD_SOLUTION;
    *solution = {};
    // The limit is tested first, so that n + `MAX_POLY_TERMS` cannot overflow in the calls after
    // it. With n = 0 there are no centres, but still room for the polynomial.
    if (n > INT_MAX - MAX_POLY_TERMS || !resize_array(solution->centres, n, Dim) ||
        !resize_array(solution->coeffs, n + MAX_POLY_TERMS) ||
        (with_indices && !resize_array(solution->indices, n))) {
        Solution_Free(solution);
        return API_NO_MEMORY;
    }
    // Stored through `store_shared` because another thread may be reading this count.
    store_shared(solution->NumCentres, n);
    solution->NumCoeffs = n + MAX_POLY_TERMS;
    solution->degree = DEGREE_UNSET;
    return API_OK;
}

template <int Dim>
void Solution_Free(Solution<Dim>* solution) {
    if (!solution) return;
    free_array(solution->centres);
    free_array(solution->coeffs);
    free_array(solution->indices);
    *solution = {};
}

// The two records must differ, because allocation clears `copy` before the arrays of `source` are
// read. A negative centre count is refused by `Solution_Alloc`.
template <int Dim>
int Solution_Copy(Solution<Dim>* copy, const Solution<Dim>* source) {
    if (!copy || !source || source->NumCoeffs < 0) return API_BAD_SOLUTION;
    const int n = source->NumCentres;
    if ((n > 0 && !source->centres) || (source->NumCoeffs > 0 && !source->coeffs)) {
        return API_BAD_SOLUTION;
    }
    if (const int code = Solution_Alloc(copy, n, source->indices != nullptr)) return code;
    // An unchecked source may hold more coefficients than its centres account for. With 100
    // centres the copy has room for 115, so a source with 120 needs the array enlarged.
    if (source->NumCoeffs > copy->NumCoeffs && !resize_array(copy->coeffs, source->NumCoeffs)) {
        Solution_Free(copy);
        return API_NO_MEMORY;
    }

    // The whole-record assignment also copies the source's pointers. `room` keeps the copy's own
    // arrays so that they can be put back; otherwise both records would free the same memory.
    const Solution<Dim> room = *copy;
    *copy = *source;
    copy->centres = room.centres;
    copy->coeffs = room.coeffs;
    copy->indices = room.indices;
    std::copy_n(source->centres, static_cast<size_t>(n) * Dim, copy->centres);
    std::copy_n(source->coeffs, source->NumCoeffs, copy->coeffs);
    if (source->indices) std::copy_n(source->indices, n, copy->indices);
    return API_OK;
}

template <int Dim>
bool Solution_Check(const Solution<Dim>* solution, Feedback* feedback) {
    if (const char* fault = solution_fault(solution)) {
        Feedback_Error(feedback, "%s", fault);
        return false;
    }
    // Reached with a non-null solution only, since the fault test covers null.
    return BasicFunc_Check(solution, Dim, solution->degree, feedback);
}

// The template bodies are visible in this source file alone, so other code can link only to the
// dimensions instantiated here.
template int Solution_Alloc(Solution2*, int, bool);
template int Solution_Alloc(Solution3*, int, bool);
template void Solution_Free(Solution2*);
template void Solution_Free(Solution3*);
template int Solution_Copy(Solution2*, const Solution2*);
template int Solution_Copy(Solution3*, const Solution3*);
template bool Solution_Check(const Solution2*, Feedback*);
template bool Solution_Check(const Solution3*, Feedback*);

}  // namespace korvane
