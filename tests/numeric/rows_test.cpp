// Raster evaluation (IRowFunction of the buffer, TBicubicC2::derivativeRows)
// against the point evaluation it stands for: every value bit for bit, on
// grids of one and several knots, every boundary, orders 0 to 4, and
// arguments below, between, on and above the knots, NaN and infinite ones.
#include "splines.h"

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

// The function to interpolate. It is not symmetric in its two arguments, so exchanged axes or
// derivative orders would change the values.
class TWave : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override {
        return std::sin(3 * p[0]) * std::cos(2 * p[1]) + p[0] * p[1] * p[1];
    }
    TObject* getObject() override { return this; }
};

// The first knot lies between -0.8 and 0.3 and each gap is at least 0.2, so the axis strictly
// ascends. It holds one knot even before the loop, which is all that n = 1 needs.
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
    // The list is left unsorted, with NaN in front, so a raster function cannot rely on ascending
    // arguments or on the piece found for the previous one.
    std::vector<Extended> v{kNaN, -kInf, kInf, 0};
    const Extended lo = axis.front() - 2, hi = axis.back() + 2;
    std::uniform_real_distribution<double> u{double(lo), double(hi)};
    for (std::size_t i = 0; i < axis.size(); ++i) {
        v.push_back(axis[i]);
        // The closest number below a knot, where a search that is off by one piece would show.
        v.push_back(std::nextafter(axis[i], -kInf));
        if (i + 1 < axis.size()) v.push_back((axis[i] + axis[i + 1]) / 2);
    }
    v.push_back(lo);
    v.push_back(hi);
    // The second draw, scaled by 1e-17, fills bits below the precision of a double, so these
    // arguments are not just widened doubles.
    for (int k = 0; k < 40; ++k)
        v.push_back(Extended(u(gen)) + Extended(u(gen)) * 1e-17L);
    return v;
}

// Compares the ten bytes of the value and leaves the padding out. A NaN equals a NaN of the same
// bits, while 0 and -0 differ.
bool sameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// The boundary matters to the spline test only; the buffer test uses just the two sizes.
struct TGridCase {
    const char* name;
    int nx, ny;
    Spline::TBoundary boundary;
};

class RowsTest : public ::testing::TestWithParam<TGridCase> {
protected:
    // One generator with a fixed seed feeds all four calls, so their order decides the numbers,
    // and the axes must exist before their probes. Each test gets a fresh fixture and therefore
    // the same grid.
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
    // interpolate takes no boundary argument, so the field is set before the call.
    spline.boundary = GetParam().boundary;
    spline.interpolate(wave, grid);
    // One value per pair, row by row: ys[r] with xs[c] is at r * xs.size() + c. An axis of n knots
    // has 3n + 45 probes, so the 7 by 5 grid gives 66 * 60 = 3960 values.
    std::vector<Extended> values(xs.size() * ys.size());
    for (int dx = 0; dx <= 4; ++dx)
        for (int dy = 0; dy <= 4; ++dy) {
            // The same array serves all 25 pairs of orders, so a cell left unwritten would still
            // hold the value of the pair before.
            spline.derivativeRows(dx, dy, xs, ys, values);
            for (std::size_t r = 0; r < ys.size(); ++r)
                for (std::size_t c = 0; c < xs.size(); ++c) {
                    const Extended expected = spline.derivative(dx, dy, xs[c], ys[r]);
                    const Extended got = values[r * xs.size() + c];
                    // Stops at the first difference, because a wrong piece could otherwise report
                    // thousands of points.
                    ASSERT_TRUE(sameBits(got, expected))
                        << "orders " << dx << "," << dy << " at (" << double(xs[c]) << ", " << double(ys[r])
                        << "): " << double(got) << " instead of " << double(expected);
                }
        }
}

TEST_P(RowsTest, BufferRasterEqualsNearestKnotLookup) {
    MD2::TBuffer buffer;
    buffer.setGrid(grid, false, 0);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-10, 10);
    MD2::TIndex idx;
    // Every third diagonal is empty, starting with cell (0, 0) and going on with (1, 2) and (2,
    // 1), so empty and filled knots lie side by side. The 1 by 1 grid consists of an empty cell
    // alone.
    for (idx[1] = 0; idx[1] < grid.count(1); ++idx[1])
        for (idx[0] = 0; idx[0] < grid.count(0); ++idx[0])
            buffer.setValue(idx, (idx[0] + idx[1]) % 3 == 0 ? emptyValue() : Extended(u(gen)));
    // The row interface is looked up on the object, so this also checks that a buffer offers it.
    auto* rows = Supports<IRowFunction>(buffer.getObject());
    ASSERT_NE(rows, nullptr);
    std::vector<Extended> values(xs.size() * ys.size());
    rows->fRows(xs, ys, values);
    for (std::size_t r = 0; r < ys.size(); ++r)
        for (std::size_t c = 0; c < xs.size(); ++c)
            ASSERT_TRUE(sameBits(values[r * xs.size() + c], buffer.f(MD2d{xs[c], ys[r]})))
                << "at (" << double(xs[c]) << ", " << double(ys[r]) << ")";
}

// Unequal sizes reveal exchanged axes. The last three grids have an axis with a single knot and so
// no interval to search.
INSTANTIATE_TEST_SUITE_P(Grids, RowsTest,
                         ::testing::Values(TGridCase{"natural7x5", 7, 5, Spline::bcNatural},
                                           TGridCase{"hermite4x6", 4, 6, Spline::bcHermite},
                                           TGridCase{"periodic5x4", 5, 4, Spline::bcPeriodic},
                                           TGridCase{"notAKnot6x6", 6, 6, Spline::bcNotAKnot},
                                           TGridCase{"oneByOne", 1, 1, Spline::bcNatural},
                                           TGridCase{"oneColumn", 1, 5, Spline::bcNatural},
                                           TGridCase{"oneRow", 6, 1, Spline::bcNatural}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RowsEmptyTest, EmptyAxesGiveZeroEverywhere) {
    // Neither the spline nor the buffer is given a grid, so there is no knot to look up.
    TBicubicC2 spline;
    MD2::TBuffer buffer;
    const std::vector<Extended> xs{0, 1}, ys{2};
    // Filled with 7 so that the zeros must have been written by the call.
    std::vector<Extended> values(2, 7);
    spline.derivativeRows(0, 0, xs, ys, values);
    EXPECT_EQ(values, std::vector<Extended>(2, 0));
    // Filled again, because the zeros from the spline would hide a buffer that writes nothing.
    values.assign(2, 7);
    buffer.fRows(xs, ys, values);
    EXPECT_EQ(values, std::vector<Extended>(2, 0));
}

} // namespace
