// TBicubicC2: the bicubic spline of a grid, built from line splines along each
// axis on the moment system of splines_detail.h.
#include "numeric/splines.h"

#include "base/numbertext.h"
#include "base/simd.h"
#include "numeric/parallel.h"
#include "numeric/splines_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Spline {

using ::detail::checkAxis;

// ---------------------------------------------------------------------------
// TBicubicC2

namespace {

// The largest index in 0 .. hi whose knot is at or below v (0 when v lies
// below the first knot or hi < 1; hi for a NaN).
std::int32_t lastKnotAtOrBelow(const std::vector<Extended>& axis, std::int32_t hi, Extended v) {
    std::int32_t lo = 0;
    while (lo < hi) {
        const std::int32_t mid = (lo + hi + 1) / 2;
        if (v < axis[mid])
            hi = mid - 1;
        else
            lo = mid;
    }
    return lo;
}

// t times the falling factorial i (i - 1) ... (i - order + 1), then times
// v^(i - order): the factor of one monomial in a partial derivative.
[[gnu::always_inline]] inline Extended deriveMonomial(Extended t, int i, int order, Extended v) {
    int e = i;
    while (e > i - order) {
        t = t * e;
        --e;
    }
    while (e > 0) {
        t = t * v;
        --e;
    }
    return t;
}

// d^(dx+dy) p / dx^dx dy^dy of the cell polynomial with coefficients c at the
// offsets (u, v) from its corner.
Extended offsetDerivative(const TPackedExtended* c, std::uint8_t dx, std::uint8_t dy, Extended u,
                          Extended v) {
    Extended s = 0.0L;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s = s + deriveMonomial(deriveMonomial(UnpackExtended(c[4 * i + j]), i, dx, u), j, dy, v);
    return s;
}

// The knot terms of one axis of the grid, made once for all its lines.
struct TAxisTerms {
    const Extended* x = nullptr;
    int N = 0;
    internal::TKnotTerms terms;
};

// Working storage of the line splines on this thread.
Extended* lineScratch(std::size_t n) {
    thread_local std::vector<Extended> scratch;
    if (scratch.size() < n) scratch.resize(n);
    return scratch.data();
}

// The slopes at the knots of the line spline (end slopes 0) of the values
// y[0 .. N-1] into d[0 .. N-1]; a periodic line's closing knot takes the
// first knot's slope.
void lineSlopes(const TAxisTerms& axis, const Extended* y, Extended* d) {
    const int N = axis.N;
    if (N == 1) {
        d[0] = 0;
        return;
    }
    const Extended* x = axis.x;
    internal::solveMoments(x, y, 0.0L, 0.0L, axis.terms, lineScratch(std::size_t(N)),
                           [&](int i, Extended r, Extended yNext, Extended M0, Extended M1) {
                               d[i] = internal::slopeAtStart(x[i], x[i + 1], r, y[i], yNext, M0, M1);
                               if (i == N - 2)
                                   d[N - 1] = internal::slopeAtEnd(x[i], x[i + 1], r, y[i], yNext, M0, M1);
                           });
    if (axis.terms.boundary == bcPeriodic) d[N - 1] = d[0];
}

// The cubic cells of the line spline (end slopes 0) of the values y[0 ..
// N-1], around their lower knots, into cells[0 .. max(N - 1, 1)).
void lineCells(const TAxisTerms& axis, const Extended* y, std::array<Extended, 4>* cells) {
    const int N = axis.N;
    if (N == 1) {
        cells[0] = {y[0], 0, 0, 0};
        return;
    }
    const Extended* x = axis.x;
    internal::solveMoments(x, y, 0.0L, 0.0L, axis.terms, lineScratch(std::size_t(N)),
                           [&](int i, Extended r, Extended yNext, Extended M0, Extended M1) {
                               internal::localCubic(x[i], x[i + 1], r, y[i], yNext, M0, M1, cells[i].data());
                               if (i == N - 2) internal::meetLastKnot(x[i], x[i + 1], yNext, cells[i].data());
                           });
}

// The corner data of the grid points: values, x-slopes, y-slopes and mixed
// slopes, flat with x fastest (working storage of one build, not cleared:
// every element is written before it is read).
struct TCornerData {
    const Extended* f = nullptr; // the buffer's own values, or `values`
    std::unique_ptr<Extended[]> values, fx, fy, fxy;
};

// Makes the compiler finish v before anything after it: left alone, it
// gathers the loads of a cell ahead of their use and spills from the eight
// x87 registers. Emits no instruction and changes no bit.
[[gnu::always_inline]] inline void settle(Extended& v) {
    asm volatile("" : "+t"(v));
}

// The bicubic Hermite patch of cell (i, j) from its corner data, around its
// lower corner: a = Hx F Hy^T with the Hermite matrices of the cell's widths
// (rx and ry are their reciprocals), coefficient k handed to out(k, a_k),
// or to copy(k, source) where it is a corner datum itself (a_00 = f, a_01 =
// f_y, a_10 = f_x, a_11 = f_xy at the lower corner), which costs no 80-bit
// store. The cubic Hermite interpolant on [0, h] of values v0, v1 and slopes
// d0, d1 is v0 + d0 u + (3 q - 2 d0 - d1) / h u^2 + (d0 + d1 - 2 q) / h^2 u^3
// with q = (v1 - v0) / h; it is applied along x to the four corner columns
// (f and f_y at y0 and y1) and along y to each power of u. One power at a
// time, each value made just before it is used: at most seven are live,
// which the eight x87 registers hold without spilling to memory.
// (Corner slopes from line splines, the patch from them: C. de Boor, Bicubic
// spline interpolation, J. Math. Phys. 41 (1962) 212-218.)
template <class Out, class Copy>
[[gnu::always_inline]] inline void hermitePatch(const TCornerData& c, std::size_t nx, std::size_t i,
                                                std::size_t j, Extended rx, Extended ry, Out&& out,
                                                Copy&& copy) {
    const std::size_t p00 = i + nx * j, p01 = p00 + nx;
    const Extended *f = c.f, *fx = c.fx.get(), *fy = c.fy.get(), *fxy = c.fxy.get();
    // Along y, power P of u from its values g0, g1 (f at y0, y1) and g2, g3
    // (f_y there), each made by its function when it is needed.
    const auto alongY = [&]<int P>(std::integral_constant<int, P>, auto g0, auto g1, auto g2, auto g3) {
        Extended v0 = g0();
        settle(v0);
        if constexpr (P >= 2) out(4 * P, v0);
        Extended q = (g1() - v0) * ry;
        settle(q);
        Extended d0 = g2();
        settle(d0);
        if constexpr (P >= 2) out(4 * P + 1, d0);
        Extended d1 = g3();
        settle(d1);
        out(4 * P + 2, ((3.0L * q - 2.0L * d0) - d1) * ry);
        out(4 * P + 3, ((d0 + d1) - 2.0L * q) * (ry * ry));
    };
    copy(0, f + p00);
    copy(1, fy + p00);
    copy(4, fx + p00);
    copy(5, fxy + p00);
    // Along x, the power P of u of the corner column (lower, lower + 1) of
    // values v and slopes d.
    const auto power = [&]<int P>(std::integral_constant<int, P>, std::size_t lower, const Extended* v,
                                  const Extended* d) {
        return [=, &rx] {
            const std::size_t upper = lower + 1;
            if constexpr (P == 0)
                return v[lower];
            else if constexpr (P == 1)
                return d[lower];
            else if constexpr (P == 2)
                return ((3.0L * ((v[upper] - v[lower]) * rx) - 2.0L * d[lower]) - d[upper]) * rx;
            else
                return ((d[lower] + d[upper]) - 2.0L * ((v[upper] - v[lower]) * rx)) * (rx * rx);
        };
    };
    [&]<int... P>(std::integer_sequence<int, P...>) {
        (alongY(std::integral_constant<int, P>{}, power(std::integral_constant<int, P>{}, p00, f, fx),
                power(std::integral_constant<int, P>{}, p01, f, fx),
                power(std::integral_constant<int, P>{}, p00, fy, fxy),
                power(std::integral_constant<int, P>{}, p01, fy, fxy)),
         ...);
    }
    (std::make_integer_sequence<int, 4>{});
}

// The value of the cell polynomial a at the offsets (u, v), as
// TSplPoly::derivative(0, 0, ...) forms it.
Extended patchValue(const std::array<Extended, 16>& a, Extended u, Extended v) {
    Extended s = 0.0L;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s = s + deriveMonomial(deriveMonomial(a[4 * i + j], i, 0, u), j, 0, v);
    return s;
}

// A cell of the last column (atX) or row (atY) whose far corners are grid
// points: what evaluating there misses of their stored values is folded into
// the terms u, v and u v over the widths (a few ulps of them), twice, so that
// the surface takes the stored value at every grid point.
void meetFarCorners(std::array<Extended, 16>& a, Extended hx, Extended hy, bool atX, bool atY, Extended f10,
                    Extended f01, Extended f11) {
    for (int step = 0; step < 2; ++step) {
        if (atX) a[4] = a[4] + (f10 - patchValue(a, hx, 0)) / hx;
        if (atY) a[1] = a[1] + (f01 - patchValue(a, 0, hy)) / hy;
        if (atX && atY) a[5] = a[5] + (f11 - patchValue(a, hx, hy)) / (hx * hy);
    }
}

} // namespace

