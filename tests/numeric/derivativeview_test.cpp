// Derivative views of a cubic spline: bit for bit the values of the spline's
// derive() chain, for every boundary, from one knot to many, inside and
// outside the knots (no periodic wrap), and for the special arguments.
#include "derivativeview.h"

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
using Spline::TDerivativeView;

// The 80 significant bits of v (the rest of the 16 bytes is padding).
std::string Bits(Extended v) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &v, 10);
    std::ostringstream out;
    for (int i = 9; i >= 0; --i)
        out << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    return out.str();
}

struct TCase {
    const char* name;
    TBoundary boundary;
    int knots;
    unsigned seed;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

// A spline through `knots` random points (random spacing, values of both
// signs) built from a buffer, as the 1D tab builds it.
void Build(TCubicC2& spline, const TCase& c) {
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<double> step(0.05, 2.0);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    MD1::TBuffer buffer;
    Extended x = -3;
    for (int i = 0; i < c.knots; ++i) {
        x += Extended(step(random)) / 3;
        buffer.addPoint(x, Extended(value(random)) / 7);
    }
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
        arguments.push_back(std::nextafter(knots[i], -std::numeric_limits<Extended>::infinity()));
        if (i + 1 < knots.size()) arguments.push_back(knots[i] / 3 + knots[i + 1] * 2 / 3);
    }
    if (!knots.empty()) {
        arguments.push_back(knots.front() - 1.5L);
        arguments.push_back(knots.back() + 1.5L);
        arguments.push_back(knots.back() + (knots.back() - knots.front()) * 3);
    }
    return arguments;
}

class DerivativeViewTest : public testing::TestWithParam<TCase> {};

TEST_P(DerivativeViewTest, ViewsGiveTheBitsOfTheDeriveChain) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const std::unique_ptr<Analysis::IFunction> d1 = spline.derive();
    const std::unique_ptr<Analysis::IFunction> d2 = d1->derive();
    const std::unique_ptr<Analysis::IFunction> d3 = d2->derive();
    const std::unique_ptr<Analysis::IFunction> d4 = d3->derive();
    const Analysis::IFunction* chain[] = {d1.get(), d2.get(), d3.get(), d4.get()};
    for (unsigned order = 1; order <= 4; ++order) {
        const TDerivativeView view(spline, order);
        for (const Extended x : Arguments(spline)) {
            const Extended expected = chain[order - 1]->f(x);
            const Extended computed = view.f(x);
            EXPECT_EQ(Bits(computed), Bits(expected))
                << "order " << order << " at x = " << std::setprecision(21) << x << ": expected " << expected
                << ", computed " << computed;
        }
    }
}

TEST_P(DerivativeViewTest, DeriveAndIntegrateAreTheChainsObjects) {
    TCubicC2 spline;
    Build(spline, GetParam());
    const TDerivativeView view(spline, 2);
    const std::unique_ptr<Analysis::IFunction> third = view.derive();
    const std::unique_ptr<Analysis::IFunction> integral = view.integrate(0.5L);
    const std::unique_ptr<Analysis::IFunction> d2 = spline.derive()->derive();
    const std::unique_ptr<Analysis::IFunction> expectedThird = d2->derive();
    const std::unique_ptr<Analysis::IFunction> expectedIntegral = d2->integrate(0.5L);
    for (const Extended x : Arguments(spline)) {
        EXPECT_EQ(Bits(third->f(x)), Bits(expectedThird->f(x))) << std::setprecision(21) << x;
        EXPECT_EQ(Bits(integral->f(x)), Bits(expectedIntegral->f(x))) << std::setprecision(21) << x;
    }
    // The objects made are the caller's: they outlive the spline's rebuilds.
    const Extended before = third->f(0.25L);
    spline.interpolate(MD1::TBuffer(), MD1::TGrid());
    EXPECT_EQ(Bits(third->f(0.25L)), Bits(before));
}

INSTANTIATE_TEST_SUITE_P(Splines, DerivativeViewTest,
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
