// Comparison of Extended values within a stated tolerance, printing expected,
// computed and their distance to 21 digits (doubles would hide the last 11
// bits). Use as EXPECT_PRED_FORMAT3(ExtendedNear, got, expected, tolerance).
#pragma once

#include "numeric/multidim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

inline testing::AssertionResult ExtendedNear(const char* gotText, const char* expectedText, const char*,
                                             Extended got, Extended expected, Extended tolerance) {
    const Extended distance = got - expected;
    if (std::fabs(distance) <= tolerance) return testing::AssertionSuccess();
    std::ostringstream s;
    s << std::setprecision(21) << gotText << " = " << got << ", expected " << expectedText << " = "
      << expected << ", distance " << distance << " > " << tolerance;
    return testing::AssertionFailure() << s.str();
}
