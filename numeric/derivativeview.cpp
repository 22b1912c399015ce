#include "derivativeview.h"

#include <vector>

namespace Spline {

namespace {

// The cell of x among ascending knots as the piecewise evaluation finds it
// without a periodic wrap: the last knot not above x, within 0 .. count - 2
// (0 for fewer than two knots; the last cell for a NaN).
std::int32_t cellOf(const std::vector<Extended>& knots, Extended x) {
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(knots.size()) - 1;
    while (lo < hi - 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (knots[mid] > x)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// The order-th derivative of c_0 + c_1 x + ... at x, with the bits of
// TPolynom::derive taken `order` times and then TPolynom::f: coefficient k of
// the derivative is c_{k+order} * (k+order) * (k+order-1) * ... * (k+1),
// multiplied left to right, and the powers of x accumulate term by term.
// Deriving a constant gives the zero polynomial.
Extended derivedValue(const TVector& c, unsigned order, Extended x) {
    const std::size_t degree = c.size() - 1;
    if (order > degree) return 0.0L;
    const auto coefficient = [&](std::size_t k) {
        Extended value = c[k + order];
        for (std::size_t factor = k + order; factor > k; --factor)
            value = value * static_cast<Extended>(factor);
        return value;
    };
    Extended r = coefficient(0);
    Extended a = 1.0L;
    for (std::size_t i = 1; i <= degree - order; ++i) {
        a = a * x;
        r = r + a * coefficient(i);
    }
    return r;
}

} // namespace

Extended TDerivativeView::f(const Extended& x) const {
    const std::vector<Extended>& knots = spline_.getKnots().axis[0];
    if (knots.empty()) return 0;
    const auto* piece = static_cast<const TPolynom*>(spline_.getPieceObject(cellOf(knots, x)));
    return piece ? derivedValue(piece->coefficients, order_, x) : 0;
}

std::unique_ptr<Analysis::IFunction> TDerivativeView::materialize() const {
    std::unique_ptr<Analysis::IFunction> result = spline_.derive();
    for (unsigned k = 1; k < order_; ++k)
        result = result->derive();
    return result;
}

std::unique_ptr<Analysis::IFunction> TDerivativeView::derive() const {
    return materialize()->derive();
}

std::unique_ptr<Analysis::IFunction> TDerivativeView::integrate(Extended c) const {
    return materialize()->integrate(c);
}

} // namespace Spline
