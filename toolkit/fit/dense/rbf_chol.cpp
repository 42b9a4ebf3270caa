/*
 * Checks arguments and options, then drives the reduced kernel system through its life: factor,
 * solve, extend, free. The record carries the state between calls, including `order`, which maps
 * positions in the system to the caller's centre numbers and starts with the unisolvent ones.
 * Solving or extending needs a record that was factored before, and the presence of `system` is
 * the test for that. Once the arguments have passed, a failure while factoring or extending
 * empties the record, so that no half-changed factor stays behind.
 */
#include "toolkit/fit/dense/rbf_chol.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "toolkit/core/status.h"
#include "toolkit/fit/reporting.h"

namespace korvane {
namespace {

constexpr int LEAST_MAX_SIZE = 10;
constexpr int GREATEST_MAX_SIZE = 5000;

const SolverFeedback* notes(const SolverFeedback* sf) {
    return in_category(sf, CATEGORY_DIRECT_INTERPOLATION);
}

// With a ratio of 1.5 and a limit of 3000, 100 centres get room for 150, and 2500 get 3000 instead
// of 3750. `RbfChol_AddCentres` refuses more than the limit, so room above it would go unused.
int capacity_for(int n, const RbfCholOptions& options) {
    return std::min(with_headroom(n, options.MallocRatio), options.MaxCholeskySize);
}

// Choosing the unisolvent centres swaps them to the front of `order`. That must precede the
// factorization, which takes the first `NumUnisolvent` positions for them. The polynomial centre
// must be set by then too, since loading the system copies it.
int factor_centres(int n, ConstRows centres, const BasicFunction& bf, RbfInterpData* data) {
    RbfSystem& system = data->system.emplace(bf, data->Options.Rho);
    choose_poly_centre(data->Options, n, bf.Dimension, centres, data->PolyCentre);
    data->order.resize(n);
    std::iota(data->order.begin(), data->order.end(), 0);
    if (const int status =
            system.choose_unisolvent(centres, data->order, n, &data->NumUnisolvent)) {
        return status;
    }
    return LinAlg_FactorRbfSystem(system, centres, data->order, capacity_for(n, data->Options),
                                  data);
}

// Centres go in one at a time at the end, so that an abort is noticed after each. The stored
// Lagrange values are laid out for the number of centres, so they are rebuilt once, after the last
// one.
int append_centres(int n, ConstRows centres, RbfInterpData* data, const SolverFeedback* sf) {
    if (n > data->room()) data->reserve(capacity_for(n, data->Options), data->NumCentres());
    for (int i = data->NumCentres(); i < n; ++i) {
        data->order.push_back(i);
        LinAlg_RbfAppendCentres(*data->system, data, centres, std::span(data->order).last(1));
        if (aborted(sf)) return STATUS_ABORTED;
    }
    data->system->store_lagrange_values(data);
    return STATUS_OK;
}

}  // namespace

int with_headroom(int count, double ratio) {
    // The minimum is taken in double, before the cast, because casting a value beyond the range of
    // an int is undefined. 5 * 1.5 = 7.5 gives 7.
    return static_cast<int>(std::min<double>(count * ratio, INT_MAX));
}

bool RbfChol_CheckOptions(const RbfCholOptions& options, const SolverFeedback* sf) {
    char too_large[MESSAGE_SIZE];
    format_text(too_large, "MaxCholeskySize must be less than %d", GREATEST_MAX_SIZE);
    return all_met(
        {
            {options.MallocRatio >= 1, "MallocRatio must be greater than 1"},
            {options.MaxCholeskySize >= LEAST_MAX_SIZE, "MaxCholeskySize must be greater than 10"},
            {options.MaxCholeskySize <= GREATEST_MAX_SIZE, too_large},
            {in_range(options.AllowCentredPoly, 0, 2), "AllowCentredPoly must be 0, 1 or 2"},
        },
        sf);
}

void choose_poly_centre(const RbfCholOptions& options, int n, int dim, ConstRows points,
                        double* centre) {
    for (int axis = 0; axis < dim; ++axis) {
        centre[axis] = options.AllowCentredPoly == CENTRE_AS_GIVEN ? options.PolyCentre[axis] : 0;
        if (options.AllowCentredPoly != CENTRE_AT_CENTROID) continue;
        // The entry is 0 here and serves as the running sum. `n` must be positive, or the division
        // by it gives no usable centre.
        for (int i = 0; i < n; ++i) centre[axis] += points[i][axis];
        centre[axis] /= n;
    }
}

int RbfChol_Init(int n, ConstRows centres, const BasicFunction* bf, const RbfCholOptions* options,
                 RbfInterpData* data, const SolverFeedback* sf) {
    const Stopwatch stopwatch;
    // Copying first matters when `options` points into `data`, which the next statement resets.
    const RbfCholOptions chosen = options ? *options : RbfCholOptions();
    // Comes before the checks, so that a refused call also leaves the record empty. A null `data`
    // does nothing here and is reported below.
    RbfChol_Free(data);
    const bool valid = all_met(
        {
            {n >= 1, "Number of centres is less than 1"},
            {centres != nullptr, "Centres is NULL"},
            {bf != nullptr, "Basic function is NULL"},
            {data != nullptr, "RBF Interpolation data pointer is NULL"},
        },
        sf);
    if (!valid || !RbfChol_CheckOptions(chosen, sf)) return STATUS_BAD_ARGUMENT;
    if (n > chosen.MaxCholeskySize) {
        return refuse(sf, STATUS_BAD_ARGUMENT, "Too many centres for cholesky fit");
    }

    data->Options = chosen;
    if (const int status = catch_no_memory([&] { return factor_centres(n, centres, *bf, data); })) {
        RbfChol_Free(data);
        return status;
    }
    SolverFeedback_Time(notes(sf), "Solving RBF iterpolation equations took",
                        stopwatch.milliseconds());
    return STATUS_OK;
}

// `coeffs` takes n plus `NumTerms` values. The solve works in the scratch memory of the system in
// `data`, so two solves on one record must not run at the same time.
int RbfChol_Solve(int n, const double* values, RbfInterpData* data, double* coeffs,
                  double* poly_centre, const SolverFeedback* sf) {
    const Stopwatch stopwatch;
    if (!values || !data || !coeffs ||
        (!poly_centre && data->Options.AllowCentredPoly != CENTRE_AT_ORIGIN)) {
        return refuse(sf, STATUS_BAD_WORKSPACE, "Required argument was NULL");
    }
    const bool valid = all_met(
        {
            {n == data->NumCentres(), "Number of values does not match RBF interpolation data"},
            {data->system.has_value(), "RBF interpolation data is not initialized"},
        },
        sf);
    if (!valid) return STATUS_BAD_ARGUMENT;

    const int status = catch_no_memory([&] {
        LinAlg_SolveRbfSystem(*data->system, *data, data->order, values, coeffs);
        return STATUS_OK;
    });
    if (status) return refuse(sf, status, "Memory allocation failed");
    // Appended pivots are not tested, and huge values overflow.
    const BasicFunction& bf = data->system->basic_function();
    if (!Vec_AllFinite(coeffs, n + bf.NumTerms)) return STATUS_INDEFINITE;

    if (poly_centre) std::copy_n(data->PolyCentre, bf.Dimension, poly_centre);
    SolverFeedback_TimeF(notes(sf), "Fitting %d points took", stopwatch.milliseconds(), n);
    return STATUS_OK;
}

int RbfChol_Fit(int n, ConstRows centres, const double* values, const BasicFunction* bf,
                const RbfCholOptions* options, double* coeffs, double* poly_centre,
                const SolverFeedback* sf) {
    RbfInterpData data;
    if (const int status = RbfChol_Init(n, centres, bf, options, &data, sf)) return status;
    return RbfChol_Solve(n, values, &data, coeffs, poly_centre, sf);
}

int RbfChol_AddCentres(int n, ConstRows centres, RbfInterpData* data, const SolverFeedback* sf) {
    const bool given = all_met(
        {
            {n >= 1, "NumCentres is not positive"},
            {centres != nullptr, "Centres array is NULL"},
            {data != nullptr, "Data array is NULL"},
        },
        sf);
    if (!given) return STATUS_BAD_ARGUMENT;
    // A second list, because its conditions read `data`, and every condition of a list is
    // evaluated before the call can reject one.
    const bool valid = all_met(
        {
            {data->system.has_value(), "Cholesky data is not initialized"},
            {n >= data->NumCentres(), "Number of new centres is negative"},
            {n <= data->Options.MaxCholeskySize, "Too many centres for choleksy fit"},
        },
        sf);
    if (!valid) return STATUS_BAD_ARGUMENT;
    if (n == data->NumCentres()) return STATUS_OK;

    if (const int status = catch_no_memory([&] { return append_centres(n, centres, data, sf); })) {
        RbfChol_Free(data);
        return status;
    }
    SolverFeedback_Verbose(notes(sf), "Interpolation data updated");
    return STATUS_OK;
}

void RbfChol_Free(RbfInterpData* data) {
    // Assigning a fresh record also drops `system`, which later calls report as not initialized.
    if (data) *data = RbfInterpData();
}

}  // namespace korvane
