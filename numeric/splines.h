// Splines: piecewise analytic functions, the interpolating cubic C2 spline
// with natural, hermite, periodic and not-a-knot boundaries, and the bicubic
// spline on rectilinear grids. Every piece is a polynomial written around its
// own cell's lower corner (powers of x - x_i, of y - y_j), so results keep
// their digits at any position of the data: values at the knots to a few ulps
// of the data's scale, derivatives to a few ulps of the data's scale over the
// spacing. The moments come from one tridiagonal elimination without pivoting
// (well posed for ascending knots); formulas are evaluated in a fixed order,
// so results are reproducible bit for bit and do not depend on the number of
// threads. Evaluation changes no state and may run on several threads at once.
#pragma once

#include "base/buildcontrol.h"
#include "base/packedextended.h"
#include "numeric/linearalgebra.h"
#include "numeric/multidim.h"
#include "numeric/numericAnalysis.h"
#include "numeric/poly.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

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
    std::unique_ptr<Analysis::IFunction> derive() const override;
    // Every piece's antiderivative with constant term c (its value at the
    // piece's origin); the pieces are not joined continuously.
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;
    // The object of the piece in flat cell i, or nullptr.
    TObject* getPieceObject(std::int64_t i);
    const TObject* getPieceObject(std::int64_t i) const;
    void* getInterface(std::string_view identity) override;

private:
    template <class Transform>
    std::unique_ptr<Analysis::IFunction> transformPieces(Transform transform) const;
};

// The interpolating cubic spline with continuous first and second derivatives,
// built from the knot moments M_i = s''(x_i). Its pieces are TPolynom of
// degree 3 around their cell's lower knot, held in one array.
class TCubicC2 : public TAnalytical, public virtual Multidimensional<Extended, Extended>::IInterpolation {
public:
    using MD = Multidimensional<Extended, Extended>;

    TCubicC2();
    ~TCubicC2() override;

    // Natural boundary.
    void interpolate(const MD::IFunction& source, const MD::TGrid& grid) override;
    // dfa = f'(a) and dfb = f'(b) are used by bcHermite only. With the
    // periodic boundary the source value at the last knot is not read: the
    // first value stands for it. Not-a-knot treats first intervals that are
    // equal up to rounding (|difference| <= 2^-32 times the longer) as equal.
    // Raises, before anything changes, "Unknown boundary condition!" for a
    // boundary outside bcNatural .. bcNotAKnot, "Knot <v> is not finite!" or
    // "Knots must ascend strictly: <v> follows <u>!" for a grid not strictly
    // ascending, "The end slopes must be finite!" (hermite); after the knots
    // are replaced, "Value at x = <v> is not finite!" for a NaN or infinite
    // source value (e.g. an empty buffer point).
    // A rebuild on knots equal bit for bit to the current ones keeps the
    // cell search, the pieces and the knots' share of the moment system; one
    // with the same knot count and boundary keeps that share up to the first
    // knot that changed (periodic splines redo it in full).
    void interpolate(const MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary, Extended dfa,
                     Extended dfb);
    // The value at x (wrapped into the period of a periodic spline).
    Extended f(const Extended& x) const override;
    // f, f' and f'' at x with one cell search: the bits of f, of derive()
    // and of derive() taken twice (whose arguments are not wrapped).
    void values(const Extended& x, Extended& value, Extended& slope, Extended& curvature) const;
    void* getInterface(std::string_view identity) override;

protected:
    const MD::IFunction* storedPiece(std::size_t p) const override {
        return p < cells.size() ? &cells[p] : nullptr;
    }
    void resizePieces(std::size_t count) override;

private:
    struct TBuildCache;
    std::vector<TPolynom> cells;
    std::unique_ptr<TBuildCache> cache;
};

