#include "splines.h"

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Spline {

namespace {

// One row of the moment system, one per knot.
struct RowP {
    Extended diag = 0;  // diagonal coefficient after forward elimination
    Extended upper = 0; // coefficient of the next unknown
    Extended m = 0;     // periodic: coefficient of the last unknown; after back substitution the moment
    Extended rhs = 0;   // right-hand side after forward elimination
    Extended y = 0;     // source value at the knot
};

// The squares and cubes of the moment algorithm, formed as powl(v, 2) and
// powl(v, 3) would: the C library computes small integer powers by repeated
// multiplication, so these products have the same bits (a test compares both
// on many arguments, so that a different library shows up there).
Extended square(Extended v) {
    return v * v;
}
Extended cube(Extended v) {
    return v * (v * v);
}

using TCoefficients = std::array<Extended, 4>;

// sqrt of the unit roundoff 2^-64 of Extended: relative difference up to which
// the first two intervals of a not-a-knot spline count as equal.
constexpr Extended NearlyEqualIntervals = 1.0L / 4294967296.0L;

using detail::formatNumber;

} // namespace

// ---------------------------------------------------------------------------
// TAnalytical

template <class Transform>
std::unique_ptr<Analysis::IFunction> TAnalytical::transformPieces(Transform transform) const {
    auto result = std::make_unique<TAnalytical>();
    result->setKnots(knots);
    result->pieces.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i])
            if (auto* piece = Supports<Analysis::IFunction>(pieces[i]->getObject()))
                result->pieces[i] = transform(*piece);
    result->update(); // the cell search of the copied knots
    return result;
}

std::unique_ptr<Analysis::IFunction> TAnalytical::derive() const {
    return transformPieces([](const Analysis::IFunction& piece) { return piece.derive(); });
}

std::unique_ptr<Analysis::IFunction> TAnalytical::integrate(Extended c) const {
    return transformPieces([c](const Analysis::IFunction& piece) { return piece.integrate(c); });
}

TObject* TAnalytical::getPieceObject(std::int64_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= pieces.size() || !pieces[i]) return nullptr;
    return pieces[i]->getObject();
}

const TObject* TAnalytical::getPieceObject(std::int64_t i) const {
    return const_cast<TAnalytical*>(this)->getPieceObject(i);
}

void* TAnalytical::getInterface(std::string_view identity) {
    if (identity == Analysis::IFunction::Identity) return static_cast<Analysis::IFunction*>(this);
    return TGeneral::getInterface(identity);
}

// ---------------------------------------------------------------------------
// TCubicC2

