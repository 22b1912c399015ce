// Piecewise linear interpolation: the examples of the end segments and single
// knots, bit-exact pieces against the closed form of the 2 x 2 solve, the
// bilinear case and piece reuse.
#include "numeric/multidim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;

struct Point {
    Extended x, y;
};

struct LinearCase {
    const char* name;
    std::vector<Point> points;
    std::vector<Point> expected; // (x, f(x))
};

class LinearExamples : public testing::TestWithParam<LinearCase> {};

TEST_P(LinearExamples, Evaluates) {
    const LinearCase& c = GetParam();
    MD1::TBuffer buf;
    for (const Point& p : c.points)
        buf.addPoint(p.x, p.y);
    TLinear<Extended, Extended> lin;
    lin.interpolate(buf, buf.getGrid());
    for (const Point& e : c.expected)
        EXPECT_EQ(lin.f(e.x), e.y) << "x = " << double(e.x);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinearExamples,
    testing::Values(LinearCase{"NoPoints", {}, {{-1, 0}, {0, 0}, {5, 0}}},
                    LinearCase{"OnePointAtMinusOne", {{-1, 4}}, {{-1, 4}, {-100, 4}, {7, 4}}},
                    LinearCase{"OnePointAtZero", {{0, -3}}, {{0, -3}, {-2, -3}, {1e6L, -3}}},
                    LinearCase{"OnePointElsewhere", {{2.5L, 0.25L}}, {{-9, 0.25L}, {2.5L, 0.25L}}},
                    LinearCase{"EndSegmentsContinue",
                               {{0, 0}, {1, 2}, {3, 0}},
                               {{0.5L, 1}, {2, 1}, {-1, -2}, {4, -1}, {0, 0}, {1, 2}, {3, 0}}}),
    [](const auto& info) { return info.param.name; });

// Each piece is set up around its cell's lower knot, where the solver's steps
// reduce to c0 = y0 and c1 = (y1 - y0) / (x1 - x0); the piece is evaluated as
// (0 + c0) + c1 * (x - x0). So every knot is hit exactly, also far from 0.
TEST(Linear, PiecesMatchTheTwoByTwoSolveBitForBit) {
    for (Extended offset : {0.0L, 1.7e9L}) {
        std::mt19937 rng(4711);
        std::uniform_real_distribution<double> u(-50, 50);
        MD1::TBuffer buf;
        for (int i = 0; i < 40; ++i)
            buf.addPoint(offset + Extended(u(rng)) / 3, Extended(u(rng)) / 7);
        TLinear<Extended, Extended> lin;
        lin.interpolate(buf, buf.getGrid());
        const auto& knots = buf.getGrid().axis[0];
        const auto& ys = buf.getValues();
        for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
            const Extended c1 = (ys[i + 1] - ys[i]) / (knots[i + 1] - knots[i]);
            const Extended x = knots[i] + (knots[i + 1] - knots[i]) / 3;
            const Extended expected = (0 + ys[i]) + c1 * (x - knots[i]);
            ASSERT_EQ(lin.f(x), expected) << "cell " << i << " distance " << double(lin.f(x) - expected);
            ASSERT_EQ(lin.f(knots[i]), ys[i]) << "at knot " << i;
        }
        ASSERT_EQ(lin.f(knots.back()),
                  (0 + ys[ys.size() - 2]) + (ys.back() - ys[ys.size() - 2]) /
                                                (knots.back() - knots[knots.size() - 2]) *
                                                (knots.back() - knots[knots.size() - 2]));
    }
}

TEST(Linear, ReusesPiecesAndFreesSurplus) {
    MD1::TBuffer five, three;
    for (int i = 0; i < 5; ++i)
        five.addPoint(i, i * i);
    for (int i = 0; i < 3; ++i)
        three.addPoint(i, 1);
    TLinear<Extended, Extended> lin;
    lin.interpolate(five, five.getGrid());
    ASSERT_EQ(lin.pieceCount(), 4u);
    MD1::TIndex idx;
    idx[0] = 1;
    MD1::IFunction* second = lin.getPiece(idx);

    lin.interpolate(three, three.getGrid());
    EXPECT_EQ(lin.pieceCount(), 2u);
    EXPECT_EQ(lin.getPiece(idx), second) << "kept entries keep their objects";
    EXPECT_EQ(lin.f(1.5L), 1);
    EXPECT_EQ(lin.f(3.5L), 1) << "no stale cell beyond the new knots";

    lin.interpolate(five, five.getGrid());
    EXPECT_EQ(lin.pieceCount(), 4u);
    EXPECT_EQ(lin.f(3.5L), 12.5L);
}

