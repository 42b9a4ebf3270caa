/*
 * Compares the matrix, product, point and grid routines of a basic function with sums worked out
 * in long double from its closed form. A table of kernels drives a parameterised fixture, which
 * initialises one record and draws repeatable centres and coefficients; the tests call the
 * record's function pointers and judge the results by tolerances that mostly scale with the size
 * of the terms. Plain tests cover the vectorisable logarithm, how a sum reports progress, abort
 * and misuse, and the status and message that initialisation gives for bad parameters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/toolkit/support.h"
#include "toolkit/core/basic_function.h"
#include "toolkit/core/radial_functions.h"
#include "toolkit/core/status.h"

namespace korvane {
namespace {

using testing::Table;
using Real = long double;

// One row of expectations: the parameters passed to BasicFunc_Init, the name and sign the record
// must then carry, and the closed form that serves as the reference.
struct Kernel {
    const char* name;
    int type;
    int dim;
    double c;
    int k;
    int sign;

    Real phi(Real r) const {
        const Real t = Real(c) * c + r * r;
        switch (type) {
            // At r = 0 the logarithm is minus infinity and its product with 0 is NaN, so the limit
            // 0 is returned explicitly. This case arises whenever a centre meets itself.
            case TYPE_BIHARMONIC: return dim == 3 ? r : r > 0 ? r * r * logl(r) : 0;
            case TYPE_TRIHARMONIC: return dim == 3 ? r * r * r : r > 0 ? powl(r, 4) * logl(r) : 0;
            case TYPE_MULTIQUADRIC: return powl(t, k / 2.0L);
            case TYPE_GAUSSIAN: return expl(-c * r * r);
            // With s = sqrt(t), log(t) / 2 equals log(s), so this is s^2 log(s) without taking a
            // root, and the next case is s^4 log(s).
            case TYPE_SHIFTED_BIHARMONIC: return t * logl(t) / 2;
            case TYPE_SHIFTED_TRIHARMONIC: return t * t * logl(t) / 2;
            case TYPE_INVERSE_MULTIQUADRIC: return 1 / sqrtl(t);
            default:
                // A straight line near the centre joins a power further out, which needs k below
                // 1. For c = 0.6 and k = -3 they meet at r = 0.3: the line gives 1 - 0.9 / 2.4 =
                // 0.625, and the power gives 1.25^-1.5 / 2 / 1.25^-2.5 = 0.625 as well.
                if (r <= c / sqrtl(1 - k)) return 1 + r * k / (2 * c * sqrtl(1 - k));
                return powl(t / c / c, k / 2.0L) / 2 / powl((2.0L - k) / (1 - k), k / 2.0L - 1);
        }
    }

    /// phi between two points, with the first moved by `step` along `axis`.
    Real phi(const double* x, const double* y, int axis = 0, Real step = 0) const {
        Real r2 = 0;
        for (int a = 0; a < dim; ++a) {
            // The coordinate is widened before the subtraction, so the difference is not rounded
            // to double first.
            const Real d = Real(x[a]) - y[a] + (a == axis ? step : 0);
            r2 += d * d;
        }
        return phi(sqrtl(r2));
    }
};

// Columns follow the members of Kernel. Names may repeat, because the suite tells its parameters
// apart by index.
const Kernel KERNELS[] = {
    {"2D Biharmonic", TYPE_BIHARMONIC, 2, 0, 0, +1},
    {"3D Biharmonic", TYPE_BIHARMONIC, 3, 0, 0, -1},
    {"2D Triharmonic", TYPE_TRIHARMONIC, 2, 0, 0, -1},
    {"3D Triharmonic", TYPE_TRIHARMONIC, 3, 0, 0, +1},
    {"2D Shifted Biharmonic", TYPE_SHIFTED_BIHARMONIC, 2, 0.3, 0, +1},
    {"2D Shifted Triharmonic", TYPE_SHIFTED_TRIHARMONIC, 2, -0.3, 0, -1},
    {"3D Multiquadric", TYPE_MULTIQUADRIC, 3, 0.2, 1, -1},
    {"3D Inverse Multiquadric", TYPE_MULTIQUADRIC, 3, 0.2, -1, +1},
    {"Generalized Multiquadric", TYPE_MULTIQUADRIC, 2, 0, 1, -1},
    {"Generalized Multiquadric", TYPE_MULTIQUADRIC, 4, 0.2, 3, +1},
    {"Generalized Multiquadric", TYPE_MULTIQUADRIC, 3, 0.2, 5, -1},
    {"Generalized Multiquadric", TYPE_MULTIQUADRIC, 3, 0.9, -31, +1},
    {"Generalized Multiquadric", TYPE_MULTIQUADRIC, 2, 0.9, -33, +1},
    {"Inverse Multiquadric", TYPE_INVERSE_MULTIQUADRIC, 4, 0.4, 0, +1},
    {"Gaussian", TYPE_GAUSSIAN, 3, 2, 0, -1},
    {"Approximate Spherical", TYPE_APPROX_SPHERICAL, 3, 0.6, -3, +1},
    {"Approximate Spherical", TYPE_APPROX_SPHERICAL, 2, 0.5, -9, +1},
};

class KernelTest : public ::testing::TestWithParam<Kernel> {
protected:
    // More than a tile, and no multiple of a vector.
    static constexpr int N = 531;

    // A fatal failure here keeps the test body from running on a record that was not set up.
    // Degree 2 is used for all kernels.
    void SetUp() override {
        ASSERT_EQ(BasicFunc_Init(kernel.type, dim, 2, kernel.c, kernel.k, &bf, nullptr), 0);
    }

    void expect_sum(double value, const double* x) const {
        Real sum = 0, size = 0;
        for (int j = 0; j < N; ++j) {
            const Real term = coeffs[j] * kernel.phi(x, centres[j]);
            sum += term;
            size += fabsl(term);
        }
        // Coefficients of both signs cancel, so the sum can be far smaller than its terms.
        // Rounding error follows the terms, hence a tolerance relative to the sum of their
        // magnitudes.
        EXPECT_NEAR(value, sum, 1e-13 * size);
    }

    /// Against central differences, which also give 0 for the term of a centre at `x`.
    void expect_gradient(const double* gradient, const double* x) const {
        // Differencing loses digits in proportion to 1 / STEP, so gradients are held to a
        // tolerance a million times looser than that of the values.
        constexpr Real STEP = 1e-7;
        for (int axis = 0; axis < dim; ++axis) {
            Real sum = 0, size = 0;
            for (int j = 0; j < N; ++j) {
                const Real rise =
                    kernel.phi(x, centres[j], axis, STEP) - kernel.phi(x, centres[j], axis, -STEP);
                sum += coeffs[j] * rise / (2 * STEP);
                size += fabsl(coeffs[j] * rise / (2 * STEP));
            }
            EXPECT_NEAR(gradient[axis], sum, 1e-7 * size);
        }
    }

    // Members are initialised in the order of declaration: dim reads kernel, and centres reads
    // dim, so these lines cannot be reordered.
    const Kernel kernel = GetParam();
    const int dim = kernel.dim;
    const Table centres = Table::random(N, dim, 1);
    const std::vector<double> coeffs = testing::uniform_numbers(N, 2, -1, 1);
    BasicFunction bf;
};

TEST_P(KernelTest, MatricesAndProductMatchTheClosedForm) {
    EXPECT_STREQ(bf.Name, kernel.name);
    EXPECT_EQ(bf.Sign, kernel.sign);
    const int picked[] = {0, 200, 511, 512, 513, N - 1};
    Table lower(N, N), block(std::size(picked), N);
    // NaN compares false with everything, so an entry that Multiply leaves unwritten fails its
    // check.
    std::vector<double> product(N, NAN);
    bf.FillSymmetric(&bf, N, centres.rows(), lower.rows());
    bf.FillBlock(&bf, N, centres.rows(), block.size(), picked, block.rows());
    ASSERT_EQ(bf.Multiply(&bf, N, centres.rows(), coeffs.data(), product.data(), nullptr, 1), 0);

    // Here i is the index of a centre while row counts the rows of block, which holds only the
    // picked centres.
    for (int row = 0; const int i : picked) {
        for (int j = 0; j < N; ++j) {
            const Real expected = kernel.phi(centres[i], centres[j]);
            // The absolute part covers expected values of 0, such as the diagonal of a biharmonic
            // matrix, where a relative tolerance would vanish.
            const double tolerance = 1e-15 + 3e-14 * fabsl(expected);
            ASSERT_NEAR(block[row][j], expected, tolerance);
            // Only the lower triangle and the diagonal are to be filled; entries above it must
            // read 0.
            ASSERT_NEAR(lower[i][j], j <= i ? expected : 0, tolerance);
        }
        expect_sum(product[i], centres[i]);
        ++row;
    }
}

TEST_P(KernelTest, PointsAndGridsMatchTheClosedForm) {
    const double* const min = centres[7];  // so that the first node is a centre
    const double spacing[] = {0.11, -0.07, 0.2, 0.3};
    const int size[] = {15, 9, 2, 2};
    // That is 135, 270 or 540 nodes for two, three or four dimensions, as each axis past the
    // second has two nodes.
    const int nodes = 15 * 9 * (1 << (dim - 2));
    Table points(nodes, dim), point_gradients(nodes, dim), grid_gradients(nodes, dim),
        values(4, nodes);
    for (int q = 0; q < nodes; ++q) {
        // The first axis runs fastest. Node 128 has indices 128 % 15 = 8 and 128 / 15 % 9 = 8,
        // then 0 and 0. The last index needs no remainder, since there are at most 540 nodes.
        const int index[] = {q % 15, q / 15 % 9, q / 135 % 2, q / 270};
        for (int a = 0; a < dim; ++a) points[q][a] = min[a] + index[a] * spacing[a];
    }

    const auto sum = [&](auto operation, auto... arguments) {
        ASSERT_EQ(operation(&bf, N, centres.rows(), coeffs.data(), arguments..., nullptr, 1), 0);
    };
    // The four routines fill one row of values each, and each row must match the same reference
    // sums. The grid nodes must therefore come in the order used for the points above.
    sum(bf.PointEval, nodes, points.rows(), values[0]);
    sum(bf.PointGradient, nodes, points.rows(), values[1], point_gradients.rows());
    sum(bf.GridEval, min, spacing, size, values[2]);
    sum(bf.GridGradient, min, spacing, size, values[3], grid_gradients.rows());
    for (const int q : {0, 16, 128, nodes - 1}) {
        for (int way = 0; way < 4; ++way) expect_sum(values[way][q], points[q]);
        expect_gradient(point_gradients[q], points[q]);
        expect_gradient(grid_gradients[q], points[q]);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, KernelTest, ::testing::ValuesIn(KERNELS));

TEST(Kernels, LogarithmIsAccurateOverTheWholeRange) {
    for (const double exponent : testing::uniform_numbers(20000, 3, -1, 1)) {
        // The three arguments cover magnitudes from about 1e-304 to 1e304, values around 1, and
        // values within 1e-9 of 1. In the last group the logarithm is close to 0, so a relative
        // tolerance is hardest to meet.
        for (const double x : {std::exp(700 * exponent), std::exp(exponent), 1 + 1e-9 * exponent}) {
            ASSERT_NEAR(vectorisable_log(x), logl(x), 4.5e-16 * fabsl(logl(x))) << x;
        }
    }
}

TEST(Kernels, SumsReportProgressAbortAndMisuse) {
    BasicFunction bf, other;
    BasicFunc_Init(TYPE_BIHARMONIC, 3, 1, 0, 0, &bf, nullptr);
    BasicFunc_Init(TYPE_BIHARMONIC, 2, 1, 0, 0, &other, nullptr);
    const Table points = Table::random(1000, 3, 1);
    std::vector<double> values(1000);
    Feedback feedback = {};
    const SolverFeedback sf = forward_to(&feedback, LEVEL_NONE);
    const auto evaluate = [&](const BasicFunction& record, int m, double end) {
        // One table serves as centres, coefficients and targets, because only the status and the
        // progress are examined.
        return bf.PointEval(&record, 5, points.rows(), points.data(), m, points.rows(),
                            values.data(), &sf, end);
    };

    EXPECT_EQ(evaluate(bf, 1000, 0.3), 0);
    EXPECT_EQ(evaluate(bf, 1000, 0.1), 0);
    // The second call ends at 0.1, yet the progress stays at 0.3: it must not move backwards.
    EXPECT_EQ(feedback.progress, 0.3);
    EXPECT_EQ(evaluate(other, 1000, 1), STATUS_BAD_BASIC_FUNCTION);
    EXPECT_EQ(evaluate(bf, 0, 1), STATUS_BAD_ARGUMENT);
    feedback.abort = 1;
    EXPECT_EQ(evaluate(bf, 1000, 1), STATUS_ABORTED);
    // The progress was 0.3 before this call, whose end is 1, so a value below 0.5 shows that the
    // sum stopped early.
    EXPECT_LT(feedback.progress, 0.5);
}

TEST(Kernels, InitSaysWhatIsWrong) {
    const struct {
        int type, dim, degree;
        double c;
        int k, status;
        const char* text;
    } cases[] = {
        {0, 5, 3, 0, 0, 7, "Dimension out of range"},
        {9, 3, 3, 0, 0, 5, "Degree of polynomial too large (3). Must be 2 or less"},
        {8, 3, 1, 0, 0, 12, "Invalid basic function type"},
        {4, 3, 1, 1, 0, 7, "Shifted Biharmonic not implemented in specified dimension (3)"},
        {2, 3, 1, 1, 0, 5, "Multiquadric exponent must be odd"},
        {2, 3, 1, 1, 7, 5, "Multiquadric exponent must be 5 or less"},
        {2, 3, 1, 0, -1, 5, "Multiquadric constant must be positive with negative exponents"},
        {2, 3, 1, NAN, 1, 5, "Basic function constant must be finite"},
        {2, 3, 0, 1, 3, 5, "Polynomial degree too low (0). Degree 1 required"},
        {1, 2, 1, 0, 0, 5, "Polynomial degree too low (1). Degree 2 required"},
        {7, 3, 1, 1, -2, 5, "ApproxSpherical exponent must be negative and odd"},
        {7, 3, 1, NAN, -1, 5, "ApproxSpherical constant must be positive"},
    };
    // Both the status and the exact text must match. The first row has dimension 5 and degree 3,
    // and expects the complaint about the dimension, so that check has to come before the one on
    // the degree.
    for (const auto& [type, dim, degree, c, k, status, text] : cases) {
        testing::Transcript transcript;
        const SolverFeedback sf = forward_to(&transcript, LEVEL_ERROR);
        BasicFunction bf;
        EXPECT_EQ(BasicFunc_Init(type, dim, degree, c, k, &bf, &sf), status) << text;
        EXPECT_EQ(transcript.last(), text);
    }
}

}  // namespace
}  // namespace korvane