namespace {

// The moment algorithm on knots x[0 .. N-1] (N >= 2, strictly ascending) with
// the values held in rows[i].y (rows has N entries; every other field is
// written before it is read, so the rows need no clearing between builds).
// The four coefficients of cell i go to sink.set(i, c); sink.get(i) reads
// them back. Formulas keep their written order, so the bits are those of
// the step-by-step construction.
template <class Sink>
void buildMoments(const Extended* x, int N, TBoundary boundary, Extended dfa, Extended dfb, RowP* rows,
                  Sink& sink) {
    // The polynomial through the given conditions into cells first .. last.
    auto polynomialPieces = [&](const TInterpolateInfo& conditions, int first, int last) {
        const std::unique_ptr<TPolynom> p = TPolynom::interpolate(conditions);
        Extended c[4] = {0, 0, 0, 0};
        for (std::size_t j = 0; j < 4 && j < p->coefficients.size(); ++j)
            c[j] = p->coefficients[j];
        for (int i = first; i <= last; ++i)
            sink.set(i, c);
    };
    if (N <= 4 && boundary == bcNotAKnot) {
        TInterpolateInfo conditions(N);
        for (int i = 0; i < N; ++i)
            conditions[i] = {x[i], rows[i].y, 0};
        polynomialPieces(conditions, 0, N - 2);
        return;
    }
    if (N == 2 && boundary == bcPeriodic) {
        // One period holding a single sample: the constant y0.
        const Extended c[4] = {rows[0].y, 0, 0, 0};
        sink.set(0, c);
        return;
    }

    auto y = [&](int i) { return rows[i].y; };
    int n = N - 1; // last row
    int s = 0;     // first row of the back substitution
    int k = 1;     // first interior row

    // First row.
    switch (boundary) {
    case bcNatural:
        rows[0].diag = 1;
        rows[0].upper = 0;
        rows[0].rhs = 0;
        break;
    case bcHermite: {
        const Extended h = x[1] - x[0];
        rows[0].diag = h / 3.0L;
        rows[0].upper = h / 6.0L;
        rows[0].rhs = (y(1) - y(0)) / h - dfa;
        break;
    }
    case bcPeriodic:
        n = N - 2;
        rows[0].diag = ((x[1] - x[0]) + x[N - 1] - x[N - 2]) / 3.0L;
        rows[0].upper = (x[1] - x[0]) / 6.0L;
        rows[0].m = (x[N - 1] - x[N - 2]) / 6.0L;
        rows[0].rhs = (y(1) - y(0)) / (x[1] - x[0]) - (y(0) - y(N - 2)) / (x[N - 1] - x[N - 2]);
        break;
    case bcNotAKnot: {
        const Extended t = (x[2] - x[1]) - (x[1] - x[0]);
        // Intervals equal up to rounding (typed decimals such as 0.1, 0.2,
        // 0.3 differ by a few ulps in binary) take the equal-interval start:
        // the general row divides by t and errs like eps h / |t|, the
        // equal-interval one errs like |t| / h; they balance at |t| ~ sqrt(eps) h.
        if (t != 0 && !(std::fabs(t) <= NearlyEqualIntervals * std::max(x[1] - x[0], x[2] - x[1]))) {
            // Third-derivative continuity at x_1 with M_2 eliminated through
            // the first interior equation.
            rows[0].diag = 1;
            rows[0].upper = -(2.0L * (x[1] - x[0]) + (x[2] - x[1])) / t;
            rows[0].rhs =
                ((x[1] - x[0]) * (-6.0L * ((y(2) - y(1)) / (x[2] - x[1]) - (y(1) - y(0)) / (x[1] - x[0])))) /
                (square(x[2] - x[1]) - square(x[1] - x[0]));
        } else {
            // Equal first intervals: the system starts at row 2 with h * M_1
            // known; cells 0 and 1 are made afterwards from one cubic.
            s = 2;
            k = 3;
            const Extended q = (y(0) + (y(2) - 2.0L * y(1))) / (x[1] - x[0]);
            rows[2].diag = (x[3] - x[1]) / 3.0L;
            rows[2].upper = (x[3] - x[2]) / 6.0L;
            rows[2].rhs = (y(3) - y(2)) / (x[3] - x[2]) - (y(2) - y(1)) / (x[2] - x[1]) - q / 6.0L;
        }
        break;
    }
    }

    // Interior rows h_{i-1}/6 M_{i-1} + (h_{i-1} + h_i)/3 M_i + h_i/6 M_{i+1} =
    // slope difference, the sub-diagonal eliminated as each row is made.
    for (int i = k; i <= n - 1; ++i) {
        const Extended l = (x[i] - x[i - 1]) / (rows[i - 1].diag * 6.0L);
        rows[i].diag = (x[i + 1] - x[i - 1]) / 3.0L - rows[i - 1].upper * l;
        rows[i].upper = (x[i + 1] - x[i]) / 6.0L;
        rows[i].rhs = ((y(i + 1) - y(i)) / (x[i + 1] - x[i]) - (y(i) - y(i - 1)) / (x[i] - x[i - 1])) -
                      rows[i - 1].rhs * l;
        if (boundary == bcPeriodic) rows[i].m = 0 - rows[i - 1].m * l;
    }

    // Last row.
    RowP& last = rows[n];
    switch (boundary) {
    case bcNatural:
        last.diag = 1;
        last.upper = 0;
        last.rhs = 0;
        break;
    case bcHermite: {
        const Extended l = (x[n] - x[n - 1]) / (rows[n - 1].diag * 6.0L);
        last.diag = (x[n] - x[n - 1]) / 3.0L - rows[n - 1].upper * l;
        last.upper = 0;
        last.rhs = (dfb - (y(n) - y(n - 1)) / (x[n] - x[n - 1])) - rows[n - 1].rhs * l;
        break;
    }
    case bcPeriodic: {
        last.diag = ((x[n] - x[n - 1]) + x[n + 1] - x[n]) / 3.0L;
        last.upper = 0;
        last.rhs = (y(0) - y(n)) / (x[n + 1] - x[n]) - (y(n) - y(n - 1)) / (x[n] - x[n - 1]);
        // Eliminate the entries left of the diagonal; q starts as the
        // coefficient of M_0 in this row.
        Extended q = (x[n + 1] - x[n]) / 6.0L;
        for (int j = 0; j <= n - 2; ++j) {
            q = q / rows[j].diag;
            last.diag = last.diag - rows[j].m * q;
            last.rhs = last.rhs - rows[j].rhs * q;
            q = 0 - rows[j].upper * q;
        }
        q = (q + (x[n] - x[n - 1]) / 6.0L) / rows[n - 1].diag;
        last.diag = last.diag - q * (rows[n - 1].upper + rows[n - 1].m);
        last.rhs = last.rhs - rows[n - 1].rhs * q;
        break;
    }
    case bcNotAKnot: {
        // Third-derivative continuity at x_{n-1} solved for M_n.
        const Extended q = (x[n - 1] - x[n - 2]) / (x[n] - x[n - 1]);
        const RowP& a = rows[n - 1];
        const RowP& b = rows[n - 2];
        last.diag = 1;
        last.upper = 0;
        last.rhs = ((q + 1) * (a.rhs / a.diag) - b.rhs / b.diag + a.rhs * b.upper / (a.diag * b.diag)) /
                   ((q + 1) * (a.upper / a.diag) + a.upper * b.upper / (a.diag * b.diag) + q);
        break;
    }
    }
    last.m = last.rhs / last.diag;

    // Back substitution.
    if (boundary == bcPeriodic) {
        for (int j = n - 1; j >= s; --j)
            rows[j].m = (rows[j].rhs - rows[j + 1].m * rows[j].upper - rows[n].m * rows[j].m) / rows[j].diag;
        // The closing knot repeats the first.
        rows[n + 1].y = rows[0].y;
        rows[n + 1].m = rows[0].m;
        n = n + 1;
    } else {
        for (int j = n - 1; j >= s; --j)
            rows[j].m = (rows[j].rhs - rows[j + 1].m * rows[j].upper) / rows[j].diag;
    }

    // Pieces: M_i (x_{i+1} - x)^3 / (6h) + M_{i+1} (x - x_i)^3 / (6h) + A (x - x_i) + B
    // expanded in powers of x.
    for (int i = s; i <= n - 1; ++i) {
        const Extended Mi = rows[i].m, Mi1 = rows[i + 1].m;
        const Extended h = x[i + 1] - x[i];
        const Extended A = (rows[i + 1].y - rows[i].y) / h - h * (Mi1 - Mi) / 6.0L;
        const Extended B = rows[i].y - h * Mi * h / 6.0L;
        const Extended c[4] = {
            B + ((Mi * cube(x[i + 1]) - Mi1 * cube(x[i])) / (6.0L * h) - A * x[i]),
            A + (Mi * square(x[i + 1]) - Mi1 * square(x[i])) / (-2.0L * h),
            (Mi * x[i + 1] - Mi1 * x[i]) / (2.0L * h),
            (Mi - Mi1) / (-6.0L * h),
        };
        sink.set(i, c);
    }

    if (s == 2) {
        // No knot at x_1: one cubic through (x_1, y_1), (x_2, y_2) meeting the
        // slope and curvature of cell 2 at x_2 fills cells 0 and 1.
        const TCoefficients c = sink.get(2);
        const Extended slope = 3.0L * c[3] * square(x[2]) + 2.0L * c[2] * x[2] + c[1];
        const Extended curvature = 6.0L * c[3] * x[2] + 2.0L * c[2];
        polynomialPieces({{x[1], y(1), 0}, {x[2], y(2), 0}, {x[2], slope, 1}, {x[2], curvature, 2}}, 0, 1);
    }
}

// The moment rows of the builds on this thread, reused from build to build.
std::vector<RowP>& scratchRows(std::size_t n) {
    thread_local std::vector<RowP> rows;
    if (rows.size() < n) rows.resize(n);
    return rows;
}

using detail::checkAxis;

// The pieces of a TCubicC2 as a sink of buildMoments.
struct TPolynomSink {
    TAnalytical& spline;
    void set(int i, const Extended (&c)[4]) const {
        TVector& target = static_cast<TPolynom*>(spline.getPieceObject(i))->coefficients;
        std::copy(c, c + 4, target.begin());
    }
    TCoefficients get(int i) const {
        const TVector& c = static_cast<const TPolynom*>(spline.getPieceObject(i))->coefficients;
        return {c[0], c[1], c[2], c[3]};
    }
};

} // namespace

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid) {
    interpolate(source, grid, bcNatural, 0, 0);
}

