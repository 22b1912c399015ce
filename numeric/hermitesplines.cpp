#include "numeric/hermitesplines.h"

#include "base/numbertext.h"
#include "numeric/multidim.h"
#include "numeric/splines_detail.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Spline {

namespace {

const char* ruleName(TSlopeRule rule) {
    switch (rule) {
    case srPchip:
        return "PCHIP";
    case srSteffen:
        return "Steffen";
    case srAkima:
        return "Akima";
    case srMakima:
        return "makima";
    }
    return "?";
}

void checkPoints(TSlopeRule rule, const std::vector<Extended>& x, const std::vector<Extended>& y) {
    if (rule < srPchip || rule > srMakima) throw Exception("Unknown slope rule!");
    if (x.size() != y.size()) throw Exception("Every point needs one value!");
    if (x.size() < 2) throw Exception(std::string(ruleName(rule)) + " needs at least 2 points!");
    ::detail::checkAxis(x);
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!std::isfinite(y[i]))
            throw Exception("Value at x = " + NumberText::Shown(x[i], 21) + " is not finite!");
}

[[noreturn]] void refuseRange() {
    throw Exception("The slopes of the data exceed the number range!");
}

int signOf(Extended v) {
    return (v > 0) - (v < 0);
}

// The slope at the end of the parabola through the first three points
// (h0, s0 the end cell's width and secant, h1, s1 its neighbour's).
Extended threePoint(Extended h0, Extended h1, Extended s0, Extended s1) {
    return ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
}

// PCHIP (Fritsch & Carlson, SIAM J. Numer. Anal. 17 (1980) 238): inner
// slopes are the weighted harmonic mean of the secants of Fritsch & Butland
// (SIAM J. Sci. Stat. Comput. 5 (1984) 300), 0 where the secants differ in
// sign; end slopes the three-point formula kept to the end secant's sign and,
// where the data turn, to three times it (Moler, Numerical Computing with
// MATLAB, 2004, sec. 3.4).
Extended pchipInner(Extended h0, Extended h1, Extended s0, Extended s1) {
    if (!((s0 > 0 && s1 > 0) || (s0 < 0 && s1 < 0))) return 0;
    // 3 (h0 + h1) / ((2 h1 + h0) / s0 + (h1 + 2 h0) / s1), with one division.
    return 3 * (h0 + h1) * s0 * s1 / ((2 * h1 + h0) * s1 + (h1 + 2 * h0) * s0);
}
Extended pchipEnd(Extended h0, Extended h1, Extended s0, Extended s1) {
    const Extended d = threePoint(h0, h1, s0, s1);
    if (signOf(d) != signOf(s0)) return 0;
    if (signOf(s0) != signOf(s1) && std::fabs(d) > 3 * std::fabs(s0)) return 3 * s0;
    return d;
}

// Steffen, Astron. Astrophys. 239 (1990) 443: the slope of the parabola
// through three points, limited to twice the smaller secant (0 where they
// differ in sign) and to the parabola's own slope; at the ends the parabola
// through the first (last) three points, 0 where it opposes the end secant,
// at most twice that secant.
Extended steffenInner(Extended h0, Extended h1, Extended s0, Extended s1) {
    const Extended p = (s0 * h1 + s1 * h0) / (h0 + h1);
    // The smallest of the three, chosen without branches.
    const Extended a = std::fabs(s0), b = std::fabs(s1), c = std::fabs(p) / 2;
    const Extended ab = b < a ? b : a;
    const Extended limit = c < ab ? c : ab;
    return Extended(signOf(s0) + signOf(s1)) * limit;
}
Extended steffenEnd(Extended h0, Extended h1, Extended s0, Extended s1) {
    const Extended p = threePoint(h0, h1, s0, s1);
    if (signOf(p) != signOf(s0) || s0 == 0) return 0;
    if (std::fabs(p) > 2 * std::fabs(s0)) return 2 * s0;
    return p;
}

// Akima, J. ACM 17 (1970) 589: the secants m1 .. m4 around the knot (two on
// each side) weighted by how much the far pair on the other side differs;
// the mean of the inner two where both weights vanish. makima adds half the
// size of each pair's sum to its weight (Moler, "Makima piecewise cubic
// interpolation", MathWorks blog, 2019), so that a flat pair next to a rising
// one keeps the knot flat.
template <bool Modified> Extended akima(Extended m1, Extended m2, Extended m3, Extended m4) {
    Extended w1 = std::fabs(m4 - m3), w2 = std::fabs(m2 - m1);
    if constexpr (Modified) {
        w1 = w1 + std::fabs(m4 + m3) / 2;
        w2 = w2 + std::fabs(m2 + m1) / 2;
    }
    const Extended sum = w1 + w2;
    if (sum == 0) return (m2 + m3) / 2;
    return (w1 * m2 + w2 * m3) / sum;
}

// The secant of cell j and the reciprocal of its width.
struct TSecant {
    Extended slope, reciprocal;
};
TSecant secantOf(const Extended* x, const Extended* y, std::size_t j) {
    const Extended h = x[j + 1] - x[j];
    return {(y[j + 1] - y[j]) / h, 1 / h};
}

