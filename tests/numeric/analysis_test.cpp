// Roots, extrema and inflection points of interpolants against exact
// results: cubics that a spline reproduces (not-a-knot on any knots, hermite
// with the true end slopes), with simple and double roots inside the pieces,
// at knots and at the ends of the data, near 0 and at offset 1e6; the exact
// positions come from the polynomial itself in binary128. Every result must
// also be where |g| is smallest among its 80-bit neighbours, and on seeded
// random splines no sign change of f - y between two samples may lack a
// root, and a root at a knot is reported once.
#include "numeric/analysis.h"

#include "base/buildcontrol.h"
#include "base/numbertext.h"
#include "numeric/hermitesplines.h"
#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"
#include "tests/numeric/extended_near.h"
#include "tests/numeric/paramnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

using Analysis::TFeature;
using Analysis::TFeatureKind;
using Analysis::TPieces;
using MD1 = Multidimensional<Extended, Extended>;
using Q = __float128;

constexpr Extended Ulp1 = 0x1p-63L; // an ulp of 1
constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

Extended Ulp(Extended x) {
    return std::fabs(std::nextafter(x, Infinity) - x);
}

// lead * (x - r_0) (x - r_1) ..., exactly in binary128. Expanded around its
// first root: in powers of x itself the terms of a cubic near 1e6 are 1e18
// times its values, and even binary128 would keep only 16 digits of them.
struct TExact {
    Extended lead = 1;
    std::vector<Extended> roots;

    // The coefficients in powers of x - roots[0].
    std::vector<Q> coefficients() const {
        std::vector<Q> c{Q(lead)};
        for (Extended r : roots) {
            std::vector<Q> next(c.size() + 1, 0);
            for (std::size_t k = 0; k < c.size(); ++k) {
                next[k + 1] += c[k];
                next[k] -= c[k] * (Q(r) - Q(roots[0]));
            }
            c = next;
        }
        return c;
    }
    // The order-th derivative at x.
    Q at(unsigned order, Q x) const {
        std::vector<Q> c = coefficients();
        for (unsigned d = 0; d < order; ++d) {
            for (std::size_t k = 1; k < c.size(); ++k)
                c[k - 1] = c[k] * Q(k);
            c.pop_back();
        }
        Q sum = 0;
        for (std::size_t k = c.size(); k-- > 0;)
            sum = sum * (x - Q(roots[0])) + c[k];
        return sum;
    }
    // The zero of the order-th derivative minus target near guess, by
    // Newton's method.
    Q zero(unsigned order, Q guess, Q target = 0) const {
        Q x = guess;
        for (int i = 0; i < 200; ++i) {
            const Q value = at(order, x) - target, slope = at(order + 1, x);
            if (value == 0 || slope == 0) break;
            x -= value / slope;
        }
        return x;
    }
};

struct TExpected {
    Extended guess; // the exact position, or a point from which Newton finds it
    TFeatureKind kind;
    int multiplicity;
};

struct TCase {
    const char* name;
    Spline::TBoundary boundary;
    std::vector<Extended> knots;
    TExact polynomial;
    Extended y;
    std::vector<TExpected> roots, extrema, inflections;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

// The spline of c's polynomial through its knots, the hermite end slopes the
// polynomial's own: it reproduces the cubic up to the rounding of its data.
std::unique_ptr<Spline::TPiecewisePolynomial> SplineOf(const TCase& c) {
    MD1::TBuffer buffer;
    for (Extended x : c.knots)
        buffer.addPoint(x, Extended(c.polynomial.at(0, x)));
    const Extended dfa = Extended(c.polynomial.at(1, c.knots.front()));
    const Extended dfb = Extended(c.polynomial.at(1, c.knots.back()));
    return Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), c.boundary, dfa, dfb);
}

// The data's scale: max |f| at the knots and the narrowest piece.
void Scales(const TCase& c, Extended& scale, Extended& narrowest) {
    scale = std::fabs(c.y);
    narrowest = Infinity;
    for (std::size_t i = 0; i < c.knots.size(); ++i) {
        scale = std::max(scale, std::fabs(Extended(c.polynomial.at(0, c.knots[i]))));
        if (i > 0) narrowest = std::min(narrowest, c.knots[i] - c.knots[i - 1]);
    }
}