void* TCubicC2::getInterface(std::string_view identity) {
    if (identity == MD::IInterpolation::Identity) return static_cast<MD::IInterpolation*>(this);
    return TAnalytical::getInterface(identity);
}

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary,
                           Extended dfa, Extended dfb) {
    if (grid.dim() != 1) throw Exception("Only one dimension is allowed!");
    if (boundary < bcNatural || boundary > bcNotAKnot) throw Exception("Unknown boundary condition!");
    checkAxis(grid.axis[0]);
    if (boundary == bcHermite && !(std::isfinite(dfa) && std::isfinite(dfb)))
        throw Exception("The end slopes must be finite!");
    periodic.clear();
    setKnots(grid);
    update();
    fillPieces([] { return std::make_unique<TPolynom>(3); });

    const std::vector<Extended>& x = knots.axis[0];
    const int N = knots.count(0);
    if (N == 0) return;

    RowP* rows = scratchRows(N).data();
    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read (a single knot is its own value).
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    const auto* buffer = dynamic_cast<const MD::TBuffer*>(&source);
    thread_local std::vector<Extended> samples;
    if (buffer && buffer->sampleKnots(knots, samples)) {
        for (int i = 0; i < sampled; ++i)
            rows[i].y = samples[i];
    } else {
        for (int i = 0; i < sampled; ++i) {
            // The system's first row, which makes the spline periodic, is set
            // up once y_0 and y_1 are known: a source failing at a later knot
            // leaves the spline periodic.
            if (i == 2 && boundary == bcPeriodic) periodic.assign(1, true);
            rows[i].y = source.f(x[i]);
        }
    }
    for (int i = 0; i < sampled; ++i)
        if (!std::isfinite(rows[i].y))
            throw Exception("Value at x = " + formatNumber(x[i]) + " is not finite!");

    TPolynomSink sink{*this};
    if (N == 1) {
        const Extended c[4] = {rows[0].y, 0, 0, 0};
        sink.set(0, c);
        return;
    }
    if (boundary == bcPeriodic) periodic.assign(1, true);
    buildMoments(x.data(), N, boundary, dfa, dfb, rows, sink);
}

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

