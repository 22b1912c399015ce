// The local cubic Hermite methods against their definitions, computed here in
// binary128 from the same binary data: the slopes as the published formulas
// give them (in the papers' own algebraic form, not the build's), the curve
// as the cubic Hermite interpolant of those slopes. Slopes are measured in
// ulps of the largest secant the formula reads (its inputs are secants,
// each rounded to an ulp of itself); curves in ulps of S_k = max|y| /
// (min h)^k or of the curve's own largest |f^(k)|, as for the C2 spline.
// Then the shapes the methods promise: monotone data give monotone curves,
// PCHIP and Steffen keep every cell between its two values, a line stays a
// line, Akima reproduces a parabola on equal spacing, makima keeps a flat
// piece flat where Akima dips. Each case prints the largest error it saw.
#include "numeric/hermitesplines.h"
#include "tests/numeric/exactspline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>

namespace {

using exact::Q;
using Spline::TSlopeRule;

constexpr long double SlopeUlps = 8, KnotUlps = 4, CurveUlps = 64;
const char* const RuleNames[] = {"pchip", "steffen", "akima", "makima"};

struct TData {
    std::vector<Extended> x, y;
};

struct TCase {
    const char* name;
    std::function<TData()> make;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

// n knots drawn uniformly over [offset, offset + span] (ends included),
// values offset + [-amplitude, amplitude].
TData randomData(int n, Extended offset, Extended span, Extended valueOffset, Extended amplitude,
                 unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Extended> u{0, 1};
    for (int i = 2; i < n; ++i)
        u.push_back(Extended(unit(rng)));
    std::sort(u.begin(), u.end());
    TData d;
    for (Extended v : u)
        d.x.push_back(offset + span * v);
    d.x.erase(std::unique(d.x.begin(), d.x.end()), d.x.end());
    for (std::size_t i = 0; i < d.x.size(); ++i)
        d.y.push_back(valueOffset + amplitude * (2 * Extended(unit(rng)) - 1));
    return d;
}

// Monotone data on random knots: steps of random size, a fifth of them 0.
TData monotoneData(int n, Extended direction, Extended offset, unsigned seed) {
    TData d = randomData(n, 0, 10, 0, 1, seed);
    std::mt19937_64 rng(seed + 1);
    std::uniform_real_distribution<double> unit(0, 1);
    Extended level = offset;
    for (Extended& v : d.y) {
        const double u = unit(rng);
        level += u < 0.2 ? 0 : direction * Extended(u * u * u) * 3;
        v = level;
    }
    return d;
}

// Integer knots and small integer values with runs: every secant exact, with
// equal neighbours and flat cells.
TData integerData(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> value(-2, 2), keep(0, 2);
    TData d;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (keep(rng) != 0) v = value(rng);
        d.x.push_back(i);
        d.y.push_back(v);
    }
    return d;
}

// Akima, J. ACM 17 (1970) 589, the data of his comparisons.
TData akima1970() {
    return {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10, 10, 10, 10, 10, 10, 10.5L, 15, 50, 60, 85}};
}

// Fritsch & Carlson, SIAM J. Numer. Anal. 17 (1980) 238, the RPN 14 data: a
// monotone step that ordinary cubic splines overshoot.
TData rpn14() {
    return {{7.99L, 8.09L, 8.19L, 8.7L, 9.2L, 10, 12, 15, 20},
            {0, 2.76429e-5L, 4.37498e-2L, 0.169183L, 0.469428L, 0.943740L, 0.998636L, 0.999919L, 0.999994L}};
}

Q absQ(Q v) {
    return exact::fabsq(v);
}
int signQ(Q v) {
    return (v > 0) - (v < 0);
}

// The slopes the formulas give, and the scale each is measured at.
struct TReference {
    std::vector<Q> slope;
    std::vector<Extended> scale;
};