void* TBicubicC2::TSplPoly::getInterface(std::string_view identity) {
    if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
    return TObject::getInterface(identity);
}

std::array<Extended, 16> TBicubicC2::TSplPoly::coefficients() const {
    std::array<Extended, 16> values;
    for (int k = 0; k < 16; ++k)
        values[k] = coefficient(k);
    return values;
}

void TBicubicC2::TSplPoly::setCoefficients(const std::array<Extended, 16>& values) {
    for (int k = 0; k < 16; ++k)
        packed[k] = PackExtended(values[k]);
}

Extended TBicubicC2::TSplPoly::derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const {
    const MD2d at = origin();
    return offsetDerivative(packed.data(), dx, dy, x - at[0], y - at[1]);
}

Extended TBicubicC2::TBufferCut::f(const Extended& t) const {
    return fixedIsX ? source->f(MD2d{fixed, t}) : source->f(MD2d{t, fixed});
}

void* TBicubicC2::TBufferCut::getInterface(std::string_view identity) {
    if (identity == MD1::IFunction::Identity) return static_cast<MD1::IFunction*>(this);
    return TObject::getInterface(identity);
}

Extended TBicubicC2::TSplineDerivative::f(const Extended& x) const {
    const std::int32_t n = grid->count(0);
    if (n == 0) return 0.0L;
    const TCubicC2& line = *splines[lastKnotAtOrBelow(grid->axis[0], n - 1, x)];
    const auto cells = static_cast<std::int32_t>(MD1::cellCount(line.getKnots(), true));
    const auto& piece = dynamic_cast<const TPolynom&>(
        *line.getPieceObject(lastKnotAtOrBelow(line.getKnots().axis[0], cells - 1, fixedY)));
    const TCoefficients& c = piece.coefficients;
    const Extended y = fixedY - piece.origin;
    return (3.0L * c[3] * y * y + 2.0L * c[2] * y) + c[1];
}