// g(x) = f^(order)(x) - target is no larger at x than at either neighbour
// inside the range.
void ExpectSmallestAmongNeighbours(const TPieces& pieces, unsigned order, Extended target, Extended x) {
    const Extended here = std::fabs(pieces.derivative(order, x) - target);
    for (Extended direction : {-Infinity, Infinity}) {
        const Extended neighbour = std::nextafter(x, direction);
        if (!pieces.inside(neighbour)) continue;
        const Extended there = std::fabs(pieces.derivative(order, neighbour) - target);
        EXPECT_LE(here, there) << "order " << order << " at x = " << double(x) << ": the neighbour "
                               << double(neighbour) << " has the smaller |g|";
    }
}

// Compares found features of one derivative order with the exact ones. The
// tolerance of a crossing is what the spline's accuracy (64 ulps of the
// data's scale for the order, plus the data's own rounding) moves a zero of
// slope s: 65 ulps of the scale over |s|, plus two ulps of x for the
// evaluation; a touch may lie anywhere in the band where the exact function
// stays within that accuracy of zero.
void ExpectFeatures(const TCase& c, const TPieces& pieces, unsigned order, const std::vector<TFeature>& found,
                    const std::vector<TExpected>& expected) {
    Extended scale, narrowest;
    Scales(c, scale, narrowest);
    const Extended orderScale = scale / std::pow(narrowest, Extended(order));
    std::ostringstream list;
    for (const TFeature& feature : found)
        list << std::setprecision(21) << " " << feature.x << " (kind " << int(feature.kind)
             << ", multiplicity " << int(feature.multiplicity) << ")";
    ASSERT_EQ(found.size(), expected.size()) << "order " << order << ", found" << list.str();
    for (std::size_t i = 0; i < found.size(); ++i) {
        const TFeature& feature = found[i];
        // A touch is where g' vanishes: g itself may miss zero by its rounding.
        const Q exact = expected[i].multiplicity == 2
                            ? c.polynomial.zero(order + 1, Q(expected[i].guess))
                            : c.polynomial.zero(order, Q(expected[i].guess), order == 0 ? Q(c.y) : Q(0));
        const Extended slope = std::fabs(Extended(c.polynomial.at(order + 1, exact)));
        Extended tolerance = 65 * Ulp1 * orderScale / slope + 2 * Ulp(Extended(exact));
        if (expected[i].multiplicity == 2) {
            const Extended curvature = std::fabs(Extended(c.polynomial.at(order + 2, exact)));
            tolerance = std::sqrt(2 * 130 * Ulp1 * orderScale / curvature) +
                        65 * Ulp1 * orderScale * narrowest / curvature + 2 * Ulp(Extended(exact));
        }
        EXPECT_PRED_FORMAT3(ExtendedNear, feature.x, Extended(exact), tolerance) << "feature " << i;
        EXPECT_EQ(feature.x, feature.to);
        EXPECT_EQ(int(feature.kind), int(expected[i].kind)) << "feature " << i;
        EXPECT_EQ(feature.multiplicity, expected[i].multiplicity) << "feature " << i;
        ExpectSmallestAmongNeighbours(pieces, order, order == 0 ? c.y : 0, feature.x);
    }
}

class KnownCubic : public testing::TestWithParam<TCase> {};

TEST_P(KnownCubic, FindsEveryRootExtremumAndInflection) {
    const TCase& c = GetParam();
    const TPieces pieces = TPieces::of(*SplineOf(c));
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces, c.y);
    ExpectFeatures(c, pieces, 0, analysis.roots, c.roots);
    ExpectFeatures(c, pieces, 1, analysis.extrema, c.extrema);
    ExpectFeatures(c, pieces, 2, analysis.inflections, c.inflections);
}

constexpr auto Root = TFeatureKind::Root;
constexpr auto Max = TFeatureKind::Maximum;
constexpr auto Min = TFeatureKind::Minimum;
constexpr auto Inflection = TFeatureKind::Inflection;
const Spline::TBoundary NotAKnot = Spline::bcNotAKnot, Hermite = Spline::bcHermite;

