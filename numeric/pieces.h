// A one-dimensional interpolant as its pieces: the knots and, per cell, the
// coefficients c_k of (x - origin)^k, the origin being the cell's lower knot
// (splines, linear interpolation) or the fit polynomial's own origin (a
// TPolynom on its data range). Made from a built interpolant it evaluates bit
// for bit as that interpolant's f and derivative views inside the knots (the
// same cell, the same offset, the powers accumulated term by term; only the
// sign of a zero may differ). Outside the knots each end follows its chosen
// extrapolation. integral() integrates each piece in closed form, as the
// width times a sum of powers (a narrow interval keeps its digits), and sums
// the pieces with compensation (Neumaier): it is within a few ulps, counted
// in the magnitude of its terms, of the exact integral of these pieces. A
// copy takes O(pieces) time and 10 bytes per knot and coefficient.
// Evaluation changes nothing and allocates nothing, so several threads may
// evaluate one object at once.
#pragma once

#include "base/packedextended.h"
#include "numeric/multidim.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TPolynom;
namespace Spline {
class TAnalytical;
class TPiecewisePolynomial;
} // namespace Spline

namespace Analysis {

// What an end of the data gives beyond its last knot.
enum class TExtrapolation : std::uint8_t {
    Continue, // the end piece's polynomial (a periodic function wraps instead)
    Constant, // the value at the end knot
    Linear,   // the value and slope at the end knot
    None,     // no value: f answers NaN, value() none
};

enum class TSide : std::uint8_t { Left, Right };

class TPieces : public TObject, public virtual Multidimensional<Extended, Extended>::IFunction {
public:
    using MD = Multidimensional<Extended, Extended>;

    // knots: at least one, finite, strictly ascending (else checkAxis raises);
    // cells: knots - 1, or one for a single knot; coefficients: degree + 1 per
    // cell, c_0 first; origins: one per cell, or none for the cells' lower
    // knots. A periodic function wraps its argument into [first, last) at an
    // end that continues. Raises "Not a piecewise polynomial!" for sizes that
    // do not fit or an origin that is not finite.
    TPieces(const std::vector<Extended>& knots, std::size_t degree, const std::vector<Extended>& coefficients,
            const std::vector<Extended>& origins = {}, bool periodic = false);

    // The pieces of a built interpolant, both ends continuing (what the
    // interpolant itself does). Raise "Not a piecewise polynomial!" for one
    // without knots or whose pieces are not polynomials around their cells.
    static TPieces of(const Spline::TPiecewisePolynomial& spline);
    static TPieces of(const Spline::TAnalytical& spline);
    static TPieces of(const TLinear<Extended, Extended>& linear);
    // The polynomial as the one piece on [first, last] (first <= last).
    static TPieces of(const TPolynom& polynom, Extended first, Extended last);
    // Whichever of those `function` is, with [first, last] for a polynomial;
    // none for any other function or one that raises.
    static std::optional<TPieces> of(const MD::IFunction& function, Extended first, Extended last);

    std::size_t knotCount() const { return knots_.size(); }
    Extended knot(std::size_t index) const { return UnpackExtended(knots_[index]); }
    Extended first() const { return knot(0); }
    Extended last() const { return knot(knots_.size() - 1); }
    std::size_t pieceCount() const { return coefficients_.size() / (degree_ + 1); }
    std::size_t degree() const { return degree_; }
    bool periodic() const { return periodic_; }
    // Piece `cell` holds on [pieceFrom, pieceTo] around origin(cell).
    Extended pieceFrom(std::size_t cell) const { return knot(cell); }
    Extended pieceTo(std::size_t cell) const { return knot(knots_.size() > 1 ? cell + 1 : cell); }
    Extended origin(std::size_t cell) const {
        return UnpackExtended(origins_.empty() ? knots_[cell] : origins_[cell]);
    }
    Extended coefficient(std::size_t cell, std::size_t power) const {
        return UnpackExtended(coefficients_[cell * (degree_ + 1) + power]);
    }
    // The cell whose piece f evaluates at x inside the knots: the last knot
    // not above x, within the cells (the last cell for a NaN).
    std::size_t cellOf(const Extended& x) const;
    // The order-th derivative of piece `cell` at t = x - origin(cell), the
    // coefficients derived as TPolynom::derive does it.
    Extended pieceValue(std::size_t cell, unsigned order, Extended t) const;

    void setExtrapolation(TSide side, TExtrapolation mode);
    TExtrapolation extrapolation(TSide side) const { return end(side).mode; }

    // x within [first, last]; whether there is a value at x.
    bool inside(const Extended& x) const { return x >= first() && x <= last(); }
    bool defined(const Extended& x) const;
    // The value at x; NaN where there is none (outside under None).
    Extended f(const Extended& x) const override;
    std::optional<Extended> value(const Extended& x) const;
    // The order-th derivative at x; NaN where there is no value.
    Extended derivative(unsigned order, const Extended& x) const;
    // The integral of f from a to b (either order, anywhere f has values);
    // none when a part of [a, b] has no value or a bound is not finite.
    std::optional<Extended> integral(Extended a, Extended b) const;
    // F with F(first) = c and F' = f: the pieces' antiderivatives joined into
    // one continuous curve, each end the antiderivative of this one's end
    // (a periodic end adds the integral over a period per period).
    TPieces antiderivative(Extended c = 0) const;

    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override;

private:
    using TPacked = TPackedExtended;

    // Beyond an end: the end cell (Continue), a polynomial around the end
    // knot (Constant, Linear and what antiderivatives make of them), nothing.
    struct TEndPiece {
        TExtrapolation mode = TExtrapolation::Continue;
        std::vector<Extended> coefficients; // around the end knot, not for Continue or None
    };

    TPieces() = default;
    const TEndPiece& end(TSide side) const { return side == TSide::Left ? left_ : right_; }
    // Whether the side continues by wrapping into the period.
    bool wraps(TSide side) const { return periodic_ && end(side).mode == TExtrapolation::Continue; }
    // The order-th derivative at x beyond `side` (x outside the knots).
    Extended outside(TSide side, unsigned order, const Extended& x) const;
    // The order-th derivative inside at x (no range check).
    Extended within(unsigned order, const Extended& x) const {
        const std::size_t cell = cellOf(x);
        return pieceValue(cell, order, x - origin(cell));
    }
    // x wrapped into [first, last) and the number of periods that took.
    Extended wrap(const Extended& x, Extended& periods) const;
    // The integral over [a, b] within the knots (a <= b), compensated.
    Extended integralWithin(Extended a, Extended b) const;
    // The integral over [a, b] (a <= b) beyond `side`; none under None.
    std::optional<Extended> integralOutside(TSide side, Extended a, Extended b) const;

    std::vector<TPacked> knots_;
    std::vector<TPacked> origins_; // empty: the cells' lower knots
    std::size_t degree_ = 0;
    std::vector<TPacked> coefficients_;
    bool periodic_ = false;
    Extended drift_ = 0; // added per period by a periodic antiderivative
    TEndPiece left_, right_;
};

} // namespace Analysis