void* TBicubicC2::TSplineDerivative::getInterface(std::string_view identity) {
    if (identity == MD1::IFunction::Identity) return static_cast<MD1::IFunction*>(this);
    return TObject::getInterface(identity);
}

Extended TBicubicC2::f(const MD2d& p) const {
    return derivative(0, 0, p[0], p[1]);
}

void* TBicubicC2::getInterface(std::string_view identity) {
    if (identity == MD2::IInterpolation::Identity) return static_cast<MD2::IInterpolation*>(this);
    return TGeneral<MD2d, Extended>::getInterface(identity);
}

void TBicubicC2::resizePieces(std::size_t count) {
    if (cells.size() > count) cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(count), cells.end());
}

Extended TBicubicC2::derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const {
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0) return 0.0L;
    const std::vector<Extended>& ax = knots.axis[0];
    const std::vector<Extended>& ay = knots.axis[1];
    if (periodic.size() == 2) {
        if (periodic[0]) x = ::detail::wrapPeriodic(x, ax.front(), ax.back());
        if (periodic[1]) y = ::detail::wrapPeriodic(y, ay.front(), ay.back());
    }
    const std::int32_t ix = lastKnotAtOrBelow(ax, nx - 2, x);
    const std::int32_t iy = lastKnotAtOrBelow(ay, ny - 2, y);
    const std::int32_t columns = nx >= 2 ? nx - 1 : 1;
    const std::size_t flat = static_cast<std::size_t>(ix) + static_cast<std::size_t>(iy) * columns;
    // Every cell has a piece after interpolate; evaluation never fails.
    if (flat >= cells.size()) return 0.0L;
    return cells[flat].derivative(dx, dy, x, y);
}

namespace {

// Makes the compiler finish the sum so far before it forms the next term
// from its coefficient. Left alone, it forms all sixteen terms first and
// spills them from the eight x87 registers to memory, where 80-bit stores and
// loads are slow. Emits no instruction and changes no bit.
[[gnu::always_inline]] inline void sumSoFar(Extended& s) {
    asm volatile("" : "+t"(s));
}

// Whether term K of a derivative of orders DX, DY is formed. A sparse sum
// leaves out the terms whose falling factorial passes 0: for coefficients and
// arguments within the bounds below they are +-0, and adding +-0 leaves every sum
// unchanged (a sum that starts at +0 never becomes -0, NaN and infinities stay).
template <int DX, int DY, bool Sparse, int K>
constexpr bool kTermFormed = !Sparse || (K / 4 >= DX && K % 4 >= DY);
// Bounds under which no product of a left-out term overflows before its 0.
constexpr Extended kBoundedCoefficient = 1e4000L;
constexpr Extended kBoundedArgument = 1e200L;

// Coefficient k, read where the term is formed (straight from its 10 bytes).
[[gnu::always_inline]] inline Extended coefficient(const TPackedExtended* c, int k) {
    return UnpackExtended(c[k]);
}

template <int DX, int DY, bool Sparse, int... K>
[[gnu::always_inline]] inline Extended cellDerivative(const TPackedExtended* c, Extended x, Extended y,
                                                      std::integer_sequence<int, K...>) {
    Extended s = 0.0L;
    (
        [&] [[gnu::always_inline]] {
            if constexpr (kTermFormed<DX, DY, Sparse, K>) {
                s = s + deriveMonomial(deriveMonomial(coefficient(c, K), K / 4, DX, x), K % 4, DY, y);
                sumSoFar(s);
            }
        }(),
        ...);
    return s;
}

// Two points of one cell at once: each coefficient is loaded once for both
// (80-bit loads are slow), each sum is formed as for a single point.
template <int DX, int DY, bool Sparse, int... K>
[[gnu::always_inline]] inline void cellDerivativePair(const TPackedExtended* c, Extended x1, Extended x2,
                                                      Extended y, Extended& out1, Extended& out2,
                                                      std::integer_sequence<int, K...>) {
    Extended s1 = 0.0L, s2 = 0.0L;
    (
        [&] [[gnu::always_inline]] {
            if constexpr (kTermFormed<DX, DY, Sparse, K>) {
                const Extended ck = coefficient(c, K);
                s1 = s1 + deriveMonomial(deriveMonomial(ck, K / 4, DX, x1), K % 4, DY, y);
                s2 = s2 + deriveMonomial(deriveMonomial(ck, K / 4, DX, x2), K % 4, DY, y);
                asm volatile("" : "+t"(s1), "+u"(s2));
            }
        }(),
        ...);
    out1 = s1;
    out2 = s2;
}

// One raster row: the cell polynomial of each column (nullptr: value 0), the
// column's offset u from its cell's corner and the row's offset v, and which
// cells, columns and the row lie within the bounds of a sparse sum.
struct TRasterRow {
    const TBicubicC2::TSplPoly* const* cells; // by cell column
    const char* boundedCells;                 // by cell column
    const std::int32_t* columnCell;
    const Extended* columnU;
    const char* boundedColumns;
    std::size_t width;
    Extended v;
    bool boundedRow;
    Extended* out;
};

// TSplPoly::derivative with the orders known at compile time, for every
// column of a row: the same offsets, products and sums in the same order (the loops of
// deriveMonomial unroll), without the loop bookkeeping; neighbouring columns
// of one cell go in pairs.
template <int DX, int DY> void derivativeRow(const TRasterRow& row, std::uint8_t, std::uint8_t) {
    constexpr auto terms = std::make_integer_sequence<int, 16>{};
    const auto sparse = [&](std::size_t c) {
        return row.boundedRow && row.boundedCells[row.columnCell[c]] && row.boundedColumns[c];
    };
    const auto single = [&](std::size_t c) {
        const TBicubicC2::TSplPoly* p = row.cells[row.columnCell[c]];
        if (!p)
            row.out[c] = 0.0L;
        else if (sparse(c))
            row.out[c] = cellDerivative<DX, DY, true>(p->data(), row.columnU[c], row.v, terms);
        else
            row.out[c] = cellDerivative<DX, DY, false>(p->data(), row.columnU[c], row.v, terms);
    };
    std::size_t c = 0;
    for (; c + 1 < row.width; c += 2) {
        const TBicubicC2::TSplPoly* p = row.cells[row.columnCell[c]];
        if (!p || p != row.cells[row.columnCell[c + 1]]) {
            single(c);
            single(c + 1);
        } else if (sparse(c) && sparse(c + 1)) {
            cellDerivativePair<DX, DY, true>(p->data(), row.columnU[c], row.columnU[c + 1], row.v, row.out[c],
                                             row.out[c + 1], terms);
        } else {
            cellDerivativePair<DX, DY, false>(p->data(), row.columnU[c], row.columnU[c + 1], row.v,
                                              row.out[c], row.out[c + 1], terms);
        }
    }
    if (c < row.width) single(c);
}

// Orders above 3.
void genericDerivativeRow(const TRasterRow& row, std::uint8_t dx, std::uint8_t dy) {
    for (std::size_t c = 0; c < row.width; ++c) {
        const TBicubicC2::TSplPoly* p = row.cells[row.columnCell[c]];
        row.out[c] = p ? offsetDerivative(p->data(), dx, dy, row.columnU[c], row.v) : 0.0L;
    }
}

using TRowKernel = void (*)(const TRasterRow&, std::uint8_t, std::uint8_t);

template <int... K> constexpr std::array<TRowKernel, 16> rowKernels(std::integer_sequence<int, K...>) {
    return {&derivativeRow<K / 4, K % 4>...};
}

} // namespace

