// Cubic C2 spline: the worked examples of every boundary with their pieces,
// the small and special cases, derivatives, and one property test over seeded
// random knots for every boundary.
#include "extended_near.h"
#include "splines.h"

#include <gtest/gtest.h>

#include <cmath>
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
    Extended f(const Extended& x) override {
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
    std::set<Extended> sampled;
};

TAnalytical& asAnalytical(Analysis::IFunction& f) {
    return dynamic_cast<TAnalytical&>(*f.getObject());
}
const TVector& pieceCoefficients(TAnalytical& s, std::int64_t cell) {
    return dynamic_cast<TPolynom&>(*s.getPieceObject(cell)).coefficients;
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
    std::vector<std::array<Extended, 4>> pieces; // c0..c3 per cell
    std::vector<Probe> probes;
};

class CubicExamples : public testing::TestWithParam<ExampleCase> {};

TEST_P(CubicExamples, PiecesAndValues) {
    const ExampleCase& c = GetParam();
    TPointSource source(c.points);
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), c.boundary, c.dfa, c.dfb);
    ASSERT_EQ(spline.pieceCount(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const TVector& got = pieceCoefficients(spline, i);
        ASSERT_EQ(got.size(), 4u);
        for (int j = 0; j < 4; ++j)
            EXPECT_PRED_FORMAT3(ExtendedNear, got[j], c.pieces[i][j], 1e-17L) << "cell " << i << " c" << j;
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

// Five equally spaced knots under not-a-knot: the equal-interval start makes
// cells 0 and 1 one cubic; the end condition makes cells 2 and 3 one cubic
// (up to the rounding of the moment formulas: 1e-17 at these magnitudes).
TEST(Cubic, NotAKnotFiveEquallySpacedPoints) {
    TPointSource source({{0, 1}, {1, -2}, {2, 0.5L}, {3, 4}, {4, -1}});
    TCubicC2 spline;
    spline.interpolate(source, source.grid(), Spline::bcNotAKnot, 0, 0);
    ASSERT_EQ(spline.pieceCount(), 4u);
    EXPECT_EQ(pieceCoefficients(spline, 0), pieceCoefficients(spline, 1));
    for (int j = 0; j < 4; ++j)
        EXPECT_PRED_FORMAT3(ExtendedNear, pieceCoefficients(spline, 2)[j], pieceCoefficients(spline, 3)[j],
                            1e-16L)
            << "c" << j;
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
        const TVector& c = pieceCoefficients(asAnalytical(*integral), i);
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
// The pieces are cubics in powers of the absolute x, so rounding grows with
// the terms |c_j x^j| rather than with the values. Each comparison of an
// order-k derivative is therefore relative to the largest sum of |terms| of
// that derivative over all pieces at their knots (the classical error bound of
// evaluating a sum). The errors seen stay below 2 ulps of Extended of that
// scale; PropertyUlps = 32 leaves room for the moment solve on other data.

// The order-th derivative of the polynomial c at x, and the sum of the
// magnitudes of its terms.
Extended pieceDerivative(const TVector& c, int order, Extended x, bool magnitudes = false) {
    Extended sum = 0;
    for (std::size_t j = order; j < c.size(); ++j) {
        Extended t = magnitudes ? std::fabs(c[j]) : c[j];
        for (std::size_t m = j; m > j - order; --m)
            t *= m;
        sum += t * std::pow(magnitudes ? std::fabs(x) : x, Extended(j - order));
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
    const TVector& piece(std::int64_t cell) const { return pieceCoefficients(s, cell); }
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

} // namespace
