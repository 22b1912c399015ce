#include "numeric/pieces.h"

#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"
#include "numeric/splines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Analysis {

namespace {

constexpr Extended NotANumber = std::numeric_limits<Extended>::quiet_NaN();

// Coefficient k of the order-th derivative of a polynomial whose coefficient
// k + order is c: c (k + order) (k + order - 1) ... (k + 1), multiplied in
// that order (the bits of TPolynom::derive taken `order` times).
inline Extended derivedCoefficient(Extended c, std::size_t k, unsigned order) {
    for (std::size_t factor = k + order; factor > k; --factor)
        c = c * static_cast<Extended>(factor);
    return c;
}

// The order-th derivative at t of the polynomial with coefficients
// coefficient(0 .. degree), the powers of t accumulated term by term as
// TPolynom::f does.
template <class Coefficient>
Extended derivedAt(const Coefficient& coefficient, std::size_t degree, unsigned order, Extended t) {
    if (order > degree) return 0.0L;
    Extended sum = derivedCoefficient(coefficient(order), 0, order);
    Extended power = 1.0L;
    for (std::size_t k = 1; k + order <= degree; ++k) {
        power = power * t;
        sum = sum + power * derivedCoefficient(coefficient(k + order), k, order);
    }
    return sum;
}

// The integral over [u, v] of the polynomial coefficient(0 .. degree) in
// powers of x - origin: (v - u) times the sum of c_k / (k + 1) (tv^k + tv^(k-1)
// tu + ... + tu^k). Written with the width v - u rather than as the
// difference of two antiderivatives, it keeps its digits however close u and v
// are; with u at the origin it is the sum of c_k h^(k+1) / (k + 1).
template <class Coefficient>
Extended polynomialIntegral(const Coefficient& coefficient, std::size_t degree, Extended origin, Extended u,
                            Extended v) {
    const Extended tu = u - origin, tv = v - origin;
    Extended sum = coefficient(0);
    Extended power = 1.0L;  // tv^k
    Extended powers = 1.0L; // tv^k + tv^(k-1) tu + ... + tu^k
    for (std::size_t k = 1; k <= degree; ++k) {
        power = power * tv;
        powers = power + tu * powers;
        sum = sum + coefficient(k) / static_cast<Extended>(k + 1) * powers;
    }
    return (v - u) * sum;
}

// Neumaier's compensated sum: the rounding error of every addition is kept
// and added back at the end, so the sum of many pieces loses no more than a
// few ulps of the largest partial sum.
class TCompensatedSum {
public:
    void add(Extended value) {
        const Extended next = sum_ + value;
        carry_ =
            carry_ + (std::fabs(sum_) >= std::fabs(value) ? (sum_ - next) + value : (value - next) + sum_);
        sum_ = next;
    }
    Extended value() const { return sum_ + carry_; }

private:
    Extended sum_ = 0, carry_ = 0;
};

[[noreturn]] void refuse() {
    throw Exception("Not a piecewise polynomial!");
}

} // namespace

TPieces::TPieces(const std::vector<Extended>& knots, std::size_t degree,
                 const std::vector<Extended>& coefficients, const std::vector<Extended>& origins,
                 bool periodic) {
    if (knots.empty()) refuse();
    ::detail::checkAxis(knots);
    const std::size_t cells = knots.size() > 1 ? knots.size() - 1 : 1;
    if (degree >= coefficients.size() || coefficients.size() / (degree + 1) != cells ||
        coefficients.size() % (degree + 1) != 0 || (!origins.empty() && origins.size() != cells))
        refuse();
    for (const Extended& origin : origins)
        if (!std::isfinite(origin)) refuse();
    knots_.reserve(knots.size());
    for (const Extended& knot : knots)
        knots_.push_back(PackExtended(knot));
    coefficients_.reserve(coefficients.size());
    for (const Extended& coefficient : coefficients)
        coefficients_.push_back(PackExtended(coefficient));
    for (const Extended& origin : origins)
        origins_.push_back(PackExtended(origin));
    degree_ = degree;
    periodic_ = periodic && knots.size() > 1;
}

