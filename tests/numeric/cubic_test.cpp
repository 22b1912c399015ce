// Cubic C2 spline: the worked examples of every boundary with their pieces,
// the small and special cases, derivatives, one property test over seeded
// random knots for every boundary, and rebuilds that keep the bits of a
// fresh build. (Accuracy against the exact spline: splineaccuracy_test.)
#include "numeric/splines.h"
#include "tests/numeric/extended_near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <set>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using Spline::TAnalytical;
using Spline::TBoundary;
using Spline::TCubicC2;

constexpr Extended Eps = std::numeric_limits<Extended>::epsilon(); // 2^-63

struct Point {
    Extended x, y;
};

// A source that records where it was sampled.
struct TPointSource : TObject, MD1::IFunction {
    explicit TPointSource(std::vector<Point> points) : points(std::move(points)) {}
    Extended f(const Extended& x) const override {
        sampled.insert(x);
        for (const Point& p : points)
            if (p.x == x) return p.y;
        ADD_FAILURE() << "sampled away from the knots at " << double(x);
        return 0;
    }
    TObject* getObject() override { return this; }
    MD1::TGrid grid() const {
        MD1::TGrid g;
        for (const Point& p : points)
            g.insert(0, p.x);
        return g;
    }
    std::vector<Point> points;
    mutable std::set<Extended> sampled; // test instrumentation
};

TAnalytical& asAnalytical(Analysis::IFunction& f) {
    return dynamic_cast<TAnalytical&>(*f.getObject());
}
const TPolynom& piece(TAnalytical& s, std::int64_t cell) {
    return dynamic_cast<TPolynom&>(*s.getPieceObject(cell));
}
const TCoefficients& pieceCoefficients(TAnalytical& s, std::int64_t cell) {
    return piece(s, cell).coefficients;
}

// c_0 + c_1 x + ... + c_3 x^3 in powers of x - origin (Taylor shift; exact
// for the small integers of the examples).
std::array<Extended, 4> shifted(const std::array<Extended, 4>& c, Extended origin) {
    std::array<Extended, 4> out{};
    const Extended binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int k = 0; k < 4; ++k)
        for (int j = k; j < 4; ++j)
            out[k] += binomial[j][k] * c[j] * std::pow(origin, Extended(j - k));
    return out;
}

// f, f' and f'' of a spline, the derivatives made once through derive().
struct TDerivatives {
    explicit TDerivatives(TCubicC2& s) : d0(s), d1(s.derive()), d2(d1->derive()) {}
    Extended at(int order, Extended x) const {
        return order == 0 ? d0.f(x) : order == 1 ? d1->f(x) : d2->f(x);
    }
    TAnalytical& piecewise(int order) const { return order == 0 ? d0 : asAnalytical(order == 1 ? *d1 : *d2); }
    TCubicC2& d0;
    std::unique_ptr<Analysis::IFunction> d1, d2;
};

// ---------------------------------------------------------------------------
// Worked examples. The data are small, so 1e-17 (about 90 ulps of Extended at
// magnitude 1) bounds the few roundings of the moment solve.

struct Probe {
    int order; // 0: f, 1: f', 2: f''
    Extended x, expected;
};

struct ExampleCase {
    const char* name;
    TBoundary boundary;
    std::vector<Point> points;
    Extended dfa, dfb;
    std::vector<std::array<Extended, 4>> pieces; // c0..c3 of powers of x per cell
    std::vector<Probe> probes;
};

void PrintTo(const ExampleCase& c, std::ostream* os) {
    *os << c.name;
}

class CubicExamples : public testing::TestWithParam<ExampleCase> {};

