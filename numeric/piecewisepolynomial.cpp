#include "numeric/piecewisepolynomial.h"

#include "base/numbertext.h"
#include "numeric/splines_detail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Spline {

namespace {

// Splines of up to this many knots leave their working storage to the next
// build on the same thread (a drag rebuilds again and again).
constexpr int KeptScratchKnots = 1 << 16;

// The order-th derivative of c_0 + c_1 t + ... + c_degree t^degree at t, with
// the bits of TPolynom::derive taken `order` times and then TPolynom::f:
// coefficient k of the derivative is c_{k+order} * (k+order) * ... * (k+1),
// multiplied left to right, and the powers of t accumulate term by term.
// Deriving a constant gives the zero polynomial.
template <class Coefficient>
Extended derivedValue(Coefficient c, std::size_t degree, unsigned order, Extended t) {
    if (order > degree) return 0.0L;
    const auto coefficient = [&](std::size_t k) {
        Extended value = c(k + order);
        for (std::size_t factor = k + order; factor > k; --factor)
            value = value * static_cast<Extended>(factor);
        return value;
    };
    Extended r = coefficient(0);
    Extended a = 1.0L;
    for (std::size_t i = 1; i <= degree - order; ++i) {
        a = a * t;
        r = r + a * coefficient(i);
    }
    return r;
}

} // namespace

TPiecewisePolynomial::TPiecewisePolynomial(const TAnalytical& spline) : periodic_(spline.isPeriodic(0)) {
    const std::vector<Extended>& knots = spline.getKnots().axis[0];
    knots_.resize(knots.size());
    for (std::size_t i = 0; i < knots.size(); ++i)
        std::memcpy(knots_[i].bytes, &knots[i], sizeof(TPacked));
    const std::size_t cells = spline.pieceCount();
    for (std::size_t i = 0; i < cells; ++i) {
        const auto* piece = dynamic_cast<const TPolynom*>(spline.getPieceObject(std::int64_t(i)));
        // Cell i is evaluated around knot i, so that is where its piece must lie.
        if (!piece || (i > 0 && piece->coefficients.size() != degree_ + 1) || i >= knots.size() ||
            std::memcmp(&piece->origin, &knots[i], 10) != 0)
            throw Exception("Not a piecewise polynomial!");
        if (i == 0) {
            degree_ = piece->coefficients.size() - 1;
            coefficients_.reserve(cells * (degree_ + 1));
        }
        for (const Extended& coefficient : piece->coefficients) {
            coefficients_.emplace_back();
            std::memcpy(coefficients_.back().bytes, &coefficient, sizeof(TPacked));
        }
    }
}

TPiecewisePolynomial::TPiecewisePolynomial(std::vector<TPacked> knots, std::size_t degree,
                                           std::vector<TPacked> coefficients)
    : knots_(std::move(knots)), degree_(degree), coefficients_(std::move(coefficients)) {}

std::unique_ptr<TPiecewisePolynomial> TPiecewisePolynomial::fromCells(std::vector<TPacked> knots,
                                                                      std::size_t degree,
                                                                      std::vector<TPacked> coefficients) {
    const std::size_t cells = knots.size() > 1 ? knots.size() - 1 : knots.size();
    if (degree >= TPolynom::MaxCoefficients || coefficients.size() != cells * (degree + 1))
        throw Exception("Coefficients do not fit the knots!");
    return std::unique_ptr<TPiecewisePolynomial>(
        new TPiecewisePolynomial(std::move(knots), degree, std::move(coefficients)));
}

std::size_t TPiecewisePolynomial::cellOf(const Extended& x) const {
    // The bisection of the piecewise evaluation: it ends at the last knot not
    // above x, at 0 below the knots and at the last cell for a NaN. That is
    // the number of inner knots not above x (all of them for a NaN), found
    // here by halving without branches (the compiler keeps the choice in a
    // conditional move): with scattered arguments a branch on the comparison
    // is mispredicted half the time.
    if (knots_.size() < 3) return 0;
    const TPacked* const inner = knots_.data() + 1;
    const TPacked* base = inner;
    // The first inner knot above x lies in [base, base + length].
    for (std::size_t length = knots_.size() - 2; length > 1;) {
        const std::size_t half = length / 2;
        base = Load(base[half]) > x ? base : base + half;
        length -= half;
    }
    return static_cast<std::size_t>(base - inner) + (Load(*base) > x ? 0 : 1);
}

Extended TPiecewisePolynomial::f(const Extended& x) const {
    if (knots_.empty()) return 0;
    if (!periodic_) return derivative(0, x); // the caller's x, not a copy just stored
    const Extended at = ::detail::wrapPeriodic(x, Load(knots_.front()), Load(knots_.back()));
    return derivative(0, at);
}

Extended TPiecewisePolynomial::derivative(unsigned order, const Extended& x) const {
    if (knots_.empty()) return 0;
    const std::size_t index = cellOf(x);
    if ((index + 1) * (degree_ + 1) > coefficients_.size()) return 0;
    const TPacked* c = cell(index);
    return derivedValue([c](std::size_t k) { return Load(c[k]); }, degree_, order, x - Load(knots_[index]));
}

