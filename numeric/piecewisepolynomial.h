// A spline in flat arrays: its knots, the coefficients of its polynomial
// pieces around their lower knots (one degree for all, cell after cell) and
// its periodic flag, with no object per piece. Made from a built spline it
// evaluates bit for bit as that spline: the same cell search and wrap, the
// same offsets from the knots, the same powers accumulated term by term;
// derive() and integrate() give the values of the spline's own derive() and
// integrate(), and a derivative view evaluates derive() taken n times
// without making it. The cubic C2 spline can also be built straight into
// this form. Evaluation changes nothing and allocates nothing. Every value
// is held in its 10 significant bytes, not in the 16 a long double takes: a
// third less memory for a spline through many points.
#pragma once

#include "base/packedextended.h"
#include "numeric/splines.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Spline {

class TPiecewisePolynomial : public Analysis::TNumericFunction {
public:
    using MD = Multidimensional<Extended, Extended>;

    // A copy of a built spline: every piece a TPolynom around its cell's
    // lower knot, all of one degree (a TCubicC2 after interpolate). Raises
    // "Not a piecewise polynomial!" for anything else.
    explicit TPiecewisePolynomial(const TAnalytical& spline);
    // The cubic C2 spline that TCubicC2::interpolate(source, grid, boundary,
    // dfa, dfb) makes, built straight into flat arrays (no object per piece,
    // nothing kept for a rebuild): the same values bit for bit and the same
    // errors.
    static std::unique_ptr<TPiecewisePolynomial> cubicSpline(const MD::IFunction& source,
                                                             const MD::TGrid& grid, TBoundary boundary,
                                                             Extended dfa, Extended dfb);

    // Cells given by their coefficients: cell i is coefficients[i * (degree +
    // 1) ...], c_0 first, in powers of x - knots[i]; knots - 1 cells (one for a
    // single knot, none without knots); never periodic. The knots must be
    // finite and ascend strictly (the callers check their data). Raises
    // "Coefficients do not fit the knots!" when the counts disagree (or the
    // degree is beyond a TPolynom's).
    static std::unique_ptr<TPiecewisePolynomial> fromCells(std::vector<TPackedExtended> knots,
                                                           std::size_t degree,
                                                           std::vector<TPackedExtended> coefficients);

    // The value at x; a periodic copy wraps x into its period first.
    Extended f(const Extended& x) const override;
    // The order-th derivative at x, as derive() taken `order` times gives it:
    // no periodic wrap, a constant's derivative 0. (x by reference: an 80-bit
    // value passed by value goes through a just-stored copy, whose reload
    // stalls.)
    Extended derivative(unsigned order, const Extended& x) const;
    // New, independent objects (never periodic, like the spline's own).
    std::unique_ptr<Analysis::IFunction> derive() const override;
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;

    std::size_t knotCount() const { return knots_.size(); }
    Extended knot(std::size_t index) const { return Load(knots_[index]); }
    std::size_t degree() const { return degree_; }
    bool periodic() const { return periodic_; }
    // The cells (one per interval, one for a single knot) and the coefficient
    // of (x - knot(cell))^power in a cell, power <= degree().
    std::size_t pieceCount() const { return cellCount(); }
    Extended coefficient(std::size_t cell, std::size_t power) const { return Load(this->cell(cell)[power]); }

    // derivative(order, x) of an origin that must outlive the view.
    class TDerivative : public Analysis::TNumericFunction {
    public:
        // order >= 1.
        TDerivative(const TPiecewisePolynomial& origin, unsigned order) : origin_(origin), order_(order) {}
        Extended f(const Extended& x) const override { return origin_.derivative(order_, x); }
        std::unique_ptr<Analysis::IFunction> derive() const override;
        std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;

    private:
        // The origin's derive(), `order` times.
        std::unique_ptr<TPiecewisePolynomial> materialize() const;

        const TPiecewisePolynomial& origin_;
        unsigned order_;
    };

private:
    using TPacked = TPackedExtended;
    static Extended Load(const TPacked& packed) { return UnpackExtended(packed); }
    static TPacked Pack(Extended value) { return PackExtended(value); }

    TPiecewisePolynomial(std::vector<TPacked> knots, std::size_t degree, std::vector<TPacked> coefficients);
    TPiecewisePolynomial() = default;
    std::unique_ptr<TPiecewisePolynomial> derived() const;
    // The cell of x: the last knot not above it, within the cells.
    std::size_t cellOf(const Extended& x) const;
    const TPacked* cell(std::size_t index) const { return coefficients_.data() + index * (degree_ + 1); }
    std::size_t cellCount() const { return coefficients_.size() / (degree_ + 1); }

    std::vector<TPacked> knots_;
    std::size_t degree_ = 0;
    std::vector<TPacked> coefficients_; // degree_ + 1 per cell, c_0 first, in powers of x - its knot
    bool periodic_ = false;
};

} // namespace Spline
