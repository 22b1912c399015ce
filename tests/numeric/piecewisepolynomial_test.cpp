// A cubic spline frozen into flat arrays, or built straight into them: bit
// for bit the values of the spline, of its derive() chain (through the
// derivative views and through its own derive) and of its integrals, for
// every boundary, from no knot to many, inside and outside the knots (the
// spline wraps a periodic argument, its derivatives do not), and for the
// special arguments.
#include "numeric/piecewisepolynomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using Spline::TBoundary;
using Spline::TCubicC2;
using Spline::TPiecewisePolynomial;

// The 80 significant bits of v (the rest of the 16 bytes is padding).
std::string Bits(Extended v) {
    // Bits gives a text to compare in place of the number, because == would call a NaN different
    // from itself and -0 equal to +0. Ten bytes hold the whole x87 value. The other bytes of the
    // variable are indeterminate and could differ between two equal values, so they must not reach
    // the text.
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &v, 10);
    std::ostringstream out;
    // Runs from the highest byte down, since the x87 format is little-endian: sign and exponent
    // come first, then the mantissa. 1.0L gives 3fff8000000000000000. The width has to be set
    // again for each byte because a stream drops it after one output, and the cast to int prints a
    // number instead of a character.
    for (int i = 9; i >= 0; --i)
        out << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    return out.str();
}

// One spline to test. The fixed seed makes the points the same on every call of Points, so
// separate builds of a case get the same data. knots may be 0 or 1, which leaves no piece at all.
struct TCase {
    const char* name;
    TBoundary boundary;
    int knots;
    unsigned seed;
};

// Found by GoogleTest through the argument's namespace, so that a failing case is reported by name
// and not as a dump of its bytes.
void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

// `knots` random points (random spacing, values of both signs) in a buffer.
MD1::TBuffer Points(const TCase& c) {
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<double> step(0.05, 2.0);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    MD1::TBuffer buffer;
    // x moves on before each point is added, so the first knot lies above -3, and every step is
    // positive (0.05 / 3 at least), which keeps the knots strictly increasing. The divisions by 3
    // here and by 7 below are done in Extended: a random double fills at most 53 bits of the
    // mantissa, the quotient usually all 64, so a loss of the low bits would show.
    Extended x = -3;
    for (int i = 0; i < c.knots; ++i) {
        x += Extended(step(random)) / 3;
        buffer.addPoint(x, Extended(value(random)) / 7);
    }
    return buffer;
}

// The spline through Points(c), built from the buffer.
void Build(TCubicC2& spline, const TCase& c) {
    // The buffer lives only for this call, while the tests evaluate the spline after it. The two
    // end values have to stay equal to those in TheDirectBuildHasTheBitsOfTheCopy if the tests are
    // to speak of the same splines.
    const MD1::TBuffer buffer = Points(c);
    spline.interpolate(buffer, buffer.getGrid(), c.boundary, -1.25L, 0.75L);
}

// Knots, midpoints, points beyond both ends (a periodic spline's derivative
// continues its end pieces there) and the special values.
std::vector<Extended> Arguments(const TCubicC2& spline) {
    const std::vector<Extended>& knots = spline.getKnots().axis[0];
    std::vector<Extended> arguments = {std::numeric_limits<Extended>::quiet_NaN(),
                                       std::numeric_limits<Extended>::infinity(),
                                       -std::numeric_limits<Extended>::infinity(), 0.0L, -0.0L};
    for (std::size_t i = 0; i < knots.size(); ++i) {
        arguments.push_back(knots[i]);
        // The nearest number below a knot belongs to the piece before it, or lies just outside for
        // the first knot, so an off-by-one in the search for the piece shows here.
        arguments.push_back(std::nextafter(knots[i], -std::numeric_limits<Extended>::infinity()));
        // Two thirds of the way to the next knot: between 0 and 3 this is 2. The last knot has no
        // successor and is skipped.
        if (i + 1 < knots.size()) arguments.push_back(knots[i] / 3 + knots[i + 1] * 2 / 3);
    }
    // front() and back() need at least one knot. A spline without knots is tried at the five
    // special values alone.
    if (!knots.empty()) {
        arguments.push_back(knots.front() - 1.5L);
        arguments.push_back(knots.back() + 1.5L);
        // Three whole spans past the end, so a periodic argument has to be wrapped by more than
        // one period. With a single knot the span is 0 and this is the knot again.
        arguments.push_back(knots.back() + (knots.back() - knots.front()) * 3);
    }
    return arguments;
}

