// Internal to the spline unit (included by its sources only): the moment
// system of the cubic C2 spline, shared by TCubicC2, the flat copy built
// directly and the line splines of the bicubic construction.
//
// The spline is found from its knot moments M_i = s''(x_i) (the moment
// equations of the C2 cubic spline, e.g. de Boor, A Practical Guide to
// Splines, ch. IV): h_{i-1}/6 M_{i-1} + (h_{i-1} + h_i)/3 M_i + h_i/6 M_{i+1}
// = slope difference at x_i, closed by the boundary rows, solved by one
// tridiagonal elimination without pivoting (periodic: bordered). Each cell
// is then written around its own lower knot, t = x - x_i:
//   s(x) = y_i + b t + M_i / 2 t^2 + (M_{i+1} - M_i) / (6 h) t^3,
//   b = (y_{i+1} - y_i) / h - h (2 M_i + M_{i+1}) / 6,
// so that no term is larger than the data and their derivatives at the
// cell's scale, wherever the cell lies. Every knot but the last is its
// cell's constant term; the last one is the value of the last cell at t = h,
// which the build brings to the stored value: what evaluating there misses
// is added to the cell's slope term over h (a few ulps of it).
#pragma once

#include "numeric/splines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Spline::internal {

// Whether std::isfinite holds for every one of values[0 .. count-1], told
// from the bits in integer registers (no x87 load): the exponent is not all
// ones, and a nonzero exponent comes with the integer bit of the significand
// (the x87 refuses unnormals as operands, so std::isfinite calls them not
// finite).
inline bool allFinite(const Extended* values, int count) {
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

// The moment system of N >= 2 knots split into what the knots alone decide
// and what the values add. Knot terms: the reciprocal of the diagonal and
// the upper coefficient of every row after the forward elimination, the
// row's elimination factor l, the reciprocals of the widths and, periodic,
// the row's coupling to the last unknown and the factors that clear the last
// row. A rebuild on the same knots reuses them; the solves for values only
// multiply and add.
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
    int s = 0; // first row of the back substitution (1 for not a knot: M_0 follows from M_1, M_2)
    int k = 1; // first interior row
    std::vector<Extended> inverse, upper, factor; // by row
    std::vector<Extended> invWidth;               // 1 / (x_{i+1} - x_i)
    std::vector<Extended> coupling, closing;      // periodic only
};

constexpr Extended Third = 1.0L / 3, Sixth = 1.0L / 6;

// The knot terms of N >= 2 strictly ascending knots under `boundary`. When t
// holds the terms of N knots under the same boundary whose first
// `unchangedKnots` equal these (a dragged knot), the rows made from those
// alone are kept.
void factorKnots(const Extended* x, int N, TBoundary boundary, TKnotTerms& t, int unchangedKnots = 0);

// The four coefficients of the cell [x0, x1] (r = 1 / its width) with values
// y0, y1 and moments M0, M1, in powers of t = x - x0, handed to out(k, c_k)
// as each is made (so that none waits in memory for the others).
template <class Out>
[[gnu::always_inline]] inline void localCubic(Extended x0, Extended x1, Extended r, Extended y0, Extended y1,
                                              Extended M0, Extended M1, Out&& out) {
    out(0, y0);
    out(1, (y1 - y0) * r - (x1 - x0) * (2.0L * M0 + M1) * Sixth);
    out(2, M0 * 0.5L);
    out(3, (M1 - M0) * r * Sixth);
}
[[gnu::always_inline]] inline void localCubic(Extended x0, Extended x1, Extended r, Extended y0, Extended y1,
                                              Extended M0, Extended M1, Extended* c) {
    localCubic(x0, x1, r, y0, y1, M0, M1, [c](int k, Extended v) { c[k] = v; });
}

// The value at t of the cubic c, as TPolynom::f forms it.
[[gnu::always_inline]] inline Extended cubicAt(const Extended* c, Extended t) {
    Extended r = c[0];
    Extended a = 1.0L;
    for (int i = 1; i < 4; ++i) {
        a = a * t;
        r = r + a * c[i];
    }
    return r;
}

// The last cell of a spline, [x0, x1], whose value at x1 must be y1: the
// rounding of its four terms there (which can add up to many ulps where the
// cell swings far beyond its values) is folded into its slope term, twice.
[[gnu::always_inline]] inline void meetLastKnot(Extended x0, Extended x1, Extended y1, Extended* c) {
    const Extended h = x1 - x0;
    for (int step = 0; step < 2; ++step) {
        const Extended miss = y1 - cubicAt(c, h);
        if (miss == 0) break;
        c[1] = c[1] + miss / h;
    }
}

// The slopes of the cell [x0, x1] (r = 1 / its width) at both ends, from its
// values and moments.
[[gnu::always_inline]] inline Extended slopeAtStart(Extended x0, Extended x1, Extended r, Extended y0,
                                                    Extended y1, Extended M0, Extended M1) {
    return (y1 - y0) * r - (x1 - x0) * (2.0L * M0 + M1) * Sixth;
}
[[gnu::always_inline]] inline Extended slopeAtEnd(Extended x0, Extended x1, Extended r, Extended y0,
                                                  Extended y1, Extended M0, Extended M1) {
    return (y1 - y0) * r + (x1 - x0) * (M0 + 2.0L * M1) * Sixth;
}