TReference referenceSlopes(TSlopeRule rule, const TData& d) {
    const int n = static_cast<int>(d.x.size());
    std::vector<Q> h(n - 1), s(n - 1);
    for (int j = 0; j + 1 < n; ++j) {
        h[j] = Q(d.x[j + 1]) - Q(d.x[j]);
        s[j] = (Q(d.y[j + 1]) - Q(d.y[j])) / h[j];
    }
    TReference r;
    const auto add = [&](Q slope, std::initializer_list<Q> read) {
        Q largest = 0;
        for (Q v : read)
            largest = std::max(largest, absQ(v));
        r.slope.push_back(slope);
        r.scale.push_back(static_cast<Extended>(largest));
    };
    if (n == 2) {
        add(s[0], {s[0]});
        add(s[0], {s[0]});
        return r;
    }
    if (rule == Spline::srAkima || rule == Spline::srMakima) {
        // Secants continued linearly beyond both ends (Akima 1970).
        std::vector<Q> m(n + 3);
        for (int j = 0; j + 1 < n; ++j)
            m[j + 2] = s[j];
        m[1] = 2 * m[2] - m[3];
        m[0] = 2 * m[1] - m[2];
        m[n + 1] = 2 * m[n] - m[n - 1];
        m[n + 2] = 2 * m[n + 1] - m[n];
        for (int i = 0; i < n; ++i) {
            const Q m1 = m[i], m2 = m[i + 1], m3 = m[i + 2], m4 = m[i + 3];
            Q w1 = absQ(m4 - m3), w2 = absQ(m2 - m1);
            if (rule == Spline::srMakima) w1 += absQ(m4 + m3) / 2, w2 += absQ(m2 + m1) / 2;
            add(w1 + w2 == 0 ? (m2 + m3) / 2 : (w1 * m2 + w2 * m3) / (w1 + w2), {m1, m2, m3, m4});
        }
        return r;
    }
    // The end slope of the parabola through three points, in Steffen's form.
    const auto parabola = [](Q h0, Q h1, Q s0, Q s1) {
        return s0 * (1 + h0 / (h0 + h1)) - s1 * h0 / (h0 + h1);
    };
    const auto end = [&](Q h0, Q h1, Q s0, Q s1) {
        const Q p = parabola(h0, h1, s0, s1);
        if (rule == Spline::srPchip) {
            if (signQ(p) != signQ(s0)) return Q(0);
            if (signQ(s0) != signQ(s1) && absQ(p) > 3 * absQ(s0)) return 3 * s0;
            return p;
        }
        if (p * s0 <= 0) return Q(0);
        if (absQ(p) > 2 * absQ(s0)) return 2 * s0;
        return p;
    };
    add(end(h[0], h[1], s[0], s[1]), {s[0], s[1]});
    for (int i = 1; i + 1 < n; ++i) {
        const Q h0 = h[i - 1], h1 = h[i], s0 = s[i - 1], s1 = s[i];
        Q slope;
        if (rule == Spline::srPchip) {
            // Weighted harmonic mean (Fritsch & Butland 1984).
            const Q w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
            slope = s0 * s1 > 0 ? (w1 + w2) / (w1 / s0 + w2 / s1) : Q(0);
        } else {
            const Q p = (s0 * h1 + s1 * h0) / (h0 + h1);
            slope = Q(signQ(s0) + signQ(s1)) * std::min({absQ(s0), absQ(s1), absQ(p) / 2});
        }
        add(slope, {s0, s1});
    }
    add(end(h[n - 2], h[n - 3], s[n - 2], s[n - 3]), {s[n - 2], s[n - 3]});
    return r;
}

// The order-th derivative at `at` of the cubic Hermite interpolant with the
// reference slopes (cell rule of the splines: the last knot not above, the
// end cells continued).
Q hermiteAt(const TData& d, const std::vector<Q>& slope, int order, Q at) {
    const int n = static_cast<int>(d.x.size());
    int i =
        static_cast<int>(std::upper_bound(d.x.begin(), d.x.end(), static_cast<Extended>(at)) - d.x.begin()) -
        1;
    i = std::clamp(i, 0, n - 2);
    const Q h = Q(d.x[i + 1]) - Q(d.x[i]), t = at - Q(d.x[i]);
    const Q s = (Q(d.y[i + 1]) - Q(d.y[i])) / h, d0 = slope[i], d1 = slope[i + 1];
    const Q c[4] = {Q(d.y[i]), d0, (3 * s - 2 * d0 - d1) / h, (d0 + d1 - 2 * s) / (h * h)};
    switch (order) {
    case 0:
        return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    case 1:
        return c[1] + t * (2 * c[2] + t * 3 * c[3]);
    default:
        return 2 * c[2] + 6 * c[3] * t;
    }
}