// (x - 1)(x - 2)(x - 4): extrema at (14 -+ sqrt 28) / 6, inflection at 7/3.
const TExact Simple{1, {1, 2, 4}};
// (x - 2)^2 (x - 5): a double root at 2, a maximum there, a minimum at 4.
const TExact Double{1, {2, 2, 5}};
// x^2 (x - 3): a double root at the first knot.
const TExact DoubleAtZero{1, {0, 0, 3}};
// The same shapes far from 0.
const TExact SimpleFar{0.5L, {1e6L + 1, 1e6L + 2, 1e6L + 4}};
const TExact DoubleFar{-2, {1e6L - 1, 1e6L + 1, 1e6L + 1}};

INSTANTIATE_TEST_SUITE_P(
    Roots, KnownCubic,
    testing::Values(TCase{"SimpleInsidePieces",
                          NotAKnot,
                          {0, 0.5L, 1.5L, 2.5L, 3, 5},
                          Simple,
                          0,
                          {{1, Root, 1}, {2, Root, 1}, {4, Root, 1}},
                          {{1.45, Max, 1}, {3.2, Min, 1}},
                          {{7.0L / 3, Inflection, 1}}},
                    TCase{"SimpleAtKnots",
                          NotAKnot,
                          {0, 1, 2, 3, 4.5L},
                          Simple,
                          0,
                          {{1, Root, 1}, {2, Root, 1}, {4, Root, 1}},
                          {{1.45, Max, 1}, {3.2, Min, 1}},
                          {{7.0L / 3, Inflection, 1}}},
                    TCase{"SimpleAtTheEnds",
                          Hermite,
                          {1, 1.25L, 2.5L, 3.5L, 4},
                          Simple,
                          0,
                          {{1, Root, 1}, {2, Root, 1}, {4, Root, 1}},
                          {{1.45, Max, 1}, {3.2, Min, 1}},
                          {{7.0L / 3, Inflection, 1}}},
                    TCase{"SolveForY",
                          NotAKnot,
                          {0, 0.7L, 1.9L, 3.1L, 4, 5},
                          Simple,
                          -1.5L,
                          {{0.66L, Root, 1}, {2.69L, Root, 1}, {3.66L, Root, 1}},
                          {{1.45, Max, 1}, {3.2, Min, 1}},
                          {{7.0L / 3, Inflection, 1}}},
                    TCase{"DoubleInsidePiece",
                          NotAKnot,
                          {0, 0.7L, 1.9L, 3.1L, 4.4L, 6},
                          Double,
                          0,
                          {{2, Root, 2}, {5, Root, 1}},
                          {{2, Max, 1}, {4, Min, 1}},
                          {{3, Inflection, 1}}},
                    TCase{"DoubleAtKnot",
                          NotAKnot,
                          {0, 1, 2, 3, 6},
                          Double,
                          0,
                          {{2, Root, 2}, {5, Root, 1}},
                          {{2, Max, 1}, {4, Min, 1}},
                          {{3, Inflection, 1}}},
                    TCase{"DoubleAtTheFirstKnot",
                          Hermite,
                          {0, 1.3L, 2.2L, 4},
                          DoubleAtZero,
                          0,
                          {{0, Root, 2}, {3, Root, 1}},
                          {{0, Max, 1}, {2, Min, 1}},
                          {{1, Inflection, 1}}},
                    TCase{"SimpleFarFromZero",
                          NotAKnot,
                          {1e6L, 1e6L + 0.5L, 1e6L + 1.5L, 1e6L + 2.5L, 1e6L + 3, 1e6L + 5},
                          SimpleFar,
                          0,
                          {{1e6L + 1, Root, 1}, {1e6L + 2, Root, 1}, {1e6L + 4, Root, 1}},
                          {{1e6L + 1.45L, Max, 1}, {1e6L + 3.2L, Min, 1}},
                          {{1e6L + 7.0L / 3, Inflection, 1}}},
                    TCase{"DoubleFarFromZero",
                          Hermite,
                          {1e6L - 2, 1e6L - 0.5L, 1e6L + 0.3L, 1e6L + 1.7L, 1e6L + 2.5L},
                          DoubleFar,
                          0,
                          {{1e6L - 1, Root, 1}, {1e6L + 1, Root, 2}},
                          {{1e6L - 1.0L / 3, Min, 1}, {1e6L + 1, Max, 1}},
                          {{1e6L + 1.0L / 3, Inflection, 1}}}),
    RowName<TCase>);