namespace {

// lastKnotAtOrBelow(axis, hi, v) for every coordinate of a raster in turn:
// while the coordinates ascend each search walks on from the previous knot
// (a raster's columns ascend, so a row costs one pass over the knots), else
// it bisects; the answers are the same.
class TKnotWalk {
public:
    TKnotWalk(const std::vector<Extended>& axis, std::int32_t hi) : axis(axis), hi(hi) {}
    std::int32_t operator()(Extended v) {
        if (v != v) return lastKnotAtOrBelow(axis, hi, v); // the walk stays where it is
        if (v >= last) {
            while (knot < hi && !(v < axis[knot + 1]))
                ++knot;
        } else {
            knot = lastKnotAtOrBelow(axis, hi, v);
        }
        last = v;
        return knot;
    }

private:
    const std::vector<Extended>& axis;
    std::int32_t hi;
    std::int32_t knot = 0;
    Extended last = -std::numeric_limits<Extended>::infinity();
};

// The cell of every raster column and its offset from the cell's lower
// corner, as derivative finds them (wrapped on a periodic axis).
void rasterColumns(const std::vector<Extended>& ax, bool wrap, std::span<const Extended> xs,
                   std::vector<std::int32_t>& cell, std::vector<Extended>& offset) {
    const auto nx = static_cast<std::int32_t>(ax.size());
    cell.resize(xs.size());
    offset.resize(xs.size());
    TKnotWalk walk(ax, nx - 2);
    for (std::size_t c = 0; c < xs.size(); ++c) {
        const Extended x = wrap ? ::detail::wrapPeriodic(xs[c], ax.front(), ax.back()) : xs[c];
        cell[c] = walk(x);
        offset[c] = x - ax[cell[c]];
    }
}

} // namespace

void TBicubicC2::derivativeRows(std::uint8_t dx, std::uint8_t dy, std::span<const Extended> xs,
                                std::span<const Extended> ys, std::span<Extended> values) const {
    const std::size_t width = xs.size();
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0) {
        std::fill(values.begin(), values.end(), 0.0L);
        return;
    }
    const std::vector<Extended>& ax = knots.axis[0];
    const std::vector<Extended>& ay = knots.axis[1];
    const bool wrapX = periodic.size() == 2 && periodic[0];
    const bool wrapY = periodic.size() == 2 && periodic[1];
    // Working storage of this thread, kept from call to call: callers ask
    // for a few points of a row as often as for whole rasters.
    thread_local struct {
        std::vector<Extended> columnU;
        std::vector<std::int32_t> columnCell;
        std::vector<char> boundedColumns, boundedCells;
        std::vector<const TSplPoly*> rowCells;
    } scratch;
    std::vector<Extended>& columnU = scratch.columnU;
    std::vector<std::int32_t>& columnCell = scratch.columnCell;
    rasterColumns(ax, wrapX, xs, columnCell, columnU);
    // Only a derivative has terms to leave out.
    const bool derived = dx > 0 || dy > 0;
    std::vector<char>& boundedColumns = scratch.boundedColumns;
    boundedColumns.assign(width, 0);
    for (std::size_t c = 0; derived && c < width; ++c)
        boundedColumns[c] = std::fabs(columnU[c]) <= kBoundedArgument;
    static constexpr std::array<TRowKernel, 16> kernels = rowKernels(std::make_integer_sequence<int, 16>{});
    const TRowKernel kernel = dx < 4 && dy < 4 ? kernels[4 * dx + dy] : &genericDerivativeRow;
    const std::int32_t columns = nx >= 2 ? nx - 1 : 1;
    // Only the cells the columns reach are looked at (a few when the caller
    // evaluates a handful of points of a row).
    const auto [lowest, highest] = std::minmax_element(columnCell.begin(), columnCell.end());
    const std::int32_t firstCell = width > 0 ? *lowest : 0;
    const std::int32_t lastCell = width > 0 ? *highest : -1;
    std::vector<const TSplPoly*>& rowCells = scratch.rowCells;
    std::vector<char>& boundedCells = scratch.boundedCells;
    rowCells.resize(static_cast<std::size_t>(columns));
    boundedCells.resize(static_cast<std::size_t>(columns));
    for (std::size_t r = 0; r < ys.size(); ++r) {
        const Extended y = wrapY ? ::detail::wrapPeriodic(ys[r], ay.front(), ay.back()) : ys[r];
        const std::int32_t iy = lastKnotAtOrBelow(ay, ny - 2, y);
        const Extended v = y - ay[iy];
        for (std::int32_t i = firstCell; i <= lastCell; ++i) {
            const std::size_t flat = static_cast<std::size_t>(i) + static_cast<std::size_t>(iy) * columns;
            rowCells[i] = flat < cells.size() ? &cells[flat] : nullptr;
            boundedCells[i] = derived && rowCells[i] && [&] {
                for (int k = 0; k < 16; ++k)
                    if (!(std::fabs(rowCells[i]->coefficient(k)) <= kBoundedCoefficient)) return false;
                return true;
            }();
        }
        kernel({rowCells.data(), boundedCells.data(), columnCell.data(), columnU.data(),
                boundedColumns.data(), width, v, std::fabs(v) <= kBoundedArgument, values.data() + r * width},
               dx, dy);
    }
}