TEST_P(CubicExamples, PiecesAndValues) {
    const ExampleCase& c = GetParam();
    TPointSource source(c.points);
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), c.boundary, c.dfa, c.dfb);
    ASSERT_EQ(spline.pieceCount(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        // Each piece is written around its cell's lower knot.
        const Extended origin = c.points[i].x;
        ASSERT_EQ(piece(spline, i).origin, origin);
        const TCoefficients& got = pieceCoefficients(spline, i);
        ASSERT_EQ(got.size(), 4u);
        const std::array<Extended, 4> expected = shifted(c.pieces[i], origin);
        for (int j = 0; j < 4; ++j)
            EXPECT_PRED_FORMAT3(ExtendedNear, got[j], expected[j], 1e-17L) << "cell " << i << " c" << j;
    }
    const TDerivatives d(spline);
    for (const Probe& p : c.probes)
        EXPECT_PRED_FORMAT3(ExtendedNear, d.at(p.order, p.x), p.expected, 1e-17L)
            << "order " << p.order << " at " << double(p.x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CubicExamples,
    testing::Values(
        ExampleCase{"Natural",
                    Spline::bcNatural,
                    {{0, 0}, {1, 1}, {2, 0}},
                    0,
                    0,
                    {{0, 1.5L, 0, -0.5L}, {-1, 4.5L, -3, 0.5L}},
                    {{0, 0.5L, 0.6875L}, {2, 1, -3}, {2, 0, 0}, {2, 2, 0}, {0, 3, -1}}},
        ExampleCase{
            "Hermite", Spline::bcHermite, {{0, 0}, {1, 1}}, 0, 0, {{0, 0, 3, -2}}, {{1, 0, 0}, {1, 1, 0}}},
        ExampleCase{"HermiteSlopes", Spline::bcHermite, {{0, 0}, {1, 0}}, 1, 1, {{0, 1, -3, 2}}, {{1, 1, 1}}},
        ExampleCase{
            "Periodic",
            Spline::bcPeriodic,
            {{0, 0}, {1, 1}, {2, 0}},
            0,
            0,
            {{0, 0, 3, -2}, {-4, 12, -9, 2}},
            {{0, 2.5L, 0.5L}, {0, 0.5L, 0.5L}, {0, -1.5L, 0.5L}, {1, 0, 0}, {1, 2, 0}, {2, 0, 6}, {2, 2, 6}}},
        // Two knots: one period holding one sample gives the constant y0.
        ExampleCase{"PeriodicTwoKnots",
                    Spline::bcPeriodic,
                    {{0, 3}, {2, 7}},
                    0,
                    0,
                    {{3, 0, 0, 0}},
                    {{0, 1, 3}, {0, 2, 3}, {0, 5.5L, 3}, {1, 1, 0}, {2, 1, 0}}},
        ExampleCase{"NotAKnotThree",
                    Spline::bcNotAKnot,
                    {{0, 0}, {1, 1}, {2, 0}},
                    0,
                    0,
                    {{0, 2, -1, 0}, {0, 2, -1, 0}},
                    {{0, 3, -3}}},
        ExampleCase{"NotAKnotTwo", Spline::bcNotAKnot, {{1, 2}, {3, 6}}, 0, 0, {{0, 2, 0, 0}}, {{0, -1, -2}}},
        // y = x^3 - x through four knots is the cubic itself in every cell.
        ExampleCase{"NotAKnotFour",
                    Spline::bcNotAKnot,
                    {{-1, 0}, {0, 0}, {1, 0}, {2, 6}},
                    0,
                    0,
                    {{0, -1, 0, 1}, {0, -1, 0, 1}, {0, -1, 0, 1}},
                    {{0, 3, 24}}},
        ExampleCase{"OnePoint",
                    Spline::bcNatural,
                    {{2, 5}},
                    0,
                    0,
                    {{5, 0, 0, 0}},
                    {{0, -10, 5}, {0, 2, 5}, {0, 40, 5}, {1, 2, 0}, {2, 7, 0}}},
        ExampleCase{"OnePointNotAKnot", Spline::bcNotAKnot, {{2, 5}}, 0, 0, {{5, 0, 0, 0}}, {{0, 1, 5}}},
        // The single knot is sampled although a periodic closing knot is not.
        ExampleCase{
            "OnePointPeriodic", Spline::bcPeriodic, {{2, 5}}, 0, 0, {{5, 0, 0, 0}}, {{0, -3, 5}, {0, 9, 5}}},
        ExampleCase{"NoPoints", Spline::bcPeriodic, {}, 0, 0, {}, {{0, 1, 0}, {1, 1, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(Cubic, ShortFormIsNaturalAndOffersTheInterfaces) {
    TPointSource source({{0, 0}, {1, 1}, {2, 0}});
    TCubicC2 spline;
    MD1::IInterpolation* interpolation = Supports<MD1::IInterpolation>(&spline);
    ASSERT_NE(interpolation, nullptr);
    interpolation->interpolate(source, source.grid());
    EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(0.5L), 0.6875L, 1e-17L);
    ASSERT_NE(Supports<Analysis::IFunction>(&spline), nullptr);
    EXPECT_EQ(Supports<MD1::IFunction>(&spline)->getObject(), &spline);

    auto derived = spline.derive();
    EXPECT_NE(Supports<Analysis::IFunction>(derived->getObject()), nullptr);
    EXPECT_EQ(Supports<MD1::IInterpolation>(derived->getObject()), nullptr);
}

TEST(Cubic, UnknownBoundaryIsRefused) {
    TPointSource source({{0, 0}, {1, 1}, {2, 0}});
    TCubicC2 spline;
    try {
        spline.interpolate(source, source.grid(), static_cast<TBoundary>(4), 0, 0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unknown boundary condition!");
    }
}

TEST(Cubic, PeriodicIgnoresTheLastSourceValue) {
    TPointSource a({{0, 1}, {0.5L, 3}, {2, -1}, {3, 2}});
    TPointSource b({{0, 1}, {0.5L, 3}, {2, -1}, {3, 100}});
    TCubicC2 sa, sb;
    sa.interpolate(a, a.grid(), Spline::bcPeriodic, 0, 0);
    sb.interpolate(b, b.grid(), Spline::bcPeriodic, 0, 0);
    EXPECT_EQ(b.sampled.count(3), 0u) << "the closing knot is not sampled";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pieceCoefficients(sa, i), pieceCoefficients(sb, i)) << "cell " << i;
    EXPECT_EQ(sa.f(7.25L), sa.f(1.25L)) << "wrapped by two periods";
}

// A source failing at a knot leaves the knots replaced and the pieces as they
// were; the periodic flag is set once y_0 and y_1 are sampled, so a failure
// at x_2 leaves a wrapping spline and a failure at x_1 a plain one.
TEST(Cubic, PeriodicFlagWhenTheSourceFails) {
    struct TFailingSource : TObject, MD1::IFunction {
        Extended f(const Extended& x) const override {
            if (x == failAt) throw Exception("no value");
            return x * x;
        }
        TObject* getObject() override { return this; }
        Extended failAt;
    };
    const std::vector<Point> points{{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}};
    TPointSource data(points);
    for (const auto& [failAt, wraps] : {std::pair{2.0L, true}, std::pair{1.0L, false}}) {
        TCubicC2 spline;
        spline.interpolate(data, data.grid(), Spline::bcNatural, 0, 0);
        const Extended inside = spline.f(1.5L), outside = spline.f(5.5L);
        TFailingSource source;
        source.failAt = failAt;
        EXPECT_THROW(spline.interpolate(source, data.grid(), Spline::bcPeriodic, 0, 0), Exception);
        EXPECT_EQ(spline.f(5.5L), wraps ? inside : outside) << "failing at " << double(failAt);
    }
}

// Five equally spaced knots under not-a-knot: cells 0 and 1 are one cubic,
// and so are cells 2 and 3 (each cell around its own knot: the second of a
// pair is the first shifted by h = 1; up to the rounding of the moment
// formulas, 1e-16 at these magnitudes).
TEST(Cubic, NotAKnotFiveEquallySpacedPoints) {
    TPointSource source({{0, 1}, {1, -2}, {2, 0.5L}, {3, 4}, {4, -1}});
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), Spline::bcNotAKnot, 0, 0);
    ASSERT_EQ(spline.pieceCount(), 4u);
    for (int first : {0, 2}) {
        const TCoefficients& c = pieceCoefficients(spline, first);
        const std::array<Extended, 4> next = shifted({c[0], c[1], c[2], c[3]}, 1);
        for (int j = 0; j < 4; ++j)
            EXPECT_PRED_FORMAT3(ExtendedNear, pieceCoefficients(spline, first + 1)[j], next[j], 1e-16L)
                << "cells " << first << ", " << first + 1 << " c" << j;
    }
    for (const Point& p : source.points)
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(p.x), p.y, 1e-17L) << double(p.x);
}

// The derivative is not periodic: right of the last knot it continues the
// last piece's derivative 12 - 18x + 6x^2 instead of repeating.
TEST(Cubic, DerivativeOfPeriodicSplineContinuesLastPiece) {
    TPointSource source({{0, 0}, {1, 1}, {2, 0}});
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), Spline::bcPeriodic, 0, 0);
    auto d = spline.derive();
    EXPECT_PRED_FORMAT3(ExtendedNear, d->f(2.5L), 4.5L, 1e-17L);
    EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(2.5L), 0.5L, 1e-17L) << "the spline itself wraps";
}