// f(x) = y at the height of an extremum: the rounded spline touches y there
// (or misses it within its accuracy), and that is one double root.
TEST(Solve, TouchAtAnExtremumIsOneDoubleRoot) {
    TCase c{"Touch", NotAKnot, {0, 0.5L, 1.5L, 2.5L, 3, 5}, Simple, 0, {}, {}, {}};
    const Q top = Simple.zero(1, 1.45);
    c.y = Extended(Simple.at(0, top));
    // A cubic: the double root at the maximum and one beyond the minimum.
    c.roots = {{Extended(top), Root, 2}, {4.1L, Root, 1}};
    const TPieces pieces = TPieces::of(*SplineOf(c));
    const std::vector<TFeature> roots = Analysis::solve(pieces, c.y);
    ExpectFeatures(c, pieces, 0, roots, c.roots);
}

// Linear interpolation: f' jumps at the knots, so the extrema lie at knots
// exactly; a flat piece is one interval; there are no inflections.
TEST(Analyze, LinearInterpolationHasItsExtremaAtKnots) {
    MD1::TBuffer buffer;
    const std::vector<std::pair<Extended, Extended>> points = {{0, -1}, {1, 2}, {2, 0.5L}, {3, 0.5L},
                                                               {4, 3},  {5, 3}, {6, -1}};
    for (const auto& [x, y] : points)
        buffer.addPoint(x, y);
    TLinear<Extended, Extended> linear;
    linear.interpolate(buffer, buffer.getGrid());
    const TPieces pieces = TPieces::of(linear);
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces, 0.5L);

    ASSERT_EQ(analysis.extrema.size(), 3u);
    EXPECT_EQ(int(analysis.extrema[0].kind), int(Max));
    EXPECT_EQ(analysis.extrema[0].x, 1);
    EXPECT_EQ(int(analysis.extrema[1].kind), int(Min));
    EXPECT_EQ(analysis.extrema[1].x, 2);
    EXPECT_EQ(analysis.extrema[1].to, 3);
    EXPECT_EQ(int(analysis.extrema[2].kind), int(Max));
    EXPECT_EQ(analysis.extrema[2].x, 4);
    EXPECT_EQ(analysis.extrema[2].to, 5);
    EXPECT_TRUE(analysis.inflections.empty());
    // f = 0.5: a crossing at 0.5, the flat piece [2, 3], a crossing in [5, 6].
    ASSERT_EQ(analysis.roots.size(), 3u);
    EXPECT_PRED_FORMAT3(ExtendedNear, analysis.roots[0].x, 0.5L, Ulp(0.5L));
    EXPECT_EQ(analysis.roots[1].x, 2);
    EXPECT_EQ(analysis.roots[1].to, 3);
    EXPECT_EQ(analysis.roots[1].multiplicity, 0);
    EXPECT_PRED_FORMAT3(ExtendedNear, analysis.roots[2].x, 5.625L, Ulp(5.625L));
}

