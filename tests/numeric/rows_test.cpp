// Raster evaluation (IRowFunction of the buffer, TBicubicC2::derivativeRows)
// against the point evaluation it stands for: every value bit for bit, on
// grids of one and several knots, every boundary, orders 0 to 4, and
// arguments below, between, on and above the knots, NaN and infinite ones.
// The same rasters in double (IApproxRowFunction): the spline's values within
// their bounds of the Extended ones, the buffer's split exactly.
#include "numeric/splines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using MD2 = Multidimensional<MD2d, Extended>;
using Spline::TBicubicC2;

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

// Smooth test surface. The two axes enter it differently, so a raster that swaps x and y gives
// other values.
class TWave : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override {
        return std::sin(3 * p[0]) * std::cos(2 * p[1]) + p[0] * p[1] * p[1];
    }
    TObject* getObject() override { return this; }
};

std::vector<Extended> randomAxis(std::mt19937_64& gen, int n) {
    std::uniform_real_distribution<double> gap(0.2, 1.3);
    std::vector<Extended> axis{Extended(gap(gen)) - 1};
    while (int(axis.size()) < n)
        axis.push_back(axis.back() + Extended(gap(gen)));
    return axis;
}

// Arguments around an axis: every knot, midpoints, points beyond both ends,
// random points, NaN and infinities.
std::vector<Extended> probes(std::mt19937_64& gen, const std::vector<Extended>& axis) {
    // The list is left unsorted, NaN first and the infinities before finite values, so the rasters
    // are also tested on columns and rows that do not ascend.
    std::vector<Extended> v{kNaN, -kInf, kInf, 0};
    const Extended lo = axis.front() - 2, hi = axis.back() + 2;
    std::uniform_real_distribution<double> u{double(lo), double(hi)};
    for (std::size_t i = 0; i < axis.size(); ++i) {
        v.push_back(axis[i]);
        // The neighbour one Extended step below the knot belongs to the previous cell, or lies
        // outside the axis at the first knot. A wrong comparison in the cell search shows up here.
        v.push_back(std::nextafter(axis[i], -kInf));
        // A midpoint is as near to a tie between two knots as rounding allows, the critical
        // argument for the buffer's nearest-knot lookup.
        if (i + 1 < axis.size()) v.push_back((axis[i] + axis[i + 1]) / 2);
    }
    v.push_back(lo);
    v.push_back(hi);
    // A draw in double fills only 53 significant bits. The second term, about 1e-17 in relative
    // size, sets lower bits of the Extended, so code that narrows its arguments to double gives
    // different results.
    for (int k = 0; k < 40; ++k)
        v.push_back(Extended(u(gen)) + Extended(u(gen)) * 1e-17L);
    return v;
}

// Compares the ten bytes that carry an 80-bit value and leaves out the padding, whose content is
// indeterminate. Unlike ==, it tells -0 from +0 and lets a NaN equal a NaN of the same bits.
bool sameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

struct TGridCase {
    const char* name;
    // Knots along axis 0 (x) and axis 1 (y). A count of 1 gives an axis without any cell.
    int nx, ny;
    Spline::TBoundary boundary;
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const TGridCase& c, std::ostream* os) {
    *os << c.name;
}

class RowsTest : public ::testing::TestWithParam<TGridCase> {
protected:
    // The fixed seed gives every test of one parameter the same grid and probes. Both axes and
    // both probe lists draw from one generator in this order, so an extra draw in one changes all
    // that follow.
    void SetUp() override {
        std::mt19937_64 gen(17);
        grid.axis[0] = randomAxis(gen, GetParam().nx);
        grid.axis[1] = randomAxis(gen, GetParam().ny);
        xs = probes(gen, grid.axis[0]);
        ys = probes(gen, grid.axis[1]);
    }
    MD2::TGrid grid;
    std::vector<Extended> xs, ys;
};

TEST_P(RowsTest, SplineRasterEqualsDerivativeAtEveryPoint) {
    TWave wave;
    TBicubicC2 spline;
    spline.boundary = GetParam().boundary;
    spline.interpolate(wave, grid);
    // One row per y, one column per x. For the 7 by 5 grid there are 66 x probes and 60 y probes,
    // so 3960 values, and row 2, column 3 is at 2 * 66 + 3 = 135.
    std::vector<Extended> values(xs.size() * ys.size());
    for (int dx = 0; dx <= 4; ++dx)
        for (int dy = 0; dy <= 4; ++dy) {
            spline.derivativeRows(dx, dy, xs, ys, values);
            for (std::size_t r = 0; r < ys.size(); ++r)
                for (std::size_t c = 0; c < xs.size(); ++c) {
                    const Extended expected = spline.derivative(dx, dy, xs[c], ys[r]);
                    const Extended got = values[r * xs.size() + c];
                    // The ASSERT leaves the test at the first mismatch instead of reporting
                    // thousands of points.
                    ASSERT_TRUE(sameBits(got, expected))
                        << "orders " << dx << "," << dy << " at (" << double(xs[c]) << ", " << double(ys[r])
                        << "): " << double(got) << " instead of " << double(expected);
                }
        }
}