// values() gives f, f' and f'' with one cell search: the bits of f and of
// derive() once and twice (which do not wrap a periodic argument).
TEST(Cubic, ValuesGiveTheBitsOfFAndItsDerivatives) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(-4, 4);
    for (TBoundary boundary : {Spline::bcNatural, Spline::bcPeriodic, Spline::bcNotAKnot}) {
        std::vector<Point> points;
        for (int i = 0; i < 30; ++i)
            points.push_back({Extended(i) * 0.37L - 2, Extended(value(rng))});
        TPointSource source(points);
        TCubicC2 spline;
        spline.interpolate(source, source.grid(), boundary, 0, 0);
        const TDerivatives d(spline);
        for (int k = 0; k < 400; ++k) {
            const Extended x = Extended(value(rng)) * 3;
            Extended f, d1, d2;
            spline.values(x, f, d1, d2);
            for (auto [order, got] : {std::pair{0, f}, {1, d1}, {2, d2}}) {
                const Extended expected = d.at(order, x);
                EXPECT_EQ(std::memcmp(&got, &expected, 10), 0)
                    << "order " << order << " at " << double(x) << " boundary " << boundary;
            }
        }
    }
}

TEST(Cubic, DerivativesAndIntegralsArePiecewiseAndIndependent) {
    TPointSource source({{0, 0}, {1, 1}, {2, 0}, {4, 2}});
    auto spline = std::make_unique<TCubicC2>();
    spline->interpolate(source, source.grid(), Spline::bcNatural, 0, 0);
    auto d1 = spline->derive();
    auto d2 = d1->derive();
    TAnalytical& second = asAnalytical(*d2);
    ASSERT_EQ(second.pieceCount(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pieceCoefficients(second, i).size(), 2u) << "linear pieces";

    auto integral = spline->integrate(7);
    for (int i = 0; i < 3; ++i) {
        const TCoefficients& c = pieceCoefficients(asAnalytical(*integral), i);
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[0], 7) << "every piece gets the constant term";
        EXPECT_EQ(c[4], pieceCoefficients(*spline, i)[3] / 4);
    }

    const Extended before = d1->f(1.5L);
    TPointSource other({{0, 5}, {1, 5}});
    spline->interpolate(other, other.grid(), Spline::bcNatural, 0, 0);
    EXPECT_EQ(d1->f(1.5L), before) << "does not follow later rebuilds";
    spline.reset();
    EXPECT_EQ(d1->f(1.5L), before) << "outlives its origin";
    d2.reset();
    EXPECT_EQ(d1->f(1.5L), before);
}

