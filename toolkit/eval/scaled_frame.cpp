/*
 * Makes the copy of a solution that is evaluated in the power-of-two frame, and evaluates the
 * polynomial that corrects its planar logarithmic kernels. One pass over the scaled centres
 * condenses them into moments, after which the correction at a point costs the same however many
 * centres there are. The unscaled kernel choice and polynomial base are kept beside the copy, so
 * that a later call can tell whether it still matches.
 */
#include "toolkit/eval/scaled_frame.h"

#include <numbers>

#include "toolkit/core/status.h"
#include "toolkit/core/transform.h"

namespace korvane {
namespace {

template <int Dim>
double dot(const double* a, const double* b) {
    double sum = 0;
    for (int d = 0; d < Dim; ++d) sum += a[d] * b[d];
    return sum;
}

/// The moments of the scaled solution's centres, for a kernel r^k ln r.
template <int Dim>
LogShare<Dim> moments(const Solution<Dim>& solution, int power, int exponent) {
    LogShare<Dim> share = {};
    share.power = power;
    share.factor = exponent * std::numbers::ln2;
    for (ptrdiff_t j = 0; j < solution.NumCentres; ++j) {
        const double c = solution.coeffs[j];
        double w[Dim];
        // Offsets are taken from the scaled copy's own base, the same origin that
        // `ScaledSolution_Complete` subtracts from the points. With different origins the moments
        // would not fit the offsets passed to `value`.
        for (int d = 0; d < Dim; ++d) w[d] = solution.centres[j * Dim + d] - solution.polybase[d];
        const double length_sq = dot<Dim>(w, w);
        share.m0 += c;
        share.m2 += c * length_sq;
        share.m4 += c * length_sq * length_sq;
        for (int d = 0; d < Dim; ++d) {
            share.m1[d] += c * w[d];
            share.m3[d] += c * length_sq * w[d];
            for (int e = 0; e < Dim; ++e) share.m[d][e] += c * w[d] * w[e];
        }
    }
    return share;
}

}  // namespace

template <int Dim>
double LogShare<Dim>::value(const double* v, double shift_sq, double* gradient) const {
    // q2 = sum of c |v - w|^2 = m0 |v|^2 - 2 v.m1 + m2
    const double v_sq = dot<Dim>(v, v);
    const double v_m1 = dot<Dim>(v, m1);
    // One centre with c = 1 and w = (1, 0), seen from v = (3, 0), gives 9 - 6 + 1 = 4, which is |v
    // - w|^2.
    const double q2 = m0 * v_sq - 2 * v_m1 + m2;
    if (power == 2) {
        // Q = sum of c (shift^2 + |v - w|^2)
        for (int d = 0; gradient && d < Dim; ++d) gradient[d] = 2 * (m0 * v[d] - m1[d]);
        return shift_sq * m0 + q2;
    }
    // q4 = sum of c |v - w|^4 = m0 |v|^4 - 4 |v|^2 v.m1 + 2 |v|^2 m2 + 4 v'Mv - 4 v.m3 + m4, and
    // Q = sum of c (shift^2 + |v - w|^2)^2 = shift^4 m0 + 2 shift^2 q2 + q4.
    double mv[Dim];
    for (int d = 0; d < Dim; ++d) mv[d] = dot<Dim>(m[d], v);
    const double q4 = m0 * v_sq * v_sq - 4 * v_sq * v_m1 + 2 * v_sq * m2 + 4 * dot<Dim>(v, mv) -
                      4 * dot<Dim>(v, m3) + m4;
    for (int d = 0; gradient && d < Dim; ++d) {
        const double q2_slope = 2 * (m0 * v[d] - m1[d]);
        // The quadratic term gives 8 Mv because M is symmetric. For c = 1, w = (1, 0) and v = (3,
        // 0) the first component is 108 - 72 - 36 + 12 + 24 - 4 = 32, the slope of (x - 1)^4 at 3.
        const double q4_slope = 4 * m0 * v_sq * v[d] - 8 * v_m1 * v[d] - 4 * v_sq * m1[d] +
                                4 * m2 * v[d] + 8 * mv[d] - 4 * m3[d];
        gradient[d] = 2 * shift_sq * q2_slope + q4_slope;
    }
    return shift_sq * shift_sq * m0 + 2 * shift_sq * q2 + q4;
}

template <int Dim>
bool ScaledSolution<Dim>::made_from(const Solution<Dim>& original) const {
    return choice.basicfunc == original.basicfunc &&
           choice.basicfuncparam.constant == original.basicfuncparam.constant &&
           choice.basicfuncparam.exponent == original.basicfuncparam.exponent &&
           std::equal(polybase, polybase + Dim, original.polybase);
}

template <int Dim>
std::unique_ptr<ScaledSolution<Dim>> ScaledSolution_Make(const Solution<Dim>& solution) {
    const int exponent = Points_ScaleExponent(solution.NumCentres, Dim, solution.centres);
    if (exponent == 0) return nullptr;
    auto scaled = std::make_unique<ScaledSolution<Dim>>();
    scaled->exponent = exponent;
    if (Solution_Copy(&scaled->solution, &solution) != API_OK) throw std::bad_alloc();
    if (!Solution_ScaleCoordinates(&scaled->solution, exponent)) return nullptr;
    // Both records come from the unscaled argument, since `made_from` compares them exactly with
    // an original and the copy has been rewritten by now.
    scaled->choice = solution;
    std::copy_n(solution.polybase, Dim, scaled->polybase);

    const bool logarithmic =
        Dim == 2 && (solution.basicfunc == BIHARMONIC || solution.basicfunc == TRIHARMONIC);
    // The moments need the scaled centres, so this has to come after the scaling. In 3-D the share
    // stays empty, and completing an evaluation only rescales the gradients.
    if (logarithmic) {
        scaled->log_share = moments(scaled->solution, Solution_KernelDegree(solution), exponent);
    }
    return scaled;
}

template struct LogShare<2>;
template struct LogShare<3>;
template struct ScaledSolution<2>;
template struct ScaledSolution<3>;
template std::unique_ptr<ScaledSolution<2>> ScaledSolution_Make(const Solution2&);
template std::unique_ptr<ScaledSolution<3>> ScaledSolution_Make(const Solution3&);

}  // namespace korvane