// Every bound holds (|value - Extended value| <= bound, in exact arithmetic:
// the difference rounded to Extended cannot pass a float bound it is within);
// a point without a bound is (0, +inf); inside the knots, at orders up to 3,
// every point has a bound, and a tight one: below 2^-36 of the largest
// magnitude of that order's values there (or the smallest float).
TEST_P(RowsTest, SplineApproximationIsWithinItsBoundOfTheRaster) {
    TWave wave;
    TBicubicC2 spline;
    spline.boundary = GetParam().boundary;
    spline.interpolate(wave, grid);
    const std::size_t n = xs.size() * ys.size();
    std::vector<Extended> exact(n);
    std::vector<double> values(n);
    std::vector<float> bounds(n);
    // NaN fails both comparisons and so counts as outside, as do the infinities. The knots at both
    // ends count as inside.
    const auto inside = [](const std::vector<Extended>& axis, Extended v) {
        return v >= axis.front() && v <= axis.back();
    };
    for (int dx = 0; dx <= 4; ++dx)
        for (int dy = 0; dy <= 4; ++dy) {
            // The Extended raster serves as the reference here; the test above ties it to the
            // point evaluation.
            spline.derivativeRows(dx, dy, xs, ys, exact);
            spline.derivativeRowsApprox(dx, dy, xs, ys, values, bounds);
            // Largest magnitude inside the knots for this pair of orders. It has to be complete
            // before the second pass, because each bound there is measured against it.
            Extended scale = 0;
            for (std::size_t r = 0; r < ys.size(); ++r)
                for (std::size_t c = 0; c < xs.size(); ++c)
                    if (inside(grid.axis[0], xs[c]) && inside(grid.axis[1], ys[r]))
                        scale = std::max(scale, std::fabs(exact[r * xs.size() + c]));
            for (std::size_t r = 0; r < ys.size(); ++r)
                for (std::size_t c = 0; c < xs.size(); ++c) {
                    const std::size_t k = r * xs.size() + c;
                    const std::string where = "orders " + std::to_string(dx) + "," + std::to_string(dy) +
                                              " at (" + std::to_string(double(xs[c])) + ", " +
                                              std::to_string(double(ys[r])) + ")";
                    // Written as a negation so that a NaN bound also counts as none and cannot
                    // slip past the checks below.
                    if (!(bounds[k] < std::numeric_limits<float>::infinity())) {
                        EXPECT_EQ(values[k], 0.0) << where;
                        EXPECT_FALSE(dx < 4 && dy < 4 && inside(grid.axis[0], xs[c]) &&
                                     inside(grid.axis[1], ys[r]))
                            << where << ": no bound";
                        continue;
                    }
                    // The subtraction is done in Extended. If the exact value were NaN, the
                    // distance would be NaN and the ASSERT would fail, so a finite bound may not
                    // accompany a NaN.
                    const Extended distance = std::fabs(exact[k] - values[k]);
                    ASSERT_LE(distance, bounds[k]) << where << ": " << values[k] << " instead of "
                                                   << double(exact[k]) << ", bound " << bounds[k];
                    // A bound is never below the smallest float.
                    if (inside(grid.axis[0], xs[c]) && inside(grid.axis[1], ys[r])) {
                        // With a scale of 1 the bound may be at most about 1.5e-11. Where the
                        // order vanishes everywhere the scale is 0, and the smallest float remains
                        // as the allowance.
                        EXPECT_LE(bounds[k],
                                  std::ldexp(scale, -36) + std::numeric_limits<float>::denorm_min())
                            << where << ", scale " << double(scale);
                    }
                }
        }
}