// ---------------------------------------------------------------------------
// Property test over seeded random knots, for every boundary.
//
// Rounding grows with the terms |c_j t^j| of the pieces (t = x - the cell's
// knot). Each comparison of an order-k derivative is therefore relative to
// the largest sum of |terms| of that derivative over all pieces at their
// knots (the classical error bound of evaluating a sum). The errors seen
// stay below 2 ulps of Extended of that scale; PropertyUlps = 32 leaves room
// for the moment solve on other data.

// The order-th derivative of the piece p at x, or the sum of the magnitudes
// of its terms.
Extended pieceDerivative(const TPolynom& p, int order, Extended x, bool magnitudes = false) {
    const TCoefficients& c = p.coefficients;
    const Extended t = x - p.origin;
    Extended sum = 0;
    for (std::size_t j = order; j < c.size(); ++j) {
        Extended term = magnitudes ? std::fabs(c[j]) : c[j];
        for (std::size_t m = j; m > j - order; --m)
            term *= m;
        sum += term * std::pow(magnitudes ? std::fabs(t) : t, Extended(j - order));
    }
    return sum;
}

constexpr Extended PropertyUlps = 32;

class TPropertyCheck {
public:
    TPropertyCheck(TCubicC2& s, const std::vector<Point>& points) : s(s) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            for (const Extended x : {points[i].x, points[i + 1].x})
                for (int order = 0; order <= 3; ++order)
                    scale[order] = std::max(scale[order], pieceDerivative(piece(i), order, x, true));
    }
    const TPolynom& piece(std::int64_t cell) const { return ::piece(s, cell); }
    // The order-th derivative of piece `cell` at x is `expected`.
    void value(std::int64_t cell, int order, Extended x, Extended expected, const char* what) const {
        EXPECT_PRED_FORMAT3(ExtendedNear, pieceDerivative(piece(cell), order, x), expected,
                            PropertyUlps * Eps * scale[order])
            << what << ": cell " << cell << " order " << order << " at " << double(x);
    }
    // The order-th derivatives of cells a and b agree at x.
    void join(std::int64_t a, std::int64_t b, int order, Extended x, const char* what) const {
        value(b, order, x, pieceDerivative(piece(a), order, x), what);
    }

private:
    TCubicC2& s;
    Extended scale[4] = {};
};

class CubicProperties : public testing::TestWithParam<TBoundary> {};

TEST_P(CubicProperties, InterpolatesAndIsC2WithItsBoundary) {
    const TBoundary boundary = GetParam();
    std::mt19937 rng(1234 + boundary);
    // Knots on a 1/1024 lattice, so that equal intervals are exactly equal.
    std::uniform_int_distribution<int> start(-10240, 10240), gap(51, 2048);
    std::uniform_real_distribution<double> value(-3, 3);
    for (int n : {5, 6, 9, 17, 64}) {
        SCOPED_TRACE(testing::Message() << "knots " << n);
        std::vector<int> gaps(n);
        for (int& g : gaps)
            g = gap(rng);
        // Equal first intervals take the not-a-knot special case.
        if (n == 6) gaps[1] = gaps[0];
        std::vector<Point> points;
        int lattice = start(rng);
        for (int i = 0; i < n; ++i) {
            points.push_back({Extended(lattice) / 1024, value(rng)});
            lattice += gaps[i];
        }
        TPointSource source(points);
        const Extended dfa = value(rng), dfb = value(rng);
        TCubicC2 s;
        s.interpolate(source, source.grid(), boundary, dfa, dfb);
        ASSERT_EQ(s.pieceCount(), std::size_t(n - 1));
        const TPropertyCheck check(s, points);

        const int last = n - 1;
        for (int i = 0; i < last; ++i) {
            check.value(i, 0, points[i].x, points[i].y, "left knot");
            const Extended right =
                boundary == Spline::bcPeriodic && i + 1 == last ? points[0].y : points[i + 1].y;
            check.value(i, 0, points[i + 1].x, right, "right knot");
        }
        for (int i = 1; i < last; ++i)
            for (int order = 0; order <= 2; ++order)
                check.join(i - 1, i, order, points[i].x, "inner knot");

        const Extended a = points[0].x, b = points[last].x;
        switch (boundary) {
        case Spline::bcNatural:
            check.value(0, 2, a, 0, "natural start");
            check.value(last - 1, 2, b, 0, "natural end");
            break;
        case Spline::bcHermite:
            check.value(0, 1, a, dfa, "hermite start");
            check.value(last - 1, 1, b, dfb, "hermite end");
            break;
        case Spline::bcPeriodic:
            for (int order = 0; order <= 2; ++order)
                check.value(last - 1, order, b, pieceDerivative(check.piece(0), order, a), "periodic ends");
            break;
        case Spline::bcNotAKnot:
            check.join(0, 1, 3, points[1].x, "no knot at x1");
            check.join(last - 2, last - 1, 3, points[last - 1].x, "no knot at the last inner knot");
            break;
        }
    }
}