TPieces TPieces::of(const Spline::TPiecewisePolynomial& spline) {
    // Straight into the packed arrays: the spline's knots ascend strictly
    // (its build checked them) and its cells fit them.
    if (spline.knotCount() == 0) refuse();
    TPieces result;
    result.knots_.resize(spline.knotCount());
    for (std::size_t i = 0; i < result.knots_.size(); ++i)
        StorePacked(result.knots_[i], spline.knot(i));
    result.degree_ = spline.degree();
    result.coefficients_.resize(spline.pieceCount() * (result.degree_ + 1));
    TPacked* out = result.coefficients_.data();
    for (std::size_t cell = 0; cell < spline.pieceCount(); ++cell)
        for (std::size_t k = 0; k <= result.degree_; ++k)
            StorePacked(*out++, spline.coefficient(cell, k));
    result.periodic_ = spline.periodic() && spline.knotCount() > 1;
    return result;
}

TPieces TPieces::of(const Spline::TAnalytical& spline) {
    const std::vector<Extended>& knots = spline.getKnots().axis[0];
    std::vector<const TPolynom*> pieces(spline.pieceCount());
    std::size_t degree = 0;
    bool atKnots = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        pieces[i] = dynamic_cast<const TPolynom*>(spline.getPieceObject(std::int64_t(i)));
        if (!pieces[i] || i >= knots.size()) refuse();
        degree = std::max(degree, pieces[i]->coefficients.size() - 1);
        atKnots = atKnots && std::memcmp(&pieces[i]->origin, &knots[i], 10) == 0;
    }
    // Lower degrees are padded with zero terms: adding 0 changes no value.
    std::vector<Extended> coefficients(pieces.size() * (degree + 1), 0.0L), origins;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::copy(pieces[i]->coefficients.begin(), pieces[i]->coefficients.end(),
                  coefficients.begin() + std::ptrdiff_t(i * (degree + 1)));
        if (!atKnots) origins.push_back(pieces[i]->origin);
    }
    return TPieces(knots, degree, coefficients, origins, spline.isPeriodic(0));
}

TPieces TPieces::of(const TLinear<Extended, Extended>& linear) {
    using TLinSpl = TLinear<Extended, Extended>::TLinSpl;
    const std::vector<Extended>& knots = linear.getKnots().axis[0];
    std::vector<Extended> coefficients, origins;
    bool atKnots = true;
    for (std::size_t i = 0; i < linear.pieceCount(); ++i) {
        MD::TIndex index;
        index[0] = static_cast<std::int32_t>(i);
        const auto* piece = dynamic_cast<const TLinSpl*>(linear.getPiece(index));
        if (!piece || piece->coefficients.size() != 2 || i >= knots.size()) refuse();
        coefficients.insert(coefficients.end(), piece->coefficients.begin(), piece->coefficients.end());
        origins.push_back(piece->origin[0]);
        atKnots = atKnots && std::memcmp(&piece->origin[0], &knots[i], 10) == 0;
    }
    if (atKnots) origins.clear();
    return TPieces(knots, 1, coefficients, origins, false);
}

TPieces TPieces::of(const TPolynom& polynom, Extended first, Extended last) {
    if (!(first <= last)) refuse();
    std::vector<Extended> knots{first};
    if (last > first) knots.push_back(last);
    const std::vector<Extended> coefficients(polynom.coefficients.begin(), polynom.coefficients.end());
    return TPieces(knots, coefficients.size() - 1, coefficients, {polynom.origin}, false);
}

std::optional<TPieces> TPieces::of(const MD::IFunction& function, Extended first, Extended last) {
    try {
        if (const auto* pieces = dynamic_cast<const TPieces*>(&function)) return *pieces;
        if (const auto* spline = dynamic_cast<const Spline::TPiecewisePolynomial*>(&function))
            return of(*spline);
        if (const auto* spline = dynamic_cast<const Spline::TAnalytical*>(&function)) return of(*spline);
        if (const auto* linear = dynamic_cast<const TLinear<Extended, Extended>*>(&function))
            return of(*linear);
        if (const auto* polynom = dynamic_cast<const TPolynom*>(&function)) return of(*polynom, first, last);
    } catch (const Exception&) {
    }
    return std::nullopt;
}

