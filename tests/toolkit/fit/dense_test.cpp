/*
 * Checks the dense solver from the bottom up: LDL factoring and substitution against the formulas
 * written out, then factors rounded to floats, then whole interpolation solves. Factors overwrite
 * their input, with the pivots on the diagonal and the unit lower triangular L below it, its ones
 * not stored. Substitution overwrites the right sides too, so the tests keep a copy of whatever
 * they compare with later. The solver tests at the end compare a grown factorization with a fresh
 * one, and refine a solution whose factor was shifted.
 */
#include "tests/toolkit/fit/fixtures.h"
#include "toolkit/eval/dispatcher.h"
#include "toolkit/fit/dense/ldl.h"
#include "toolkit/fit/dense/ldl_update.h"
#include "toolkit/fit/dense/rbf_chol.h"
#include "toolkit/fit/dense/rbf_system.h"

namespace korvane::testing {
namespace {

// Status and sign together, so that one assertion compares both and prints neither apart from the
// other's failure.
struct Verdict {
    int status;
    int definite;
    bool operator==(const Verdict&) const = default;
};

// Factors in place: the const reference guards the table, not the entries its rows point to.
// `definite` comes back as 1 or -1 for a positive or negative definite matrix and 0 for neither.
Verdict factor(const Table& matrix) {
    std::vector<double> work(ldl_work_size(matrix.size()));
    Verdict verdict = {};
    verdict.status = LinAlg_LDLFactor(matrix.size(), matrix.rows(), work.data(), &verdict.definite);
    return verdict;
}

// Every remainder of the strip height and the column count occurs.
TEST(Ldl, FactorsMultiplyBackForEverySizeAndSign) {
    for (int n = 1; n <= 75; ++n) {
        const int sign = n % 2 ? 1 : -1;
        const Table matrix = Table::random(n, n, n);
        // The diagonal outweighs the n - 1 other entries of its row when those are at most 1 in
        // size, which makes the matrix definite with the chosen sign.
        for (int i = 0; i < n; ++i) matrix[i][i] = sign * (n + 1.0);
        const Table ldl = matrix;
        ASSERT_EQ(factor(ldl), (Verdict{STATUS_OK, sign}));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                // Entry (i, j) of L D L^T is the sum over k <= j of L[i][k] D[k] L[j][k]. The term
                // k = j stands apart because L[j][j] is 1 while its place holds the pivot. With
                // pivots 4, 4 and L[1][0] = 0.5, entry (1, 0) is 4 * 0.5 = 2 and entry (1, 1) is 4
                // + 0.5 * 4 * 0.5 = 5.
                double sum = ldl[j][j] * (i == j ? 1 : ldl[i][j]);
                for (int k = 0; k < j; ++k) sum += ldl[i][k] * ldl[k][k] * ldl[j][k];
                ASSERT_NEAR(sum, matrix[i][j], 1e-12) << n << ": " << i << ", " << j;
            }
        }
    }
}

// Every remainder of the registers of sides and of the chains of sums occurs.
TEST(Ldl, SubstitutesManySidesAsOneAtATime) {
    const int n = 23;
    const Table unit = Table::random(n, n, 7);
    for (int count = 1; count <= 13; ++count) {
        const Table sides = Table::random(count, n, count);
        const Table solved = sides;
        // These pointers lead into `solved`, which receives the solutions, while `sides` keeps b
        // for the check.
        std::vector<double*> rows(solved.rows(), solved.rows() + count);
        std::vector<double> work(ldl_many_work_size(n, count));
        ldl_forward_substitute(n, unit.rows(), rows, work.data());
        for (int side = 0; side < count; ++side) {
            // L y = b with L unit lower triangular, entry by entry.
            std::vector<double> y(n);
            for (int i = 0; i < n; ++i) {
                y[i] = sides[side][i];
                for (int j = 0; j < i; ++j) y[i] -= unit[i][j] * y[j];
                // The tolerance is absolute for small values and relative for large ones, as
                // entries may grow from row to row.
                ASSERT_NEAR(solved[side][i], y[i], 1e-9 * (1 + std::abs(y[i])))
                    << count << ": " << side << ", " << i;
            }
        }
    }
}