// The polynomial of interval i of a one-dimensional spline built by interpolate.
const TPolynom& pieceOf(const TCubicC2& spline, std::int32_t i) {
    return dynamic_cast<const TPolynom&>(*spline.getPieceObject(i));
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

// The 16 x 16 corner system of a cell [x0, x1] x [y0, y1]: rows 0..3 value,
// 4..7 d/dy, 8..11 d/dx, 12..15 d2/dxdy, corners (x0,y0), (x0,y1), (x1,y0),
// (x1,y1) in each group; column 4 k + l belongs to x^k y^l.
// The zeros are written as bytes (+0 is all zero bits), the other elements
// as products; an 80-bit store costs far more than clearing memory.
void fillCellMatrix(std::array<Extended, 256>& M, Extended x0, Extended x1, Extended y0, Extended y1) {
    std::memset(M.data(), 0, sizeof M);
    const std::array<MD2d, 4> corners{{{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}}};
    for (int c = 0; c < 4; ++c) {
        const Extended X = corners[c][0], Y = corners[c][1];
        const Extended px[4] = {1.0L, X, X * X, X * (X * X)};
        const Extended py[4] = {1.0L, Y, Y * Y, Y * (Y * Y)};
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) {
                const int col = 4 * k + l;
                M[16 * c + col] = px[k] * py[l];
                if (l > 0) M[16 * (4 + c) + col] = (Extended(l) * px[k]) * py[l - 1];
                if (k > 0) M[16 * (8 + c) + col] = (Extended(k) * px[k - 1]) * py[l];
                if (k > 0 && l > 0) M[16 * (12 + c) + col] = (Extended(k * l) * px[k - 1]) * py[l - 1];
            }
    }
}

// Whether the 80 significant bits of every element agree (so -0 differs from
// +0, as it does in the products of a cell matrix).
bool sameBits(const std::array<Extended, 4>& a, const std::array<Extended, 4>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
    return true;
}