// v's distance from r in ulps of scale; a zero scale admits only r itself.
long double ulpsAt(Extended v, Q r, Extended scale) {
    if (Q(v) == r) return 0;
    if (scale == 0) return std::numeric_limits<long double>::infinity();
    return exact::ulpsOf(v, r, scale);
}

struct TWorst {
    long double ulps = 0;
    Extended at = 0;
    void see(long double u, Extended x) {
        if (!(u <= ulps)) ulps = u, at = x;
    }
};

// Points inside every cell, just below each inner knot and beyond both ends.
std::vector<Extended> probesOf(const TData& d) {
    std::vector<Extended> probes;
    const std::size_t n = d.x.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Extended h = d.x[i + 1] - d.x[i];
        for (Extended at : {0.1L, 0.37L, 0.5L, 0.83L})
            probes.push_back(d.x[i] + h * at);
        probes.push_back(std::nextafter(d.x[i + 1], -std::numeric_limits<Extended>::infinity()));
    }
    probes.push_back(d.x[0] - (d.x[1] - d.x[0]) / 3);
    probes.push_back(d.x[n - 1] + (d.x[n - 1] - d.x[n - 2]) / 3);
    return probes;
}

// Test names: the rule and the data.
const auto RuleAndCase = [](const auto& info) {
    return std::string(RuleNames[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).name;
};

class HermiteDefinition : public testing::TestWithParam<std::tuple<TSlopeRule, TCase>> {};

TEST_P(HermiteDefinition, SlopesKnotsAndCurveAsTheFormulasGiveThem) {
    const auto [rule, c] = GetParam();
    const TData d = c.make();
    const std::size_t n = d.x.size();
    const TReference reference = referenceSlopes(rule, d);
    const std::vector<Extended> slopes = Spline::knotSlopes(rule, d.x, d.y);
    const auto spline = Spline::hermiteSpline(rule, d.x, d.y);
    ASSERT_EQ(slopes.size(), n);

    TWorst slope;
    for (std::size_t i = 0; i < n; ++i)
        slope.see(ulpsAt(slopes[i], reference.slope[i], reference.scale[i]), d.x[i]);
    // Every knot but the last starts its cell: value and slope are stored as
    // they are. The last is the far end of its cell.
    Extended maxY = 0, minH = std::numeric_limits<Extended>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        maxY = std::max(maxY, std::fabs(d.y[i]));
        if (i > 0) minH = std::min(minH, d.x[i] - d.x[i - 1]);
        if (i + 1 < n) {
            EXPECT_EQ(spline->f(d.x[i]), d.y[i]) << std::setprecision(21) << "at the knot " << d.x[i];
            EXPECT_EQ(spline->derivative(1, d.x[i]), slopes[i]) << std::setprecision(21) << "at " << d.x[i];
        }
    }
    const long double lastKnot = ulpsAt(spline->f(d.x[n - 1]), Q(d.y[n - 1]), maxY);

    const std::vector<Extended> probes = probesOf(d);
    TWorst curve[3];
    for (int k = 0; k < 3; ++k) {
        Q largest = 0;
        for (Extended at : probes)
            largest = std::max(largest, absQ(hermiteAt(d, reference.slope, k, Q(at))));
        Extended scale = maxY;
        for (int p = 0; p < k; ++p)
            scale /= minH;
        scale = std::max(scale, static_cast<Extended>(largest));
        for (Extended at : probes)
            curve[k].see(ulpsAt(spline->derivative(k, at), hermiteAt(d, reference.slope, k, Q(at)), scale),
                         at);
    }
    std::cout << std::setprecision(3) << "  " << RuleNames[rule] << " " << c.name << ": slopes " << slope.ulps
              << " ulps (tolerance " << SlopeUlps << "), last knot " << lastKnot << " (" << KnotUlps
              << "), f " << curve[0].ulps << ", f' " << curve[1].ulps << ", f'' " << curve[2].ulps << " ("
              << CurveUlps << ")\n";
    EXPECT_LE(slope.ulps, SlopeUlps) << std::setprecision(21) << "slope at " << slope.at;
    EXPECT_LE(lastKnot, KnotUlps);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(curve[k].ulps, CurveUlps)
            << std::setprecision(21) << "derivative " << k << " at " << curve[k].at;
}