// Each row of the factor is a block of its own, as long as its lower triangle, so that the
// address sanitizer sees any read past it; sizes about a row of prefetched cache lines, and none.
TEST(Ldl, SubstitutesFactorsOfEverySizeWithinTheirRows) {
    for (int n : {0, 1, 2, 63, 64, 65}) {
        std::vector<std::vector<double>> packed;
        // Row i ends at its diagonal, i + 1 entries in all, so the factor of size 65 holds 2145.
        for (int i = 0; i < n; ++i) packed.push_back(uniform_numbers(i + 1, 100 + i));
        std::vector<const double*> factor;
        for (const auto& row : packed) factor.push_back(row.data());
        for (size_t count : {0, 1, 5, 8, 9}) {
            std::vector<std::vector<double>> sides, one;
            for (size_t side = 0; side < count; ++side) {
                sides.push_back(uniform_numbers(n, unsigned(n + side)));
                one.push_back(sides.back());
                ldl_forward_substitute(n, factor.data(), one.back().data());
            }
            std::vector<std::vector<double>> many = sides;
            std::vector<double*> rows;
            for (auto& side : many) rows.push_back(side.data());
            std::vector<double> work(ldl_many_work_size(n, count));
            ldl_forward_substitute(n, factor.data(), rows, work.data());
            for (size_t side = 0; side < count; ++side) {
                // L y = b with L unit lower triangular, entry by entry.
                for (int i = 0; i < n; ++i) {
                    double y = sides[side][i];
                    // Uses the entries already solved in place of a separate y. They may stand in
                    // for it because the assertions below have passed for each j < i, and a failed
                    // one ends the test.
                    for (int j = 0; j < i; ++j) y -= packed[i][j] * one[side][j];
                    ASSERT_NEAR(one[side][i], y, 1e-9 * (1 + std::abs(y))) << n << ": " << i;
                    ASSERT_NEAR(many[side][i], y, 1e-9 * (1 + std::abs(y))) << n << ": " << i;
                }
            }
        }
    }
}

/// The factor of a definite matrix with random entries off its diagonal, in a triangle.
Triangle factored_triangle(int n, double last_pivot) {
    const Table matrix = Table::random(n, n, 11);
    Triangle triangle(n, TriangleBlock::make(Triangle::entries(n)));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) triangle.rows()[i][j] = matrix[i][j] - 0.5;
        triangle.rows()[i][i] = n;
    }
    std::vector<double> work(ldl_work_size(n));
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // one.
    EXPECT_EQ(LinAlg_LDLFactor(n, triangle.rows(), work.data(), nullptr), STATUS_OK);
    // Set after factoring, so L and the other pivots stay as they are. The result is the factor of
    // a matrix that differs only in its last diagonal entry, and callers can choose a pivot of any
    // size or sign.
    triangle.rows()[n - 1][n - 1] = last_pivot;
    return triangle;
}

// Both ways of solving the last k unknowns, and what a factor rounded to floats keeps.
TEST(Ldl, AFactorRoundedToFloatsSolvesAsItsDoublesDo) {
    const int n = 61;
    const Triangle doubles = factored_triangle(n, 40);
    CompactTriangle floats;
    floats.copy_from(doubles, n, n, nullptr);
    const std::vector<double> b = uniform_numbers(n, 12, -1, 1);
    for (const int k : {n, 17, 1}) {
        std::vector<double> exact = b;
        std::vector<double> rounded = b;
        LinAlg_LDLSolveTail(n, k, doubles.rows(), exact.data());
        LinAlg_LDLSolveTail(n, k, floats.rows(), rounded.data());
        const auto tail = [&](const std::vector<double>& x) {
            // The parentheses matter: braces would make a vector of two iterators instead of the
            // last k numbers.
            return std::vector(x.end() - k, x.end());
        };
        const double difference = relative_difference(tail(rounded), tail(exact));
        EXPECT_LT(difference, 1e-6) << k;
        // A difference of exactly zero would mean that the rounded factor was not what solved the
        // system.
        EXPECT_GT(difference, 0) << k;
    }
}