// Value and slope of a cubic piece, as TPolynom::f and TPolynom::df form them.
Extended pieceValue(const TCoefficients& c, Extended x) {
    Extended r = c[0];
    Extended a = 1.0L;
    for (int i = 1; i < 4; ++i) {
        a = a * x;
        r = r + a * c[i];
    }
    return r;
}

Extended pieceSlope(const TCoefficients& c, Extended x) {
    Extended s = 0.0L;
    Extended a = 1.0L;
    for (int i = 1; i < 4; ++i) {
        s = s + a * (c[i] * static_cast<Extended>(i));
        a = x * a;
    }
    return s;
}

// Cells of a line spline kept as coefficient quads.
struct TFlatSink {
    TCoefficients* cells;
    void set(int i, const Extended (&c)[4]) const { cells[i] = {c[0], c[1], c[2], c[3]}; }
    TCoefficients get(int i) const { return cells[i]; }
};

// What TCubicC2::interpolate makes of the values value(0 .. N-1) at the knots
// x (end slopes 0), into cells[0 .. max(N-1, 1)): the one-dimensional
// splines of the bicubic construction, without objects.
template <class Value>
void buildLine(const std::vector<Extended>& x, TBoundary boundary, Value value, TCoefficients* cells) {
    const int N = static_cast<int>(x.size());
    RowP* rows = scratchRows(N).data();
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    for (int i = 0; i < sampled; ++i)
        rows[i].y = value(i);
    TFlatSink sink{cells};
    if (N == 1) {
        const Extended c[4] = {rows[0].y, 0, 0, 0};
        sink.set(0, c);
        return;
    }
    buildMoments(x.data(), N, boundary, 0.0L, 0.0L, rows, sink);
}

} // namespace

void* TBicubicC2::TSplPoly::getInterface(std::string_view identity) {
    if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
    return TObject::getInterface(identity);
}