// The slopes of the rule at n >= 3 knots in ascending order, each handed to
// sink(i, d_i, cell) with the secant of the cell that ends at knot i (i > 0).
template <TSlopeRule Rule, class Sink>
void localSlopes(const Extended* x, const Extended* y, std::size_t n, Sink&& sink) {
    if constexpr (Rule == srPchip || Rule == srSteffen) {
        constexpr auto inner = Rule == srPchip ? pchipInner : steffenInner;
        constexpr auto end = Rule == srPchip ? pchipEnd : steffenEnd;
        Extended h0 = x[1] - x[0], h1 = x[2] - x[1];
        TSecant c0 = secantOf(x, y, 0), c1 = secantOf(x, y, 1);
        sink(0, end(h0, h1, c0.slope, c1.slope), c0);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            sink(i, inner(h0, h1, c0.slope, c1.slope), c0);
            if (i + 2 < n) {
                h0 = h1;
                h1 = x[i + 2] - x[i + 1];
                c0 = c1;
                c1 = secantOf(x, y, i + 1);
            }
        }
        sink(n - 1, end(h1, h0, c1.slope, c0.slope), c1);
    } else {
        // The secants before the first and after the last cell continue the
        // real ones linearly (Akima's end points): m_-1 = 2 m_0 - m_1 and so on.
        TSecant m3 = secantOf(x, y, 0), m4 = secantOf(x, y, 1);
        TSecant m2{2 * m3.slope - m4.slope, 0};
        TSecant m1{2 * m2.slope - m3.slope, 0};
        for (std::size_t i = 0; i < n; ++i) {
            sink(i, akima<Rule == srMakima>(m1.slope, m2.slope, m3.slope, m4.slope), m2);
            m1 = m2;
            m2 = m3;
            m3 = m4;
            m4 = i + 2 < n - 1 ? secantOf(x, y, i + 2) : TSecant{2 * m3.slope - m2.slope, 0};
        }
    }
}

template <class Sink>
void slopesOf(TSlopeRule rule, const std::vector<Extended>& x, const std::vector<Extended>& y, Sink&& sink) {
    const std::size_t n = x.size();
    if (n == 2) {
        // One cell: every rule gives the line.
        const TSecant c = secantOf(x.data(), y.data(), 0);
        sink(0, c.slope, c);
        sink(1, c.slope, c);
        return;
    }
    switch (rule) {
    case srPchip:
        return localSlopes<srPchip>(x.data(), y.data(), n, sink);
    case srSteffen:
        return localSlopes<srSteffen>(x.data(), y.data(), n, sink);
    case srAkima:
        return localSlopes<srAkima>(x.data(), y.data(), n, sink);
    case srMakima:
        return localSlopes<srMakima>(x.data(), y.data(), n, sink);
    }
}

} // namespace

std::vector<Extended> knotSlopes(TSlopeRule rule, const std::vector<Extended>& x,
                                 const std::vector<Extended>& y) {
    checkPoints(rule, x, y);
    std::vector<Extended> slopes(x.size());
    // v * 0 is 0 unless v is infinite or NaN.
    Extended probe = 0;
    slopesOf(rule, x, y, [&](std::size_t i, Extended d, const TSecant&) {
        slopes[i] = d;
        probe = probe + d * 0;
    });
    if (probe != 0) refuseRange();
    return slopes;
}

namespace {

// True where any of the packed values is infinite or NaN (all exponent bits
// set): an integer scan, so that the build's loop carries no check.
bool anyNotFinite(const std::vector<TPackedExtended>& values) {
    unsigned char all = 0;
    for (const TPackedExtended& v : values)
        all |= (v.bytes[9] & 0x7F) == 0x7F && v.bytes[8] == 0xFF;
    return all != 0;
}

} // namespace

std::unique_ptr<TPiecewisePolynomial> hermiteSpline(TSlopeRule rule, const std::vector<Extended>& x,
                                                    const std::vector<Extended>& y) {
    checkPoints(rule, x, y);
    const std::size_t n = x.size();
    std::vector<TPackedExtended> knots(n), coefficients(4 * (n - 1));
    for (std::size_t i = 0; i < n; ++i)
        StorePacked(knots[i], x[i]);
    TPackedExtended* out = coefficients.data();
    Extended previous = 0;
    // Made in the slope loop itself (inlined: the x87 stack then keeps the
    // window's values in registers, twice as fast as a call per cell). The
    // terms stay in registers too: an array of them would go through memory,
    // and a store of an 80-bit value is not forwarded to the load after it.
    slopesOf(
        rule, x, y, [&](std::size_t i, Extended d, const TSecant& cell) __attribute__((always_inline)) {
            if (i > 0) {
                // The cubic Hermite cell in powers of t = x - x_{i-1}.
                const Extended r = cell.reciprocal, s = cell.slope;
                TPackedExtended* target = out + 4 * (i - 1);
                const Extended c2 = (3 * s - 2 * previous - d) * r;
                const Extended c3 = (previous + d - 2 * s) * r * r;
                if (i < n - 1) [[likely]] {
                    StorePacked(target[0], y[i - 1]);
                    StorePacked(target[1], previous);
                    StorePacked(target[2], c2);
                    StorePacked(target[3], c3);
                } else {
                    // The last knot is reached from its cell's lower end: what the
                    // four terms miss there goes into the cubic term, which leaves
                    // the value and slope at the lower knot as they are.
                    Extended c[4] = {y[i - 1], previous, c2, c3};
                    const Extended h = x[i] - x[i - 1];
                    for (int step = 0; step < 2; ++step) {
                        const Extended miss = y[i] - internal::cubicAt(c, h);
                        if (miss == 0) break;
                        c[3] = c[3] + miss / h / h / h;
                    }
                    for (int k = 0; k < 4; ++k)
                        StorePacked(target[k], c[k]);
                }
            }
            previous = d;
        });
    if (anyNotFinite(coefficients)) refuseRange();
    return TPiecewisePolynomial::fromCells(std::move(knots), 3, std::move(coefficients));
}

} // namespace Spline