// Bicubic C2 spline on a rectilinear grid: every cell carries a polynomial of
// degree 3 in u = x - x_i and in v = y - y_j whose value, slopes and mixed
// derivative at the cell's corners are taken from one-dimensional cubic C2
// splines along the grid lines (the bicubic Hermite patch of those corner
// data). Evaluation (f, derivative) reads only knots and coefficients,
// allocates nothing and may run on several threads at once; interpolate and
// writes of `boundary` must not overlap with it.
class TBicubicC2 : public TGeneral<MD2d, Extended>,
                   public virtual Multidimensional<MD2d, Extended>::IInterpolation {
public:
    using MD1 = Multidimensional<Extended, Extended>;
    using MD2 = Multidimensional<MD2d, Extended>;

    // p(x, y) = sum of coefficient(4 i + j) u^i v^j with u = x - origin x,
    // v = y - origin y, the cell's lower corner. Values are held in their 10
    // significant bytes.
    class TSplPoly : public TObject, public virtual MD2::IFunction {
    public:
        // All coefficients 0, the origin (0, 0).
        TSplPoly() : packed{}, corner{} {}
        // Coefficients and origin left unset, for cells that are made at once.
        struct TUnset {};
        explicit TSplPoly(TUnset) {}
        TSplPoly(const TSplPoly&) = default;
        TSplPoly& operator=(const TSplPoly&) = default;

        // Coefficient [i, j] at 4 i + j (i-major).
        Extended coefficient(int k) const { return UnpackExtended(packed[k]); }
        std::array<Extended, 16> coefficients() const;
        void setCoefficients(const std::array<Extended, 16>& values);
        void setCoefficient(int k, Extended value) { StorePacked(packed[k], value); }
        // Coefficient k := *value, its 10 bytes copied without the FPU.
        void copyCoefficient(int k, const Extended* value) { std::memcpy(packed[k].bytes, value, 10); }
        MD2d origin() const { return {UnpackExtended(corner[0]), UnpackExtended(corner[1])}; }
        void setOrigin(Extended x, Extended y) {
            corner[0] = PackExtended(x);
            corner[1] = PackExtended(y);
        }
        // The origin (*x, *y), its bytes copied without the FPU.
        void copyOrigin(const Extended* x, const Extended* y) {
            std::memcpy(corner[0].bytes, x, 10);
            std::memcpy(corner[1].bytes, y, 10);
        }

        Extended f(const MD2d& p) const override { return derivative(0, 0, p[0], p[1]); }
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
        // d^(dx+dy) p / dx^dx dy^dy at (x, y); orders above 3 give 0.
        Extended derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const;
        // The coefficients as stored, for evaluation loops.
        const TPackedExtended* data() const { return packed.data(); }

    private:
        std::array<TPackedExtended, 16> packed;
        std::array<TPackedExtended, 2> corner;
    };

    // The source seen along one grid line: f(t) = source(fixed, t) when
    // fixedIsX, else source(t, fixed). Owns nothing.
    class TBufferCut : public TObject, public virtual MD1::IFunction {
    public:
        const MD2::IFunction* source = nullptr;
        Extended fixed = 0;
        bool fixedIsX = false;

        Extended f(const Extended& t) const override;
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
    };

    // The y-slope at fixedY of the y-spline of the last x knot at or left of
    // x (a step function of x). splines[i] belongs to knot i of grid; neither
    // is owned.
    class TSplineDerivative : public TObject, public virtual MD1::IFunction {
    public:
        std::span<const std::unique_ptr<TCubicC2>> splines;
        const MD1::TGrid* grid = nullptr;
        Extended fixedY = 0;

        Extended f(const Extended& x) const override;
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
    };

    // Handed to every one-dimensional spline at the next interpolate; with
    // bcHermite the end slopes are 0, with bcPeriodic both axes wrap.
    TBoundary boundary = bcNatural;
    // Watched by interpolate when set (not owned): it counts the line splines
    // and the cells as they are done and raises the control's message at the
    // next batch once its flag is set, as any error of the build does.
    TBuildControl* control = nullptr;

    // derivative(0, 0, p[0], p[1]); the cell lookup of TGeneral::f gives the
    // same values.
    Extended f(const MD2d& p) const override;
    // Rebuilds the cells from source sampled at the points of grid, spreading
    // the line splines and the cells over the threads of the numeric pool
    // (the bits do not depend on their number). With the periodic boundary
    // the closing row and column of the grid are the images of the first
    // ones: their source values are not read. Raises for knots that are not
    // finite or not strictly ascending (before anything changes) and "Value
    // at (<x>, <y>) is not finite!" for a NaN or infinite source value (an
    // empty grid point of a buffer); then the knots are already replaced and
    // the cells keep what they held.
    void interpolate(const MD2::IFunction& source, const MD2::TGrid& grid) override;
    // Any partial derivative of the surface; 0 without knots. Outside the
    // knots the border cells continue, unless the axes are periodic.
    Extended derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const;
    // derivative(dx, dy, xs[c], ys[r]) into values[r * xs.size() + c] for a
    // whole raster, bit for bit: the wrap and the cell of every column are
    // found once, those of every row once per row. values holds
    // xs.size() * ys.size() elements.
    void derivativeRows(std::uint8_t dx, std::uint8_t dy, std::span<const Extended> xs,
                        std::span<const Extended> ys, std::span<Extended> values) const;
    // The same raster in double precision with a rigorous bound of the error
    // against derivativeRows (IApproxRowFunction, akBounded): values[k] and
    // bounds[k] >= |values[k] - what derivativeRows gives there|, some 4e-15
    // times the sum of the magnitudes of the point's terms. Points the double
    // evaluation cannot vouch for (orders above 3, coefficients above 2^1000,
    // offsets below 2^-1000, results out of range) get the bound +inf and the
    // value 0. About ten times faster than derivativeRows.
    void derivativeRowsApprox(std::uint8_t dx, std::uint8_t dy, std::span<const Extended> xs,
                              std::span<const Extended> ys, std::span<double> values,
                              std::span<float> bounds) const;
    void* getInterface(std::string_view identity) override;

protected:
    const MD2::IFunction* storedPiece(std::size_t p) const override {
        return p < cells.size() ? &cells[p] : nullptr;
    }
    void resizePieces(std::size_t count) override;

private:
    std::vector<TSplPoly> cells;
};

} // namespace Spline