// Split values are exact: value + part (formed in Extended) is the raster's
// value bit for bit, or the point is (0, +inf).
TEST_P(RowsTest, BufferApproximationSplitsEveryValueExactly) {
    MD2::TBuffer buffer;
    buffer.setGrid(grid, false, 0);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-10, 10);
    // Among these are a negative zero, values below and above the range in which a split is
    // guaranteed, one that overflows double, and 1/3, which needs more bits than a double has.
    const Extended specials[] = {-0.0L, 1e-30L, 3e-320L, 1e300L, 1e4000L, -kInf, 1.0L / 3};
    MD2::TIndex idx;
    int k = 0;
    // k counts the knots with axis 0 running fastest. Knots 0, 5, 10 are empty, knots 1, 6, 11
    // take specials 0, 1, 2, and the rest are random with bits beyond double. Special 6 needs knot
    // 31, so the 7 by 5 grid (35 knots) uses all seven, while smaller ones use fewer.
    for (idx[1] = 0; idx[1] < grid.count(1); ++idx[1])
        for (idx[0] = 0; idx[0] < grid.count(0); ++idx[0], ++k)
            buffer.setValue(idx, k % 5 == 0   ? emptyValue()
                                 : k % 5 == 1 ? specials[k / 5 % 7]
                                              : Extended(u(gen)) * (1 + 1e-17L * Extended(u(gen))));
    auto* approx = Supports<IApproxRowFunction>(buffer.getObject());
    ASSERT_NE(approx, nullptr);
    // The kind tells how to read the float array: for a split it holds the signed rest to be added
    // to the value, not an error bound as for the spline.
    EXPECT_EQ(approx->approxKind(), akSplit);
    const std::size_t n = xs.size() * ys.size();
    std::vector<Extended> exact(n);
    std::vector<double> values(n);
    std::vector<float> parts(n);
    buffer.fRows(xs, ys, exact);
    approx->fRowsApprox(xs, ys, values, parts);
    for (std::size_t i = 0; i < n; ++i) {
        // A rest can be negative, hence the magnitude; a NaN rest is treated as no split too.
        if (!(std::fabs(parts[i]) < std::numeric_limits<float>::infinity())) {
            EXPECT_EQ(values[i], 0.0) << "point " << i;
            continue;
        }
        // NaNs are checked by class, not by bits, since a trip through double need not keep their
        // payload.
        if (std::isnan(exact[i])) {
            EXPECT_TRUE(std::isnan(values[i]) && parts[i] == 0) << "point " << i;
            continue;
        }
        ASSERT_TRUE(sameBits(Extended(values[i]) + Extended(parts[i]), exact[i]))
            << "point " << i << ": " << values[i] << " + " << parts[i] << " instead of " << double(exact[i]);
    }
}

TEST_P(RowsTest, BufferRasterEqualsNearestKnotLookup) {
    MD2::TBuffer buffer;
    buffer.setGrid(grid, false, 0);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-10, 10);
    MD2::TIndex idx;
    // Empty knots lie on every third diagonal, starting at (0, 0), so empty and filled ones are
    // neighbours on both axes. The 1 by 1 grid holds just an empty one.
    for (idx[1] = 0; idx[1] < grid.count(1); ++idx[1])
        for (idx[0] = 0; idx[0] < grid.count(0); ++idx[0])
            buffer.setValue(idx, (idx[0] + idx[1]) % 3 == 0 ? emptyValue() : Extended(u(gen)));
    auto* rows = Supports<IRowFunction>(buffer.getObject());
    ASSERT_NE(rows, nullptr);
    std::vector<Extended> values(xs.size() * ys.size());
    rows->fRows(xs, ys, values);
    for (std::size_t r = 0; r < ys.size(); ++r)
        for (std::size_t c = 0; c < xs.size(); ++c)
            ASSERT_TRUE(sameBits(values[r * xs.size() + c], buffer.f(MD2d{xs[c], ys[r]})))
                << "at (" << double(xs[c]) << ", " << double(ys[r]) << ")";
}

// The names become suffixes of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Grids, RowsTest,
                         ::testing::Values(TGridCase{"natural7x5", 7, 5, Spline::bcNatural},
                                           TGridCase{"hermite4x6", 4, 6, Spline::bcHermite},
                                           TGridCase{"periodic5x4", 5, 4, Spline::bcPeriodic},
                                           TGridCase{"notAKnot6x6", 6, 6, Spline::bcNotAKnot},
                                           TGridCase{"oneByOne", 1, 1, Spline::bcNatural},
                                           TGridCase{"oneColumn", 1, 5, Spline::bcNatural},
                                           TGridCase{"oneRow", 6, 1, Spline::bcNatural}),
                         [](const auto& info) { return std::string(info.param.name); });

