// The renderer pool and the height-map passes without Qt: the row split, every
// row run once, errors of a worker carried to the caller, the colour scale
// (exact and fast paths alike), and a multi-threaded paint of a bicubic spline
// equal to a single-threaded one (this test also runs under ThreadSanitizer).
#include "numeric/splines.h"
#include "plotting/renderers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using MD2 = Multidimensional<MD2d, Extended>;

// ---------------------------------------------------------------- row split

struct TSplitCase {
    const char* name;
    int rows, workers;
    std::vector<TRowRange> ranges;
};

class RowSplitTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(RowSplitTest, BandsFollowTheNearestIntegerWithTiesToEven) {
    const TSplitCase& c = GetParam();
    for (int k = 0; k < c.workers; ++k) {
        const TRowRange r = RowRange(c.rows, c.workers, k);
        EXPECT_EQ(r.FromRow, c.ranges[k].FromRow) << "band " << k;
        EXPECT_EQ(r.ToRow, c.ranges[k].ToRow) << "band " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Splits, RowSplitTest,
    ::testing::Values(
        TSplitCase{"fourOver300", 300, 4, {{0, 74}, {75, 149}, {150, 224}, {225, 299}}},
        TSplitCase{
            "eightOver300",
            300,
            8,
            {{0, 37}, {38, 74}, {75, 111}, {112, 149}, {150, 187}, {188, 224}, {225, 261}, {262, 299}}},
        TSplitCase{"threeOverTwo", 2, 3, {{0, 0}, {1, 0}, {1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- pool

TEST(PoolTest, EveryRowRunsOnceOnAnyNumberOfWorkers) {
    for (unsigned workers : {0u, 1u, 3u, 4u}) {
        TRendererPool pool;
        pool.Start(workers);
        if (workers == 0) pool.Stop();
        for (int rows : {0, 2, 7, 300}) {
            std::vector<int> runs(rows, 0);
            pool.Run(rows, [&](int, int from, int to) {
                for (int r = from; r <= to; ++r)
                    ++runs[r];
            });
            EXPECT_EQ(runs, std::vector<int>(rows, 1)) << workers << " workers, " << rows << " rows";
        }
    }
}

// A pass that fails on some rows raises the error a single thread meets
// first (the lowest failing row), once every worker is idle; the workers
// stay in service.
TEST(PoolTest, ErrorOfTheLowestFailingRowReachesTheCaller) {
    for (unsigned workers : {0u, 2u, 4u}) {
        TRendererPool pool;
        pool.Start(workers);
        if (workers == 0) pool.Stop();
        std::vector<int> done(40, 0);
        const auto pass = [&](int, int from, int to) {
            for (int r = from; r <= to; ++r) {
                if (r == 23 || r == 37) throw Exception("row " + std::to_string(r));
                done[r] = 1;
            }
        };
        try {
            pool.Run(40, pass);
            ADD_FAILURE() << "no error with " << workers << " workers";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "row 23") << workers << " workers";
        }
        std::vector<int> runs(40, 0);
        pool.Run(40, [&](int, int from, int to) {
            for (int r = from; r <= to; ++r)
                ++runs[r];
        });
        EXPECT_EQ(runs, std::vector<int>(40, 1)) << "after the error, " << workers << " workers";
    }
}

// ---------------------------------------------------------------- colours

std::uint32_t Rgb(int r, int g, int b) {
    return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

TEST(ColourTest, ScaleEndsOutsideValuesAndNaN) {
    const TColourRange range{-2, 5};
    EXPECT_EQ(ColourOf(-2, range), Rgb(0, 0, 128));
    EXPECT_EQ(ColourOf(5, range), Rgb(136, 0, 21));
    EXPECT_EQ(ColourOf(6, range), Rgb(62, 44, 38)); // a seventh of the range above
    EXPECT_EQ(ColourOf(1e30L, range), Rgb(62, 44, 38));
    EXPECT_EQ(ColourOf(-3, range), Rgb(0, 0, 128));
    EXPECT_EQ(ColourOf(std::numeric_limits<Extended>::quiet_NaN(), range), 0u);
    EXPECT_EQ(ColourOf(emptyValue(), range), 0u);
    // Halfway between entries 3 and 4, each channel rounded down.
    EXPECT_EQ(ColourOf(1.5L, range), Rgb(107, 203, 52));
}

// The red channel of step 5 runs from 255 to 255, and ColourOf's Extended
// blend gives exactly 255 there (the colour pass relies on it): at positions
// with random last bits, and next to both ends of the step.
TEST(ColourTest, FlatRedOfStepFiveIsExactlyTheEntry) {
    const TColourRange range{0, 7}; // position = value, give or take its last bits
    std::mt19937_64 gen(11);
    std::vector<Extended> values;
    for (int k = 0; k < 100000; ++k) {
        // 5 + F 2^-61 with a random F of 61 bits.
        const std::uint64_t f = gen() >> 3;
        values.push_back(5 + std::ldexp(Extended(f), -61));
    }
    for (std::uint64_t f = 1; f < 1u << 12; ++f) // the last bits of F at both ends
        for (const std::uint64_t top :
             {std::uint64_t(0), (std::uint64_t(1) << 61) - (std::uint64_t(1) << 12)})
            values.push_back(5 + std::ldexp(Extended(top + f), -61));
    for (const Extended v : values) {
        const std::uint32_t pixel = ColourOf(v, range);
        const Extended t = (v - range.Min) / (range.Max - range.Min) * 7;
        if (!(t > 5 && t < 6)) continue;
        ASSERT_EQ(pixel >> 16, 255u) << "position 5 + " << double(t - 5) << " (" << std::hexfloat << double(t)
                                     << ")";
    }
}

// Values whose position on the scale or whose channels lie on or next to
// integers, where double precision alone would decide wrongly, and random
// values: the colour pass gives ColourOf for every one.
TEST(ColourTest, ColourPassEqualsColourOfEveryValue) {
    const TColourRange range{-1.25L, 3.5L};
    const Extended perStep = (range.Max - range.Min) / 7;
    std::vector<Extended> values{range.Min, range.Max, std::numeric_limits<Extended>::quiet_NaN(),
                                 std::numeric_limits<Extended>::infinity(),
                                 -std::numeric_limits<Extended>::infinity()};
    const auto around = [&](Extended v) {
        for (int k = -3; k <= 3; ++k) {
            Extended w = v;
            for (int s = 0; s < std::abs(k); ++s)
                w = std::nextafter(w, k < 0 ? -std::numeric_limits<Extended>::infinity()
                                            : std::numeric_limits<Extended>::infinity());
            values.push_back(w);
        }
    };
    for (int step = 0; step <= 9; ++step)
        around(range.Min + perStep * step);
    // Channel steps: positions lo + m / 255 cover every integer crossing of a
    // channel that changes by 255 within a step, and many of the others.
    for (int lo = 0; lo < 8; ++lo)
        for (int m = 1; m < 255; m += 7)
            around(range.Min + perStep * (lo + Extended(m) / 255));
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> u(-2, 5);
    for (int k = 0; k < 4000; ++k)
        values.push_back(Extended(u(gen)) + Extended(u(gen)) * 1e-18L);

    // Split cells hold each value exactly.
    std::vector<double> cellValues(values.size());
    std::vector<float> cellParts(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        splitExtended(values[i], cellValues[i], cellParts[i]);
    std::vector<std::uint32_t> pixels(values.size());
    std::vector<std::uint32_t*> rows{pixels.data()};
    std::vector<Extended> xs(values.size()), ys(1);
    const THeightMapFrame frame{nullptr, xs, ys, cellValues, cellParts, akSplit, rows, int(values.size()), 0};
    TRendererPool alone;
    EXPECT_EQ(ColourPass(alone, frame, range), 0u);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(pixels[i], ColourOf(values[i], range))
            << "value " << double(values[i]) << " (#" << i << ")";
}

// Each band finds its own extremes; merged, they are those of all cells.
// A single value and no value at all get a range of width 1.
TEST(RangeTest, ExtremesOfEveryBandAndTheWideningOfASingleValue) {
    class TTable : public TObject, public virtual MD2::IFunction {
    public:
        Extended f(const MD2d& p) const override { return Value(p[0], p[1]); }
        TObject* getObject() override { return this; }
        std::function<Extended(Extended, Extended)> Value;
    } table;
    std::vector<Extended> xs{0, 1, 2}, ys(9);
    std::vector<double> values(27);
    std::vector<float> parts(27);
    for (int r = 0; r < 9; ++r)
        ys[r] = r;
    const THeightMapFrame frame{&table, xs, ys, values, parts, CellKind(&table), {}, 0, 0};
    const auto range = [&](TRendererPool& pool) {
        const TSamples samples = SamplePass(pool, frame);
        EXPECT_TRUE(samples.Changed);
        return RangePass(pool, frame, samples).Range;
    };
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    for (unsigned workers : {0u, 3u, 4u}) {
        TRendererPool pool;
        pool.Start(workers);
        if (workers == 0) pool.Stop();
        table.Value = [&](Extended x, Extended y) {
            return y == 4 ? nan : y == 7 && x == 2 ? 50 : y == 1 ? -x : x;
        };
        TColourRange found = range(pool);
        EXPECT_EQ(found.Min, -2) << workers << " workers";
        EXPECT_EQ(found.Max, 50) << workers << " workers";
        table.Value = [&](Extended, Extended y) { return y == 3 ? nan : 2.25L; };
        found = range(pool);
        EXPECT_EQ(found.Min, 1.75L);
        EXPECT_EQ(found.Max, 2.75L);
        table.Value = [&](Extended, Extended) { return nan; };
        found = range(pool);
        EXPECT_EQ(found.Max, -std::numeric_limits<Extended>::max() + 0.5L);
    }
}

// ---------------------------------------------------------------- a paint

// How a test function offers itself to the passes.
enum TOffer {
    oPoints, // f only: the sampling pass splits exact values
    oRows,   // also fRows
    oApprox, // also fRowsApprox: double values with bounds
};

// A partial derivative of the spline, like the 2D tab's wrapper.
class TSplineView : public TObject,
                    public virtual MD2::IFunction,
                    public IRowFunction,
                    public IApproxRowFunction {
public:
    TSplineView(const Spline::TBicubicC2& spline, std::uint8_t dx, std::uint8_t dy, TOffer offer)
        : Spline(spline), Dx(dx), Dy(dy), Offer(offer) {}
    Extended f(const MD2d& p) const override { return Spline.derivative(Dx, Dy, p[0], p[1]); }
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override {
        if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
        if (Offer >= oRows && identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
        if (Offer >= oApprox && identity == IApproxRowFunction::Identity)
            return static_cast<IApproxRowFunction*>(this);
        return nullptr;
    }
    void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
               std::span<Extended> values) const override {
        Spline.derivativeRows(Dx, Dy, xs, ys, values);
    }
    TApproxKind approxKind() const override { return akBounded; }
    void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                     std::span<float> bounds) const override {
        Spline.derivativeRowsApprox(Dx, Dy, xs, ys, values, bounds);
    }
    const Spline::TBicubicC2& Spline;
    std::uint8_t Dx, Dy;
    TOffer Offer;
};

class TWave : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override {
        return std::sin(p[0]) * std::cos(1.3L * p[1]) + 0.05L * p[0] * p[1];
    }
    TObject* getObject() override { return this; }
};

// The pixel columns' and rows' values of a raster over [x0, x1] x [y0, y1]
// (rows from the top).
struct TRaster {
    std::vector<Extended> Xs, Ys;
};
TRaster RasterOver(Extended x0, Extended x1, Extended y0, Extended y1, int width, int height) {
    TRaster raster;
    for (int c = 0; c < width; ++c)
        raster.Xs.push_back(x0 + (x1 - x0) * c / (width - 1));
    for (int r = 0; r < height; ++r)
        raster.Ys.push_back(y1 - (y1 - y0) * r / (height - 1));
    return raster;
}

struct TPicture {
    std::vector<double> Values;
    std::vector<float> Parts;
    std::vector<std::uint32_t> Pixels;
    TColourRange Range;
    std::size_t ExactPixels = 0; // asked of the function a second time
};

// What the passes paint.
TPicture Paint(TRendererPool& pool, MD2::IFunction& function, const TRaster& raster) {
    const std::size_t width = raster.Xs.size(), height = raster.Ys.size();
    TPicture picture;
    picture.Values.resize(width * height);
    picture.Parts.resize(width * height);
    picture.Pixels.resize(width * height);
    std::vector<std::uint32_t*> rows(height);
    for (std::size_t r = 0; r < height; ++r)
        rows[r] = picture.Pixels.data() + r * width;
    const THeightMapFrame frame{&function,           raster.Xs, raster.Ys,  picture.Values, picture.Parts,
                                CellKind(&function), rows,      int(width), 0xFF000000u};
    const TSamples samples = SamplePass(pool, frame);
    EXPECT_TRUE(samples.Changed);
    const TRangeFound found = RangePass(pool, frame, samples);
    picture.Range = found.Range;
    picture.ExactPixels =
        samples.ExactPixels + found.ExactPixels + ColourPass(pool, frame, picture.Range, &samples);
    return picture;
}

// The exact picture: every pixel's f, the range of one scan over all rows in
// order (NaN skipped, the first of equal extremes kept, widened as the range
// pass does), and ColourOf of each value.
TPicture ExactPicture(MD2::IFunction& function, const TRaster& raster) {
    constexpr Extended largest = std::numeric_limits<Extended>::max();
    TPicture picture;
    std::vector<Extended> values;
    for (const Extended y : raster.Ys)
        for (const Extended x : raster.Xs)
            values.push_back(function.f(MD2d{x, y}));
    picture.Range = {largest, -largest};
    for (const Extended v : values) {
        if (v < picture.Range.Min) picture.Range.Min = v;
        if (v > picture.Range.Max) picture.Range.Max = v;
    }
    if (picture.Range.Min >= picture.Range.Max) {
        picture.Range.Min = picture.Range.Max - 0.5L;
        picture.Range.Max = picture.Range.Max + 0.5L;
    }
    for (const Extended v : values)
        picture.Pixels.push_back(ColourOf(v, picture.Range) | 0xFF000000u);
    return picture;
}

bool SameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// Every pixel and both ends of the range bit for bit; the first differing
// pixel is printed with both colours.
void ExpectSamePicture(const TPicture& expected, const TPicture& got, const TRaster& raster,
                       const std::string& what) {
    EXPECT_TRUE(SameBits(got.Range.Min, expected.Range.Min))
        << what << ": ColourMin " << double(got.Range.Min) << " instead of " << double(expected.Range.Min)
        << " (distance " << double(got.Range.Min - expected.Range.Min) << ")";
    EXPECT_TRUE(SameBits(got.Range.Max, expected.Range.Max))
        << what << ": ColourMax " << double(got.Range.Max) << " instead of " << double(expected.Range.Max)
        << " (distance " << double(got.Range.Max - expected.Range.Max) << ")";
    ASSERT_EQ(got.Pixels.size(), expected.Pixels.size());
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < got.Pixels.size(); ++i)
        if (got.Pixels[i] != expected.Pixels[i] && differing++ == 0) first = i;
    const std::size_t width = raster.Xs.size();
    EXPECT_EQ(differing, 0u) << what << ": " << differing << " pixels differ, the first at column "
                             << first % width << ", row " << first / width << ": " << std::hex
                             << got.Pixels[first] << " instead of " << expected.Pixels[first];
}

// Four workers paint a 20 x 20 spline through its raster evaluation; one
// thread paints it point by point: the same cells, range and pixels.
TEST(PaintTest, WorkersOnRowsPaintWhatOneThreadPaintsPointByPoint) {
    TWave wave;
    MD2::TGrid grid;
    for (int i = 0; i < 20; ++i) {
        grid.axis[0].push_back(Extended(i) + 0.1L * (i % 3));
        grid.axis[1].push_back(Extended(i) * 0.9L);
    }
    Spline::TBicubicC2 spline;
    spline.interpolate(wave, grid);
    TRendererPool workers;
    workers.Start(4);
    TRendererPool alone;
    const TRaster raster = RasterOver(-2, 22, -3, 21, 160, 123);
    for (std::uint8_t order : {0, 1}) {
        TSplineView rows(spline, order, order, oRows);
        TSplineView points(spline, order, order, oPoints);
        const TPicture threaded = Paint(workers, rows, raster);
        const TPicture single = Paint(alone, points, raster);
        EXPECT_EQ(threaded.Values, single.Values);
        EXPECT_EQ(
            std::memcmp(threaded.Parts.data(), single.Parts.data(), single.Parts.size() * sizeof(float)), 0);
        ExpectSamePicture(single, threaded, raster, "order " + std::to_string(order));
    }
}

// ------------------------------------------------- identity with the exact path

// Each derivative of orders 0..3 x 0..3, painted from its bounded raster by
// a pool of the given size, is its exact picture. Where the values are of
// ordinary size, the bounds decide all but a few pixels (those next to a
// colour edge or an extreme): at most one in a hundred is taken again,
// unless an order is 3, where the derivative is constant across each cell
// and its extremes hold on whole cells (every such pixel is a candidate).
void ExpectExactAtEveryOrder(const Spline::TBicubicC2& spline, const TRaster& raster, unsigned workerCount,
                             bool ordinarySize = true) {
    TRendererPool workers;
    workers.Start(workerCount);
    for (std::uint8_t dx = 0; dx < 4; ++dx)
        for (std::uint8_t dy = 0; dy < 4; ++dy) {
            TSplineView view(spline, dx, dy, oApprox);
            const std::string what = "orders " + std::to_string(dx) + "," + std::to_string(dy);
            const TPicture painted = Paint(workers, view, raster);
            ExpectSamePicture(ExactPicture(view, raster), painted, raster, what);
            if (ordinarySize && dx < 3 && dy < 3) {
                EXPECT_LE(painted.ExactPixels, painted.Pixels.size() / 100) << what;
            }
        }
}

// A bicubic spline of some data on a grid, painted from its double values and
// bounds, is the exact picture at every derivative order (0..3, 0..3), every
// boundary, on grids of regular and irregular spacing, far from 0, and with
// values so small or large that the bounds leave most pixels to the exact
// path.
struct TSplineCase {
    std::string name;
    Extended origin, spacing; // of both axes
    bool irregular;
    Extended scale; // of the data
    Spline::TBoundary boundary;
};

void PrintTo(const TSplineCase& c, std::ostream* os) {
    *os << c.name;
}

class SplineIdentityTest : public ::testing::TestWithParam<TSplineCase> {};

TEST_P(SplineIdentityTest, EveryPixelAndTheRangeAreThoseOfTheExactValues) {
    const TSplineCase& param = GetParam();
    std::mt19937_64 gen(23);
    std::uniform_real_distribution<double> gap(0.4, 1.6);
    MD2::TGrid grid;
    for (int d = 0; d < 2; ++d) {
        Extended knot = param.origin;
        for (int i = 0; i < 9 + 2 * d; ++i) {
            grid.axis[d].push_back(knot);
            knot += param.spacing * (param.irregular ? Extended(gap(gen)) : 1);
        }
    }
    class TData : public TObject, public virtual MD2::IFunction {
    public:
        TData(Extended origin, Extended spacing, Extended scale)
            : Origin(origin), Spacing(spacing), Scale(scale) {}
        Extended f(const MD2d& p) const override {
            const Extended u = (p[0] - Origin) / Spacing, v = (p[1] - Origin) / Spacing;
            return Scale * (std::sin(0.9L * u) * std::cos(0.6L * v) + 0.02L * u * v);
        }
        TObject* getObject() override { return this; }
        Extended Origin, Spacing, Scale;
    } data(param.origin, param.spacing, param.scale);
    Spline::TBicubicC2 spline;
    spline.boundary = param.boundary;
    spline.interpolate(data, grid);
    // A little beyond the knots on every side, where the border cells go on.
    const Extended x0 = grid.axis[0].front(), x1 = grid.axis[0].back();
    const Extended y0 = grid.axis[1].front(), y1 = grid.axis[1].back();
    const TRaster raster = RasterOver(x0 - (x1 - x0) / 10, x1 + (x1 - x0) / 10, y0 - (y1 - y0) / 10,
                                      y1 + (y1 - y0) / 10, 67, 45);
    ExpectExactAtEveryOrder(spline, raster, 3, param.scale == 1);
}

std::vector<TSplineCase> SplineCases() {
    const struct {
        const char* name;
        Extended origin, spacing;
        bool irregular;
        Extended scale;
    } grids[] = {{"regular", 0, 1, false, 1},
                 {"irregular", -3, 0.7L, true, 2.5L},
                 {"farFromZero", 1e6L, 1e-3L, true, 1},
                 {"tinyValues", 0, 1, true, 1e-40L},
                 {"hugeValues", 0, 1, true, 1e60L}};
    const struct {
        const char* name;
        Spline::TBoundary boundary;
    } boundaries[] = {{"Natural", Spline::bcNatural},
                      {"Hermite", Spline::bcHermite},
                      {"Periodic", Spline::bcPeriodic},
                      {"NotAKnot", Spline::bcNotAKnot}};
    std::vector<TSplineCase> cases;
    for (const auto& g : grids)
        for (const auto& b : boundaries)
            cases.push_back(
                {std::string(g.name) + b.name, g.origin, g.spacing, g.irregular, g.scale, b.boundary});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Splines, SplineIdentityTest, ::testing::ValuesIn(SplineCases()),
                         [](const auto& info) { return info.param.name; });

// Constant data: every derivative is a sum of zeros of both signs, every pixel
// a candidate for both extremes; the range is still the exact one, bit for bit.
TEST(IdentityTest, ConstantDataAtEveryOrder) {
    class TConstant : public TObject, public virtual MD2::IFunction {
    public:
        Extended f(const MD2d&) const override { return -1.75L; }
        TObject* getObject() override { return this; }
    } constant;
    MD2::TGrid grid;
    for (int i = 0; i < 6; ++i) {
        grid.axis[0].push_back(Extended(i) * 0.3L);
        grid.axis[1].push_back(Extended(i) * 0.45L - 1);
    }
    Spline::TBicubicC2 spline;
    spline.interpolate(constant, grid);
    const TRaster raster = RasterOver(-0.2L, 1.7L, -1.3L, 1.5L, 41, 29);
    ExpectExactAtEveryOrder(spline, raster, 2, false);
}

// A buffer map (nearest grid point) with empty points (NaN, painted black),
// both zeros as its smallest value (the first in row order is the range's
// end), and values a float cannot complete (which the passes take from the
// buffer again).
TEST(IdentityTest, BufferWithEmptyPointsZerosAndUnsplittableValues) {
    MD2::TGrid grid;
    for (int i = 0; i < 12; ++i) {
        grid.axis[0].push_back(Extended(i) * 1.5L);
        grid.axis[1].push_back(Extended(i) * 0.5L + 7);
    }
    MD2::TBuffer buffer;
    buffer.setGrid(grid, false, 0);
    std::mt19937_64 gen(41);
    std::uniform_real_distribution<double> u(0.1, 10);
    MD2::TIndex idx;
    for (idx[1] = 0; idx[1] < 12; ++idx[1])
        for (idx[0] = 0; idx[0] < 12; ++idx[0]) {
            const int k = idx[0] * 12 + idx[1];
            Extended v = Extended(u(gen)) * (1 + 1e-17L * Extended(u(gen)));
            if (k % 7 == 3) v = emptyValue();
            if (k == 20) v = -0.0L;
            if (k == 21) v = 0.0L;
            if (k == 50) v = 3e-30L * Extended(u(gen)); // its rest is below the floats
            if (k == 51) v = 1e4000L;                   // beyond double
            buffer.setValue(idx, v);
        }
    const TRaster raster = RasterOver(-1, 18, 6, 13.5L, 57, 43);
    TRendererPool workers;
    workers.Start(3);
    ExpectSamePicture(ExactPicture(buffer, raster), Paint(workers, buffer, raster), raster, "buffer");
}

// Rows of equal cells (a function constant along rows of pixels) take the
// colours of the row above; rows of cells that cannot hold their values
// (below the floats' reach) are not equal, however alike their cells.
TEST(IdentityTest, RepeatedRowsAndRowsOfUndescribedCells) {
    class TSteps : public TObject, public virtual MD2::IFunction {
    public:
        explicit TSteps(Extended scale) : Scale(scale) {}
        Extended f(const MD2d& p) const override {
            return Scale * (std::floor(p[1] * 3) / 7 + std::floor(p[0] * 2) + 1e-17L * p[1]);
        }
        TObject* getObject() override { return this; }
        Extended Scale;
    };
    const TRaster raster = RasterOver(0, 4, 0, 3, 53, 71);
    TRendererPool workers;
    workers.Start(3);
    for (const Extended scale : {1.0L, 1e-40L}) {
        // 1e-17 y: the rows differ in their last bits, which a float holds
        // at scale 1 but not at 1e-40.
        TSteps steps(scale);
        ExpectSamePicture(ExactPicture(steps, raster), Paint(workers, steps, raster), raster,
                          "scale " + std::to_string(double(scale)));
        class TFlat : public TObject, public virtual MD2::IFunction {
        public:
            explicit TFlat(Extended scale) : Scale(scale) {}
            Extended f(const MD2d& p) const override { return Scale * (std::floor(p[1] * 3) / 7 + p[0]); }
            TObject* getObject() override { return this; }
            Extended Scale;
        } flat(scale);
        ExpectSamePicture(ExactPicture(flat, raster), Paint(workers, flat, raster), raster,
                          "rows of equal values, scale " + std::to_string(double(scale)));
    }
}

// A bounded function whose values stray from the exact ones by up to their
// bounds, from 0 (exact) to far beyond a colour step, some without a bound
// and some NaN.
class TStray : public TObject, public virtual MD2::IFunction, public IApproxRowFunction {
public:
    explicit TStray(std::uint64_t seed) : Seed(seed) {}
    Extended f(const MD2d& p) const override {
        const Extended x = p[0], y = p[1];
        if (x > 0.5L && x < 0.6L && y > 0.2L) return std::numeric_limits<Extended>::quiet_NaN();
        return std::sin(5 * x) * std::cos(3 * y) + x * y / 3;
    }
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override {
        if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
        if (identity == IApproxRowFunction::Identity) return static_cast<IApproxRowFunction*>(this);
        return nullptr;
    }
    TApproxKind approxKind() const override { return akBounded; }
    void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                     std::span<float> bounds) const override {
        for (std::size_t r = 0; r < ys.size(); ++r)
            for (std::size_t c = 0; c < xs.size(); ++c) {
                const std::size_t k = r * xs.size() + c;
                const Extended e = f(MD2d{xs[c], ys[r]});
                // Drawn from the point, so that every call gives the same;
                // near the extremes (|e| > 0.9) mostly far astray.
                std::uint64_t state = Seed ^ std::uint64_t(double(xs[c]) * 1e9) * 0x9E3779B97F4A7C15ull ^
                                      std::uint64_t(double(ys[r]) * 1e9);
                const auto gen = [&state] {
                    state += 0x9E3779B97F4A7C15ull; // splitmix64
                    std::uint64_t z = state;
                    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
                    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
                    return z ^ (z >> 31);
                };
                const double widths[] = {0, 1e-17, 1e-15, 1e-9, 1e-3, 0.3};
                const double width = std::fabs(e) > 0.9L && gen() % 4 != 0 ? 0.3 : widths[gen() % 6];
                if (e != e) {
                    values[k] = std::numeric_limits<double>::quiet_NaN();
                    bounds[k] = 0;
                } else if (gen() % 13 == 0) {
                    values[k] = 0;
                    bounds[k] = std::numeric_limits<float>::infinity();
                } else {
                    // Anywhere within the width of e, and a bound at or
                    // above the distance.
                    values[k] = double(e + width * (double(gen() % 2001) / 1000 - 1));
                    const Extended distance = std::fabs(e - values[k]);
                    float bound = float(distance) * 1.25f;
                    while (Extended(bound) < distance)
                        bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
                    bounds[k] = bound;
                }
            }
    }
    std::uint64_t Seed;
};

// Whatever the bounds, the picture is the exact one, in the automatic range
// and in a fixed one.
TEST(IdentityTest, StrayValuesWithinAnyBoundsGiveTheExactPicture) {
    const TRaster raster = RasterOver(0, 1, 0, 1, 83, 61);
    TRendererPool workers;
    workers.Start(3);
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        TStray stray(seed);
        TPicture painted = Paint(workers, stray, raster);
        ExpectSamePicture(ExactPicture(stray, raster), painted, raster, "seed " + std::to_string(seed));
        // ColourPass alone on those cells, in a fixed range.
        const TColourRange fixed{-0.37L, 0.41L};
        std::vector<std::uint32_t*> rows(raster.Ys.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            rows[r] = painted.Pixels.data() + r * raster.Xs.size();
        const THeightMapFrame frame{&stray,        raster.Xs, raster.Ys, painted.Values,
                                    painted.Parts, akBounded, rows,      int(raster.Xs.size()),
                                    0xFF000000u};
        ColourPass(workers, frame, fixed);
        TPicture expected;
        expected.Range = painted.Range = fixed;
        for (const Extended y : raster.Ys)
            for (const Extended x : raster.Xs)
                expected.Pixels.push_back(ColourOf(stray.f(MD2d{x, y}), fixed) | 0xFF000000u);
        ExpectSamePicture(expected, painted, raster, "fixed range, seed " + std::to_string(seed));
    }
}

// A function that fails on some rows: the sampling pass raises the error of
// the first failing row however many workers there are.
TEST(PaintTest, FunctionErrorOnSomeRowsReachesThePaint) {
    class TFailing : public TObject, public virtual MD2::IFunction {
    public:
        Extended f(const MD2d& p) const override {
            if (p[1] == 7 || p[1] == 12) throw Exception("no value at y = " + std::to_string(int(p[1])));
            return p[0];
        }
        TObject* getObject() override { return this; }
    } failing;
    std::vector<Extended> xs{0, 1, 2}, ys(16);
    std::vector<double> values(48);
    std::vector<float> parts(48);
    for (int r = 0; r < 16; ++r)
        ys[r] = r;
    const THeightMapFrame frame{&failing, xs, ys, values, parts, CellKind(&failing), {}, 0, 0};
    for (unsigned workers : {0u, 2u, 3u}) {
        TRendererPool pool;
        pool.Start(workers);
        if (workers == 0) pool.Stop();
        try {
            SamplePass(pool, frame);
            ADD_FAILURE() << "no error with " << workers << " workers";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "no value at y = 7") << workers << " workers";
        }
    }
}

} // namespace