const TCase DefinitionCases[] = {
    {"Two",
     [] {
         return TData{{0.3L, 1.7L}, {2, -1}};
     }},
    {"Three", [] { return randomData(3, 0, 1, 0, 1, 3); }},
    {"Four", [] { return randomData(4, -2, 3, 0, 1, 4); }},
    {"Random", [] { return randomData(300, 0, 10, 0, 5, 11); }},
    {"Clustered",
     [] {
         TData d = randomData(300, 0, 1, 0, 1, 12);
         for (std::size_t i = 0; i < d.x.size(); ++i)
             d.x[i] = Extended(i / 5) + Extended(i % 5) * 0.01L;
         return d;
     }},
    {"TimeStamps",
     [] {
         TData d = randomData(300, 0, 1, 36.5L, 0.5L, 13);
         for (std::size_t i = 0; i < d.x.size(); ++i)
             d.x[i] = 1.7e9L + 600 * Extended(i);
         return d;
     }},
    {"Integers", [] { return integerData(60, 14); }},
    // A close pair before the last cell: its slope there is far beyond its
    // values, whose four terms then cancel at the last knot.
    {"SteepBeforeLast",
     [] {
         return TData{{0, 1, 2, 2 + 1e-6L, 3}, {0, 0.5L, 1, 2, 2.25L}};
     }},
    {"Akima1970", akima1970},
    {"Rpn14", rpn14},
};

INSTANTIATE_TEST_SUITE_P(Cases, HermiteDefinition,
                         testing::Combine(testing::Values(Spline::srPchip, Spline::srSteffen, Spline::srAkima,
                                                          Spline::srMakima),
                                          testing::ValuesIn(DefinitionCases)),
                         RuleAndCase);

// The evaluation rounds each value to a few ulps of max|y|: a curve that
// rises by less than that may read as falling by as much.
constexpr long double ShapeUlps = 8;
constexpr int ShapePoints = 100000;

// PCHIP and Steffen: monotone data give a curve monotone in the same sense
// at 10^5 points, and on every cell (for any data) f stays between the
// cell's two values: extrema only at the data.
class HermiteShape : public testing::TestWithParam<std::tuple<TSlopeRule, TCase>> {};

TEST_P(HermiteShape, MonotoneAndWithinEachCell) {
    const auto [rule, c] = GetParam();
    const TData d = c.make();
    const auto spline = Spline::hermiteSpline(rule, d.x, d.y);
    const std::size_t n = d.x.size();
    Extended maxY = 0;
    for (Extended v : d.y)
        maxY = std::max(maxY, std::fabs(v));
    const Extended tolerance = std::ldexp(Extended(ShapeUlps), std::ilogb(maxY) - 63);
    const bool rising = d.y.back() >= d.y.front();
    bool monotone = true;
    for (std::size_t i = 0; i + 1 < n; ++i)
        monotone = monotone && (rising ? d.y[i + 1] >= d.y[i] : d.y[i + 1] <= d.y[i]);

    Extended worstTurn = 0, worstOutside = 0, turnAt = 0, outsideAt = 0, before = 0;
    std::size_t cell = 0;
    for (int k = 0; k < ShapePoints; ++k) {
        const Extended at = d.x.front() + (d.x.back() - d.x.front()) * Extended(k) / (ShapePoints - 1);
        const Extended v = spline->f(at);
        while (cell + 2 < n && d.x[cell + 1] <= at)
            ++cell;
        const Extended lo = std::min(d.y[cell], d.y[cell + 1]), hi = std::max(d.y[cell], d.y[cell + 1]);
        const Extended outside = std::max(lo - v, v - hi);
        if (outside > worstOutside) worstOutside = outside, outsideAt = at;
        if (monotone && k > 0) {
            const Extended turn = rising ? before - v : v - before;
            if (turn > worstTurn) worstTurn = turn, turnAt = at;
        }
        before = v;
    }
    std::cout << std::setprecision(3) << "  " << RuleNames[rule] << " " << c.name << ": turns back by "
              << worstTurn << ", leaves its cell by " << worstOutside << " (tolerance " << tolerance << ")\n";
    EXPECT_LE(worstTurn, tolerance) << std::setprecision(21) << "at " << turnAt;
    EXPECT_LE(worstOutside, tolerance) << std::setprecision(21) << "at " << outsideAt;
}

