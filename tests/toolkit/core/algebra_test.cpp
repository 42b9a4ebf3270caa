/*
 * Tests the polynomial, point selection, dense matrix and affine map functions against results
 * found another way: by hand, by finite differences or through a defining property such as
 * orthogonality. Several functions work in place or add to their output, and the tests rely on
 * that, so the initial contents of a buffer and the order of calls matter.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/toolkit/support.h"
#include "toolkit/core/polynomial.h"
#include "toolkit/core/small_solvers.h"
#include "toolkit/core/status.h"
#include "toolkit/core/unisolvent.h"
#include "toolkit/core/vec3.h"

namespace korvane {
namespace {

using testing::Table;
using Numbers = std::vector<double>;

TEST(Polynomial, MonomialsAreInTheStoredOrder) {
    const double point[] = {12, 23, 35}, origin[] = {10, 20, 30};
    Numbers row(10);
    Poly_MonomialRow(3, 2, point, origin, row.data());
    // Relative to the origin the point is (2, 3, 5), so each product reveals its factors: the
    // order is 1, x, xx, y, xy, yy, z, xz, yz, zz.
    EXPECT_EQ(row, (Numbers{1, 2, 4, 3, 6, 9, 5, 10, 15, 25}));
}

TEST(Polynomial, ValuesAndGradientsAgreeWithTheMonomials) {
    const double origin[] = {0.3, -0.2, 0.5}, min[] = {-1, 0, 1}, spacing[] = {0.5, -0.25, 1};
    const int size[] = {3, 2, 4};
    for (const int dim : {2, 3}) {
        for (int degree = -1; degree <= 3; ++degree) {
            const GridNodes grid = {dim, min, spacing, size};
            const int n = static_cast<int>(grid.count()), terms = Poly_NumTerms(dim, degree);
            const Numbers coeffs = testing::uniform_numbers(terms, 5, -1, 1);
            // The reference value: the monomials at the point, moved by `step` along one axis,
            // times the coefficients.
            const auto value_at = [&](const double* point, int axis, double step) {
                Numbers moved(point, point + dim), row(terms);
                moved[axis] += step;
                Poly_MonomialRow(dim, degree, moved.data(), origin, row.data());
                return Vec_Dot(row.data(), coeffs.data(), terms);
            };

            // The outputs start at 1 and the checks below expect 1 plus the result, which shows
            // that the functions add to what is there. The first n entries are for the point
            // versions, the next n for the grid versions.
            Table points(n, dim), values(Numbers(2 * n, 1), n),
                gradients(Numbers(2 * n * dim, 1), dim);
            for (int i = 0; i < n; ++i) grid.locate(i, points[i]);
            Poly_PointEval(dim, degree, coeffs.data(), origin, n, points.rows(), values[0]);
            Poly_GridEval(dim, degree, coeffs.data(), origin, min, spacing, size, values[1]);
            Poly_PointGradient(dim, degree, coeffs.data(), nullptr, origin, n, points.rows(),
                               gradients.rows());
            Poly_GridGradient(dim, degree, coeffs.data(), nullptr, origin, min, spacing, size,
                              gradients.rows() + n);
            for (int i = 0; i < 2 * n; ++i) {
                const double* point = points[i % n];
                ASSERT_NEAR(values.data()[i], 1 + value_at(point, 0, 0), 1e-12);
                for (int axis = 0; axis < dim; ++axis) {
                    // A central difference is exact for quadratics apart from rounding and off by
                    // about 1e-10 for cubics, hence the looser tolerance than for values.
                    const double slope =
                        (value_at(point, axis, 1e-5) - value_at(point, axis, -1e-5)) / 2e-5;
                    ASSERT_NEAR(gradients[i][axis], 1 + slope, 1e-7);
                }
            }
        }
    }
}

TEST(Unisolvent, ChosenPointsFixThePolynomialAndDegenerateSetsAreTold) {
    for (const int dim : {2, 3}) {
        for (const int degree : {1, 2}) {
            const int terms = Poly_NumTerms(dim, degree);
            const Table points = Table::random(40, dim, 3);
            // Ten is the number of terms in the largest case, three dimensions and degree 2.
            int chosen[10], count;
            const auto choose = [&](const Table& set) {
                return Poly_ChooseUnisolvent(dim, degree, set.size(), set.rows(), chosen, &count);
            };
            ASSERT_EQ(choose(points), 0);
            ASSERT_EQ(count, terms);
            EXPECT_TRUE(std::is_sorted(chosen, chosen + count));
            Table monomials(terms, terms);
            for (int i = 0; i < terms; ++i) {
                Poly_MonomialRow(dim, degree, points[chosen[i]], points[0], monomials[i]);
            }
            // Independent monomial rows mean that values at the chosen points determine the
            // polynomial.
            EXPECT_EQ(Mat_PivotedGramSchmidt(terms, terms, monomials.rows(), nullptr), 0);

            // With the last coordinate constant, only polynomials in the others can be told apart.
            // In three dimensions at degree 2 the count drops from 10 to 6, and it is reported
            // despite the failure status.
            for (int i = 0; i < points.size(); ++i) points[i][dim - 1] = 0.25;
            EXPECT_EQ(choose(points), STATUS_DEPENDENT);
            EXPECT_EQ(count, Poly_NumTerms(dim - 1, degree));
            EXPECT_EQ(choose(Table(40, dim)), degree == 1 ? STATUS_BAD_ARGUMENT : STATUS_DEPENDENT);
            EXPECT_EQ(choose(Table::random(terms - 1, dim, 1)), STATUS_TOO_FEW_POINTS);
        }
    }
}

TEST(Dense, GramSchmidtAndProjection) {
    Table vectors = Table::random(5, 37, 1), x = Table::random(1, 37, 2);
    // Makes row 1 a combination of rows 0 and 3, so that the rank is 4 instead of 5.
    for (int i = 0; i < 37; ++i) vectors[1][i] = vectors[0][i] - 2 * vectors[3][i];
    int rank;
    EXPECT_EQ(Mat_PivotedGramSchmidt(5, 37, vectors.rows(), &rank), STATUS_DEPENDENT);
    ASSERT_EQ(rank, 4);
    // Despite the dependent status, the first `rank` rows are an orthonormal basis, which the
    // projection needs.
    ASSERT_EQ(Vec_ProjectOut(rank, 37, vectors.rows(), x[0]), 0);
    for (int i = 0; i < rank; ++i) {
        EXPECT_NEAR(Vec_Dot(vectors[i], x[0], 37), 0, 1e-12);
        for (int j = 0; j < rank; ++j) {
            EXPECT_NEAR(Vec_Dot(vectors[i], vectors[j], 37), i == j, 1e-12);
        }
    }
}

TEST(Dense, CholeskyAndHouseholder) {
    Table a({4, 2, -2, 2, 5, 1, -2, 1, 6}, 3), singular({4, 2, 2, 1}, 2);
    double beta, scale, v[3];
    // This has to read the matrix before the Cholesky factorization below overwrites it. The
    // reflection turns the last column, (-2, 1, 6), into its length, the root of 41, followed by
    // zeros.
    LinAlg_Householder(0, 2, 2, a.rows(), &beta, v, &scale);
    const double column[] = {-2, 1, 6};
    double reflected[3];
    Vec3_AddScaled(column, -beta * Vec3_Dot(v, column), v, reflected);
    EXPECT_NEAR(reflected[0], std::sqrt(41), 1e-14);
    EXPECT_NEAR(Vec_Norm2(reflected + 1, 2), 0, 1e-14);

    // The product of the matrix with (1, 2, 3), which the solver must recover in place.
    double b[] = {2, 15, 18};
    ASSERT_EQ(LinAlg_CholeskyFactor(3, a.rows()), 0);
    LinAlg_CholeskySolve(3, a.rows(), b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], i + 1, 1e-14);
    // The second pivot is 1 - 2 * 2 / 4 = 0, and a zero pivot is refused.
    EXPECT_EQ(LinAlg_CholeskyFactor(2, singular.rows()), STATUS_NOT_DEFINITE);
}

TEST(Dense, PermutationScattersBeyondItsInput) {
    Numbers x = {1, 2, 3, 7, 8, 9};
    const int map[] = {5, 0, 1};
    ASSERT_EQ(Vec_Permute(3, x.data(), map), 0);
    // Element i goes to map[i]: 1 to place 5, 2 to place 0 and 3 to place 1. Place 2 is vacated
    // and becomes 0; places 3 and 4 are untouched.
    EXPECT_EQ(x, (Numbers{2, 3, 0, 7, 8, 1}));
}

TEST(Affine, AProductAppliesItsSecondFactorFirst) {
    const double scale[] = {2, 3, 4}, shift[] = {1, 1, 1};
    double scaling[16], map[16];
    Affine_Scaling(scale, scaling);
    Affine_Identity(map);
    Affine_Translate(shift, map);
    // The output is also the second factor, so the product must cope with overlap. Shifting first
    // gives (2, 3, 4), then scaling gives (4, 9, 16); the other order would give (3, 7, 13).
    Affine_Multiply(scaling, map, map);
    Numbers point = {1, 2, 3};
    Affine_Apply(map, point.data(), point.data());
    EXPECT_EQ(point, (Numbers{4, 9, 16}));
}

}  // namespace
}  // namespace korvane
