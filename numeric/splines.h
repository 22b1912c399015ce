// Splines: piecewise analytic functions and the interpolating cubic C2 spline
// with natural, hermite, periodic and not-a-knot boundaries, its pieces cubic
// polynomials in the absolute coordinate. The moments are found by one
// tridiagonal elimination without pivoting (well posed for ascending knots);
// formulas are evaluated in a fixed order, so results are reproducible bit for
// bit. Evaluation changes no state and may run on several threads at once.
#pragma once

#include "multidim.h"
#include "numericAnalysis.h"
#include "poly.h"

#include <cstdint>
#include <memory>

namespace Spline {

// Boundary condition of a spline; the values are the indices of the 1D tab's
// boundary choice box.
enum TBoundary : std::int32_t { bcNatural = 0, bcHermite = 1, bcPeriodic = 2, bcNotAKnot = 3 };

// A one-dimensional piecewise function whose pieces are analytic functions;
// derived and integrated piece by piece.
class TAnalytical : public TGeneral<Extended, Extended>, public virtual Analysis::IFunction {
public:
    // A new piecewise function of the pieces' derivatives on a copy of the
    // knots. It is not periodic: beyond the last knot it continues the last
    // piece's derivative.
    std::unique_ptr<Analysis::IFunction> derive() override;
    // Every piece's antiderivative with constant term c; the pieces are not
    // joined continuously.
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) override;
    // The object of the piece in flat cell i, or nullptr.
    TObject* getPieceObject(std::int64_t i);
    void* getInterface(std::string_view identity) override;

private:
    template <class Transform> std::unique_ptr<Analysis::IFunction> transformPieces(Transform transform);
};

// The interpolating cubic spline with continuous first and second derivatives,
// built from the knot moments M_i = s''(x_i). Pieces are TPolynom of degree 3.
class TCubicC2 : public TAnalytical, public virtual Multidimensional<Extended, Extended>::IInterpolation {
public:
    using MD = Multidimensional<Extended, Extended>;

    // Natural boundary.
    void interpolate(MD::IFunction& source, const MD::TGrid& grid) override;
    // dfa = f'(a) and dfb = f'(b) are used by bcHermite only. With the
    // periodic boundary the source value at the last knot is not read: the
    // first value stands for it. Raises "Unknown boundary condition!" for a
    // boundary outside bcNatural .. bcNotAKnot.
    void interpolate(MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary, Extended dfa,
                     Extended dfb);
    void* getInterface(std::string_view identity) override;

private:
    // Copies coefficients 0 .. 3 of p into the piece of cell i (0 where p has none).
    void setPiece(std::int64_t i, std::span<const Extended> p);
};

} // namespace Spline