// PCHIP: its slope is 0 at every local extremum of the data, so its extrema
// are those knots exactly, a flat stretch of data is one flat extremum, and
// its f'' jumps at the knots, where the inflections then lie.
TEST(Analyze, MonotoneCubicHasItsExtremaAtTheDataExtrema) {
    const std::vector<Extended> x = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<Extended> y = {0, 1, 3, 2, 2.5L, 5, 4, 4, 6, 7};
    const TPieces pieces = TPieces::of(*Spline::hermiteSpline(Spline::srPchip, x, y));
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces, 2.25L);
    const std::vector<std::tuple<Extended, Extended, TFeatureKind>> extrema = {
        {2, 2, Max}, {3, 3, Min}, {5, 5, Max}, {6, 7, Min}};
    ASSERT_EQ(analysis.extrema.size(), extrema.size());
    for (std::size_t i = 0; i < extrema.size(); ++i) {
        EXPECT_EQ(analysis.extrema[i].x, std::get<0>(extrema[i])) << i;
        EXPECT_EQ(analysis.extrema[i].to, std::get<1>(extrema[i])) << i;
        EXPECT_EQ(int(analysis.extrema[i].kind), int(std::get<2>(extrema[i]))) << i;
        EXPECT_EQ(analysis.extrema[i].value, y[std::size_t(analysis.extrema[i].x)]) << i;
    }
    // Between two extrema f is monotone: one crossing of 2.25 in (1, 2),
    // (2, 3) and (3, 4) each, none after.
    ASSERT_EQ(analysis.roots.size(), 3u);
    for (const TFeature& root : analysis.roots)
        ExpectSmallestAmongNeighbours(pieces, 0, 2.25L, root.x);
    EXPECT_TRUE(analysis.roots[0].x > 1 && analysis.roots[0].x < 2);
    EXPECT_TRUE(analysis.roots[1].x > 2 && analysis.roots[1].x < 3);
    EXPECT_TRUE(analysis.roots[2].x > 3 && analysis.roots[2].x < 4);
}

// PCHIP on seeded random data: its extrema lie at knots only (f stays
// between each piece's two values); f'' changes sign at every inflection,
// inside a piece or across a knot, and every sign change of f'' across a
// knot is an inflection at that knot.
TEST(Analyze, MonotoneCubicInflectionsAcrossKnots) {
    std::mt19937 random(99u);
    std::uniform_real_distribution<double> value(0.0, 10.0);
    std::vector<Extended> x, y;
    for (int i = 0; i < 40; ++i) {
        x.push_back(i);
        y.push_back(Extended(value(random)));
    }
    const TPieces pieces = TPieces::of(*Spline::hermiteSpline(Spline::srPchip, x, y));
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces);
    for (const TFeature& extremum : analysis.extrema)
        EXPECT_EQ(extremum.x, std::round(extremum.x))
            << "an extremum between knots at " << double(extremum.x);
    // A millionth away from a point is far beyond the rounding of f''.
    for (const TFeature& inflection : analysis.inflections) {
        const Extended before = pieces.derivative(2, inflection.x - 1e-6L);
        const Extended after = pieces.derivative(2, inflection.x + 1e-6L);
        EXPECT_LT(before * after, 0) << "at " << double(inflection.x);
        // Across a knot f'' jumps through zero: the knot itself, not a
        // smallest |f''|.
        if (inflection.x != std::round(inflection.x))
            ExpectSmallestAmongNeighbours(pieces, 2, 0, inflection.x);
    }
    int atKnots = 0;
    for (std::size_t k = 1; k + 1 < x.size(); ++k) {
        const Extended knot = x[k];
        if (!(pieces.derivative(2, knot - 1e-6L) * pieces.derivative(2, knot + 1e-6L) < 0)) continue;
        ++atKnots;
        EXPECT_TRUE(std::any_of(analysis.inflections.begin(), analysis.inflections.end(),
                                [knot](const TFeature& f) { return f.x == knot; }))
            << "no inflection at " << double(knot);
    }
    EXPECT_GT(atKnots, 0);
}

