#include "model/derivative.h"

#include "numeric/numericAnalysis.h"
#include "numeric/piecewisepolynomial.h"

namespace {

// The object behind an interface that the caller owns; the interface pointer
// is given up, the object is freed through the returned owner.
std::unique_ptr<TObject> TakeObject(std::unique_ptr<Analysis::IFunction> function) {
    TObject* object = function->getObject();
    function.release();
    return std::unique_ptr<TObject>(object);
}

} // namespace

std::unique_ptr<TObject> Derivative(const TObject& interpolant, unsigned order) {
    if (order == 0) return nullptr;
    if (const auto* spline = dynamic_cast<const Spline::TPiecewisePolynomial*>(&interpolant))
        return std::make_unique<Spline::TPiecewisePolynomial::TDerivative>(*spline, order);
    // Each derive() is a new, independent object: only the last is kept.
    std::unique_ptr<TObject> derived;
    const TObject* from = &interpolant;
    for (unsigned k = 0; k < order; ++k) {
        auto* analytic = Supports<Analysis::IFunction>(const_cast<TObject*>(from));
        if (!analytic) return nullptr;
        derived = TakeObject(analytic->derive());
        from = derived.get();
    }
    return derived;
}