namespace {

// The raster in double precision with a bound (derivativeRowsApprox). The
// exact value E is the Extended sum, in a fixed order, of the at most 16
// terms c_ab ff_a ff_b u^(a-dx) v^(b-dy) (ff the falling factorials, u and v
// the Extended offsets), each made by at most 6 products, terms that a
// derivative removes being exact zeros. With gamma_n = n e / (1 - n e) for
// the unit roundoff e (Higham, Accuracy and Stability of Numerical
// Algorithms, 2nd ed., lemma 3.1 and (4.4)), |E - P| <= gamma_21 A for the
// exact polynomial P at the same offsets and the sum A of its terms'
// magnitudes (e = 2^-64). The double value rounds each coefficient twice (to
// double, then times ff_a ff_b), u and v once each (at most 3 times in a
// term each), and runs Horner in v, then in u (at most 6 roundings each): a
// term passes at most 20 roundings of 2^-53, so |d - P| <= gamma'_20 A, and
// the same evaluation of the magnitudes gives A' >= (1 - gamma'_20) A. So
// |d - E| <= (gamma'_20 + gamma_21) / (1 - gamma'_20) A' < 2.23e-15 A', which
// kBoundPerMagnitude covers with room. Products and conversions that underflow
// add at most 2^-1075 each, later multiplied by at most 36 |u|^3 |v|^3: fewer
// than 2^11 of them (both sums) stay below kBoundPerMagnitude times
// kUnderflowMagnitude max(1, |u|)^3 max(1, |v|)^3 (2^-1060 times that; added
// to A' before the product, so that no operation meets a subnormal number,
// which the processor handles a hundred times slower). Offsets below 2^-1000,
// coefficients above 2^1000 and results that are not finite get no bound.
constexpr double kBoundPerMagnitude = 0x1p-48;
constexpr double kUnderflowMagnitude = 0x1p-1012;
constexpr double kSmallestBoundedOffset = 0x1p-1000;
constexpr double kLargestBoundedCoefficient = 0x1p1000;

// A float at or above the double bound b (b >= 0): nearest rounding can lose
// a relative 2^-24 of a normal float or 2^-150 of a subnormal one.
float boundAbove(double b) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (!(b <= largest / 2)) return std::numeric_limits<float>::infinity();
    return static_cast<float>(b * (1 + 0x1p-22) + 0x1p-149);
}

// max(1, |t|)^3, NaN for an offset too small to be bounded.
double underflowShare(double t) {
    const double a = std::fabs(t);
    if (a != 0 && a < kSmallestBoundedOffset) return std::numeric_limits<double>::quiet_NaN();
    const double m = std::max(1.0, a);
    return m * m * m;
}

// One cell's derivative as polynomials in u for the current v: the value's
// and the magnitudes' coefficients of u^0 .. u^3.
struct TCellRow {
    std::array<double, 4> value;
    std::array<double, 4> magnitude;
};

// One row of the double raster: the coefficients of the reached cells'
// derivative (coefficient of u^alpha v^beta at 4 beta + alpha) and room for
// their polynomials in u at the row's v; by column the cell (from firstCell
// on), the offset u and its underflow share.
struct TApproxRow {
    const std::array<double, 16>* derived;
    TCellRow* polys;
    std::size_t reached;
    double v;
    const std::int32_t* columnCell;
    const double* u;
    const double* uShare;
    std::int32_t firstCell;
    double rowShare;
    std::size_t width;
    double* values;
    float* bounds;
};

// The reached cells' polynomials in u: Horner in v for each power of u.
template <int N> [[gnu::always_inline]] inline void approxPolys(const TApproxRow& row) {
    const double v = row.v, absV = std::fabs(v);
    for (std::size_t k = 0; k < row.reached; ++k) {
        const double* c = row.derived[k].data();
        TCellRow& poly = row.polys[k];
        if constexpr (N == 4) {
            using D = typename TLanes<4>::Double;
            using M = typename TLanes<4>::Mask;
            D c0, c1, c2, c3;
            LoadLanes(c0, c);
            LoadLanes(c1, c + 4);
            LoadLanes(c2, c + 8);
            LoadLanes(c3, c + 12);
            StoreLanes(poly.value.data(), D(((c3 * v + c2) * v + c1) * v + c0));
            ClearSigns<D, M>(c0);
            ClearSigns<D, M>(c1);
            ClearSigns<D, M>(c2);
            ClearSigns<D, M>(c3);
            StoreLanes(poly.magnitude.data(), D(((c3 * absV + c2) * absV + c1) * absV + c0));
        } else {
            for (int alpha = 0; alpha < 4; ++alpha) {
                poly.value[alpha] = ((c[12 + alpha] * v + c[8 + alpha]) * v + c[4 + alpha]) * v + c[alpha];
                poly.magnitude[alpha] = ((std::fabs(c[12 + alpha]) * absV + std::fabs(c[8 + alpha])) * absV +
                                         std::fabs(c[4 + alpha])) *
                                            absV +
                                        std::fabs(c[alpha]);
            }
        }
    }
}