TEST(Ldl, FactorsAreRoundedToFloatsOnlyWherePivotsAreAlikeAndUnshifted) {
    const int n = 30;
    // The other pivots are of the order of n = 30. Both 40 and -40 are alike in size, and the sign
    // does not count; 1e-4 and 1e10 are many orders away.
    for (const double last_pivot : {40.0, -40.0, 1e-4, 1e10}) {
        RbfFactor factor;
        factor.ReducedFactor = factored_triangle(n, last_pivot);
        const bool alike = std::abs(last_pivot) == 40;
        EXPECT_EQ(factor.may_compact(n), alike) << last_pivot;
        // Any of these factors, even one with like pivots, must be refused once it carries a
        // shift.
        factor.Shift = 1e-9;
        EXPECT_FALSE(factor.may_compact(n)) << last_pivot;
    }

    // Made of doubles again, with its rows, to be edited.
    RbfFactor factor;
    factor.ReducedFactor = factored_triangle(n, 40);
    // Reads the whole triangle from its first row on, which relies on the rows lying one after
    // another in a single block.
    const std::vector<double> before(factor.ReducedFactor.rows()[0],
                                     factor.ReducedFactor.rows()[0] + Triangle::entries(n));
    factor.compact(n, nullptr);
    ASSERT_TRUE(factor.is_compact());
    EXPECT_EQ(factor.ReducedFactor.capacity(), 0);
    factor.reserve(n + 5, n);
    EXPECT_FALSE(factor.is_compact());
    ASSERT_EQ(factor.ReducedFactor.capacity(), n + 5);
    // The rows are fetched anew, because compacting gave up the earlier block of doubles.
    const std::vector<double> after(factor.ReducedFactor.rows()[0],
                                    factor.ReducedFactor.rows()[0] + Triangle::entries(n));
    // Digits lost to the floats do not come back; rounding to a float costs up to about 6e-8 of an
    // entry.
    EXPECT_LT(relative_difference(after, before), 1e-7);
}

TEST(Ldl, JudgesMatricesThatAreNotDefinite) {
    // The pivots are 1 and 1 - 2 * 2 = -3: factoring succeeds, but the signs differ. In the next
    // matrix the first pivot is 0 and cannot be divided by, and in the third a NaN reaches the
    // second pivot.
    EXPECT_EQ(factor(Table({1, 2, 2, 1}, 2)), (Verdict{STATUS_OK, 0}));
    EXPECT_EQ(factor(Table({0, 1, 1, 1}, 2)), (Verdict{STATUS_INDEFINITE, 0}));
    EXPECT_EQ(factor(Table({1, 0, NAN, 1}, 2)), (Verdict{STATUS_INDEFINITE, 0}));

    const Table identity({1, 0, 0, 1}, 2);
    const double z[] = {1, 0.5};
    double work[4];
    // Taking z z^T from the identity leaves 1 - 1 * 1 = 0 as the first pivot, so the update must
    // be refused, and the factor must be left as it was.
    EXPECT_EQ(LinAlg_CholUpdate({identity.rows(), 0, 2}, -1, z, work), STATUS_NOT_DEFINITE);
    EXPECT_EQ(std::vector(identity.data(), identity.data() + 4), (std::vector<double>{1, 0, 0, 1}));
}