// The moments of the spline of the values y[0 .. N-1] at the knots x whose
// knot terms are t (with the periodic boundary y[N-1] is not read: y[0]
// stands for it), handed to sink(i, r, y_{i+1}, M_i, M_{i+1}) for every cell
// i (r = 1 / its width), the closing cell of a periodic spline with y_0 and
// M_0 at its end. rhs holds N
// elements of working storage. Cells come in descending order as the back
// substitution knows both their moments.
template <class Sink>
void solveMoments(const Extended* x, const Extended* y, Extended dfa, Extended dfb, const TKnotTerms& t,
                  Extended* rhs, Sink&& sink) {
    const int N = t.N;
    switch (t.kind) {
    case TKnotTerms::Polynomial: {
        // The polynomial through all knots, by its divided differences: its
        // second derivative is 2 [x0 x1 x2] + 2 [x0 .. x3] ((x - x0) + (x - x1) + (x - x2)).
        Extended M[4] = {0, 0, 0, 0};
        if (N >= 3) {
            const Extended d01 = (y[1] - y[0]) / (x[1] - x[0]), d12 = (y[2] - y[1]) / (x[2] - x[1]);
            const Extended d012 = (d12 - d01) / (x[2] - x[0]);
            Extended d0123 = 0;
            if (N == 4) {
                const Extended d23 = (y[3] - y[2]) / (x[3] - x[2]);
                d0123 = ((d23 - d12) / (x[3] - x[1]) - d012) / (x[3] - x[0]);
            }
            for (int i = 0; i < N; ++i)
                M[i] = 2.0L * d012 + 2.0L * d0123 * (((x[i] - x[0]) + (x[i] - x[1])) + (x[i] - x[2]));
        }
        for (int i = N - 2; i >= 0; --i)
            sink(i, 1.0L / (x[i + 1] - x[i]), y[i + 1], M[i], M[i + 1]);
        return;
    }
    case TKnotTerms::Constant:
        sink(0, 1.0L / (x[1] - x[0]), y[0], 0.0L, 0.0L);
        return;
    case TKnotTerms::Moments:
        break;
    }
    const int n = t.n, s = t.s, k = t.k;
    const Extended* inverse = t.inverse.data();
    const Extended* upper = t.upper.data();
    const Extended* factor = t.factor.data();
    const Extended* invWidth = t.invWidth.data();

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
        rhs[1] =
            (x[2] - x[1]) * ((y[2] - y[1]) / (x[2] - x[1]) - (y[1] - y[0]) / (x[1] - x[0])) / (x[2] - x[0]);
        break;
    }

    // Forward elimination of the interior right sides; each slope is
    // divided out once and serves both rows it appears in. Knot and value i
    // stay in registers for the next row.
    Extended slope = (y[k] - y[k - 1]) * invWidth[k - 1];
    Extended yi = y[k], previous = rhs[k - 1];
    for (int i = k; i <= n - 1; ++i) {
        const Extended yNext = y[i + 1];
        const Extended next = (yNext - yi) * invWidth[i];
        previous = (next - slope) - previous * factor[i];
        rhs[i] = previous;
        slope = next;
        yi = yNext;
    }

    // Right side of the last row.
    switch (t.boundary) {
    case bcNatural:
        rhs[n] = 0;
        break;
    case bcHermite:
        rhs[n] = (dfb - (y[n] - y[n - 1]) * invWidth[n - 1]) - rhs[n - 1] * factor[n];
        break;
    case bcPeriodic: {
        Extended last = (y[0] - y[n]) * invWidth[n] - (y[n] - y[n - 1]) * invWidth[n - 1];
        for (int j = 0; j <= n - 1; ++j)
            last = last - rhs[j] * t.closing[j];
        rhs[n] = last;
        break;
    }
    case bcNotAKnot: {
        // Third-derivative continuity at x_{n-1} solved for M_n.
        const Extended q = (x[n - 1] - x[n - 2]) * invWidth[n - 1];
        const int a = n - 1, b = n - 2;
        const Extended ia = inverse[a], ib = inverse[b];
        rhs[n] = ((q + 1) * (rhs[a] * ia) - rhs[b] * ib + rhs[a] * upper[b] * (ia * ib)) /
                 ((q + 1) * (upper[a] * ia) + upper[a] * upper[b] * (ia * ib) + q);
        break;
    }
    }

    // Back substitution, each cell handed on as soon as both its moments are
    // known: the cells' independent work overlaps the substitution's
    // dependent chain.
    const Extended lastMoment = rhs[n] * inverse[n];
    Extended moment = lastMoment; // M_{j+1}
    if (t.boundary == bcPeriodic) {
        const Extended* coupling = t.coupling.data();
        for (int j = n - 1; j >= s; --j) {
            const Extended M = (rhs[j] - moment * upper[j] - lastMoment * coupling[j]) * inverse[j];
            sink(j, invWidth[j], y[j + 1], M, moment);
            moment = M;
        }
        // The closing cell ends at the image of the first knot, with its
        // value and moment.
        sink(n, invWidth[n], y[0], lastMoment, moment);
    } else {
        Extended after = moment; // M_{j+2} once M_j is known
        for (int j = n - 1; j >= s; --j) {
            const Extended M = (rhs[j] - moment * upper[j]) * inverse[j];
            sink(j, invWidth[j], y[j + 1], M, moment);
            after = moment;
            moment = M;
        }
        if (s == 1) {
            // No knot at x_1: cells 0 and 1 are one cubic, whose second
            // derivative is linear: M_0 = M_1 - (M_2 - M_1) h_0 / h_1.
            const Extended M0 = moment - (after - moment) * ((x[1] - x[0]) * invWidth[1]);
            sink(0, invWidth[0], y[1], M0, moment);
        }
    }
}

} // namespace Spline::internal
