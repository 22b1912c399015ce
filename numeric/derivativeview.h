// A derivative of a cubic C2 spline evaluated from the spline's own knots and
// coefficients: no copy of the knots, no piece objects. Its values are bit
// for bit those of derive() taken `order` times (the same cell, the same
// derived coefficients, the same evaluation order), and like that result it
// does not wrap a periodic argument. The spline is not owned: it must outlive
// the view and not change while the view is evaluated. Evaluation changes
// nothing and allocates nothing.
#pragma once

#include "splines.h"

#include <memory>

namespace Spline {

class TDerivativeView : public Analysis::TNumericFunction {
public:
    // order >= 1.
    TDerivativeView(const TCubicC2& spline, unsigned order) : spline_(spline), order_(order) {}

    Extended f(const Extended& x) const override;
    // New, independent objects (as derive() of the spline gives them).
    std::unique_ptr<Analysis::IFunction> derive() const override;
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;

    const TCubicC2& spline() const { return spline_; }
    unsigned order() const { return order_; }

private:
    // derive() of the spline, `order` times.
    std::unique_ptr<Analysis::IFunction> materialize() const;

    const TCubicC2& spline_;
    unsigned order_;
};

} // namespace Spline
