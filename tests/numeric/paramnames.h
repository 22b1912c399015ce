// Readable names for parameterised cases: a row's own `name`, or the
// boundary condition's.
#pragma once

#include "numeric/splines.h"

#include <gtest/gtest.h>

#include <string>

// For rows with a `const char* name`.
template <class TRow> std::string RowName(const testing::TestParamInfo<TRow>& info) {
    return info.param.name;
}

inline std::string BoundaryName(const testing::TestParamInfo<Spline::TBoundary>& info) {
    static const char* const names[] = {"Natural", "Hermite", "Periodic", "NotAKnot"};
    return names[info.param];
}