// Does not stop the test on a mismatch, so one run reports every differing argument. 21
// significant digits are enough to tell any two Extended values apart in the message.
void ExpectSameBits(const char* what, Extended x, Extended expected, Extended computed) {
    EXPECT_EQ(Bits(computed), Bits(expected)) << what << " at x = " << std::setprecision(21) << x
                                              << ": expected " << expected << ", computed " << computed;
}

class FrozenSplineTest : public testing::TestWithParam<TCase> {};

TEST_P(FrozenSplineTest, TheCopyEvaluatesAsTheSpline) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const TPiecewisePolynomial frozen(spline);
    EXPECT_EQ(frozen.periodic(), spline.isPeriodic(0));
    for (const Extended x : Arguments(spline))
        ExpectSameBits("f", x, spline.f(x), frozen.f(x));
}

TEST_P(FrozenSplineTest, ViewsGiveTheBitsOfTheDeriveChain) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const TPiecewisePolynomial frozen(spline);
    // Each function is derived from the one before, and all four stay owned here because chain
    // holds bare pointers to them.
    const std::unique_ptr<Analysis::IFunction> d1 = spline.derive();
    const std::unique_ptr<Analysis::IFunction> d2 = d1->derive();
    const std::unique_ptr<Analysis::IFunction> d3 = d2->derive();
    const std::unique_ptr<Analysis::IFunction> d4 = d3->derive();
    const Analysis::IFunction* chain[] = {d1.get(), d2.get(), d3.get(), d4.get()};
    // Order 4 is one more than the degree of a cubic: the view has to agree with the chain there
    // too, down to the sign of a zero. chain starts at the first derivative, hence the index order
    // - 1.
    for (unsigned order = 1; order <= 4; ++order) {
        const TPiecewisePolynomial::TDerivative view(frozen, order);
        const std::string what = "derivative " + std::to_string(order);
        for (const Extended x : Arguments(spline))
            ExpectSameBits(what.c_str(), x, chain[order - 1]->f(x), view.f(x));
    }
}

TEST_P(FrozenSplineTest, DeriveAndIntegrateGiveTheSplinesFunctions) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const TPiecewisePolynomial frozen(spline);
    const std::unique_ptr<Analysis::IFunction> derived = frozen.derive();
    // The same constant goes into both integrals; with different ones the two curves would be
    // shifted against each other.
    const std::unique_ptr<Analysis::IFunction> integral = frozen.integrate(-2.5L);
    const std::unique_ptr<Analysis::IFunction> expectedDerived = spline.derive();
    const std::unique_ptr<Analysis::IFunction> expectedIntegral = spline.integrate(-2.5L);
    for (const Extended x : Arguments(spline)) {
        ExpectSameBits("derive", x, expectedDerived->f(x), derived->f(x));
        ExpectSameBits("integrate", x, expectedIntegral->f(x), integral->f(x));
    }
}

TEST_P(FrozenSplineTest, AViewsDeriveAndIntegrateAreTheChainsFunctions) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const TPiecewisePolynomial frozen(spline);
    const TPiecewisePolynomial::TDerivative view(frozen, 2);
    const std::unique_ptr<Analysis::IFunction> third = view.derive();
    const std::unique_ptr<Analysis::IFunction> integral = view.integrate(0.5L);
    // The first derivative is a temporary that is gone after this statement, so d2 has to work
    // without it.
    const std::unique_ptr<Analysis::IFunction> d2 = spline.derive()->derive();
    const std::unique_ptr<Analysis::IFunction> expectedThird = d2->derive();
    const std::unique_ptr<Analysis::IFunction> expectedIntegral = d2->integrate(0.5L);
    for (const Extended x : Arguments(spline)) {
        ExpectSameBits("derive", x, expectedThird->f(x), third->f(x));
        ExpectSameBits("integrate", x, expectedIntegral->f(x), integral->f(x));
    }
}