TEST(DirectSolver, AppendingCentresEqualsFactoringThemAll) {
    const int n = 120;
    const Table centres = Table::random(n, 3, 1);
    const std::vector<double> values = uniform_numbers(n, 2);
    const RbfCholOptions options = {.Rho = 0.1, .AllowCentredPoly = CENTRE_AT_ORIGIN};
    for (const BasicFunction& bf :
         {make_function(TYPE_BIHARMONIC, 3, 0), make_function(TYPE_TRIHARMONIC, 3, 2)}) {
        RbfInterpData data;
        ASSERT_EQ(RbfChol_Init(30, centres.rows(), &bf, &options, &data, nullptr), STATUS_OK);
        // The counts are totals, not increments: the data grows from 30 centres to 40 and then to
        // 120.
        for (const int count : {40, n}) {
            ASSERT_EQ(RbfChol_AddCentres(count, centres.rows(), &data, nullptr), STATUS_OK);
        }
        std::vector<double> grown(n + bf.NumTerms);
        std::vector<double> fresh(n + bf.NumTerms);
        ASSERT_EQ(RbfChol_Solve(n, values.data(), &data, grown.data(), nullptr, nullptr),
                  STATUS_OK);
        ASSERT_EQ(RbfChol_Fit(n, centres.rows(), values.data(), &bf, &options, fresh.data(),
                              nullptr, nullptr),
                  STATUS_OK);
        EXPECT_LT(relative_difference(grown, fresh), 1e-9) << bf.Name;
    }
}

// A multiquadric as wide as the points are apart many times over: its reduced matrix is definite
// in exact arithmetic only, and is factored shifted. Solving again for what the solution misses
// then comes as close as the rounding of the sums allows.
TEST(DirectSolver, FactorsWhatOnlyRoundingKeepsFromBeingDefinite) {
    const int n = 700;
    const Table centres = Table::random(n, 2, 3);
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) {
        values[i] = std::sin(6 * centres[i][0]) * std::cos(4 * centres[i][1]);
    }
    BasicFunction bf;
    ASSERT_EQ(BasicFunc_Init(TYPE_MULTIQUADRIC, 2, 1, 0.5, 1, &bf, nullptr), STATUS_OK);
    const RbfCholOptions options = {.MaxCholeskySize = n, .AllowCentredPoly = CENTRE_AT_ORIGIN};
    RbfInterpData data;
    ASSERT_EQ(RbfChol_Init(n, centres.rows(), &bf, &options, &data, nullptr), STATUS_OK);
    // Makes sure the case is met at all; with no shift the rest would pass without testing the
    // refinement.
    ASSERT_NE(data.Shift, 0);
    EXPECT_LT(std::abs(data.Shift), 1e-6);

    const RbfEvalOptions exactly = {.Method = METHOD_DIRECT};
    const double origin[2] = {};
    std::vector<double> coeffs(n + bf.NumTerms);
    std::vector<double> correction(n + bf.NumTerms);
    // The coefficients start at zero, so at first the solution misses the values themselves and
    // the first pass is an ordinary solve.
    std::vector<double> misses = values;
    double largest = 0;
    for (int pass = 0; pass < 10; ++pass) {
        ASSERT_EQ(RbfChol_Solve(n, misses.data(), &data, correction.data(), nullptr, nullptr),
                  STATUS_OK);
        for (size_t i = 0; i < coeffs.size(); ++i) coeffs[i] += correction[i];
        std::vector<double> fitted(n);
        ASSERT_EQ(RbfEval_PointEval(n, &bf, centres.rows(), coeffs.data(), origin, &exactly,
                                    nullptr, 1e-12, n, centres.rows(), fitted.data(), nullptr, 0),
                  STATUS_OK);
        // Taken from the original values and the summed coefficients, not from the previous
        // misses, so that rounding errors do not pile up over the passes. The fit is evaluated
        // without the shift, which is how the passes work off the shift's effect.
        for (int i = 0; i < n; ++i) misses[i] = values[i] - fitted[i];
        largest = Vec_MaxAbs(misses.data(), n);
    }
    EXPECT_LT(largest, 1e-6);
}

}  // namespace
}  // namespace korvane::testing