const TCase ShapeCases[] = {
    {"Increasing", [] { return monotoneData(300, 1, 0, 21); }},
    {"Decreasing", [] { return monotoneData(300, -1, 1e6L, 22); }},
    {"Steps",
     [] {
         return TData{{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 1, 1, 1, 3, 3, 3}};
     }},
    {"Akima1970", akima1970},
    {"Rpn14", rpn14},
    {"Random", [] { return randomData(300, 0, 10, 0, 5, 23); }},
    {"Integers", [] { return integerData(60, 24); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, HermiteShape,
                         testing::Combine(testing::Values(Spline::srPchip, Spline::srSteffen),
                                          testing::ValuesIn(ShapeCases)),
                         RuleAndCase);

// A line through any knots is reproduced by every rule: its secants agree to
// the rounding of the values, so every slope is the line's to a few ulps of
// S_1 (measured at S_k as above).
class HermiteLine : public testing::TestWithParam<std::tuple<TSlopeRule, TCase>> {};

TEST_P(HermiteLine, ReproducesAStraightLine) {
    const auto [rule, c] = GetParam();
    TData d = c.make();
    const Extended a = -3.25L, b = 0.7L;
    for (std::size_t i = 0; i < d.x.size(); ++i)
        d.y[i] = a + b * (d.x[i] - d.x[0]);
    const auto spline = Spline::hermiteSpline(rule, d.x, d.y);
    Extended maxY = 0, minH = std::numeric_limits<Extended>::infinity();
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        maxY = std::max(maxY, std::fabs(d.y[i]));
        if (i > 0) minH = std::min(minH, d.x[i] - d.x[i - 1]);
    }
    TWorst worst[3];
    for (Extended at : probesOf(d)) {
        const Q line = Q(a) + Q(b) * (Q(at) - Q(d.x[0]));
        worst[0].see(ulpsAt(spline->f(at), line, maxY), at);
        worst[1].see(ulpsAt(spline->derivative(1, at), Q(b), maxY / minH), at);
        worst[2].see(ulpsAt(spline->derivative(2, at), 0, maxY / minH / minH), at);
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k].ulps, CurveUlps)
            << std::setprecision(21) << "derivative " << k << " at " << worst[k].at;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HermiteLine,
    testing::Combine(testing::Values(Spline::srPchip, Spline::srSteffen, Spline::srAkima, Spline::srMakima),
                     testing::Values(DefinitionCases[0], DefinitionCases[1], DefinitionCases[3],
                                     DefinitionCases[4], DefinitionCases[5])),
    [](const auto& info) {
        return std::string(RuleNames[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).name;
    });

// On equal spacing the secants of a parabola are in arithmetic progression,
// and so are Akima's continued secants: both weights agree, every slope is
// the mean of its two secants, the parabola's own slope.
TEST(Akima, ReproducesAParabolaOnEqualSpacingFromThreePoints) {
    for (int n : {3, 4, 5, 12}) {
        TData d;
        for (int i = 0; i < n; ++i) {
            d.x.push_back(0.5L * i - 1);
            d.y.push_back(2 * d.x.back() * d.x.back() - d.x.back() + 0.25L);
        }
        const auto spline = Spline::hermiteSpline(Spline::srAkima, d.x, d.y);
        const Extended maxY = *std::max_element(d.y.begin(), d.y.end()); // all positive
        for (Extended at : probesOf(d)) {
            const Q X = Q(at), expected = 2 * X * X - X + Q(0.25L);
            EXPECT_LE(ulpsAt(spline->f(at), expected, maxY), CurveUlps) << n << " points, at " << double(at);
            EXPECT_LE(ulpsAt(spline->derivative(2, at), 4, maxY / 0.25L), CurveUlps)
                << n << " points, at " << double(at);
        }
    }
}

// Flat, flat, then rising: Akima's weights both vanish at the knot where the
// rise starts, its slope is the mean 1/2 and the curve dips below the flat
// piece; makima's added terms keep that slope 0 and the flat cells exactly 0.
TEST(Makima, KeepsAFlatPieceFlatWhereAkimaDips) {
    const TData d{{0, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 2, 3}};
    const std::vector<Extended> akima = Spline::knotSlopes(Spline::srAkima, d.x, d.y);
    const std::vector<Extended> makima = Spline::knotSlopes(Spline::srMakima, d.x, d.y);
    EXPECT_EQ(akima[2], 0.5L);
    EXPECT_EQ(makima[2], 0);
    const auto a = Spline::hermiteSpline(Spline::srAkima, d.x, d.y);
    const auto m = Spline::hermiteSpline(Spline::srMakima, d.x, d.y);
    EXPECT_LT(a->f(1.7L), 0) << "Akima's dip";
    for (Extended at = 0; at <= 2; at += 1.0L / 64)
        EXPECT_EQ(m->f(at), 0) << "at " << double(at);
}

struct TBadInput {
    const char* name;
    TData data;
    const char* message; // a part of the message
};

void PrintTo(const TBadInput& c, std::ostream* out) {
    *out << c.name;
}

class HermiteBadInput : public testing::TestWithParam<std::tuple<TSlopeRule, TBadInput>> {};

TEST_P(HermiteBadInput, RefusedWithAMessage) {
    const auto [rule, c] = GetParam();
    for (int build = 0; build < 2; ++build) {
        try {
            if (build == 0)
                Spline::knotSlopes(rule, c.data.x, c.data.y);
            else
                Spline::hermiteSpline(rule, c.data.x, c.data.y);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
    }
}

constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
const TBadInput BadInputs[] = {
    {"OnePoint", {{1}, {2}}, "needs at least 2 points!"},
    {"NoPoint", {{}, {}}, "needs at least 2 points!"},
    {"MoreValues", {{0, 1}, {1, 2, 3}}, "Every point needs one value!"},
    {"NaNValue",
     {{0, 1, 2}, {1, std::numeric_limits<Extended>::quiet_NaN(), 3}},
     "Value at x = 1 is not finite!"},
    {"InfiniteValue", {{0, 1, 2}, {1, 2, -Inf}}, "Value at x = 2 is not finite!"},
    {"InfiniteKnot", {{0, Inf}, {1, 2}}, "Knot inf is not finite!"},
    {"Descending", {{0, 2, 1}, {1, 2, 3}}, "Knots must ascend strictly: 1 follows 2!"},
    {"Repeated", {{0, 1, 1, 2}, {1, 2, 3, 4}}, "Knots must ascend strictly: 1 follows 1!"},
    {"SecantOverflows",
     {{0, 1e-4000L, 1}, {0, 1e4000L, 0}},
     "The slopes of the data exceed the number range!"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HermiteBadInput,
                         testing::Combine(testing::Values(Spline::srPchip, Spline::srSteffen, Spline::srAkima,
                                                          Spline::srMakima),
                                          testing::ValuesIn(BadInputs)),
                         RuleAndCase);

TEST(HermiteBadInput, RefusesAnUnknownRule) {
    const std::vector<Extended> x{0, 1, 2}, y{1, 2, 3};
    try {
        Spline::hermiteSpline(TSlopeRule(Spline::srMakima + 1), x, y);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Unknown slope rule!");
    }
}

TEST(HermiteBadInput, NamesTheRuleThatNeedsMorePoints) {
    const std::vector<Extended> one{1};
    for (auto [rule, name] : {std::pair{Spline::srPchip, "PCHIP"},
                              {Spline::srSteffen, "Steffen"},
                              {Spline::srAkima, "Akima"},
                              {Spline::srMakima, "makima"}}) {
        try {
            Spline::hermiteSpline(rule, one, one);
            ADD_FAILURE() << name << " accepted one point";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), std::string(name) + " needs at least 2 points!");
        }
    }
}

} // namespace