std::size_t TPieces::cellOf(const Extended& x) const {
    // The number of inner knots not above x (a NaN is above none of them:
    // every comparison with it fails).
    if (knots_.size() < 3) return 0;
    const auto inner = knots_.begin() + 1, end = knots_.end() - 1;
    const auto above = std::upper_bound(inner, end, x, [](const Extended& value, const TPacked& knot) {
        return value < UnpackExtended(knot);
    });
    return static_cast<std::size_t>(above - inner);
}

Extended TPieces::pieceValue(std::size_t cell, unsigned order, Extended t) const {
    const TPacked* c = coefficients_.data() + cell * (degree_ + 1);
    return derivedAt([c](std::size_t k) { return UnpackExtended(c[k]); }, degree_, order, t);
}

void TPieces::setExtrapolation(TSide side, TExtrapolation mode) {
    TEndPiece& piece = side == TSide::Left ? left_ : right_;
    piece.mode = mode;
    piece.coefficients.clear();
    if (mode != TExtrapolation::Constant && mode != TExtrapolation::Linear) return;
    const std::size_t cell = side == TSide::Left ? 0 : pieceCount() - 1;
    const Extended t = (side == TSide::Left ? first() : last()) - origin(cell);
    piece.coefficients.push_back(pieceValue(cell, 0, t));
    if (mode == TExtrapolation::Linear) piece.coefficients.push_back(pieceValue(cell, 1, t));
}

bool TPieces::defined(const Extended& x) const {
    if (x < first()) return extrapolation(TSide::Left) != TExtrapolation::None;
    if (x > last()) return extrapolation(TSide::Right) != TExtrapolation::None;
    return x == x;
}

Extended TPieces::f(const Extended& x) const {
    return derivative(0, x);
}

std::optional<Extended> TPieces::value(const Extended& x) const {
    if (!defined(x)) return std::nullopt;
    return derivative(0, x);
}

Extended TPieces::derivative(unsigned order, const Extended& x) const {
    if (x < first()) return outside(TSide::Left, order, x);
    // A periodic function's value at its last knot is the one at its first,
    // as the spline's own f gives it.
    if (x > last() || (order == 0 && x == last() && wraps(TSide::Right)))
        return outside(TSide::Right, order, x);
    return within(order, x);
}

Extended TPieces::wrap(const Extended& x, Extended& periods) const {
    const Extended wrapped = ::detail::wrapPeriodic(x, first(), last());
    periods = std::round((x - wrapped) / (last() - first()));
    return wrapped;
}

Extended TPieces::outside(TSide side, unsigned order, const Extended& x) const {
    const TEndPiece& piece = end(side);
    switch (piece.mode) {
    case TExtrapolation::None:
        return NotANumber;
    case TExtrapolation::Continue:
        if (periodic_) {
            Extended periods;
            const Extended wrapped = wrap(x, periods);
            const Extended value = within(order, wrapped);
            return order == 0 && drift_ != 0 ? value + periods * drift_ : value;
        }
        // The end cell, as the cell search finds it beyond the knots.
        return within(order, x);
    case TExtrapolation::Constant:
    case TExtrapolation::Linear:
        break;
    }
    const std::vector<Extended>& c = piece.coefficients;
    return derivedAt([&c](std::size_t k) { return c[k]; }, c.size() - 1, order,
                     x - (side == TSide::Left ? first() : last()));
}

Extended TPieces::integralWithin(Extended a, Extended b) const {
    TCompensatedSum sum;
    const std::size_t to = cellOf(b);
    for (std::size_t cell = cellOf(a); cell <= to; ++cell) {
        const Extended u = std::max(a, pieceFrom(cell)), v = std::min(b, pieceTo(cell));
        if (!(u < v)) continue;
        const TPacked* c = coefficients_.data() + cell * (degree_ + 1);
        sum.add(polynomialIntegral([c](std::size_t k) { return UnpackExtended(c[k]); }, degree_, origin(cell),
                                   u, v));
    }
    return sum.value();
}