std::unique_ptr<TPiecewisePolynomial> TPiecewisePolynomial::cubicSpline(const MD::IFunction& source,
                                                                        const MD::TGrid& grid,
                                                                        TBoundary boundary, Extended dfa,
                                                                        Extended dfb) {
    if (boundary < bcNatural || boundary > bcNotAKnot) throw Exception("Unknown boundary condition!");
    const std::vector<Extended>& x = grid.axis[0];
    ::detail::checkAxis(x);
    if (boundary == bcHermite && !(std::isfinite(dfa) && std::isfinite(dfb)))
        throw Exception("The end slopes must be finite!");
    const int N = static_cast<int>(x.size());
    std::unique_ptr<TPiecewisePolynomial> result(new TPiecewisePolynomial());
    result->degree_ = 3;
    if (N == 0) return result;

    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read (a single knot is its own value).
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    std::vector<Extended> values;
    const Extended* y = nullptr;
    const auto* buffer = dynamic_cast<const MD::TBuffer*>(&source);
    if (buffer && buffer->getValues().size() == x.size() &&
        (&buffer->getGrid() == &grid ||
         std::equal(x.begin(), x.end(), buffer->getGrid().axis[0].begin(),
                    [](Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; })) &&
        MD::TBuffer::knotsHoldOwnValues(x))
        y = buffer->getValues().data();
    if (!y) {
        if (!(buffer && buffer->sampleKnots(grid, values))) {
            values.resize(N);
            for (int i = 0; i < sampled; ++i)
                values[i] = source.f(x[i]);
        }
        y = values.data();
    }
    for (int i = 0; i < sampled; ++i)
        if (!std::isfinite(y[i]))
            throw Exception("Value at x = " + NumberText::Shown(x[i], 21) + " is not finite!");

    result->knots_.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        std::memcpy(result->knots_[i].bytes, &x[i], sizeof(TPacked));
    const std::size_t cells = N >= 2 ? std::size_t(N - 1) : 1;
    result->coefficients_.resize(cells * 4);
    TPacked* out = result->coefficients_.data();
    if (N == 1) {
        const Extended c[4] = {y[0], 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            StorePacked(out[k], c[k]);
        return result;
    }
    result->periodic_ = boundary == bcPeriodic;
    // Working storage of this thread, kept for the next build unless large.
    thread_local internal::TKnotTerms terms;
    thread_local std::vector<Extended> rhs;
    struct TRelease {
        bool large;
        ~TRelease() {
            if (large) {
                terms = {};
                rhs = {};
            }
        }
    } release{N > KeptScratchKnots};
    internal::factorKnots(x.data(), N, boundary, terms);
    rhs.resize(static_cast<std::size_t>(N));
    internal::solveMoments(x.data(), y, dfa, dfb, terms, rhs.data(),
                           [&](int i, Extended r, Extended yNext, Extended M0, Extended M1) {
                               TPacked* cell = out + 4 * i;
                               if (i != N - 2) {
                                   internal::localCubic(
                                       x[i], x[i + 1], r, y[i], yNext, M0, M1,
                                       [cell](int k, Extended v) { StorePacked(cell[k], v); });
                                   return;
                               }
                               Extended c[4];
                               internal::localCubic(x[i], x[i + 1], r, y[i], yNext, M0, M1, c);
                               internal::meetLastKnot(x[i], x[i + 1], yNext, c);
                               for (int k = 0; k < 4; ++k)
                                   StorePacked(cell[k], c[k]);
                           });
    return result;
}

std::unique_ptr<TPiecewisePolynomial> TPiecewisePolynomial::derived() const {
    const std::size_t cells = cellCount();
    // A constant's derivative is the zero constant.
    const std::size_t degree = degree_ == 0 ? 0 : degree_ - 1;
    std::vector<TPacked> coefficients(cells * (degree + 1), Pack(0.0L));
    if (degree_ > 0)
        for (std::size_t i = 0; i < cells; ++i)
            for (std::size_t k = 1; k <= degree_; ++k)
                coefficients[i * (degree + 1) + k - 1] = Pack(Load(cell(i)[k]) * static_cast<Extended>(k));
    return std::unique_ptr<TPiecewisePolynomial>(
        new TPiecewisePolynomial(knots_, degree, std::move(coefficients)));
}

std::unique_ptr<Analysis::IFunction> TPiecewisePolynomial::derive() const {
    return derived();
}

std::unique_ptr<Analysis::IFunction> TPiecewisePolynomial::integrate(Extended c) const {
    const std::size_t cells = cellCount();
    if (cells > 0 && degree_ + 1 >= TPolynom::MaxCoefficients)
        throw Exception("Polynomial degree too high to integrate!");
    const std::size_t degree = degree_ + 1;
    std::vector<TPacked> coefficients(cells * (degree + 1));
    for (std::size_t i = 0; i < cells; ++i) {
        TPacked* target = coefficients.data() + i * (degree + 1);
        target[0] = Pack(c);
        for (std::size_t k = 0; k <= degree_; ++k)
            target[k + 1] = Pack(Load(cell(i)[k]) / static_cast<Extended>(k + 1));
    }
    return std::unique_ptr<TPiecewisePolynomial>(
        new TPiecewisePolynomial(knots_, degree, std::move(coefficients)));
}

std::unique_ptr<TPiecewisePolynomial> TPiecewisePolynomial::TDerivative::materialize() const {
    std::unique_ptr<TPiecewisePolynomial> result = origin_.derived();
    for (unsigned k = 1; k < order_; ++k)
        result = result->derived();
    return result;
}

std::unique_ptr<Analysis::IFunction> TPiecewisePolynomial::TDerivative::derive() const {
    return materialize()->derived();
}

std::unique_ptr<Analysis::IFunction> TPiecewisePolynomial::TDerivative::integrate(Extended c) const {
    return materialize()->integrate(c);
}

} // namespace Spline