// One point: the value, and its bound unless the value is not finite or the
// bound too large for a float (then 0 and +inf).
[[gnu::always_inline]] inline void approxPoint(const TCellRow& poly, double u, double uShare, double rowShare,
                                               double& value, float& bound) {
    const auto& p = poly.value;
    const auto& m = poly.magnitude;
    const double absU = std::fabs(u);
    const double v = ((p[3] * u + p[2]) * u + p[1]) * u + p[0];
    const double magnitude = ((m[3] * absU + m[2]) * absU + m[1]) * absU + m[0];
    const double b = kBoundPerMagnitude * (magnitude + uShare * rowShare);
    const bool known = v - v == 0 && b <= std::numeric_limits<float>::max() / 2;
    value = known ? v : 0.0;
    bound = known ? boundAbove(b) : std::numeric_limits<float>::infinity();
}

// approxPoint for every column of a row, N columns of one cell at a time (the
// last N of a run overlap the ones before; runs shorter than N go point by
// point).
template <int N> [[gnu::always_inline]] inline void approxRow(const TApproxRow& row) {
    approxPolys<N>(row);
    using D = typename TLanes<N>::Double;
    using M = typename TLanes<N>::Mask;
    using F = typename TLanes<N>::Float;
    using FM = typename TLanes<N>::Int;
    constexpr double largest = std::numeric_limits<float>::max() / 2;
    for (std::size_t c = 0; c < row.width;) {
        const std::int32_t cell = row.columnCell[c];
        std::size_t end = c + 1;
        while (end < row.width && row.columnCell[end] == cell)
            ++end;
        const TCellRow& poly = row.polys[cell - row.firstCell];
        if (end - c < std::size_t(N)) {
            for (; c < end; ++c)
                approxPoint(poly, row.u[c], row.uShare[c], row.rowShare, row.values[c], row.bounds[c]);
            continue;
        }
        const D p0 = D{} + poly.value[0], p1 = D{} + poly.value[1], p2 = D{} + poly.value[2],
                p3 = D{} + poly.value[3];
        const D m0 = D{} + poly.magnitude[0], m1 = D{} + poly.magnitude[1], m2 = D{} + poly.magnitude[2],
                m3 = D{} + poly.magnitude[3];
        const auto lanes = [&](std::size_t k) [[gnu::always_inline]] {
            D u, absU, share;
            LoadLanes(u, row.u + k);
            LoadLanes(share, row.uShare + k);
            absU = u;
            ClearSigns<D, M>(absU);
            D value = ((p3 * u + p2) * u + p1) * u + p0;
            const D magnitude = ((m3 * absU + m2) * absU + m1) * absU + m0;
            const D bound = kBoundPerMagnitude * (magnitude + share * row.rowShare);
            const M known = M(value - value == 0) & M(bound <= largest);
            D raised = bound * (1 + 0x1p-22) + 0x1p-149;
            KeepWhere(raised, known, D{});
            KeepWhere(value, known, D{});
            F asFloat = __builtin_convertvector(raised, F);
            KeepWhere(asFloat, FM(__builtin_convertvector(known, FM)),
                      F{} + std::numeric_limits<float>::infinity());
            StoreLanes(row.values + k, value);
            StoreLanes(row.bounds + k, asFloat);
        };
        std::size_t k = c;
        for (; k + N <= end; k += N)
            lanes(k);
        if (k < end) lanes(end - N);
        c = end;
    }
}

[[gnu::target("avx2,fma")]] void approxRowWide(const TApproxRow& row) {
    approxRow<4>(row);
}
void approxRowNarrow(const TApproxRow& row) {
    approxRow<2>(row);
}

} // namespace