Extended TBicubicC2::TSplPoly::derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const {
    Extended s = 0.0L;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s = s + deriveMonomial(deriveMonomial(coefficients[4 * i + j], i, dx, x), j, dy, y);
    return s;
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
    const TVector& c =
        pieceOf(line, lastKnotAtOrBelow(line.getKnots().axis[0], cells - 1, fixedY)).coefficients;
    const Extended y = fixedY;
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

Extended TBicubicC2::derivative(std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) const {
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0) return 0.0L;
    const std::vector<Extended>& ax = knots.axis[0];
    const std::vector<Extended>& ay = knots.axis[1];
    if (periodic.size() == 2) {
        if (periodic[0]) x = detail::wrapPeriodic(x, ax.front(), ax.back());
        if (periodic[1]) y = detail::wrapPeriodic(y, ay.front(), ay.back());
    }
    const std::int32_t ix = lastKnotAtOrBelow(ax, nx - 2, x);
    const std::int32_t iy = lastKnotAtOrBelow(ay, ny - 2, y);
    const std::int32_t columns = nx >= 2 ? nx - 1 : 1;
    const std::size_t flat = static_cast<std::size_t>(ix) + static_cast<std::size_t>(iy) * columns;
    // Every cell has a piece after interpolate; evaluation never fails.
    if (flat >= pieces.size() || !pieces[flat]) return 0.0L;
    return cell(flat).derivative(dx, dy, x, y);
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

// Coefficient k, read where the term is formed: the compiler may neither
// merge the loads of the sparse and full sums nor gather them ahead.
[[gnu::always_inline]] inline Extended coefficient(const Extended* c, int k) {
    return *static_cast<const volatile Extended*>(c + k);
}

template <int DX, int DY, bool Sparse, int... K>
[[gnu::always_inline]] inline Extended cellDerivative(const Extended* c, Extended x, Extended y,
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
[[gnu::always_inline]] inline void cellDerivativePair(const Extended* c, Extended x1, Extended x2, Extended y,
                                                      Extended& out1, Extended& out2,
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

// One raster row: the cell polynomial of each column (nullptr: value 0) at
// the column's wrapped x and the row's wrapped y, and which cells, columns
// and the row lie within the bounds of a sparse sum.
struct TRasterRow {
    const TBicubicC2::TSplPoly* const* cells; // by cell column
    const char* boundedCells;                 // by cell column
    const std::int32_t* columnCell;
    const Extended* columnX;
    const char* boundedColumns;
    std::size_t width;
    Extended y;
    bool boundedRow;
    Extended* out;
};

// TSplPoly::derivative with the orders known at compile time, for every
// column of a row: the same products and sums in the same order (the loops of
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
            row.out[c] = cellDerivative<DX, DY, true>(p->coefficients.data(), row.columnX[c], row.y, terms);
        else
            row.out[c] = cellDerivative<DX, DY, false>(p->coefficients.data(), row.columnX[c], row.y, terms);
    };
    std::size_t c = 0;
    for (; c + 1 < row.width; c += 2) {
        const TBicubicC2::TSplPoly* p = row.cells[row.columnCell[c]];
        if (!p || p != row.cells[row.columnCell[c + 1]]) {
            single(c);
            single(c + 1);
        } else if (sparse(c) && sparse(c + 1)) {
            cellDerivativePair<DX, DY, true>(p->coefficients.data(), row.columnX[c], row.columnX[c + 1],
                                             row.y, row.out[c], row.out[c + 1], terms);
        } else {
            cellDerivativePair<DX, DY, false>(p->coefficients.data(), row.columnX[c], row.columnX[c + 1],
                                              row.y, row.out[c], row.out[c + 1], terms);
        }
    }
    if (c < row.width) single(c);
}

// Orders above 3.
void genericDerivativeRow(const TRasterRow& row, std::uint8_t dx, std::uint8_t dy) {
    for (std::size_t c = 0; c < row.width; ++c) {
        const TBicubicC2::TSplPoly* p = row.cells[row.columnCell[c]];
        row.out[c] = p ? p->derivative(dx, dy, row.columnX[c], row.y) : 0.0L;
    }
}

using TRowKernel = void (*)(const TRasterRow&, std::uint8_t, std::uint8_t);

template <int... K> constexpr std::array<TRowKernel, 16> rowKernels(std::integer_sequence<int, K...>) {
    return {&derivativeRow<K / 4, K % 4>...};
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
    std::vector<Extended> columnX(width);
    std::vector<std::int32_t> columnCell(width);
    std::vector<char> boundedColumns(width);
    for (std::size_t c = 0; c < width; ++c) {
        const Extended x = wrapX ? detail::wrapPeriodic(xs[c], ax.front(), ax.back()) : xs[c];
        columnX[c] = x;
        columnCell[c] = lastKnotAtOrBelow(ax, nx - 2, x);
        boundedColumns[c] = std::fabs(x) <= kBoundedArgument;
    }
    static constexpr std::array<TRowKernel, 16> kernels = rowKernels(std::make_integer_sequence<int, 16>{});
    const TRowKernel kernel = dx < 4 && dy < 4 ? kernels[4 * dx + dy] : &genericDerivativeRow;
    const std::int32_t columns = nx >= 2 ? nx - 1 : 1;
    std::vector<const TSplPoly*> rowCells(static_cast<std::size_t>(columns));
    std::vector<char> boundedCells(static_cast<std::size_t>(columns));
    for (std::size_t r = 0; r < ys.size(); ++r) {
        const Extended y = wrapY ? detail::wrapPeriodic(ys[r], ay.front(), ay.back()) : ys[r];
        const std::int32_t iy = lastKnotAtOrBelow(ay, ny - 2, y);
        for (std::int32_t i = 0; i < columns; ++i) {
            const std::size_t flat = static_cast<std::size_t>(i) + static_cast<std::size_t>(iy) * columns;
            rowCells[i] = flat < pieces.size() && pieces[flat] ? &cell(flat) : nullptr;
            // Only a derivative has terms to leave out.
            boundedCells[i] = (dx > 0 || dy > 0) && rowCells[i] &&
                              std::all_of(rowCells[i]->coefficients.begin(), rowCells[i]->coefficients.end(),
                                          [](Extended k) { return std::fabs(k) <= kBoundedCoefficient; });
        }
        kernel({rowCells.data(), boundedCells.data(), columnCell.data(), columnX.data(),
                boundedColumns.data(), width, y, std::fabs(y) <= kBoundedArgument, values.data() + r * width},
               dx, dy);
    }
}

void TBicubicC2::interpolate(const MD2::IFunction& source, const MD2::TGrid& grid) {
    checkAxis(grid.axis[0]);
    checkAxis(grid.axis[1]);
    setKnots(grid);
    update();
    fillPieces([] { return std::make_unique<TSplPoly>(); });
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0) return;
    periodic.clear();
    if (boundary == bcPeriodic) periodic = {true, true};
    const std::vector<Extended>& xs = knots.axis[0];
    const std::vector<Extended>& ys = knots.axis[1];
    const auto at = [nx](std::int32_t i, std::int32_t j) {
        return static_cast<std::size_t>(i) + std::size_t(nx) * j;
    };

    // The source at every grid point it is read at, once, on this thread (it
    // need not be safe for concurrent use): lines along y read x_i for every
    // i and y_j below the periodic closing knot, lines along x the reverse.
    std::vector<Extended>& table = scratch.table;
    const auto* buffer = dynamic_cast<const MD2::TBuffer*>(&source);
    const bool wraps = boundary == bcPeriodic;
    const std::int32_t readX = wraps && nx >= 2 ? nx - 1 : nx, readY = wraps && ny >= 2 ? ny - 1 : ny;
    if (!(buffer && buffer->sampleKnots(knots, table))) {
        table.assign(std::size_t(nx) * ny, 0.0L);
        for (std::int32_t i = 0; i < nx; ++i)
            for (std::int32_t j = 0; j < ny; ++j)
                if (i < readX || j < readY) table[at(i, j)] = source.f(MD2d{xs[i], ys[j]});
    }
    for (std::int32_t i = 0; i < nx; ++i)
        for (std::int32_t j = 0; j < ny; ++j)
            if ((i < readX || j < readY) && !std::isfinite(table[at(i, j)]))
                throw Exception("Value at (" + formatNumber(xs[i]) + ", " + formatNumber(ys[j]) +
                                ") is not finite!");

    // The line splines as coefficient quads: sy[i] along x = x_i, sx[j] along
    // y = y_j, and sxy[j], the spline in x of the y-slopes of the sy at y_j,
    // whose x-slope at x_i is the mixed derivative at (x_i, y_j).
    const std::int32_t cellsX = nx >= 2 ? nx - 1 : 1, cellsY = ny >= 2 ? ny - 1 : 1;
    std::vector<TCoefficients>&sy = scratch.sy, &sx = scratch.sx, &sxy = scratch.sxy;
    sy.resize(std::size_t(nx) * cellsY);
    sx.resize(std::size_t(ny) * cellsX);
    sxy.resize(sx.size());
    // Work items: the nx + ny line splines, the ny mixed-slope splines, the cells.
    if (control) {
        control->done = 0;
        control->total = std::size_t(nx) + 2 * std::size_t(ny) + std::size_t(nx - 1) * std::size_t(ny - 1);
        control->checkCancelled();
    }
    constexpr std::size_t LineGrain = 4;
    Parallel::forEach(std::size_t(nx) + ny, LineGrain, [&](std::size_t begin, std::size_t end) {
        if (control) {
            control->checkCancelled();
            control->addDone(end - begin);
        }
        for (std::size_t item = begin; item < end; ++item) {
            if (item < std::size_t(nx)) {
                const auto i = static_cast<std::int32_t>(item);
                buildLine(
                    ys, boundary, [&](int j) { return table[at(i, j)]; }, &sy[std::size_t(i) * cellsY]);
            } else {
                const auto j = static_cast<std::int32_t>(item - nx);
                buildLine(
                    xs, boundary, [&](int i) { return table[at(i, j)]; }, &sx[std::size_t(j) * cellsX]);
            }
        }
    });
    Parallel::forEach(std::size_t(ny), LineGrain, [&](std::size_t begin, std::size_t end) {
        if (control) {
            control->checkCancelled();
            control->addDone(end - begin);
        }
        for (std::size_t j = begin; j < end; ++j) {
            const Extended y = ys[j];
            const std::int32_t interval = lastKnotAtOrBelow(ys, cellsY - 1, y);
            buildLine(
                xs, boundary,
                [&](int i) {
                    const TCoefficients& c = sy[std::size_t(i) * cellsY + interval];
                    return (3.0L * c[3] * y * y + 2.0L * c[2] * y) + c[1];
                },
                &sxy[j * cellsX]);
        }
    });

    if (nx >= 2 && ny >= 2) {
        solveCells(sx, sy, sxy);
    } else if (nx == 1 && ny == 1) {
        TSplPoly& only = cell(0);
        only.coefficients.fill(0.0L);
        only.coefficients[0] = table[0];
    } else if (nx == 1) { // one column: the y-spline, constant in x
        for (std::int32_t j = 0; j + 1 < ny; ++j) {
            TSplPoly& target = cell(j);
            target.coefficients.fill(0.0L);
            for (std::size_t k = 0; k < 4; ++k)
                target.coefficients[k] = sy[j][k];
        }
    } else { // one row: the x-spline, constant in y
        for (std::int32_t i = 0; i + 1 < nx; ++i) {
            TSplPoly& target = cell(i);
            target.coefficients.fill(0.0L);
            for (std::size_t k = 0; k < 4; ++k)
                target.coefficients[4 * k] = sx[i][k];
        }
    }
}