std::optional<Extended> TPieces::integralOutside(TSide side, Extended a, Extended b) const {
    const TEndPiece& piece = end(side);
    switch (piece.mode) {
    case TExtrapolation::None:
        return std::nullopt;
    case TExtrapolation::Continue: {
        if (!periodic_) {
            const std::size_t cell = side == TSide::Left ? 0 : pieceCount() - 1;
            const TPacked* c = coefficients_.data() + cell * (degree_ + 1);
            return polynomialIntegral([c](std::size_t k) { return UnpackExtended(c[k]); }, degree_,
                                      origin(cell), a, b);
        }
        // Whole periods between the two bounds, and the stretch between
        // their images in the period.
        Extended periodsA, periodsB;
        const Extended wa = wrap(a, periodsA), wb = wrap(b, periodsB);
        const Extended stretch = wa <= wb ? integralWithin(wa, wb) : -integralWithin(wb, wa);
        return (periodsB - periodsA) * integralWithin(first(), last()) + stretch;
    }
    case TExtrapolation::Constant:
    case TExtrapolation::Linear:
        break;
    }
    const std::vector<Extended>& c = piece.coefficients;
    return polynomialIntegral([&c](std::size_t k) { return c[k]; }, c.size() - 1,
                              side == TSide::Left ? first() : last(), a, b);
}

std::optional<Extended> TPieces::integral(Extended a, Extended b) const {
    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
    if (a == b) return 0.0L;
    const bool reversed = b < a;
    if (reversed) std::swap(a, b);
    const Extended lo = first(), hi = last();
    TCompensatedSum sum;
    if (a < lo) {
        const std::optional<Extended> part = integralOutside(TSide::Left, a, std::min(b, lo));
        if (!part) return std::nullopt;
        sum.add(*part);
    }
    if (a < hi && b > lo) sum.add(integralWithin(std::max(a, lo), std::min(b, hi)));
    if (b > hi) {
        const std::optional<Extended> part = integralOutside(TSide::Right, std::max(a, hi), b);
        if (!part) return std::nullopt;
        sum.add(*part);
    }
    return reversed ? -sum.value() : sum.value();
}

TPieces TPieces::antiderivative(Extended c) const {
    TPieces result;
    result.knots_ = knots_;
    result.origins_ = origins_;
    result.degree_ = degree_ + 1;
    result.periodic_ = periodic_;
    const std::size_t cells = pieceCount();
    result.coefficients_.resize(cells * (degree_ + 2));
    TCompensatedSum running, period;
    running.add(c);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        TPacked* target = result.coefficients_.data() + cell * (degree_ + 2);
        for (std::size_t k = 0; k <= degree_; ++k)
            target[k + 1] = PackExtended(coefficient(cell, k) / static_cast<Extended>(k + 1));
        // The constant term makes the piece take the running integral at its
        // lower knot (the integral itself when the knot is the origin).
        target[0] = PackExtended(0.0L);
        const Extended lower = pieceFrom(cell) - origin(cell);
        const Extended atLower = lower == 0 ? 0.0L : result.pieceValue(cell, 0, lower);
        target[0] = PackExtended(running.value() - atLower);
        if (knots_.size() > 1) {
            const TPacked* source = coefficients_.data() + cell * (degree_ + 1);
            const Extended piece =
                polynomialIntegral([source](std::size_t k) { return UnpackExtended(source[k]); }, degree_,
                                   origin(cell), pieceFrom(cell), pieceTo(cell));
            running.add(piece);
            period.add(piece);
        }
    }
    result.drift_ = periodic_ ? period.value() : 0.0L;
    // Each end piece integrated from the curve's value at its end knot.
    const auto integrated = [&result](const TEndPiece& piece, TSide side) {
        TEndPiece out{piece.mode, {}};
        if (piece.coefficients.empty()) return out;
        const std::size_t cell = side == TSide::Left ? 0 : result.pieceCount() - 1;
        const Extended at = side == TSide::Left ? result.first() : result.last();
        out.coefficients.push_back(result.pieceValue(cell, 0, at - result.origin(cell)));
        for (std::size_t k = 0; k < piece.coefficients.size(); ++k)
            out.coefficients.push_back(piece.coefficients[k] / static_cast<Extended>(k + 1));
        return out;
    };
    result.left_ = integrated(left_, TSide::Left);
    result.right_ = integrated(right_, TSide::Right);
    return result;
}

void* TPieces::getInterface(std::string_view identity) {
    if (identity == MD::IFunction::Identity) return static_cast<MD::IFunction*>(this);
    return TObject::getInterface(identity);
}

} // namespace Analysis