void TBicubicC2::derivativeRowsApprox(std::uint8_t dx, std::uint8_t dy, std::span<const Extended> xs,
                                      std::span<const Extended> ys, std::span<double> values,
                                      std::span<float> bounds) const {
    const std::size_t width = xs.size();
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0 || dx > 3 || dy > 3) {
        // No knots: derivativeRows gives 0 everywhere. Orders above 3 are
        // left to it.
        const bool exact = nx == 0 || ny == 0;
        std::fill(values.begin(), values.end(), 0.0);
        std::fill(bounds.begin(), bounds.end(), exact ? 0.0f : std::numeric_limits<float>::infinity());
        return;
    }
    const std::vector<Extended>& ax = knots.axis[0];
    const std::vector<Extended>& ay = knots.axis[1];
    const bool wrapX = periodic.size() == 2 && periodic[0];
    const bool wrapY = periodic.size() == 2 && periodic[1];
    // The columns as rasterColumns finds them, the offsets rounded to double.
    std::vector<std::int32_t> columnCell(width);
    std::vector<double> columnU(width), columnShare(width);
    TKnotWalk walk(ax, nx - 2);
    for (std::size_t c = 0; c < width; ++c) {
        const Extended x = wrapX ? ::detail::wrapPeriodic(xs[c], ax.front(), ax.back()) : xs[c];
        columnCell[c] = walk(x);
        columnU[c] = static_cast<double>(x - ax[columnCell[c]]);
        columnShare[c] = underflowShare(columnU[c]);
    }
    const auto kernel = WideLanes() ? &approxRowWide : &approxRowNarrow;
    const std::int32_t columns = nx >= 2 ? nx - 1 : 1;
    const auto [lowest, highest] = std::minmax_element(columnCell.begin(), columnCell.end());
    const std::int32_t firstCell = width > 0 ? *lowest : 0;
    const std::size_t reached = width > 0 ? static_cast<std::size_t>(*highest - firstCell + 1) : 0;
    // The reached cells of the current cell row: the coefficient of u^alpha
    // v^beta in the derivative at 4 beta + alpha, in double (NaN for a cell
    // beyond the bounds), made again when the cell row changes.
    std::vector<std::array<double, 16>> derived(reached);
    std::vector<TCellRow> rowPolys(reached);
    constexpr int falling[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 2, 0}, {1, 3, 6, 6}}; // [a][order]
    std::int32_t derivedRow = -1;
    for (std::size_t r = 0; r < ys.size(); ++r) {
        const Extended y = wrapY ? ::detail::wrapPeriodic(ys[r], ay.front(), ay.back()) : ys[r];
        const std::int32_t iy = lastKnotAtOrBelow(ay, ny - 2, y);
        const double v = static_cast<double>(y - ay[iy]);
        const double rowShare = kUnderflowMagnitude * underflowShare(v);
        if (iy != derivedRow) {
            derivedRow = iy;
            for (std::size_t k = 0; k < reached; ++k) {
                const std::size_t flat =
                    static_cast<std::size_t>(firstCell) + k + static_cast<std::size_t>(iy) * columns;
                std::array<double, 16>& d = derived[k];
                d.fill(0.0); // a cell without a piece is 0, as in derivativeRows
                if (flat >= cells.size()) continue;
                const TPackedExtended* c = cells[flat].data();
                // Every coefficient is checked: the Extended sum multiplies
                // even those a derivative removes (by 0).
                bool bounded = true;
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) {
                        const double value = static_cast<double>(UnpackExtended(c[4 * a + b]));
                        bounded = bounded && std::fabs(value) <= kLargestBoundedCoefficient;
                        if (a >= dx && b >= dy)
                            d[4 * (b - dy) + (a - dx)] = value * double(falling[a][dx] * falling[b][dy]);
                    }
                if (!bounded) d.fill(std::numeric_limits<double>::quiet_NaN());
            }
        }
        const TApproxRow row{derived.data(),
                             rowPolys.data(),
                             reached,
                             v,
                             columnCell.data(),
                             columnU.data(),
                             columnShare.data(),
                             firstCell,
                             rowShare,
                             width,
                             values.data() + r * width,
                             bounds.data() + r * width};
        kernel(row);
    }
}

