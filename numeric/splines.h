// Splines: piecewise analytic functions and the interpolating cubic C2 spline
// with natural, hermite, periodic and not-a-knot boundaries, its pieces cubic
// polynomials in the absolute coordinate. The moments are found by one
// tridiagonal elimination without pivoting (well posed for ascending knots);
// formulas are evaluated in a fixed order, so results are reproducible bit for
// bit. Evaluation changes no state and may run on several threads at once.
// TBicubicC2, the bicubic spline on rectilinear grids, takes its cells' corner
// data from such splines laid along the grid lines.
#pragma once

#include "buildcontrol.h"
#include "linearalgebra.h"
#include "multidim.h"
#include "numericAnalysis.h"
#include "poly.h"

#include <array>
#include <cstdint>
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
    // Every piece's antiderivative with constant term c; the pieces are not
    // joined continuously.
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
// built from the knot moments M_i = s''(x_i). Pieces are TPolynom of degree 3.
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
    void* getInterface(std::string_view identity) override;

private:
    struct TBuildCache;
    std::unique_ptr<TBuildCache> cache;
};

// Bicubic C2 spline on a rectilinear grid: every cell carries a polynomial of
// degree 3 in x and in y whose value, slopes and mixed derivative at the
// cell's corners are taken from one-dimensional cubic C2 splines along the grid
// lines. Evaluation (f, derivative) reads only knots and coefficients,
// allocates nothing and may run on several threads at once; interpolate and
// writes of `boundary` must not overlap with it.
class TBicubicC2 : public TGeneral<MD2d, Extended>,
                   public virtual Multidimensional<MD2d, Extended>::IInterpolation {
public:
    using MD1 = Multidimensional<Extended, Extended>;
    using MD2 = Multidimensional<MD2d, Extended>;

    // p(x, y) = sum of coefficients[4 i + j] x^i y^j in absolute coordinates.
    class TSplPoly : public TObject, public virtual MD2::IFunction {
    public:
        std::array<Extended, 16> coefficients{}; // [i, j] at 4 i + j (i-major)

        Extended f(const MD2d& p) const override { return derivative(0, 0, p[0], p[1]); }
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override;
        // d^(dx+dy) p / dx^dx dy^dy at (x, y); orders above 3 give 0.
        Extended derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const;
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
    // the line splines and the cell systems over the threads of the numeric
    // pool (the bits do not depend on their number). Raises for knots that
    // are not finite or not strictly ascending (before anything changes),
    // "Value at (<x>, <y>) is not finite!" for a NaN or infinite source value
    // (an empty grid point of a buffer) and the solver's errors. On an error
    // the knots are already replaced; cells solved before keep their new
    // coefficients.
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
    void* getInterface(std::string_view identity) override;

private:
    // The 16 x 16 systems of every cell from the line splines' coefficient
    // quads (sx[j] and sxy[j] along y = y_j, sy[i] along x = x_i), spread
    // over the worker threads.
    void solveCells(const std::vector<std::array<Extended, 4>>& sx,
                    const std::vector<std::array<Extended, 4>>& sy,
                    const std::vector<std::array<Extended, 4>>& sxy);
    TSplPoly& cell(std::size_t flat) { return static_cast<TSplPoly&>(*pieces[flat]->getObject()); }

    // The recorded elimination of a cell's system and the corners
    // (x0, x1, y0, y1) whose matrix it belongs to. While a cell keeps its
    // corners a rebuild replays it on the new right side (same bits, a
    // fraction of the work): rebuilds with the same knots, or with one grid
    // line moved, solve little more than the right sides.
    struct TCellRecord {
        std::array<Extended, 4> corners{};
        bool valid = false;
        LinAlg::TCompactFactored16 record;
    };
    // On grids of more cells (about 1.8 KB each, some 180 MB at the limit)
    // the cells beyond the limit keep no records.
    static constexpr std::size_t RecordedCellLimit = 100000;
    std::vector<TCellRecord> cellRecords;
    bool builtBefore = false;
    // Working storage of interpolate, reused from build to build: the source
    // at the grid points, the line splines' coefficients, the solutions of a
    // batch of cells.
    struct TScratch {
        std::vector<Extended> table;
        std::vector<std::array<Extended, 4>> sy, sx, sxy;
        std::vector<std::array<Extended, 16>> solved;
    } scratch;
    const TSplPoly& cell(std::size_t flat) const {
        return static_cast<const TSplPoly&>(*pieces[flat]->getObject());
    }
};

} // namespace Spline