void TBicubicC2::solveCells(const std::vector<TCoefficients>& sx, const std::vector<TCoefficients>& sy,
                            const std::vector<TCoefficients>& sxy) {
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    const std::size_t columns = nx - 1, cells = columns * (ny - 1);
    const std::vector<Extended>& xs = knots.axis[0];
    const std::vector<Extended>& ys = knots.axis[1];
    // Cells are solved in batches into a buffer and then stored; when a cell
    // fails, the cells before it are stored and those after it keep what they
    // held, as in a loop over the cells in order.
    constexpr std::size_t Batch = 4096, CellGrain = 16;
    std::vector<std::array<Extended, 16>>& solved = scratch.solved;
    solved.resize(std::min(Batch, cells));
    // The first build records nothing (touching the records' storage costs
    // more than the solves it would save); rebuilds record and then replay.
    if (cells <= RecordedCellLimit && builtBefore)
        cellRecords.resize(cells);
    else
        cellRecords = {};
    builtBefore = true;
    const bool recording = !cellRecords.empty();
    for (std::size_t first = 0; first < cells; first += Batch) {
        if (control) control->checkCancelled();
        const std::size_t count = std::min(Batch, cells - first);
        std::atomic<std::size_t> failedAt{cells};
        try {
            Parallel::forEach(count, CellGrain, [&](std::size_t begin, std::size_t end) {
                LinAlg::TSystem16 system;
                LinAlg::TFactored16 full; // a record before it is made compact
                for (std::size_t k = begin; k < end; ++k) {
                    const std::size_t flat = first + k;
                    const std::size_t i = flat % columns, j = flat / columns;
                    const Extended x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
                    const TCoefficients& lower = sx[j * columns + i];
                    const TCoefficients& upper = sx[(j + 1) * columns + i];
                    const TCoefficients& left = sy[i * (ny - 1) + j];
                    const TCoefficients& right = sy[(i + 1) * (ny - 1) + j];
                    const TCoefficients& mixedLower = sxy[j * columns + i];
                    const TCoefficients& mixedUpper = sxy[(j + 1) * columns + i];
                    system.b = {
                        pieceValue(lower, x0),      pieceValue(upper, x0),      pieceValue(lower, x1),
                        pieceValue(upper, x1),      pieceSlope(left, y0),       pieceSlope(left, y1),
                        pieceSlope(right, y0),      pieceSlope(right, y1),      pieceSlope(lower, x0),
                        pieceSlope(upper, x0),      pieceSlope(lower, x1),      pieceSlope(upper, x1),
                        pieceSlope(mixedLower, x0), pieceSlope(mixedUpper, x0), pieceSlope(mixedLower, x1),
                        pieceSlope(mixedUpper, x1)};
                    const std::array<Extended, 4> corners{x0, x1, y0, y1};
                    try {
                        if (!recording) {
                            fillCellMatrix(system.a, x0, x1, y0, y1);
                            LinAlg::solveForX(system);
                        } else if (TCellRecord& saved = cellRecords[flat];
                                   saved.valid && sameBits(saved.corners, corners)) {
                            saved.record.solve(system.b, system.x);
                        } else {
                            saved.valid = false;
                            fillCellMatrix(system.a, x0, x1, y0, y1);
                            LinAlg::solveForX(system, full);
                            saved.record.assign(full);
                            saved.corners = corners;
                            saved.valid = true;
                        }
                    } catch (...) {
                        std::size_t seen = failedAt.load();
                        while (flat < seen && !failedAt.compare_exchange_weak(seen, flat)) {
                        }
                        throw;
                    }
                    solved[k] = system.x;
                }
            });
        } catch (...) {
            for (std::size_t flat = first; flat < failedAt.load(); ++flat)
                cell(flat).coefficients = solved[flat - first];
            throw;
        }
        Parallel::forEach(count, 256, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k)
                cell(first + k).coefficients = solved[k];
        });
        if (control) control->addDone(count);
    }
}

} // namespace Spline