void TBicubicC2::interpolate(const MD2::IFunction& source, const MD2::TGrid& grid) {
    checkAxis(grid.axis[0]);
    checkAxis(grid.axis[1]);
    setKnots(grid);
    update();
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    const std::vector<Extended>& xs = knots.axis[0];
    const std::vector<Extended>& ys = knots.axis[1];
    // One cell object per cell, around its lower corner, made below. Should
    // the build stop before (an error, a cancellation), the new ones are 0
    // and the others keep what they held or their new coefficients.
    const std::size_t cellCount = pieceCount();
    const std::size_t kept = cells.size();
    cells.reserve(cellCount);
    while (cells.size() < cellCount)
        cells.emplace_back(TSplPoly::TUnset{});
    struct TNewCells {
        std::vector<TSplPoly>& cells;
        std::size_t from;
        bool made = false;
        ~TNewCells() {
            if (!made)
                for (std::size_t k = from; k < cells.size(); ++k)
                    cells[k] = TSplPoly();
        }
    } newCells{cells, kept};
    const std::size_t columns = nx >= 2 ? std::size_t(nx - 1) : 1;
    if (nx == 0 || ny == 0) {
        newCells.made = true;
        return;
    }
    periodic.clear();
    const bool wraps = boundary == bcPeriodic;
    if (wraps) periodic = {true, true};
    const auto at = [nx](std::int32_t i, std::int32_t j) {
        return static_cast<std::size_t>(i) + std::size_t(nx) * j;
    };

    // The source at every grid point, once, on this thread (it need not be
    // safe for concurrent use). A periodic grid's closing row and column are
    // the images of the first ones and take their values. A buffer over these
    // very knots is usually read as it stands.
    const std::size_t points = std::size_t(nx) * ny;
    TCornerData data;
    const auto* buffer = dynamic_cast<const MD2::TBuffer*>(&source);
    const std::int32_t readX = wraps && nx >= 2 ? nx - 1 : nx, readY = wraps && ny >= 2 ? ny - 1 : ny;
    if (buffer && !wraps && buffer->getValues().size() == points && buffer->getGrid().axis[0] == xs &&
        buffer->getGrid().axis[1] == ys && MD2::TBuffer::knotsHoldOwnValues(xs) &&
        MD2::TBuffer::knotsHoldOwnValues(ys)) {
        data.f = buffer->getValues().data();
    } else {
        data.values.reset(new Extended[points]);
        Extended* table = data.values.get();
        std::vector<Extended> sampled;
        if (buffer && buffer->sampleKnots(knots, sampled)) {
            std::copy(sampled.begin(), sampled.end(), table);
        } else {
            for (std::int32_t j = 0; j < readY; ++j)
                for (std::int32_t i = 0; i < readX; ++i)
                    table[at(i, j)] = source.f(MD2d{xs[i], ys[j]});
        }
        for (std::int32_t j = 0; j < ny; ++j)
            for (std::int32_t i = 0; i < nx; ++i)
                if (i >= readX || j >= readY)
                    table[at(i, j)] = table[at(i < readX ? i : 0, j < readY ? j : 0)];
        data.f = table;
    }
    const Extended* table = data.f;
    for (std::int32_t j = 0; j < readY; ++j)
        if (!internal::allFinite(table + at(0, j), readX))
            for (std::int32_t i = 0; i < readX; ++i)
                if (!std::isfinite(table[at(i, j)]))
                    throw Exception("Value at (" + NumberText::Shown(xs[i], 21) + ", " +
                                    NumberText::Shown(ys[j], 21) + ") is not finite!");

    // Everything the line splines take from the knots alone, once per axis.
    TAxisTerms alongX{xs.data(), nx, {}}, alongY{ys.data(), ny, {}};
    if (nx >= 2) internal::factorKnots(xs.data(), nx, boundary, alongX.terms);
    if (ny >= 2) internal::factorKnots(ys.data(), ny, boundary, alongY.terms);

    // Work items: the ny rows and nx columns, the ny rows of mixed slopes, the cells.
    if (control) {
        control->done = 0;
        control->total = std::size_t(nx) + 2 * std::size_t(ny) + cellCount;
        control->checkCancelled();
    }
    const auto progress = [this](std::size_t items) {
        if (control) {
            control->checkCancelled();
            control->addDone(items);
        }
    };

    if (nx == 1 || ny == 1) {
        // One column: the y-spline, constant in x; one row: the x-spline,
        // constant in y (one point: the constant).
        const bool column = nx == 1;
        std::vector<std::array<Extended, 4>> line(cellCount);
        lineCells(column ? alongY : alongX, table, line.data());
        progress(std::size_t(nx) + 2 * std::size_t(ny));
        for (std::size_t k = 0; k < cellCount; ++k) {
            std::array<Extended, 16> a{};
            for (int p = 0; p < 4; ++p)
                a[column ? p : 4 * p] = line[k][p];
            cells[k].setCoefficients(a);
            cells[k].copyOrigin(&xs[k % columns], &ys[k / columns]);
        }
        progress(cellCount);
        newCells.made = true;
        return;
    }

    // The slopes of the line splines at every grid point: f_x along the rows
    // y = y_j, f_y along the columns x = x_i, and f_xy as the x-slopes of the
    // spline in x of the f_y of each row.
    data.fx.reset(new Extended[points]);
    data.fy.reset(new Extended[points]);
    data.fxy.reset(new Extended[points]);
    // Columns go in blocks, gathered into contiguous lines and back, so that
    // each pass over the table reads whole rows.
    constexpr std::size_t ColumnBlock = 8, LineGrain = 4;
    const std::size_t columnBlocks = (std::size_t(nx) + ColumnBlock - 1) / ColumnBlock;
    Parallel::forEach(std::size_t(ny) + columnBlocks, LineGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t item = begin; item < end; ++item) {
            if (item < std::size_t(ny)) {
                lineSlopes(alongX, &table[item * nx], &data.fx[item * nx]);
                progress(1);
                continue;
            }
            const std::size_t first = (item - ny) * ColumnBlock;
            const std::size_t count = std::min(ColumnBlock, std::size_t(nx) - first);
            thread_local std::vector<Extended> gathered, slopes;
            gathered.resize(count * ny);
            slopes.resize(count * ny);
            for (std::int32_t j = 0; j < ny; ++j)
                for (std::size_t c = 0; c < count; ++c)
                    gathered[c * ny + j] = table[at(std::int32_t(first + c), j)];
            for (std::size_t c = 0; c < count; ++c)
                lineSlopes(alongY, &gathered[c * ny], &slopes[c * ny]);
            for (std::int32_t j = 0; j < ny; ++j)
                for (std::size_t c = 0; c < count; ++c)
                    data.fy[at(std::int32_t(first + c), j)] = slopes[c * ny + j];
            progress(count);
        }
    });
    Parallel::forEach(std::size_t(ny), LineGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j)
            lineSlopes(alongX, &data.fy[j * nx], &data.fxy[j * nx]);
        progress(end - begin);
    });

    // The cells, from their corners' data and widths.
    std::vector<Extended> rx(nx - 1), ry(ny - 1);
    for (std::int32_t i = 0; i + 1 < nx; ++i)
        rx[i] = 1.0L / (xs[i + 1] - xs[i]);
    for (std::int32_t j = 0; j + 1 < ny; ++j)
        ry[j] = 1.0L / (ys[j + 1] - ys[j]);
    constexpr std::size_t CellGrain = 256;
    Parallel::forEach(cellCount, CellGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t flat = begin; flat < end; ++flat) {
            const std::size_t i = flat % columns, j = flat / columns;
            const bool atX = i + 2 == std::size_t(nx), atY = j + 2 == std::size_t(ny);
            TSplPoly& cell = cells[flat];
            cell.copyOrigin(&xs[i], &ys[j]);
            if (!atX && !atY) {
                hermitePatch(
                    data, std::size_t(nx), i, j, rx[i], ry[j],
                    [&cell](int k, Extended v) { cell.setCoefficient(k, v); },
                    [&cell](int k, const Extended* source) { cell.copyCoefficient(k, source); });
                continue;
            }
            std::array<Extended, 16> a;
            hermitePatch(
                data, std::size_t(nx), i, j, rx[i], ry[j], [&a](int k, Extended v) { a[k] = v; },
                [&a](int k, const Extended* source) { a[k] = *source; });
            const std::size_t p = i + std::size_t(nx) * j;
            meetFarCorners(a, xs[i + 1] - xs[i], ys[j + 1] - ys[j], atX, atY, table[p + 1], table[p + nx],
                           table[p + nx + 1]);
            cell.setCoefficients(a);
        }
        progress(end - begin);
    });
    newCells.made = true;
}

} // namespace Spline
