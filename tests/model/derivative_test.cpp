// The one derivative helper: of a flat cubic spline a view that evaluates
// bit for bit as derive() taken k times, of a polynomial derive() taken k
// times, of linear pieces none; orders past the degree give 0.
#include "model/derivative.h"

#include "numeric/numericAnalysis.h"
#include "numeric/piecewisepolynomial.h"
#include "numeric/poly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using MD = Multidimensional<Extended, Extended>;

// Comparing bytes is stricter than ==: +0 and -0 differ, while a NaN equals one with the same
// bits. Only the 10 bytes that hold the x87 value are copied, since padding bytes could differ
// between equal values.
std::string Bits(Extended value) {
    unsigned char bytes[10];
    std::memcpy(bytes, &value, sizeof bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// derive() taken `order` times, by hand.
std::unique_ptr<Analysis::IFunction> Derived(const Analysis::IFunction& f, unsigned order) {
    std::unique_ptr<Analysis::IFunction> last = f.derive();
    // Starts at 1 because the first derive() is already taken above. Each assignment destroys the
    // function it was derived from, so a result must not depend on its source.
    for (unsigned k = 1; k < order; ++k)
        last = last->derive();
    return last;
}

TEST(Derivative, OfASplineIsItsDeriveTakenKTimesBitForBit) {
    std::mt19937 random(41);
    std::uniform_real_distribution<double> value(-3, 3);
    MD::TBuffer buffer;
    std::vector<std::pair<Extended, Extended>> points;
    // The shift is at most 3/8 either way, so neighbouring knots stay at least 1/4 apart and in
    // ascending order.
    for (int i = 0; i < 12; ++i)
        points.emplace_back(Extended(i) + Extended(value(random)) / 8, Extended(value(random)));
    buffer.setPoints(points);
    const auto spline =
        Spline::TPiecewisePolynomial::cubicSpline(buffer, buffer.getGrid(), Spline::bcNotAKnot, 0, 0);
    for (unsigned order : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(order);
        const std::unique_ptr<TObject> view = Derivative(*spline, order);
        const auto* function = Supports<MD::IFunction>(view.get());
        ASSERT_NE(function, nullptr);
        const std::unique_ptr<Analysis::IFunction> expected = Derived(*spline, order);
        // The first knot is no lower than -0.375 and the last no higher than 11.375, so both end
        // pieces are also evaluated beyond the knots.
        for (Extended x = -0.5L; x < 12.5L; x += 0.37L)
            ASSERT_EQ(Bits(function->f(x)), Bits(expected->f(x)))
                << "x " << double(x) << ": " << double(function->f(x)) << " vs " << double(expected->f(x));
    }
}

TEST(Derivative, OfAPolynomialAndOfLinearPieces) {
    const TPolynom cubic = [] {
        // Four conditions give degree 3 at most, so order 5 below lies past it.
        const TInterpolateInfo conditions = {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}, {3, 5, 0}};
        return *TPolynom::interpolate(conditions);
    }();
    for (unsigned order : {1u, 3u, 5u}) {
        const std::unique_ptr<TObject> derived = Derivative(cubic, order);
        const auto* function = Supports<MD::IFunction>(derived.get());
        ASSERT_NE(function, nullptr) << order;
        const std::unique_ptr<Analysis::IFunction> expected = Derived(cubic, order);
        EXPECT_EQ(Bits(function->f(1.25L)), Bits(expected->f(1.25L))) << order;
    }
    // The temporary owner lives until the end of the full expression, so f() still has its object.
    EXPECT_EQ(Supports<MD::IFunction>(Derivative(cubic, 5).get())->f(0.5L), 0.0L);
    const TLinear<Extended, Extended> linear;
    EXPECT_EQ(Derivative(linear, 1), nullptr);
    // Order 0 gives null, not the function itself.
    EXPECT_EQ(Derivative(cubic, 0), nullptr);
}

} // namespace