// The fitted polynomial of degree 6 through 1 .. 7 and a slope: the roots
// 1 .. 6 of (x - 1) ... (x - 6), found on [0.5, 7] by the derivatives' zeros.
TEST(Analyze, PolynomialOfHigherDegree) {
    const TExact exact{1, {1, 2, 3, 4, 5, 6}};
    TInterpolateInfo conditions;
    for (int x = 0; x <= 6; ++x)
        conditions.push_back({Extended(x) + 0.5L, Extended(exact.at(0, Q(x) + Q(0.5))), 0});
    const std::unique_ptr<TPolynom> fit = TPolynom::interpolate(conditions, 3.5L);
    const TPieces pieces = TPieces::of(*fit, 0.5L, 6.5L);
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces);
    ASSERT_EQ(analysis.roots.size(), 6u);
    // The fit reproduces the values to about 2^8 ulps of their scale (the
    // condition of the Vandermonde system of 7 points around their middle),
    // which moves a root by that over the slope there.
    const Extended scale = 162.5L; // |f| at 0.5 and 6.5
    for (int i = 0; i < 6; ++i) {
        const Q root = i + 1;
        const Extended slope = std::fabs(Extended(exact.at(1, root)));
        EXPECT_PRED_FORMAT3(ExtendedNear, analysis.roots[i].x, Extended(root), 256 * Ulp1 * scale / slope);
        ExpectSmallestAmongNeighbours(pieces, 0, 0, analysis.roots[i].x);
    }
    // Five extrema alternating from a minimum, four inflections.
    ASSERT_EQ(analysis.extrema.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(int(analysis.extrema[i].kind), int(i % 2 == 0 ? Min : Max)) << i;
    EXPECT_EQ(analysis.inflections.size(), 4u);
}

// Seeded random splines of every boundary: between two neighbouring samples
// where f - y changes sign there is a root, each root is a local minimum of
// |f - y|, and y equal to a knot's own value gives exactly one root there.
class RandomSpline : public testing::TestWithParam<Spline::TBoundary> {};

TEST_P(RandomSpline, MissesNoRootAndReportsKnotRootsOnce) {
    std::mt19937 random(20240611u + unsigned(GetParam()));
    std::uniform_real_distribution<double> step(0.1, 2.0), value(-3.0, 3.0);
    MD1::TBuffer buffer;
    Extended x = 1000;
    std::vector<std::pair<Extended, Extended>> data;
    for (int i = 0; i < 60; ++i) {
        x += Extended(step(random));
        data.emplace_back(x, Extended(value(random)));
    }
    if (GetParam() == Spline::bcPeriodic) data.back().second = data.front().second;
    for (const auto& [px, py] : data)
        buffer.addPoint(px, py);
    const TPieces pieces = TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), GetParam(), 0.25L, -2.0L));

    for (std::size_t k = 0; k < data.size(); k += 7) {
        const Extended y = data[k].second;
        const std::vector<TFeature> roots = Analysis::solve(pieces, y);
        for (const TFeature& root : roots)
            ExpectSmallestAmongNeighbours(pieces, 0, y, root.x);
        for (std::size_t i = 1; i < roots.size(); ++i)
            EXPECT_LT(roots[i - 1].x, roots[i].x);
        // The knot's root once: nothing else within a millionth of it.
        const Extended knot =
            GetParam() == Spline::bcPeriodic && k + 1 == data.size() ? data[0].first : data[k].first;
        int near = 0;
        bool exact = false;
        for (const TFeature& root : roots)
            if (std::fabs(root.x - knot) < 1e-6L) {
                ++near;
                exact = exact || root.x == knot;
            }
        EXPECT_EQ(near, 1) << "y = " << double(y) << " at knot " << k;
        EXPECT_TRUE(exact) << "knot " << k;
        // Sign changes on a fine sampling each hold a root.
        const int samples = 20000;
        const Extended first = pieces.first(), width = pieces.last() - first;
        Extended before = first, atBefore = pieces.f(first) - y;
        std::size_t next = 0;
        for (int s = 1; s <= samples; ++s) {
            const Extended at = s == samples ? pieces.last() : first + width * s / samples;
            const Extended value = pieces.f(at) - y;
            if (atBefore != 0 && value != 0 && (atBefore < 0) != (value < 0)) {
                while (next < roots.size() && roots[next].x < before)
                    ++next;
                EXPECT_TRUE(next < roots.size() && roots[next].x <= at)
                    << "no root between " << double(before) << " and " << double(at);
            }
            before = at;
            atBefore = value;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RandomSpline,
                         testing::Values(Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic,
                                         Spline::bcNotAKnot),
                         BoundaryName);

// A periodic spline is analysed over one period: the seam is one point.
TEST(Analyze, PeriodicSeamIsOnePoint) {
    // sin over one period, its samples odd about 0 and 6 bit for bit.
    const int n = 12;
    std::vector<Extended> values(n + 1, 0.0L);
    for (int i = 1; i < n / 2; ++i) {
        values[i] = std::sin(2 * 3.14159265358979323846L * i / n);
        values[n - i] = -values[i];
    }
    MD1::TBuffer buffer;
    for (int i = 0; i <= n; ++i)
        buffer.addPoint(Extended(i), values[i]);
    const TPieces pieces = TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcPeriodic, 0, 0));
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces);
    // sin: roots at 0 and 6 (not again at 12), one maximum, one minimum,
    // inflections at the roots.
    ASSERT_EQ(analysis.roots.size(), 2u);
    EXPECT_EQ(analysis.roots[0].x, 0);
    EXPECT_EQ(analysis.roots[1].x, 6);
    ASSERT_EQ(analysis.extrema.size(), 2u);
    EXPECT_EQ(int(analysis.extrema[0].kind), int(Max));
    EXPECT_EQ(int(analysis.extrema[1].kind), int(Min));
    ASSERT_EQ(analysis.inflections.size(), 2u);
    EXPECT_PRED_FORMAT3(ExtendedNear, analysis.inflections[0].x, 0.0L, 1e-12L);
    EXPECT_PRED_FORMAT3(ExtendedNear, analysis.inflections[1].x, 6.0L, 1e-12L);
}

