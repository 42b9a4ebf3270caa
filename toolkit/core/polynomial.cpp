// The coefficient order is recursive: a polynomial in n coordinates is a run of blocks, where block
// e is a polynomial of degree d - e in the first n - 1 coordinates, to be multiplied by x_n^e.
// Values, derivatives and monomials all follow that recursion.

#include "toolkit/core/polynomial.h"

namespace korvane {
namespace {

/// Room for a quadratic in `MAX_DIM` coordinates.
constexpr int MAX_DERIVATIVE_TERMS = Poly_NumTerms(MAX_DIM, 2);

/// The number of terms, counting the lone constant that remains when no coordinate does.
int block_size(int dim, int degree) { return dim == 0 ? 1 : Poly_NumTerms(dim, degree); }

/// Horner's scheme in the last coordinate. Reads backwards from `end`, which it moves along.
double nested_horner(int dim, int degree, const double*& end, const double* origin,
                     const double* point) {
    if (dim == 0 || degree == 0) return *--end;
    const double x = point[dim - 1] - origin[dim - 1];
    // The last block is a lone constant, which starts the scheme. In two coordinates with degree 2
    // the order is 1, x, xx, y, xy, yy: c5 is read first, then times y plus (c3 + c4 x), then
    // times y plus the first three terms.
    double value = *--end;
    for (int rest = 1; rest <= degree; ++rest) {
        value = value * x + nested_horner(dim - 1, rest, end, origin, point);
    }
    return value;
}

/// Passes each monomial, times `factor`, to `take` in coefficient order.
template <class Take>
void for_each_monomial(int dim, int degree, const double* point, const double* origin, Take& take,
                       double factor = 1) {
    if (degree < 0) return;
    if (dim == 0 || degree == 0) return take(factor);
    const double x = point[dim - 1] - origin[dim - 1];
    // Each pass carries one more factor of the last coordinate and leaves one degree less to the
    // others. Offsets (2, 3) with degree 2 give 1, 2, 4, then 3, 6, then 9.
    for (int rest = degree; rest >= 0; --rest, factor *= x) {
        for_each_monomial(dim - 1, rest, point, origin, take, factor);
    }
}

/// Calls `use(axis, coefficients)` for each partial derivative, forming those that were not kept.
template <class Use>
void for_each_derivative(int dim, int degree, const double* coeffs, ConstRows kept, Use use) {
    if (degree < 1) return;
    for (int axis = 0; axis < dim; ++axis) {
        // Holds a derivative of degree 2 at most, so a polynomial above degree 3 must come with
        // its derivatives kept. The buffer lasts for one axis only, so `use` must not hold on to
        // it.
        double formed[MAX_DERIVATIVE_TERMS];
        if (!kept) Poly_Derivative(dim, degree, coeffs, axis, formed);
        use(axis, kept ? kept[axis] : formed);
    }
}

/// A linear polynomial is a constant plus, per axis, a term that is constant on each slice.
void add_linear_on_grid(int degree, const double* coeffs, const double* origin,
                        const GridNodes& grid, double* values, ptrdiff_t node_stride) {
    // The first axis varies fastest. `node_stride` is 1 for values and the dimension for one
    // component of packed gradients: a 4 x 3 grid with stride 2 gets strides 2 and 8.
    ptrdiff_t strides[MAX_DIM] = {node_stride};
    for (int axis = 1; axis < grid.dim; ++axis) {
        strides[axis] = strides[axis - 1] * grid.size[axis - 1];
    }
    Array_AddScalar(grid.dim, grid.size, values, strides, coeffs[0]);
    if (degree == 0) return;

    for (int axis = 0; axis < grid.dim; ++axis) {
        int slice_size[MAX_DIM];
        std::copy_n(grid.size, grid.dim, slice_size);
        // A slice has one node along `axis`, so `x` is the same all over it and one product serves
        // the whole slice.
        slice_size[axis] = 1;
        for (int i = 0; i < grid.size[axis]; ++i) {
            const double x = grid.min[axis] + i * grid.spacing[axis] - origin[axis];
            Array_AddScalar(grid.dim, slice_size, values + i * strides[axis], strides,
                            coeffs[1 + axis] * x);
        }
    }
}

void add_on_grid(int degree, const double* coeffs, const double* origin, const GridNodes& grid,
                 double* values, ptrdiff_t node_stride) {
    if (degree < 0) return;
    if (degree <= 1) return add_linear_on_grid(degree, coeffs, origin, grid, values, node_stride);
    const int64_t count = grid.count();
    for (int64_t node = 0; node < count; ++node) {
        double point[MAX_DIM];
        grid.locate(node, point);
        values[node * node_stride] += Poly_Value(grid.dim, degree, coeffs, origin, point);
    }
}

}  // namespace

double Poly_Value(int dim, int degree, const double* coeffs, const double* origin,
                  const double* point) {
    if (degree < 0) return 0;
    // With degree 1 the coefficients are the constant and then one per axis in order, so a plain
    // loop replaces the recursion.
    if (degree == 1) {
        double value = coeffs[0];
        for (int axis = 0; axis < dim; ++axis) {
            value += coeffs[1 + axis] * (point[axis] - origin[axis]);
        }
        return value;
    }
    const double* end = coeffs + block_size(dim, degree);
    return nested_horner(dim, degree, end, origin, point);
}

void Poly_Derivative(int dim, int degree, const double* coeffs, int axis, double* out) {
    // By an earlier axis, each block is differentiated on its own and the constant last block
    // drops out. By the last axis, block e times e becomes block e - 1 and block 0 drops out: c0
    // to c5 of a quadratic in two coordinates give c3, c4, 2 c5.
    for (int e = 0; e <= degree; ++e) {
        const int size = block_size(dim - 1, degree - e);
        if (axis < dim - 1 && e < degree) {
            Poly_Derivative(dim - 1, degree - e, coeffs, axis, out);
            out += block_size(dim - 1, degree - e - 1);
        } else if (axis == dim - 1 && e > 0) {
            for (int i = 0; i < size; ++i) *out++ = e * coeffs[i];
        }
        coeffs += size;
    }
}

void Poly_PointEval(int dim, int degree, const double* coeffs, const double* origin, int count,
                    ConstRows points, double* values) {
    if (degree < 0) return;
    // Adds to `values`, so the caller must have set them beforehand.
    for (int i = 0; i < count; ++i) values[i] += Poly_Value(dim, degree, coeffs, origin, points[i]);
}

void Poly_GridEval(int dim, int degree, const double* coeffs, const double* origin,
                   const double* min, const double* spacing, const int* size, double* values) {
    add_on_grid(degree, coeffs, origin, {dim, min, spacing, size}, values, 1);
}

void Poly_PointGradient(int dim, int degree, const double* coeffs, ConstRows derivatives,
                        const double* origin, int count, ConstRows points, Rows gradients) {
    for_each_derivative(dim, degree, coeffs, derivatives, [&](int axis, const double* derivative) {
        for (int i = 0; i < count; ++i) {
            gradients[i][axis] += Poly_Value(dim, degree - 1, derivative, origin, points[i]);
        }
    });
}

void Poly_GridGradient(int dim, int degree, const double* coeffs, ConstRows derivatives,
                       const double* origin, const double* min, const double* spacing,
                       const int* size, Rows gradients) {
    for_each_derivative(dim, degree, coeffs, derivatives, [&](int axis, const double* derivative) {
        // The nodes' gradients must lie packed behind `gradients[0]`, as the other row pointers
        // are not consulted.
        add_on_grid(degree - 1, derivative, origin, {dim, min, spacing, size}, gradients[0] + axis,
                    dim);
    });
}

void Poly_MonomialRow(int dim, int degree, const double* point, const double* origin, double* row) {
    // A named object, because the recursion takes it by reference: `row` has to advance through
    // all levels.
    auto append = [&](double monomial) { *row++ = monomial; };
    for_each_monomial(dim, degree, point, origin, append);
}

void Poly_MonomialMatrix(int dim, int degree, ConstRows points, int n, const double* origin,
                         Rows rows) {
    if (degree < 0) return;
    for (int i = 0; i < n; ++i) Poly_MonomialRow(dim, degree, points[i], origin, rows[i]);
}

void Poly_MonomialMatrixT(int dim, int degree, ConstRows points, int n, const double* origin,
                          Rows rows) {
    for (int i = 0; i < n; ++i) {
        // Each point starts with a fresh copy of `rows`, so its monomials run down column `i` from
        // the first row.
        auto append = [row = rows, i](double monomial) mutable { (*row++)[i] = monomial; };
        for_each_monomial(dim, degree, points[i], origin, append);
    }
}

}  // namespace korvane
