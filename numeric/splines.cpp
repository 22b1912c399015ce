#include "splines.h"

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Spline {

namespace {

// The squares and cubes of the moment algorithm are formed as powl(v, 2) and
// powl(v, 3) would: the C library computes small integer powers by repeated
// multiplication, v * v and v * (v * v), so these products have the same bits
// (a test compares both on many arguments, so that a different library shows
// up there).
Extended square(Extended v) {
    return v * v;
}

using TCoefficients = std::array<Extended, 4>;

// sqrt of the unit roundoff 2^-64 of Extended: relative difference up to which
// the first two intervals of a not-a-knot spline count as equal.
constexpr Extended NearlyEqualIntervals = 1.0L / 4294967296.0L;

using detail::formatNumber;

// Whether a and b hold the same values bit for bit (so -0 differs from +0,
// which can change the sign of a zero result).
bool sameBits(std::span<const Extended> a, std::span<const Extended> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
    return true;
}

// Whether std::isfinite holds for every one of values[0 .. count-1], told
// from the bits in integer registers (no x87 load): the exponent is not all
// ones, and a nonzero exponent comes with the integer bit of the significand
// (the x87 refuses unnormals as operands, so std::isfinite calls them not
// finite).
bool allFinite(const Extended* values, int count) {
    bool finite = true;
    for (int i = 0; i < count; ++i) {
        std::uint64_t significand;
        std::uint16_t signExponent;
        std::memcpy(&significand, &values[i], sizeof significand);
        std::memcpy(&signExponent, reinterpret_cast<const char*>(&values[i]) + sizeof significand,
                    sizeof signExponent);
        const unsigned exponent = signExponent & 0x7fffu;
        finite &= exponent == 0 || (exponent != 0x7fffu && (significand >> 63) != 0);
    }
    return finite;
}

// How many leading elements a and b share bit for bit.
std::size_t leadingSameBits(std::span<const Extended> a, std::span<const Extended> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && std::memcmp(&a[i], &b[i], 10) == 0)
        ++i;
    return i;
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

// The moment system of a cubic spline splits into what the knots alone
// decide and what the values add. Knot terms: the diagonal and upper
// coefficient of every row after the forward elimination, the row's
// elimination factor l and, periodic, the row's coupling to the last unknown
// and the factors that clear the last row. They are computed by exactly the
// formulas and in the order of the single pass of the algorithm, so a rebuild
// on the same knots reads bits that computing them again would give. Rows
// are held as separate arrays: each pass reads only the ones it needs, which
// matters with a million knots.
struct TKnotTerms {
    enum TKind {
        Moments,    // the tridiagonal (periodic: bordered) system
        Polynomial, // not a knot on 2 to 4 knots: the polynomial through all of them
        Constant,   // periodic on two knots: one period holding a single sample
    };
    TKind kind = Moments;
    TBoundary boundary = bcNatural;
    int N = 0; // knots
    int n = 0; // last row
    int s = 0; // first row of the back substitution (2 for not a knot with equal first intervals)
    int k = 1; // first interior row
    std::vector<Extended> diag, upper, factor;
    std::vector<Extended> coupling, closing; // periodic only
};

// The knot terms of N >= 2 strictly ascending knots under `boundary`. When t
// holds the terms of N knots under the same boundary whose first
// `unchangedKnots` equal these (a dragged knot), the rows made from those
// alone are kept: row i reads x_{i-1} .. x_{i+1} and the row before, the
// first row at most x_0 .. x_3. The periodic system reads the last knots in
// its first row and is made anew.
void factorKnots(const Extended* x, int N, TBoundary boundary, TKnotTerms& t, int unchangedKnots = 0) {
    const bool keepRows = unchangedKnots >= 4 && t.kind == TKnotTerms::Moments && t.N == N &&
                          t.boundary == boundary && boundary != bcPeriodic;
    t.boundary = boundary;
    t.N = N;
    if (N <= 4 && boundary == bcNotAKnot) {
        t.kind = TKnotTerms::Polynomial;
        return;
    }
    if (N == 2 && boundary == bcPeriodic) {
        t.kind = TKnotTerms::Constant;
        return;
    }
    t.kind = TKnotTerms::Moments;
    t.diag.resize(N);
    t.upper.resize(N);
    t.factor.resize(N);
    const bool periodic = boundary == bcPeriodic;
    if (periodic) {
        t.coupling.resize(N);
        t.closing.resize(N);
    }
    Extended* diag = t.diag.data();
    Extended* upper = t.upper.data();
    Extended* coupling = t.coupling.data();
    int n = N - 1, s = 0, k = 1;

    // First row.
    if (keepRows) {
        n = t.n;
        s = t.s;
        k = t.k;
    } else
        switch (boundary) {
        case bcNatural:
            diag[0] = 1;
            upper[0] = 0;
            break;
        case bcHermite: {
            const Extended h = x[1] - x[0];
            diag[0] = h / 3.0L;
            upper[0] = h / 6.0L;
            break;
        }
        case bcPeriodic:
            n = N - 2;
            diag[0] = ((x[1] - x[0]) + x[N - 1] - x[N - 2]) / 3.0L;
            upper[0] = (x[1] - x[0]) / 6.0L;
            coupling[0] = (x[N - 1] - x[N - 2]) / 6.0L;
            break;
        case bcNotAKnot: {
            const Extended d = (x[2] - x[1]) - (x[1] - x[0]);
            // Intervals equal up to rounding (typed decimals such as 0.1, 0.2,
            // 0.3 differ by a few ulps in binary) take the equal-interval start:
            // the general row divides by d and errs like eps h / |d|, the
            // equal-interval one errs like |d| / h; they balance at |d| ~ sqrt(eps) h.
            if (d != 0 && !(std::fabs(d) <= NearlyEqualIntervals * std::max(x[1] - x[0], x[2] - x[1]))) {
                // Third-derivative continuity at x_1 with M_2 eliminated through
                // the first interior equation.
                diag[0] = 1;
                upper[0] = -(2.0L * (x[1] - x[0]) + (x[2] - x[1])) / d;
            } else {
                // Equal first intervals: the system starts at row 2 with h * M_1
                // known; cells 0 and 1 are made afterwards from one cubic.
                s = 2;
                k = 3;
                diag[2] = (x[3] - x[1]) / 3.0L;
                upper[2] = (x[3] - x[2]) / 6.0L;
            }
            break;
        }
        }

    // Interior rows h_{i-1}/6 M_{i-1} + (h_{i-1} + h_i)/3 M_i + h_i/6 M_{i+1} =
    // slope difference, the sub-diagonal eliminated as each row is made. The
    // row before stays in registers: read back from where it was just
    // stored, each row would wait for the store to forward (some 8 ns a row).
    const int from = keepRows ? std::max(k, unchangedKnots - 1) : k;
    if (from <= n - 1) {
        Extended* factor = t.factor.data();
        Extended xBefore = x[from - 1], xi = x[from], diagBefore = diag[from - 1],
                 upperBefore = upper[from - 1];
        const auto row = [&](int i) {
            const Extended xNext = x[i + 1];
            const Extended l = (xi - xBefore) / (diagBefore * 6.0L);
            factor[i] = l;
            diagBefore = (xNext - xBefore) / 3.0L - upperBefore * l;
            diag[i] = diagBefore;
            upperBefore = (xNext - xi) / 6.0L;
            upper[i] = upperBefore;
            xBefore = xi;
            xi = xNext;
            return l;
        };
        if (periodic) {
            Extended couplingBefore = coupling[from - 1];
            for (int i = from; i <= n - 1; ++i) {
                couplingBefore = 0 - couplingBefore * row(i);
                coupling[i] = couplingBefore;
            }
        } else {
            for (int i = from; i <= n - 1; ++i)
                row(i);
        }
    }

    // Last row.
    upper[n] = 0;
    switch (boundary) {
    case bcNatural:
    case bcNotAKnot: // solved for M_n directly
        diag[n] = 1;
        break;
    case bcHermite: {
        const Extended l = (x[n] - x[n - 1]) / (diag[n - 1] * 6.0L);
        t.factor[n] = l;
        diag[n] = (x[n] - x[n - 1]) / 3.0L - upper[n - 1] * l;
        break;
    }
    case bcPeriodic: {
        // Eliminate the entries left of the diagonal; q starts as the
        // coefficient of M_0 in this row. closing[j] is the multiple of row j
        // taken off.
        Extended last = ((x[n] - x[n - 1]) + x[n + 1] - x[n]) / 3.0L;
        Extended q = (x[n + 1] - x[n]) / 6.0L;
        for (int j = 0; j <= n - 2; ++j) {
            q = q / diag[j];
            t.closing[j] = q;
            last = last - coupling[j] * q;
            q = 0 - upper[j] * q;
        }
        q = (q + (x[n] - x[n - 1]) / 6.0L) / diag[n - 1];
        t.closing[n - 1] = q;
        diag[n] = last - q * (upper[n - 1] + coupling[n - 1]);
        break;
    }
    }
    t.n = n;
    t.s = s;
    t.k = k;
}

// *p, read where it is used: the compiler may not keep it in one of the
// eight x87 registers, and so need not spill it (80-bit stores are slow; a
// load from where the value lives costs no more than one from a spill slot).
[[gnu::always_inline]] inline Extended load(const Extended* p) {
    return *static_cast<const volatile Extended*>(p);
}

// Makes v a fresh value for the compiler: what it shares with later
// expressions (2h with -2h) is formed again there instead of being held in
// a register. Emits no instruction and changes no bit.
[[gnu::always_inline]] inline void settle(Extended& v) {
    asm volatile("" : "+t"(v));
}
// Makes the compiler finish a and b before any later load, so that it does
// not interleave the work before and after (which would need more than the
// eight x87 registers and spill). Emits no instruction and changes no bit.
[[gnu::always_inline]] inline void settlePair(Extended& a, Extended& b) {
    asm volatile("" : "+t"(a), "+u"(b)::"memory");
}

// The cubic of the cell [x[0], x[1]] with values *y0, *y1 and moments M0, M1,
// M0 (x1 - x)^3 / (6h) + M1 (x - x0)^3 / (6h) + A (x - x0) + B, expanded in
// powers of x, into c[0 .. 3]:
//   A = (y1 - y0) / h - h (M1 - M0) / 6,  B = y0 - h M0 h / 6,
//   c0 = B + ((M0 x1^3 - M1 x0^3) / (6h) - A x0),
//   c1 = A + (M0 x1^2 - M1 x0^2) / (-2h),
//   c2 = (M0 x1 - M1 x0) / (2h),  c3 = (M0 - M1) / (-6h).
// The order is arranged so that no more than eight values are live at once
// (the x87 register stack) and none is spilled to memory: both powers of a
// knot are made from one load, v * v and then v * (v * v), and a knot is
// loaded again rather than held where registers run short.
[[gnu::always_inline]] inline void cellCubic(const Extended* x, const Extended* y0, const Extended* y1,
                                             Extended M0, Extended M1, Extended* c) {
    const Extended x1 = load(x + 1), x0 = load(x);
    Extended h = x1 - x0;
    c[2] = (M0 * x1 - M1 * x0) / (2.0L * h);
    settle(h); // 2h is formed again below rather than held
    const Extended square1 = x1 * x1;
    Extended squares = M0 * square1;
    Extended cubes = M0 * (x1 * square1);
    settlePair(squares, cubes);
    const Extended x0again = load(x);
    const Extended square0 = x0again * x0again;
    squares = squares - M1 * square0;
    cubes = cubes - M1 * (x0again * square0);
    settlePair(squares, cubes);
    const Extended A = (load(y1) - load(y0)) / h - h * (M1 - M0) / 6.0L;
    c[1] = A + squares / (-2.0L * h);
    c[3] = (M0 - M1) / (-6.0L * h);
    const Extended B = load(y0) - h * M0 * h / 6.0L;
    c[0] = B + (cubes / (6.0L * h) - A * load(x));
}

// Stores the four coefficients c into cell i of a sink.
template <class Sink> void setCell(Sink& sink, int i, const Extended (&c)[4]) {
    std::copy(c, c + 4, sink.cell(i));
}

// The spline of the values y[0 .. N-1] at the knots x whose knot terms are
// t (with the periodic boundary y[N-1] is not read: y[0] stands for it). rhs
// holds N elements of working storage. The four coefficients of cell i go to
// sink.cell(i)[0 .. 3].
template <class Sink>
void solveMoments(const Extended* x, const Extended* y, Extended dfa, Extended dfb, const TKnotTerms& t,
                  Extended* rhs, Sink& sink) {
    const int N = t.N;
    // The polynomial through the given conditions into cells first .. last.
    auto polynomialPieces = [&](const TInterpolateInfo& conditions, int first, int last) {
        const std::unique_ptr<TPolynom> p = TPolynom::interpolate(conditions);
        Extended c[4] = {0, 0, 0, 0};
        for (std::size_t j = 0; j < 4 && j < p->coefficients.size(); ++j)
            c[j] = p->coefficients[j];
        for (int i = first; i <= last; ++i)
            setCell(sink, i, c);
    };
    switch (t.kind) {
    case TKnotTerms::Polynomial: {
        TInterpolateInfo conditions(N);
        for (int i = 0; i < N; ++i)
            conditions[i] = {x[i], y[i], 0};
        polynomialPieces(conditions, 0, N - 2);
        return;
    }
    case TKnotTerms::Constant: {
        const Extended c[4] = {y[0], 0, 0, 0};
        setCell(sink, 0, c);
        return;
    }
    case TKnotTerms::Moments:
        break;
    }
    const int n = t.n, s = t.s, k = t.k;
    const Extended* diag = t.diag.data();
    const Extended* upper = t.upper.data();
    const Extended* factor = t.factor.data();

    // Right side of the first row.
    switch (t.boundary) {
    case bcNatural:
        rhs[0] = 0;
        break;
    case bcHermite:
        rhs[0] = (y[1] - y[0]) / (x[1] - x[0]) - dfa;
        break;
    case bcPeriodic:
        rhs[0] = (y[1] - y[0]) / (x[1] - x[0]) - (y[0] - y[N - 2]) / (x[N - 1] - x[N - 2]);
        break;
    case bcNotAKnot:
        if (s == 0) {
            rhs[0] =
                ((x[1] - x[0]) * (-6.0L * ((y[2] - y[1]) / (x[2] - x[1]) - (y[1] - y[0]) / (x[1] - x[0])))) /
                (square(x[2] - x[1]) - square(x[1] - x[0]));
        } else {
            const Extended q = (y[0] + (y[2] - 2.0L * y[1])) / (x[1] - x[0]); // h * M_1
            rhs[2] = (y[3] - y[2]) / (x[3] - x[2]) - (y[2] - y[1]) / (x[2] - x[1]) - q / 6.0L;
        }
        break;
    }

    // Forward elimination of the interior right sides; each slope is
    // divided out once and serves both rows it appears in.
    // Knot and value i stay in registers for the next row.
    Extended slope = (y[k] - y[k - 1]) / (x[k] - x[k - 1]);
    Extended xi = x[k], yi = y[k], previous = rhs[k - 1];
    for (int i = k; i <= n - 1; ++i) {
        const Extended xNext = x[i + 1], yNext = y[i + 1];
        const Extended next = (yNext - yi) / (xNext - xi);
        previous = (next - slope) - previous * factor[i];
        rhs[i] = previous;
        slope = next;
        xi = xNext;
        yi = yNext;
    }

    // Right side of the last row.
    switch (t.boundary) {
    case bcNatural:
        rhs[n] = 0;
        break;
    case bcHermite:
        rhs[n] = (dfb - (y[n] - y[n - 1]) / (x[n] - x[n - 1])) - rhs[n - 1] * factor[n];
        break;
    case bcPeriodic: {
        Extended last = (y[0] - y[n]) / (x[n + 1] - x[n]) - (y[n] - y[n - 1]) / (x[n] - x[n - 1]);
        for (int j = 0; j <= n - 1; ++j)
            last = last - rhs[j] * t.closing[j];
        rhs[n] = last;
        break;
    }
    case bcNotAKnot: {
        // Third-derivative continuity at x_{n-1} solved for M_n.
        const Extended q = (x[n - 1] - x[n - 2]) / (x[n] - x[n - 1]);
        const int a = n - 1, b = n - 2;
        rhs[n] = ((q + 1) * (rhs[a] / diag[a]) - rhs[b] / diag[b] + rhs[a] * upper[b] / (diag[a] * diag[b])) /
                 ((q + 1) * (upper[a] / diag[a]) + upper[a] * upper[b] / (diag[a] * diag[b]) + q);
        break;
    }
    }

    // Back substitution, each cell made as soon as both its moments are
    // known: the cells' independent divisions overlap the substitution's
    // dependent chain.
    const Extended lastMoment = rhs[n] / diag[n];
    Extended moment = lastMoment; // M_{j+1}
    if (t.boundary == bcPeriodic) {
        const Extended* coupling = t.coupling.data();
        for (int j = n - 1; j >= s; --j) {
            const Extended M = (rhs[j] - moment * upper[j] - lastMoment * coupling[j]) / diag[j];
            cellCubic(x + j, y + j, y + j + 1, M, moment, sink.cell(j));
            moment = M;
        }
        // The closing cell ends at the image of the first knot, with its
        // value and moment.
        cellCubic(x + n, y + n, y, lastMoment, moment, sink.cell(n));
    } else {
        for (int j = n - 1; j >= s; --j) {
            const Extended M = (rhs[j] - moment * upper[j]) / diag[j];
            cellCubic(x + j, y + j, y + j + 1, M, moment, sink.cell(j));
            moment = M;
        }
    }

    if (s == 2) {
        // No knot at x_1: one cubic through (x_1, y_1), (x_2, y_2) meeting the
        // slope and curvature of cell 2 at x_2 fills cells 0 and 1.
        const Extended* p = sink.cell(2);
        const Extended slope2 = 3.0L * p[3] * square(x[2]) + 2.0L * p[2] * x[2] + p[1];
        const Extended curvature = 6.0L * p[3] * x[2] + 2.0L * p[2];
        polynomialPieces({{x[1], y[1], 0}, {x[2], y[2], 0}, {x[2], slope2, 1}, {x[2], curvature, 2}}, 0, 1);
    }
}

// The spline of the values y[0 .. N-1] at the N >= 2 knots x in one call,
// with working storage of this thread (the bicubic construction's line
// splines, each on its own thread).
template <class Sink>
void buildMoments(const Extended* x, const Extended* y, int N, TBoundary boundary, Extended dfa, Extended dfb,
                  Sink& sink) {
    thread_local TKnotTerms terms;
    thread_local std::vector<Extended> rhs;
    factorKnots(x, N, boundary, terms);
    if (rhs.size() < static_cast<std::size_t>(N)) rhs.resize(N);
    solveMoments(x, y, dfa, dfb, terms, rhs.data(), sink);
}

// Values of the line splines on this thread, reused from build to build.
Extended* scratchValues(std::size_t n) {
    thread_local std::vector<Extended> values;
    if (values.size() < n) values.resize(n);
    return values.data();
}

using detail::checkAxis;

// The pieces of a TCubicC2 as a sink of solveMoments, found without a call
// (a call inside the substitution would make the compiler store every x87
// register it holds).
struct TPolynomSink {
    TPolynom* const* cells;
    Extended* cell(int i) const { return cells[i]->coefficients.data(); }
};

} // namespace

// What a rebuild keeps: the knot terms of the current knots under the
// boundary they were made for, and working storage.
struct TCubicC2::TBuildCache {
    TKnotTerms terms;
    bool termsValid = false; // terms belong to the current knots
    // Otherwise, with the knot count unchanged: how many leading knots the
    // terms' knots share with the current ones.
    int unchangedKnots = 0;
    std::vector<TPolynom*> polynomials; // the objects of the pieces, when as many
    // Whether a buffer over the current knots answers each knot's own value;
    // unknown (empty) until a build over a buffer asks.
    std::optional<bool> ownValues;
    std::vector<Extended> values, rhs;
};

TCubicC2::TCubicC2() = default;
TCubicC2::~TCubicC2() = default;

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
    // Knots equal bit for bit to the current ones (checked when they were
    // taken) keep the cell search, the pieces and the knot terms.
    const std::size_t leading = leadingSameBits(grid.axis[0], knots.axis[0]);
    const bool sameKnots = grid.axis[0].size() == knots.axis[0].size() && leading == knots.axis[0].size();
    if (!sameKnots) checkAxis(grid.axis[0]);
    if (boundary == bcHermite && !(std::isfinite(dfa) && std::isfinite(dfb)))
        throw Exception("The end slopes must be finite!");
    if (!cache) cache = std::make_unique<TBuildCache>();
    periodic.clear();
    if (!sameKnots) {
        // Measured against the knots the terms were made for, or nothing.
        cache->unchangedKnots =
            cache->termsValid && grid.axis[0].size() == knots.axis[0].size() ? static_cast<int>(leading) : 0;
        cache->termsValid = false;
        cache->polynomials.clear();
        cache->ownValues.reset();
        setKnots(grid);
        update();
    }
    fillPieces([] { return std::make_unique<TPolynom>(3); });
    // Pieces change only here, with the knots.
    if (cache->polynomials.size() != pieces.size()) {
        cache->polynomials.resize(pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i)
            cache->polynomials[i] = static_cast<TPolynom*>(pieces[i]->getObject());
    }

    const std::vector<Extended>& x = knots.axis[0];
    const int N = knots.count(0);
    if (N == 0) return;

    // With the periodic boundary the last knot is the image of the first: its
    // source value is never read (a single knot is its own value).
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    const Extended* y = nullptr;
    const auto* buffer = dynamic_cast<const MD::TBuffer*>(&source);
    // A buffer over these very knots is usually read as it stands.
    if (buffer && buffer->getValues().size() == x.size() &&
        (&buffer->getGrid() == &grid || sameBits(buffer->getGrid().axis[0], x))) {
        if (!cache->ownValues) cache->ownValues = MD::TBuffer::knotsHoldOwnValues(x);
        if (*cache->ownValues) y = buffer->getValues().data();
    }
    if (!y) {
        std::vector<Extended>& sampledValues = cache->values;
        if (!(buffer && buffer->sampleKnots(knots, sampledValues))) {
            sampledValues.resize(N);
            for (int i = 0; i < sampled; ++i) {
                // The system's first row, which makes the spline periodic, is
                // set up once y_0 and y_1 are known: a source failing at a
                // later knot leaves the spline periodic.
                if (i == 2 && boundary == bcPeriodic) periodic.assign(1, true);
                sampledValues[i] = source.f(x[i]);
            }
        }
        y = sampledValues.data();
    }
    if (!allFinite(y, sampled)) {
        const Extended* bad = std::find_if(y, y + sampled, [](Extended v) { return !std::isfinite(v); });
        throw Exception("Value at x = " + formatNumber(x[bad - y]) + " is not finite!");
    }

    TPolynomSink sink{cache->polynomials.data()};
    if (N == 1) {
        const Extended c[4] = {y[0], 0, 0, 0};
        setCell(sink, 0, c);
        return;
    }
    if (boundary == bcPeriodic) periodic.assign(1, true);
    if (!cache->termsValid || cache->terms.boundary != boundary) {
        const bool sameSystem = !cache->termsValid && cache->terms.boundary == boundary;
        cache->termsValid = false;
        factorKnots(x.data(), N, boundary, cache->terms, sameSystem ? cache->unchangedKnots : 0);
        cache->termsValid = true;
        cache->unchangedKnots = 0;
    }
    cache->rhs.resize(N);
    solveMoments(x.data(), y, dfa, dfb, cache->terms, cache->rhs.data(), sink);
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
//
// The rows of the corners at x1 are those of the corners at x0 of the next
// cell along the grid line: `shared` keeps them, with the knots they belong
// to, and a cell whose x0 and y0, y1 have the same bits copies them instead
// of forming them again.
struct TSharedCornerRows {
    std::array<Extended, 3> knots{}; // x, y0, y1
    bool valid = false;
    // The rows of group g (value, d/dy, d/dx, d2/dxdy) of corner c ((x, y0) or
    // (x, y1)) at 2 g + c.
    std::array<Extended, 8 * 16> rows;
};

// The four rows of corner c at (X, Y) after the matrix was cleared.
void fillCornerRows(std::array<Extended, 256>& M, int c, Extended X, Extended Y) {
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

void fillCellMatrix(std::array<Extended, 256>& M, Extended x0, Extended x1, Extended y0, Extended y1,
                    TSharedCornerRows& shared) {
    constexpr std::size_t RowBytes = 16 * sizeof(Extended);
    std::memset(M.data(), 0, sizeof M);
    const std::array<Extended, 3> left{x0, y0, y1};
    if (shared.valid && sameBits(shared.knots, left)) {
        for (int c = 0; c < 2; ++c)
            for (int group = 0; group < 4; ++group)
                std::memcpy(&M[16 * (4 * group + c)], &shared.rows[16 * (2 * group + c)], RowBytes);
    } else {
        fillCornerRows(M, 0, x0, y0);
        fillCornerRows(M, 1, x0, y1);
    }
    fillCornerRows(M, 2, x1, y0);
    fillCornerRows(M, 3, x1, y1);
    for (int c = 0; c < 2; ++c)
        for (int group = 0; group < 4; ++group)
            std::memcpy(&shared.rows[16 * (2 * group + c)], &M[16 * (4 * group + 2 + c)], RowBytes);
    shared.knots = {x1, y0, y1};
    shared.valid = true;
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
    Extended* cell(int i) const { return cells[i].data(); }
};

// What TCubicC2::interpolate makes of the values value(0 .. N-1) at the knots
// x (end slopes 0), into cells[0 .. max(N-1, 1)): the one-dimensional
// splines of the bicubic construction, without objects.
template <class Value>
void buildLine(const std::vector<Extended>& x, TBoundary boundary, Value value, TCoefficients* cells) {
    const int N = static_cast<int>(x.size());
    Extended* y = scratchValues(N);
    const int sampled = boundary == bcPeriodic && N >= 2 ? N - 1 : N;
    for (int i = 0; i < sampled; ++i)
        y[i] = value(i);
    TFlatSink sink{cells};
    if (N == 1) {
        const Extended c[4] = {y[0], 0, 0, 0};
        setCell(sink, 0, c);
        return;
    }
    buildMoments(x.data(), y, N, boundary, 0.0L, 0.0L, sink);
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
    // more than the solves it would save); rebuilds record and then replay,
    // on a large grid the cells up to the limit.
    if (builtBefore)
        cellRecords.resize(std::min(cells, RecordedCellLimit));
    else
        cellRecords = {};
    builtBefore = true;
    const std::size_t recorded = cellRecords.size();
    for (std::size_t first = 0; first < cells; first += Batch) {
        if (control) control->checkCancelled();
        const std::size_t count = std::min(Batch, cells - first);
        std::atomic<std::size_t> failedAt{cells};
        try {
            Parallel::forEach(count, CellGrain, [&](std::size_t begin, std::size_t end) {
                LinAlg::TSystem16 system;
                LinAlg::TFactored16 full; // a record before it is made compact
                TSharedCornerRows shared;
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
                        if (flat >= recorded) {
                            fillCellMatrix(system.a, x0, x1, y0, y1, shared);
                            LinAlg::solveForX(system);
                        } else if (TCellRecord& saved = cellRecords[flat];
                                   saved.valid && sameBits(saved.corners, corners)) {
                            saved.record.solve(system.b, system.x);
                        } else {
                            saved.valid = false;
                            fillCellMatrix(system.a, x0, x1, y0, y1, shared);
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
