/*
 * Makes the basic functions and the error measure that the fitting tests share.
 */
#pragma once

#include <gtest/gtest.h>

#include "tests/toolkit/support.h"
#include "toolkit/core/basic_function.h"
#include "toolkit/core/status.h"

namespace korvane::testing {

inline BasicFunction make_function(int type, int dim, int degree) {
    BasicFunction bf;
    EXPECT_EQ(BasicFunc_Init(type, dim, degree, 0, 0, &bf, nullptr), STATUS_OK);
    return bf;
}

/// Relative to the largest of `expected`.
template <class A, class B>
double relative_difference(const A& actual, const B& expected) {
    double difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const double here = std::abs(actual[i] - expected[i]);
        // The negated test is also true for NaN, which becomes infinity so that a later ordinary
        // entry cannot replace it.
        if (!(here <= difference)) difference = std::isnan(here) ? INFINITY : here;
    }
    return difference / Vec_MaxAbs(expected.data(), std::ssize(expected));
}

}  // namespace korvane::testing
