// One-dimensional analytic functions: evaluated, differentiated and integrated
// symbolically, each operation returning a new function owned by the caller.
// The receiver is never changed by derive or integrate.
#pragma once

#include "numeric/multidim.h"

namespace Analysis {

// Serves wherever a one-dimensional Multidimensional IFunction is expected.
struct IFunction : virtual Multidimensional<Extended, Extended>::IFunction {
    static constexpr std::string_view Identity = "Analysis.IFunction";
    virtual std::unique_ptr<IFunction> derive() const = 0;
    virtual std::unique_ptr<IFunction> integrate(Extended c) const = 0;
};

// Abstract base of the analytic functions: descendants supply f, derive and
// integrate; the object answers identity queries for "Analysis.IFunction" and
// "Multidimensional.IFunction".
class TNumericFunction : public TObject, public IFunction {
public:
    TObject* getObject() final { return this; }
    void* getInterface(std::string_view identity) override;
};

} // namespace Analysis
