#include "splines.h"

#include <algorithm>
#include <cmath>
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

Extended square(Extended v) {
    return std::pow(v, 2.0L);
}
Extended cube(Extended v) {
    return std::pow(v, 3.0L);
}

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

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid) {
    interpolate(source, grid, bcNatural, 0, 0);
}

void* TCubicC2::getInterface(std::string_view identity) {
    if (identity == MD::IInterpolation::Identity) return static_cast<MD::IInterpolation*>(this);
    return TAnalytical::getInterface(identity);
}

void TCubicC2::setPiece(std::int64_t i, std::span<const Extended> p) {
    auto* piece = static_cast<TPolynom*>(getPieceObject(i));
    for (std::size_t j = 0; j < 4; ++j)
        piece->coefficients[j] = j < p.size() ? p[j] : 0;
}

void TCubicC2::interpolate(const MD::IFunction& source, const MD::TGrid& grid, TBoundary boundary,
                           Extended dfa, Extended dfb) {
    if (grid.dim() != 1) throw Exception("Only one dimension is allowed!");
    if (boundary < bcNatural || boundary > bcNotAKnot) throw Exception("Unknown boundary condition!");
    periodic.clear();
    setKnots(grid);
    update();
    fillPieces([] { return std::make_unique<TPolynom>(3); });

    const std::vector<Extended>& x = knots.axis[0];
    const int N = knots.count(0);
    if (N == 0) return;

    std::vector<RowP> rows(N);
    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read (a single knot is its own value).
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    for (int i = 0; i < sampled; ++i) {
        // The system's first row, which makes the spline periodic, is set up
        // once y_0 and y_1 are known: a source failing at a later knot leaves
        // the spline periodic.
        if (i == 2 && boundary == bcPeriodic) periodic.assign(1, true);
        rows[i].y = source.f(x[i]);
    }

    // The polynomial through the given conditions into cells first .. last.
    auto polynomialPieces = [&](const TInterpolateInfo& conditions, int first, int last) {
        const std::unique_ptr<TPolynom> p = TPolynom::interpolate(conditions);
        for (int i = first; i <= last; ++i)
            setPiece(i, p->coefficients);
    };

    if (N == 1) {
        setPiece(0, std::span<const Extended>(&rows[0].y, 1));
        return;
    }
    if (N <= 4 && boundary == bcNotAKnot) {
        TInterpolateInfo conditions(N);
        for (int i = 0; i < N; ++i)
            conditions[i] = {x[i], rows[i].y, 0};
        polynomialPieces(conditions, 0, N - 2);
        return;
    }
    if (N == 2 && boundary == bcPeriodic) {
        // One period holding a single sample: the constant y0.
        periodic.assign(1, true);
        setPiece(0, std::span<const Extended>(&rows[0].y, 1));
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
        periodic.assign(1, true);
        n = N - 2;
        rows[0].diag = ((x[1] - x[0]) + x[N - 1] - x[N - 2]) / 3.0L;
        rows[0].upper = (x[1] - x[0]) / 6.0L;
        rows[0].m = (x[N - 1] - x[N - 2]) / 6.0L;
        rows[0].rhs = (y(1) - y(0)) / (x[1] - x[0]) - (y(0) - y(N - 2)) / (x[N - 1] - x[N - 2]);
        break;
    case bcNotAKnot: {
        const Extended t = (x[2] - x[1]) - (x[1] - x[0]);
        if (t != 0) {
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
        setPiece(i, c);
    }

    if (s == 2) {
        // No knot at x_1: one cubic through (x_1, y_1), (x_2, y_2) meeting the
        // slope and curvature of cell 2 at x_2 fills cells 0 and 1.
        const TVector& c = static_cast<TPolynom*>(getPieceObject(2))->coefficients;
        const Extended slope = 3.0L * c[3] * square(x[2]) + 2.0L * c[2] * x[2] + c[1];
        const Extended curvature = 6.0L * c[3] * x[2] + 2.0L * c[2];
        polynomialPieces({{x[1], y(1), 0}, {x[2], y(2), 0}, {x[2], slope, 1}, {x[2], curvature, 2}}, 0, 1);
    }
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
Extended deriveMonomial(Extended t, int i, int order, Extended v) {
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
void fillCellMatrix(TMatrix& M, Extended x0, Extended x1, Extended y0, Extended y1) {
    const std::array<MD2d, 4> corners{{{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}}};
    for (int c = 0; c < 4; ++c) {
        const Extended X = corners[c][0], Y = corners[c][1];
        const Extended px[4] = {1.0L, X, X * X, X * (X * X)};
        const Extended py[4] = {1.0L, Y, Y * Y, Y * (Y * Y)};
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) {
                const int col = 4 * k + l;
                M.setElement(c, col, px[k] * py[l]);
                M.setElement(4 + c, col, l == 0 ? 0.0L : (Extended(l) * px[k]) * py[l - 1]);
                M.setElement(8 + c, col, k == 0 ? 0.0L : (Extended(k) * px[k - 1]) * py[l]);
                M.setElement(12 + c, col,
                             k == 0 || l == 0 ? 0.0L : (Extended(k * l) * px[k - 1]) * py[l - 1]);
            }
    }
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

void TBicubicC2::interpolate(const MD2::IFunction& source, const MD2::TGrid& grid) {
    setKnots(grid);
    update();
    fillPieces([] { return std::make_unique<TSplPoly>(); });
    const std::int32_t nx = knots.count(0), ny = knots.count(1);
    if (nx == 0 || ny == 0) return;
    periodic.clear();
    if (boundary == bcPeriodic) periodic = {true, true};

    // The one-dimensional splines live only during this call and are freed
    // whichever step fails.
    std::vector<std::unique_ptr<TCubicC2>> sy, sx, sxy;
    auto build = [this](std::vector<std::unique_ptr<TCubicC2>>& into, const MD1::IFunction& lineSource,
                        const MD1::TGrid& lineGrid) {
        into.push_back(std::make_unique<TCubicC2>());
        into.back()->interpolate(lineSource, lineGrid, boundary, 0.0L, 0.0L);
    };
    MD1::TGrid gx, gy;
    for (Extended v : knots.axis[0])
        gx.insert(0, v);
    for (Extended v : knots.axis[1])
        gy.insert(0, v);

    TBufferCut cut;
    cut.source = &source;
    cut.fixedIsX = true; // lines x = x_i, splines in y
    for (std::int32_t i = 0; i < nx; ++i) {
        cut.fixed = knots.get(0, i);
        build(sy, cut, gy);
    }
    cut.fixedIsX = false; // lines y = y_j, splines in x
    for (std::int32_t j = 0; j < ny; ++j) {
        cut.fixed = knots.get(1, j);
        build(sx, cut, gx);
    }
    // Splines in x of the y-slopes: their x-slope at a knot is the mixed derivative.
    TSplineDerivative slopes;
    slopes.splines = sy;
    slopes.grid = &gx;
    for (std::int32_t j = 0; j < ny; ++j) {
        slopes.fixedY = knots.get(1, j);
        build(sxy, slopes, gx);
    }

    if (nx >= 2 && ny >= 2) {
        TMatrix M(16, 16);
        TVector b(16), c;
        for (std::int32_t j = 0; j + 1 < ny; ++j)
            for (std::int32_t i = 0; i + 1 < nx; ++i) {
                const Extended x0 = knots.get(0, i), x1 = knots.get(0, i + 1);
                const Extended y0 = knots.get(1, j), y1 = knots.get(1, j + 1);
                const TPolynom& lower = pieceOf(*sx[j], i);
                const TPolynom& upper = pieceOf(*sx[j + 1], i);
                const TPolynom& left = pieceOf(*sy[i], j);
                const TPolynom& right = pieceOf(*sy[i + 1], j);
                const TPolynom& mixedLower = pieceOf(*sxy[j], i);
                const TPolynom& mixedUpper = pieceOf(*sxy[j + 1], i);
                b = {lower.f(x0),       upper.f(x0),       lower.f(x1),       upper.f(x1),
                     left.df(y0),       left.df(y1),       right.df(y0),      right.df(y1),
                     lower.df(x0),      upper.df(x0),      lower.df(x1),      upper.df(x1),
                     mixedLower.df(x0), mixedUpper.df(x0), mixedLower.df(x1), mixedUpper.df(x1)};
                fillCellMatrix(M, x0, x1, y0, y1);
                LinAlg::solve(M, c, b);
                std::copy(c.begin(), c.end(),
                          cell(i + static_cast<std::size_t>(j) * (nx - 1)).coefficients.begin());
            }
    } else if (nx == 1 && ny == 1) {
        TSplPoly& only = cell(0);
        only.coefficients.fill(0.0L);
        only.coefficients[0] = source.f(MD2d{knots.get(0, 0), knots.get(1, 0)});
    } else if (nx == 1) { // one column: the y-spline, constant in x
        for (std::int32_t j = 0; j + 1 < ny; ++j) {
            const TVector& a = pieceOf(*sy[0], j).coefficients;
            TSplPoly& target = cell(j);
            target.coefficients.fill(0.0L);
            for (std::size_t k = 0; k < 4 && k < a.size(); ++k)
                target.coefficients[k] = a[k];
        }
    } else { // one row: the x-spline, constant in y
        for (std::int32_t i = 0; i + 1 < nx; ++i) {
            const TVector& a = pieceOf(*sx[0], i).coefficients;
            TSplPoly& target = cell(i);
            target.coefficients.fill(0.0L);
            for (std::size_t k = 0; k < 4 && k < a.size(); ++k)
                target.coefficients[4 * k] = a[k];
        }
    }
}

} // namespace Spline