std::string boundaryName(const testing::TestParamInfo<TBoundary>& info) {
    static const char* const names[] = {"Natural", "Hermite", "Periodic", "NotAKnot"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CubicProperties,
                         testing::Values(Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic,
                                         Spline::bcNotAKnot),
                         boundaryName);

// n random knots on a 1/1024 lattice, so that equal intervals are exactly
// equal (the first two are when equalStart), with random values.
struct LatticeData {
    std::vector<Point> points;
    std::vector<Extended> xs, ys;
};

LatticeData latticeData(std::mt19937_64& rng, int n, bool equalStart) {
    std::uniform_int_distribution<int> gap(50, 3000), start(-20000, 20000);
    std::uniform_real_distribution<double> value(-5, 5);
    LatticeData d;
    int lattice = start(rng), first = 0;
    while (static_cast<int>(d.points.size()) < n) {
        d.points.push_back({Extended(lattice) / 1024, Extended(value(rng)) / 7});
        const int h = d.points.size() == 2 && equalStart ? first : gap(rng);
        if (d.points.size() == 1) first = h;
        lattice += h;
    }
    for (const Point& p : d.points)
        d.xs.push_back(p.x), d.ys.push_back(p.y);
    return d;
}

class CubicRebuild : public testing::TestWithParam<TBoundary> {};

// Whether every coefficient of the spline has the bits of a spline built
// afresh from the same data (so -0 and +0 differ).
testing::AssertionResult freshBits(TCubicC2& spline, const LatticeData& d, TBoundary boundary, Extended dfa,
                                   Extended dfb) {
    TPointSource source(d.points);
    TCubicC2 fresh;
    fresh.interpolate(source, source.grid(), boundary, dfa, dfb);
    if (spline.pieceCount() != fresh.pieceCount())
        return testing::AssertionFailure()
               << spline.pieceCount() << " cells, expected " << fresh.pieceCount();
    for (std::size_t i = 0; i < fresh.pieceCount(); ++i) {
        if (piece(spline, i).origin != piece(fresh, i).origin)
            return testing::AssertionFailure() << "cell " << i << " lies elsewhere";
        for (int j = 0; j < 4; ++j) {
            const Extended got = pieceCoefficients(spline, i)[j], want = pieceCoefficients(fresh, i)[j];
            if (std::memcmp(&got, &want, 10) != 0)
                return testing::AssertionFailure() << std::setprecision(21) << "cell " << i << " c" << j
                                                   << " = " << got << ", expected " << want;
        }
    }
    return testing::AssertionSuccess();
}

// The buffer of the points, over its own grid.
void fillBuffer(MD1::TBuffer& buffer, const LatticeData& d) {
    MD1::TGrid grid;
    grid.axis[0] = d.xs;
    buffer.setGrid(grid, false, 0);
    MD1::TIndex idx;
    for (std::size_t i = 0; i < d.ys.size(); ++i) {
        idx[0] = static_cast<std::int32_t>(i);
        buffer.setValue(idx, d.ys[i]);
    }
}

// One spline rebuilt again and again, as the tabs do: what a build keeps
// from the one before (pieces, the cell search, whatever depends on the knots
// alone) must never show in the bits of a fresh build. Each step changes the values, the
// knots, their number, or one knot by a single ulp, only its sign of zero, or
// halfway to its neighbour (as a drag does: the rows of the system before it
// stay, so every position near the start, the middle and the end is tried).
TEST_P(CubicRebuild, RebuildsHaveTheBitsOfAFreshBuild) {
    const TBoundary boundary = GetParam();
    std::mt19937_64 rng(4051 + boundary);
    std::uniform_real_distribution<double> value(-5, 5);
    enum Knots { New, Same, OneUlp, SignedZero, Moved };
    struct Step {
        Knots knots;
        int n;
        bool equalStart;
        bool newValues;
        bool fromBuffer;
        int at = 0; // Moved: the knot, counted from the end when negative
    };
    const Step steps[] = {
        {New, 40, false, true, true},        {Same, 40, false, true, true},
        {Same, 40, false, false, false},     {Same, 40, false, true, false},
        {New, 40, false, true, true},        {New, 60, false, true, true},
        {New, 12, false, true, false},       {New, 6, true, true, true},
        {Same, 6, true, true, true},         {New, 5, false, true, true},
        {New, 4, false, true, true},         {Same, 4, false, true, true},
        {New, 3, false, true, false},        {New, 40, true, true, true},
        {OneUlp, 40, true, true, true},      {Same, 40, true, true, true},
        {SignedZero, 40, true, true, true},  {SignedZero, 40, true, true, true},
        {New, 7, false, true, true},         {OneUlp, 7, false, false, true},
        {New, 30, false, true, true},        {Moved, 30, false, false, true, 15},
        {Moved, 30, false, true, true, 5},   {Moved, 30, false, false, true, 4},
        {Moved, 30, false, false, true, 3},  {Moved, 30, false, false, true, 2},
        {Moved, 30, false, false, true, 1},  {Moved, 30, false, false, true, 0},
        {Moved, 30, false, true, true, -1},  {Moved, 30, false, false, true, -2},
        {Moved, 30, false, false, true, -3}, {Same, 30, false, true, true},
        {New, 30, true, true, true},         {Moved, 30, true, false, true, 4},
        {Moved, 30, true, false, true, 6},   {Moved, 30, true, false, true, -1},
        {New, 8, false, true, true},         {Moved, 8, false, false, true, 4},
        {Moved, 8, false, false, true, -2},
    };
    TCubicC2 spline;
    MD1::TBuffer buffer;
    LatticeData d;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        switch (step.knots) {
        case New:
            d = latticeData(rng, step.n, step.equalStart);
            break;
        case Same:
            break;
        case OneUlp: // an inner knot of the unequal part, one ulp to the right
            d.xs[d.xs.size() - 2] = std::nextafter(d.xs[d.xs.size() - 2], Extended(1e9));
            break;
        case Moved: { // halfway to the knot above (the last knot: below)
            const std::size_t i = step.at < 0 ? d.xs.size() - std::size_t(-step.at) : std::size_t(step.at);
            const std::size_t other = i + 1 < d.xs.size() ? i + 1 : i - 1;
            d.xs[i] = (d.xs[i] + d.xs[other]) / 2;
            break;
        }
        case SignedZero: { // the knot nearest to 0 becomes +0, then -0
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < d.xs.size(); ++i)
                if (std::fabs(d.xs[i]) < std::fabs(d.xs[nearest])) nearest = i;
            d.xs[nearest] = d.xs[nearest] == 0 && !std::signbit(d.xs[nearest]) ? -0.0L : 0.0L;
            break;
        }
        }
        if (step.newValues)
            for (Extended& y : d.ys)
                y = Extended(value(rng)) / 7;
        d.points.clear();
        for (std::size_t i = 0; i < d.xs.size(); ++i)
            d.points.push_back({d.xs[i], d.ys[i]});
        const Extended dfa = Extended(value(rng)) / 3, dfb = Extended(value(rng)) / 3;
        if (step.fromBuffer) {
            fillBuffer(buffer, d);
            spline.interpolate(buffer, buffer.getGrid(), boundary, dfa, dfb);
        } else {
            TPointSource source(d.points);
            spline.interpolate(source, source.grid(), boundary, dfa, dfb);
        }
        ASSERT_TRUE(freshBits(spline, d, boundary, dfa, dfb)) << "step " << k;
        // The cell search follows the knots: the middle of every cell finds it.
        for (std::size_t i = 0; i + 1 < d.xs.size(); ++i) {
            const Extended mid = (d.xs[i] + d.xs[i + 1]) / 2;
            const auto& piece = dynamic_cast<const TPolynom&>(*spline.getPieceObject(std::int64_t(i)));
            ASSERT_EQ(spline.f(mid), piece.f(mid)) << "step " << k << " cell " << i;
        }
    }
}