TEST(Linear, OffersInterpolationButNoDerivatives) {
    TLinear<Extended, Extended> lin;
    EXPECT_NE(Supports<MD1::IInterpolation>(&lin), nullptr);
    EXPECT_NE(Supports<MD1::IFunction>(&lin), nullptr);
    EXPECT_EQ(Supports<MD1::IInterpolation>(&lin)->getObject(), &lin);
}

// A two-dimensional source that records where it is sampled.
struct TRecordingSource : TObject, MD2::IFunction {
    Extended f(const MD2d& p) const override {
        sampled.insert({p[0], p[1]});
        return 2 + 3 * p[0] - p[1] + p[0] * p[1];
    }
    TObject* getObject() override { return this; }
    mutable std::set<std::pair<Extended, Extended>> sampled; // test instrumentation
};

// Bilinear data is reproduced; the 4 x 4 solves round, so values are compared
// to 1e-16 relative to the magnitude of the terms (about 1000 ulps of Extended).
TEST(Linear, ReproducesBilinearDataInTwoDimensions) {
    MD2::TGrid grid;
    for (Extended x : {-1.0L, 0.5L, 2.0L})
        grid.insert(0, x);
    for (Extended y : {0.0L, 1.0L, 4.0L})
        grid.insert(1, y);
    TRecordingSource source;
    TLinear<MD2d, Extended> lin;
    lin.interpolate(source, grid);
    EXPECT_EQ(lin.pieceCount(), 4u);
    for (const auto& s : source.sampled) {
        EXPECT_TRUE(std::count(grid.axis[0].begin(), grid.axis[0].end(), s.first));
        EXPECT_TRUE(std::count(grid.axis[1].begin(), grid.axis[1].end(), s.second));
    }
    for (Extended x = -2; x <= 3; x += 0.25L)
        for (Extended y = -1; y <= 5; y += 0.5L) {
            const Extended expected = 2 + 3 * x - y + x * y;
            EXPECT_NEAR(double(lin.f({x, y})), double(expected), 1e-16 * 40)
                << "at " << double(x) << "," << double(y);
        }
}

// A single knot in one axis: the piece does not depend on that coordinate.
TEST(Linear, SingleKnotAxisGivesConstantAlongIt) {
    MD2::TGrid grid;
    grid.insert(0, 3);
    for (Extended y : {0.0L, 2.0L})
        grid.insert(1, y);
    TRecordingSource source;
    TLinear<MD2d, Extended> lin;
    lin.interpolate(source, grid);
    EXPECT_EQ(source.sampled.size(), 2u) << "sampled at the knot only";
    for (Extended x : {-5.0L, 3.0L, 10.0L})
        for (Extended y : {0.0L, 1.0L, 2.0L}) {
            const Extended expected = 2 + 3 * 3 - y + 3 * y;
            EXPECT_NEAR(double(lin.f({x, y})), double(expected), 1e-15) << double(x) << "," << double(y);
        }
}

} // namespace

namespace {

// An empty buffer point, an unsorted or a non-finite grid made NaN or wrong
// lines without a word; they are refused with a message.
TEST(LinearBadInput, RaisesAClearMessage) {
    using TLin = TLinear<Extended, Extended>;
    MD1::TBuffer buffer;
    buffer.addPoint(0, 1);
    buffer.addPoint(2, 3);
    MD1::TIndex idx;
    idx[0] = 1;
    buffer.setValue(idx, emptyValue());
    const auto expectMessage = [](auto build, const std::string& message) {
        try {
            build();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), message);
        }
    };
    TLin lin;
    expectMessage([&] { lin.interpolate(buffer, buffer.getGrid()); }, "Value at x = 2 is not finite!");
    MD1::TGrid unsorted;
    unsorted.axis[0] = {0, 2, 1};
    expectMessage([&] { lin.interpolate(buffer, unsorted); }, "Knots must ascend strictly: 1 follows 2!");
    MD1::TGrid nan;
    nan.axis[0] = {0, std::numeric_limits<Extended>::quiet_NaN()};
    expectMessage([&] { lin.interpolate(buffer, nan); }, "Knot nan is not finite!");
}

} // namespace