// The spline built straight into flat arrays (as the 1D tab builds it) has
// the bits of the copy of a TCubicC2 on the same data, f and derivatives.
TEST_P(FrozenSplineTest, TheDirectBuildHasTheBitsOfTheCopy) {
    const MD1::TBuffer buffer = Points(GetParam());
    TCubicC2 spline;
    spline.interpolate(buffer, buffer.getGrid(), GetParam().boundary, -1.25L, 0.75L);
    const TPiecewisePolynomial frozen(spline);
    const auto direct =
        TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), GetParam().boundary, -1.25L, 0.75L);
    // Stops the test at a different knot count, since comparing values of two different splines
    // would only add noise.
    ASSERT_EQ(direct->knotCount(), frozen.knotCount());
    EXPECT_EQ(direct->periodic(), frozen.periodic());
    for (const Extended x : Arguments(spline)) {
        ExpectSameBits("f", x, frozen.f(x), direct->f(x));
        for (unsigned order = 1; order <= 3; ++order)
            ExpectSameBits("derivative", x, frozen.derivative(order, x), direct->derivative(order, x));
    }
}

// The direct build refuses what TCubicC2 refuses, with the same messages.
TEST(FrozenSpline, TheDirectBuildRaisesAsTheSplineDoes) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    // Two bad inputs: values has knots out of order, and empty has ordered knots but an empty
    // value at the middle one.
    MD1::TGrid unsorted;
    unsorted.axis[0] = {0, 2, 1};
    MD1::TBuffer values;
    values.setGrid(unsorted, true, 1);
    MD1::TBuffer empty;
    MD1::TGrid three;
    three.axis[0] = {0, 1, 2};
    empty.setGrid(three, true, 1);
    MD1::TIndex idx;
    idx[0] = 1;
    empty.setValue(idx, emptyValue());
    // Holds a reference, so both buffers have to outlive the loop below.
    struct TBad {
        const MD1::TBuffer& buffer;
        TBoundary boundary;
        Extended dfa;
    };
    // The last two cases combine a bad buffer with a second oddity, an uncommon boundary number or
    // a NaN end value. Equal messages then also mean that both builds settle on the same
    // complaint.
    for (const TBad& bad : {TBad{values, Spline::bcNatural, 0}, TBad{empty, Spline::bcNotAKnot, 0},
                            TBad{empty, TBoundary(7), 0}, TBad{values, Spline::bcHermite, nan}}) {
        std::string expected, got;
        try {
            TCubicC2 spline;
            spline.interpolate(bad.buffer, bad.buffer.getGrid(), bad.boundary, bad.dfa, 0);
        } catch (const Exception& e) {
            expected = e.message();
        }
        try {
            TPiecewisePolynomial::cubicSpline(bad.buffer, bad.buffer.getGrid(), bad.boundary, bad.dfa, 0);
        } catch (const Exception& e) {
            got = e.message();
        }
        // A text still empty means that TCubicC2 raised nothing. Without this check two builds
        // that both accept the input would pass as equal.
        EXPECT_NE(expected, "");
        EXPECT_EQ(got, expected);
    }
}

