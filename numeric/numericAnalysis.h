// One-dimensional analytic functions: evaluated, differentiated and integrated
// symbolically, each operation returning a new function owned by the caller.
#pragma once

#include "multidim.h"

namespace Analysis {

// Serves wherever a one-dimensional Multidimensional IFunction is expected.
struct IFunction : virtual Multidimensional<Extended, Extended>::IFunction {
    static constexpr std::string_view Identity = "Analysis.IFunction";
    virtual std::unique_ptr<IFunction> derive() = 0;
    virtual std::unique_ptr<IFunction> integrate(Extended c) = 0;
};

} // namespace Analysis