// The same knots under every boundary in turn: nothing of one boundary's
// system may carry over to the next.
TEST(CubicRebuild, BoundaryChangesOnTheSameKnots) {
    std::mt19937_64 rng(88);
    for (bool equalStart : {false, true}) {
        const LatticeData d = latticeData(rng, 30, equalStart);
        MD1::TBuffer buffer;
        fillBuffer(buffer, d);
        TCubicC2 spline;
        for (TBoundary boundary :
             {Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic, Spline::bcNotAKnot,
              Spline::bcPeriodic, Spline::bcNatural, Spline::bcNotAKnot, Spline::bcHermite}) {
            spline.interpolate(buffer, buffer.getGrid(), boundary, 0.75L, -1.25L);
            ASSERT_TRUE(freshBits(spline, d, boundary, 0.75L, -1.25L)) << "boundary " << boundary;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CubicRebuild,
                         testing::Values(Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic,
                                         Spline::bcNotAKnot),
                         boundaryName);

} // namespace

namespace {

bool sameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// A point buffer over its own grid is sampled without a search per knot, or
// read as it stands when every knot answers its own value; the pieces have
// the bits of a build from a plain source with the same values, also for
// knots one ulp apart, where the nearest-point rule of the buffer answers a
// knot with its upper neighbour's value. Each spline is built three times,
// the values changed in between (the second and third builds keep what
// depends on the knots alone), from the buffer's grid and from a copy of it.
TEST(CubicSampling, BufferOverItsOwnGridGivesTheBitsOfAPlainSource) {
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> value(-4, 4), gap(0.01, 2);
    for (bool ulpApart : {true, false})
        for (TBoundary boundary :
             {Spline::bcNatural, Spline::bcHermite, Spline::bcPeriodic, Spline::bcNotAKnot}) {
            MD1::TBuffer buffer;
            Extended x = -3;
            for (int i = 0; i < 40; ++i) {
                buffer.addPoint(x, value(rng));
                x = i == 20 && ulpApart ? std::nextafter(x, Extended(100)) : x + Extended(gap(rng));
            }
            ASSERT_EQ(MD1::TBuffer::knotsHoldOwnValues(buffer.getGrid().axis[0]), !ulpApart);
            TCubicC2 fromBuffer, fromPlain;
            for (int build = 0; build < 3; ++build) {
                MD1::TIndex idx;
                for (idx[0] = 0; idx[0] < buffer.getGrid().count(0); ++idx[0])
                    buffer.setValue(idx, value(rng));
                std::vector<Point> points;
                for (Extended k : buffer.getGrid().axis[0])
                    points.push_back({k, buffer.f(k)});
                TPointSource plain(points);
                const MD1::TGrid copy = buffer.getGrid();
                fromBuffer.interpolate(buffer, build == 1 ? copy : buffer.getGrid(), boundary, 0.25L, -1);
                fromPlain.interpolate(plain, buffer.getGrid(), boundary, 0.25L, -1);
                ASSERT_EQ(fromBuffer.pieceCount(), fromPlain.pieceCount());
                for (std::size_t i = 0; i < fromPlain.pieceCount(); ++i)
                    for (int j = 0; j < 4; ++j)
                        ASSERT_TRUE(
                            sameBits(pieceCoefficients(fromBuffer, i)[j], pieceCoefficients(fromPlain, i)[j]))
                            << "boundary " << boundary << " build " << build << " cell " << i << " c" << j;
            }
        }
}

} // namespace

namespace {

// Typed, equally spaced decimals: in binary the first two intervals of
// x = 0.1 .. 0.7 differ by about 7e-21, and the not-a-knot start divided by
// that difference (f(0.15) came out 1.98). The true spline of these data,
// solved in rational arithmetic with the knots exactly k/10, has
// f(0.15) = f(0.65) = 33/28 and f(0.45) = 15/28. The binary knots differ from
// k/10 by under 1e-19 relatively: 1e-15 leaves a wide margin and catches the
// old result by 0.8.
TEST(CubicNotAKnot, TypedDecimalKnotsTakeTheEqualIntervalStart) {
    std::vector<Point> points;
    for (int k = 1; k <= 7; ++k)
        points.push_back({std::strtold(("0." + std::to_string(k)).c_str(), nullptr), Extended((k + 1) % 2)});
    ASSERT_NE((points[2].x - points[1].x) - (points[1].x - points[0].x), 0)
        << "the fixture must be near-equal";
    TPointSource source(points);
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), Spline::bcNotAKnot, 0, 0);
    for (auto [x, expected] :
         {std::pair{0.15L, 33.0L / 28}, std::pair{0.45L, 15.0L / 28}, std::pair{0.65L, 33.0L / 28}})
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(x), expected, 1e-15L) << "at " << double(x);
}