// Values at the ends of the exponent range (subnormal coefficients, knots
// near the largest finite magnitude, signed zeros) keep every bit in the
// copy's compact storage.
TEST(FrozenSpline, ExtremeMagnitudesKeepTheirBits) {
    struct TScale {
        Extended x0, dx, y;
    };
    // In turn: values below the smallest normal number (about 3.4e-4932), knots up to 6e4920,
    // values that are all zeros, and tiny spacing under huge values. In the last, a value divided
    // by the spacing is about 1e9831, far beyond the largest finite number, so infinities and NaNs
    // may arise and must match as well.
    const TScale scales[] = {{-1.0L, 0.5L, 1e-4940L},
                             {1e4920L, 1e4920L, 1e-3L},
                             {-3.0L, 1.0L, -0.0L},
                             {-1e-4930L, 1e-4931L, 1e4900L}};
    for (const TScale& scale : scales) {
        MD1::TBuffer buffer;
        // The factors of y are -2, 0, 2, -1, 1, -2 for i = 0 to 5. With y = -0.0 they give zeros
        // of both signs: -2 makes +0, and 2 makes -0.
        for (int i = 0; i < 6; ++i)
            buffer.addPoint(scale.x0 + scale.dx * i, scale.y * ((i * 7) % 5 - 2));
        TCubicC2 spline;
        spline.interpolate(buffer, buffer.getGrid(), Spline::bcNatural, 0, 0);
        const TPiecewisePolynomial frozen(spline);
        const std::vector<Extended>& knots = spline.getKnots().axis[0];
        // Has to come first and stop the test: the loop below asks the copy for each knot of the
        // spline by index.
        ASSERT_EQ(frozen.knotCount(), knots.size());
        for (std::size_t i = 0; i < knots.size(); ++i)
            EXPECT_EQ(Bits(frozen.knot(i)), Bits(knots[i])) << "knot " << i;
        const TPiecewisePolynomial::TDerivative d2(frozen, 2);
        const std::unique_ptr<Analysis::IFunction> expectedD2 = spline.derive()->derive();
        for (const Extended x : Arguments(spline)) {
            ExpectSameBits("f", x, spline.f(x), frozen.f(x));
            ExpectSameBits("f''", x, expectedD2->f(x), d2.f(x));
        }
    }
}

// Cells handed over as coefficients evaluate as the spline they came from,
// and counts that do not fit the knots are refused.
TEST(FrozenSpline, FromCellsEvaluatesAsTheSplineOfTheSameCells) {
    TCubicC2 spline;
    Build(spline, TCase{"HermiteFromCells", Spline::bcHermite, 40, 21});
    const std::vector<Extended>& knots = spline.getKnots().axis[0];
    std::vector<TPackedExtended> packedKnots, coefficients;
    for (Extended knot : knots)
        packedKnots.push_back(PackExtended(knot));
    // Coefficients go in cell after cell, each cell's in the order its polynomial keeps them. 40
    // knots make 39 cells of 4 coefficients, 156 in all. The cast to a reference throws if a piece
    // is not a TPolynom.
    for (std::size_t i = 0; i + 1 < knots.size(); ++i)
        for (Extended c : dynamic_cast<const TPolynom&>(*spline.getPieceObject(std::int64_t(i))).coefficients)
            coefficients.push_back(PackExtended(c));
    const auto cells = TPiecewisePolynomial::fromCells(packedKnots, 3, coefficients);
    const TPiecewisePolynomial frozen(spline);
    for (const Extended x : Arguments(spline))
        for (unsigned order = 0; order < 4; ++order)
            ExpectSameBits("derivative", x, frozen.derivative(order, x), cells->derivative(order, x));

    // 155 coefficients no longer fill 39 cells of 4.
    coefficients.pop_back();
    EXPECT_THROW(TPiecewisePolynomial::fromCells(packedKnots, 3, coefficients), Exception);
    // Degree 2 would need 39 * 3 = 117 coefficients, and none are given. No knots with no
    // coefficients, in contrast, is accepted and evaluates to 0.
    EXPECT_THROW(TPiecewisePolynomial::fromCells(packedKnots, 2, {}), Exception);
    EXPECT_EQ(TPiecewisePolynomial::fromCells({}, 3, {})->f(1), 0);
}

// The large cases cover each boundary with many pieces; the small ones go down to two pieces, one
// piece, a lone knot and nothing. The names become part of the test names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Splines, FrozenSplineTest,
                         testing::Values(TCase{"NaturalMany", Spline::bcNatural, 200, 11},
                                         TCase{"HermiteMany", Spline::bcHermite, 150, 12},
                                         TCase{"PeriodicMany", Spline::bcPeriodic, 120, 13},
                                         TCase{"NotAKnotMany", Spline::bcNotAKnot, 130, 14},
                                         TCase{"NotAKnotThree", Spline::bcNotAKnot, 3, 15},
                                         TCase{"PeriodicTwo", Spline::bcPeriodic, 2, 16},
                                         TCase{"NaturalOne", Spline::bcNatural, 1, 17},
                                         TCase{"NaturalNone", Spline::bcNatural, 0, 18}),
                         [](const testing::TestParamInfo<TCase>& info) { return info.param.name; });

} // namespace