// The split form: exact wherever a float holds the rest (2^-86 <= |e| <
// 2^180 always), the sign of a zero kept, NaN as (NaN, 0), anything else as
// (0, +inf).
TEST(SplitTest, ValuesAreSplitExactlyOrNotAtAll) {
    std::vector<Extended> values{
        0.0L,   -0.0L,   1.0L / 3, -2.0L / 7, 1e-25L, 1e53L, 0x1p-86L * 1.2345L, 1e-30L, 1e-300L,
        1e300L, 1e4000L, 1e-4000L, kInf,      -kInf,  kNaN,  emptyValue()};
    std::mt19937_64 gen(3);
    // The cast to int truncates towards zero and the mantissa stays below 2, so every random
    // magnitude lies in [2^-86, 2^180). None of these values may therefore be left unsplit.
    std::uniform_real_distribution<double> exponent(-86, 180), mantissa(1, 2);
    for (int k = 0; k < 2000; ++k)
        values.push_back(
            std::ldexp(Extended(mantissa(gen)) + Extended(mantissa(gen)) * 1e-17L, int(exponent(gen))) *
            (k % 2 ? -1 : 1));
    for (std::size_t k = 0; k < values.size(); ++k) {
        const Extended e = values[k];
        double value;
        float part;
        splitExtended(e, value, part);
        if (std::isnan(e)) {
            EXPECT_TRUE(std::isnan(value) && part == 0) << "NaN #" << k;
            continue;
        }
        // Below 2^-86 the last of an Extended's 64 bits can fall under 2^-149, the smallest float:
        // 2^-86 * 2^-63 is just that. Below 2^180 the rest after rounding to double is at most
        // 2^126, which a float still holds, and its 11 bits or fewer fit a float's 24.
        const bool inRange = std::fabs(e) >= 0x1p-86L && std::fabs(e) < 0x1p180L;
        if (!(std::fabs(part) < std::numeric_limits<float>::infinity())) {
            EXPECT_FALSE(inRange) << double(e) << " (#" << k << ") not split";
            EXPECT_EQ(value, 0.0);
            continue;
        }
        // The bit comparison covers the sign of zero: -0 + +0 is +0, so a split -0 needs a
        // negative zero in both parts.
        EXPECT_TRUE(sameBits(Extended(value) + Extended(part), e))
            << double(e) << " (#" << k << "): " << value << " + " << part;
        // The sum alone would admit other pairs, with a value a step away and a larger rest. This
        // pins the value for callers that use it without the rest.
        EXPECT_EQ(value, double(e)) << "the value is e rounded";
    }
}

// Orders above 3 are left to the Extended raster: no bound anywhere.
TEST(RowsEmptyTest, HighOrdersHaveNoBound) {
    TWave wave;
    MD2::TGrid grid;
    grid.axis[0] = {0, 1, 2};
    grid.axis[1] = {0, 1.5L};
    TBicubicC2 spline;
    spline.interpolate(wave, grid);
    // Both points lie inside the knots, so the order alone accounts for the missing bounds. The
    // outputs start at 7, which exposes an entry that is not written.
    const std::vector<Extended> xs{0.5L, 1.5L}, ys{1};
    std::vector<double> values(2, 7);
    std::vector<float> bounds(2, 7);
    spline.derivativeRowsApprox(4, 0, xs, ys, values, bounds);
    EXPECT_EQ(values, std::vector<double>(2, 0));
    EXPECT_EQ(bounds, std::vector<float>(2, std::numeric_limits<float>::infinity()));
}

TEST(RowsEmptyTest, EmptyAxesGiveZeroEverywhere) {
    // Neither object is given a grid: the spline is not interpolated and the buffer has no knots.
    // Their rasters must still fill the whole output.
    TBicubicC2 spline;
    MD2::TBuffer buffer;
    const std::vector<Extended> xs{0, 1}, ys{2};
    std::vector<Extended> values(2, 7);
    spline.derivativeRows(0, 0, xs, ys, values);
    EXPECT_EQ(values, std::vector<Extended>(2, 0));
    // Refilled before each call, or the zeros of the previous one would hide a raster that writes
    // nothing.
    values.assign(2, 7);
    buffer.fRows(xs, ys, values);
    EXPECT_EQ(values, std::vector<Extended>(2, 0));
    std::vector<double> approx(2, 7);
    std::vector<float> parts(2, 7);
    spline.derivativeRowsApprox(0, 0, xs, ys, approx, parts);
    EXPECT_EQ(approx, std::vector<double>(2, 0));
    // Zero, not infinity: the value 0 is exact here, so the spline reports a bound of 0 and the
    // buffer, further down, a rest of 0.
    EXPECT_EQ(parts, std::vector<float>(2, 0));
    approx.assign(2, 7);
    parts.assign(2, 7);
    buffer.fRowsApprox(xs, ys, approx, parts);
    EXPECT_EQ(approx, std::vector<double>(2, 0));
    EXPECT_EQ(parts, std::vector<float>(2, 0));
}

} // namespace