// Input that is not finite, not ascending or repeated is refused with a
// message, before the spline changes.
TEST(CubicBadInput, RaisesAClearMessage) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    const Extended inf = std::numeric_limits<Extended>::infinity();
    struct Case {
        const char* name;
        std::vector<Extended> knots, values;
        TBoundary boundary;
        Extended dfa;
        std::string message;
    };
    const std::vector<Case> cases{
        {"NaNKnot", {0, 1, nan}, {1, 2, 3}, Spline::bcNatural, 0, "Knot nan is not finite!"},
        {"InfiniteKnot", {0, 1, inf}, {1, 2, 3}, Spline::bcNatural, 0, "Knot inf is not finite!"},
        {"Unsorted", {0, 2, 1}, {1, 2, 3}, Spline::bcNotAKnot, 0, "Knots must ascend strictly: 1 follows 2!"},
        {"Duplicate",
         {0, 1, 1, 2},
         {1, 2, 3, 4},
         Spline::bcNatural,
         0,
         "Knots must ascend strictly: 1 follows 1!"},
        {"NaNValue", {0, 1, 2}, {1, nan, 3}, Spline::bcNatural, 0, "Value at x = 1 is not finite!"},
        {"InfiniteValue",
         {0, 1, 2, 3, 4},
         {1, 2, 3, 4, -inf},
         Spline::bcNotAKnot,
         0,
         "Value at x = 4 is not finite!"},
        {"InfiniteSlope", {0, 1}, {1, 2}, Spline::bcHermite, inf, "The end slopes must be finite!"}};
    for (const Case& c : cases) {
        std::vector<Point> points;
        for (std::size_t i = 0; i < c.knots.size(); ++i)
            points.push_back({c.knots[i], c.values[i]});
        TPointSource source(points);
        MD1::TGrid grid;
        grid.axis[0] = c.knots; // as given, unsorted or repeated
        try {
            TCubicC2 spline;
            spline.interpolate(source, grid, c.boundary, c.dfa, 0);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
}

// An empty point of a buffer (its NaN marker) is a value that is not finite.
TEST(CubicBadInput, EmptyBufferPointRaises) {
    MD1::TBuffer buffer;
    buffer.setGrid(
        [] {
            MD1::TGrid g;
            g.axis[0] = {0, 0.5L, 1};
            return g;
        }(),
        true, 2);
    MD1::TIndex idx;
    idx[0] = 1;
    buffer.setValue(idx, emptyValue());
    TCubicC2 spline;
    try {
        spline.interpolate(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Value at x = 0.5 is not finite!");
    }
}

// Every encoding the x87 has (also those it rejects as operands, which
// arithmetic never makes) counts as a finite value exactly when std::isfinite
// says so, on a first build and on rebuilds over the same knots; a check of
// the values by their bits has to keep this.
TEST(CubicBadInput, ValuesAreFiniteAsStdIsfiniteSays) {
    auto encoded = [](std::uint64_t significand, std::uint16_t signExponent) {
        Extended v = 0;
        std::memcpy(&v, &significand, 8);
        std::memcpy(reinterpret_cast<char*>(&v) + 8, &signExponent, 2);
        return v;
    };
    const std::uint64_t integerBit = std::uint64_t{1} << 63;
    const Extended encodings[] = {
        encoded(integerBit, 0x3fff),                     // 1
        encoded(integerBit | 5, 0xbfff),                 // -1 - a few ulps
        encoded(5, 0x3fff),                              // unnormal: no integer bit
        encoded(0, 0x4000),                              // unnormal zero significand
        encoded(1, 0x0000),                              // denormal
        encoded(integerBit | 1, 0x0000),                 // pseudo-denormal
        encoded(integerBit - 1, 0x7ffe),                 // largest exponent, no integer bit
        encoded(~std::uint64_t{0}, 0x7ffe),              // largest finite
        encoded(integerBit, 0x7fff),                     // infinity
        encoded(0, 0x7fff),                              // pseudo-infinity
        encoded(integerBit | 1, 0xffff),                 // NaN
        encoded(1, 0x7fff),                              // pseudo-NaN
        encoded(integerBit | (integerBit >> 1), 0xffff), // the empty marker
    };
    MD1::TGrid grid;
    grid.axis[0] = {0, 0.5L, 1, 2};
    MD1::TBuffer buffer;
    buffer.setGrid(grid, true, 2);
    TCubicC2 spline;
    MD1::TIndex idx;
    idx[0] = 2;
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < std::size(encodings); ++k) {
            buffer.setValue(idx, encodings[k]);
            bool raised = false;
            try {
                spline.interpolate(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
            } catch (const Exception& e) {
                raised = true;
                EXPECT_EQ(e.message(), "Value at x = 1 is not finite!");
            }
            EXPECT_EQ(raised, !std::isfinite(encodings[k])) << "encoding " << k;
        }
}

} // namespace

namespace {

// Pieces around their own knots hit the knots as well at x = 1e6 + i, one
// apart, as near 0 (pieces in powers of the absolute x missed them by
// percents there); the check still reports a spline that does not match its
// source. The closing knot of a periodic spline carries a value that is not
// used and does not count.
TEST(CubicKnotMiss, HitsItsKnotsAnywhereAndReportsAMismatch) {
    std::mt19937_64 rng(6);
    std::uniform_real_distribution<double> value(-1, 1);
    for (Extended offset : {0.0L, 1e6L, 1.7e9L}) {
        std::vector<Point> points, other;
        for (int i = 0; i < 12; ++i) {
            points.push_back({offset + i, Extended(value(rng))});
            other.push_back({offset + i, points.back().y + (i == 7 ? 1e-6L : 0)});
        }
        TPointSource source(points), changed(other);
        TCubicC2 spline;
        spline.interpolate(source, source.grid(), Spline::bcNatural, 0, 0);
        const TKnotMiss miss = largestKnotMiss(spline, source);
        EXPECT_GT(miss.tolerance, 0);
        EXPECT_TRUE(miss.within()) << "offset " << double(offset) << ": miss " << double(miss.largest)
                                   << " > " << double(miss.tolerance);
        EXPECT_FALSE(largestKnotMiss(spline, changed).within()) << "offset " << double(offset);
    }
    TPointSource periodic({{0, 1}, {1, 3}, {2, -1}, {3, 100}});
    TCubicC2 spline;
    spline.interpolate(periodic, periodic.grid(), Spline::bcPeriodic, 0, 0);
    EXPECT_TRUE(largestKnotMiss(spline, periodic).within());
}

} // namespace