// A piece that is not finite gives nothing there and stops nothing else.
TEST(Analyze, PiecesThatAreNotFiniteGiveNoResults) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    const TPieces pieces({0, 1, 2, 3}, 1, {-1, 2, nan, 1, 1, -2});
    const Analysis::TAnalysis analysis = Analysis::analyze(pieces);
    ASSERT_EQ(analysis.roots.size(), 2u);
    EXPECT_EQ(analysis.roots[0].x, 0.5L);
    EXPECT_EQ(analysis.roots[1].x, 2.5L);
    EXPECT_TRUE(Analysis::analyze(TPieces({0, 1}, 3, {nan, nan, nan, nan})).roots.empty());
    EXPECT_THROW(TPieces({0, 1}, std::size_t(-1), {1}), Exception);
}

TEST(Analyze, StopsWhenCancelled) {
    MD1::TBuffer buffer;
    for (int i = 0; i < 10000; ++i)
        buffer.addPoint(Extended(i), std::sin(Extended(i)));
    const TPieces pieces = TPieces::of(
        *Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0));
    TBuildControl control;
    control.cancel();
    TBuildControlScope scope(control);
    EXPECT_THROW(Analysis::analyze(pieces), Exception);
}

} // namespace

namespace {

// The neighbour steps of the search against the library's nextafter: every
// binade's edges, both signs, subnormals and zero, and seeded random values.
TEST(Neighbours, AreNextafter) {
    std::vector<Extended> values = {0.0L,
                                    -0.0L,
                                    std::numeric_limits<Extended>::denorm_min(),
                                    std::numeric_limits<Extended>::min(),
                                    std::numeric_limits<Extended>::max() / 2,
                                    1e-4000L,
                                    1.7e9L};
    for (int e = -16445; e < 16383; e += 97) {
        const Extended p = std::ldexp(1.0L, e);
        values.insert(values.end(), {p, std::nextafter(p, Infinity), std::nextafter(p, -Infinity)});
    }
    std::mt19937_64 random(4u);
    std::uniform_int_distribution<int> exponent(-16000, 16000);
    for (int i = 0; i < 20000; ++i)
        values.push_back(std::ldexp(Extended(random()) / 0x1p64L + 0.5L, exponent(random)));
    for (Extended v : std::vector<Extended>(values))
        values.push_back(-v);
    for (Extended v : values) {
        EXPECT_EQ(Analysis::detail::nextAbove(v), std::nextafter(v, Infinity)) << NumberText::Hex(v);
        EXPECT_EQ(Analysis::detail::nextBelow(v), std::nextafter(v, -Infinity)) << NumberText::Hex(v);
    }
}

} // namespace
