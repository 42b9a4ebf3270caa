/*
 * Evaluates a radial function between one point and a block of centres, in loops that the compiler
 * can vectorise. Each loop is a template over the radial function and the dimension, so neither is
 * tested inside it: squared distances come from the offsets class and go to the radial object. The
 * instances for one pair form a constant table of function pointers. The selection code at the end
 * maps a record's type, exponent and dimension to such a table, and the functions found there must
 * be given that same record.
 */
#include "toolkit/core/kernel_loops.h"

#include "toolkit/core/hot_loop.h"
#include "toolkit/core/radial_functions.h"

namespace korvane {
namespace {

/// The offsets from a block's centres to one point. The axes are spelt out: as arrays, they would
/// keep the compiler from vectorising a loop over the centres.
template <int Dim>
class Offsets {
public:
    Offsets(const CentreBlock& centres, const double* point) : centres_(centres) {
        for (int axis = 0; axis < Dim; ++axis) point_[axis] = point[axis];
    }

    template <int Axis>
    double along(int j) const {
        // An axis beyond Dim gives 0 without following its pointer, so a 2-D block needs no array
        // for axis 2 or 3.
        return Axis < Dim ? point_[Axis] - centres_.axis[Axis][j] : 0.0;
    }

    double length_sq(int j) const {
        double sum = along<0>(j) * along<0>(j) + along<1>(j) * along<1>(j);
        if constexpr (Dim > 2) sum += along<2>(j) * along<2>(j);
        if constexpr (Dim > 3) sum += along<3>(j) * along<3>(j);
        return sum;
    }

private:
    const CentreBlock centres_;
    double point_[MAX_DIM] = {};
};

template <class Radial>
double phi(const BasicFunction& bf, double r2) {
    return Radial(bf).value(r2);
}

template <class Radial, int Dim>
HOT_LOOP void fill(const BasicFunction& bf, const CentreBlock& centres, const double* point,
                   double* values) {
    const Radial radial(bf);
    const Offsets<Dim> offsets(centres, point);
    const int count = centres.count;
#pragma omp simd
    for (int j = 0; j < count; ++j) values[j] = radial.value(offsets.length_sq(j));
}

template <class Radial, int Dim>
HOT_LOOP double sum(const BasicFunction& bf, const CentreBlock& centres, const double* coeffs,
                    const double* point) {
    const Radial radial(bf);
    const Offsets<Dim> offsets(centres, point);
    const int count = centres.count;
    // The reduction lets each vector lane keep a partial sum, so the last bits may differ from
    // those of adding in centre order.
    double total = 0;
#pragma omp simd reduction(+ : total)
    for (int j = 0; j < count; ++j) total += coeffs[j] * radial.value(offsets.length_sq(j));
    return total;
}

template <class Radial, int Dim>
HOT_LOOP double sum_with_gradient(const BasicFunction& bf, const CentreBlock& centres,
                                  const double* coeffs, const double* point, double* gradient) {
    const Radial radial(bf);
    const Offsets<Dim> offsets(centres, point);
    const int count = centres.count;
    double total = 0, x = 0, y = 0, z = 0, w = 0;
#pragma omp simd reduction(+ : total, x, y, z, w)
    for (int j = 0; j < count; ++j) {
        const double r2 = offsets.length_sq(j);
        // This factor is the derivative divided by the distance, times the coefficient: multiplied
        // by an offset it gives a gradient component, with no division by the distance here.
        const double slope = coeffs[j] * radial.slope(r2);
        total += coeffs[j] * radial.value(r2);
        x += slope * offsets.template along<0>(j);
        y += slope * offsets.template along<1>(j);
        if constexpr (Dim > 2) z += slope * offsets.template along<2>(j);
        if constexpr (Dim > 3) w += slope * offsets.template along<3>(j);
    }
    const double components[MAX_DIM] = {x, y, z, w};
    // Adds to what the caller has, so the gradient must be initialised first; only Dim entries are
    // touched.
    for (int axis = 0; axis < Dim; ++axis) gradient[axis] += components[axis];
    return total;
}

template <class Radial, int Dim>
HOT_LOOP double sum_both_ways(const BasicFunction& bf, const CentreBlock& centres,
                              const double* coeffs, const double* point, double point_coeff,
                              double* values) {
    const Radial radial(bf);
    const Offsets<Dim> offsets(centres, point);
    const int count = centres.count;
    double total = 0;
#pragma omp simd reduction(+ : total)
    for (int j = 0; j < count; ++j) {
        const double value = radial.value(offsets.length_sq(j));
        total += coeffs[j] * value;
        values[j] += point_coeff * value;
    }
    return total;
}

template <class Radial, int Dim>
constexpr KernelLoops LOOPS = {phi<Radial>, fill<Radial, Dim>, sum<Radial, Dim>,
                               sum_with_gradient<Radial, Dim>, sum_both_ways<Radial, Dim>};

template <class Radial>
const KernelLoops& loops_in(int dim) {
    if (dim == 2) return LOOPS<Radial, 2>;
    // Every dimension other than 2 and 3 gets the 4-D loops, which read four coordinates of the
    // point.
    return dim == 3 ? LOOPS<Radial, 3> : LOOPS<Radial, 4>;
}

template <template <class> class Radial>
const KernelLoops& power_loops(const BasicFunction& bf) {
    return NegativeOddPower::serves(bf.Exponent) ? loops_in<Radial<NegativeOddPower>>(bf.Dimension)
                                                 : loops_in<Radial<AnyPower>>(bf.Dimension);
}

const KernelLoops& multiquadric_loops(const BasicFunction& bf) {
    // The tests go from special to general and the first match wins: exponent 1 in 3-D takes MQ3,
    // while in 2-D it goes on to the power tests.
    if (bf.Exponent == 1 && bf.Dimension == 3) return LOOPS<MQ3, 3>;
    if (bf.Exponent == -1) return loops_in<InvMQ>(bf.Dimension);
    if (PositiveOddPower::serves(bf.Exponent)) {
        return loops_in<GenMQ<PositiveOddPower>>(bf.Dimension);
    }
    return power_loops<GenMQ>(bf);
}

}  // namespace

const KernelLoops& kernel_loops(const BasicFunction& bf) {
    switch (bf.Type) {
        case TYPE_BIHARMONIC: return bf.Dimension == 2 ? LOOPS<Biharm2, 2> : LOOPS<Biharm3, 3>;
        case TYPE_TRIHARMONIC: return bf.Dimension == 2 ? LOOPS<Triharm2, 2> : LOOPS<Triharm3, 3>;
        // The shifted types use 2-D loops whatever the record's dimension.
        case TYPE_SHIFTED_BIHARMONIC: return LOOPS<ShiftBiharm2, 2>;
        case TYPE_SHIFTED_TRIHARMONIC: return LOOPS<ShiftTriharm2, 2>;
        case TYPE_MULTIQUADRIC: return multiquadric_loops(bf);
        case TYPE_INVERSE_MULTIQUADRIC: return loops_in<InvMQ>(bf.Dimension);
        case TYPE_APPROX_SPHERICAL: return power_loops<ASphere>(bf);
        default: return loops_in<Gauss>(bf.Dimension);
    }
}

}  // namespace korvane
