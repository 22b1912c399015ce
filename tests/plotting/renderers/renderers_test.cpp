// The renderer pool and the height-map passes without Qt: the row split, every
// row run once, errors of a worker carried to the caller, the colour scale
// (exact and fast paths alike), and a multi-threaded paint of a bicubic spline
// equal to a single-threaded one (this test also runs under ThreadSanitizer).
#include "renderers.h"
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

    std::vector<std::uint32_t> pixels(values.size());
    std::vector<std::uint32_t*> rows{pixels.data()};
    std::vector<Extended> xs(values.size()), ys(1);
    const THeightMapFrame frame{nullptr, xs, ys, values, rows, int(values.size()), 0};
    TRendererPool alone;
    ColourPass(alone, frame, range);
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
    std::vector<Extended> xs{0, 1, 2}, ys(9), cells(27);
    for (int r = 0; r < 9; ++r)
        ys[r] = r;
    const THeightMapFrame frame{&table, xs, ys, cells, {}, 0, 0};
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    for (unsigned workers : {0u, 3u, 4u}) {
        TRendererPool pool;
        pool.Start(workers);
        if (workers == 0) pool.Stop();
        table.Value = [&](Extended x, Extended y) {
            return y == 4 ? nan : y == 7 && x == 2 ? 50 : y == 1 ? -x : x;
        };
        TSamples samples = SamplePass(pool, frame);
        EXPECT_TRUE(samples.Changed);
        EXPECT_EQ(samples.Range.Min, -2) << workers << " workers";
        EXPECT_EQ(samples.Range.Max, 50) << workers << " workers";
        table.Value = [&](Extended, Extended y) { return y == 3 ? nan : 2.25L; };
        samples = SamplePass(pool, frame);
        EXPECT_EQ(samples.Range.Min, 1.75L);
        EXPECT_EQ(samples.Range.Max, 2.75L);
        table.Value = [&](Extended, Extended) { return nan; };
        samples = SamplePass(pool, frame);
        EXPECT_EQ(samples.Range.Max, -std::numeric_limits<Extended>::max() + 0.5L);
    }
}

// ---------------------------------------------------------------- a paint

// The spline's derivative as a plain function (point by point) or also as a
// raster function, like the 2D tab's wrapper.
class TSplineView : public TObject, public virtual MD2::IFunction, public IRowFunction {
public:
    TSplineView(const Spline::TBicubicC2& spline, std::uint8_t dx, std::uint8_t dy, bool rows)
        : Spline(spline), Dx(dx), Dy(dy), Rows(rows) {}
    Extended f(const MD2d& p) const override { return Spline.derivative(Dx, Dy, p[0], p[1]); }
    TObject* getObject() override { return this; }
    void* getInterface(std::string_view identity) override {
        if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
        if (Rows && identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
        return nullptr;
    }
    void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
               std::span<Extended> values) const override {
        Spline.derivativeRows(Dx, Dy, xs, ys, values);
    }
    const Spline::TBicubicC2& Spline;
    std::uint8_t Dx, Dy;
    bool Rows;
};

class TWave : public TObject, public virtual MD2::IFunction {
public:
    Extended f(const MD2d& p) const override {
        return std::sin(p[0]) * std::cos(1.3L * p[1]) + 0.05L * p[0] * p[1];
    }
    TObject* getObject() override { return this; }
};

struct TPicture {
    std::vector<Extended> Cells;
    std::vector<std::uint32_t> Pixels;
    TColourRange Range;
};

TPicture Paint(TRendererPool& pool, MD2::IFunction& function, int width, int height) {
    TPicture picture;
    std::vector<Extended> xs(width), ys(height);
    for (int c = 0; c < width; ++c)
        xs[c] = -2 + Extended(c) / width * 24;
    for (int r = 0; r < height; ++r)
        ys[r] = 21 - Extended(r) / height * 24;
    picture.Cells.resize(std::size_t(width) * height);
    picture.Pixels.resize(std::size_t(width) * height);
    std::vector<std::uint32_t*> rows(height);
    for (int r = 0; r < height; ++r)
        rows[r] = picture.Pixels.data() + std::size_t(r) * width;
    const THeightMapFrame frame{&function, xs, ys, picture.Cells, rows, width, 0xFF000000u};
    const TSamples samples = SamplePass(pool, frame);
    EXPECT_TRUE(samples.Changed);
    picture.Range = samples.Range;
    ColourPass(pool, frame, picture.Range);
    return picture;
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
    for (std::uint8_t order : {0, 1}) {
        TSplineView rows(spline, order, order, true);
        TSplineView points(spline, order, order, false);
        const TPicture threaded = Paint(workers, rows, 160, 123);
        const TPicture single = Paint(alone, points, 160, 123);
        for (std::size_t i = 0; i < single.Cells.size(); ++i)
            ASSERT_EQ(std::memcmp(&threaded.Cells[i], &single.Cells[i], 10), 0) << "cell " << i;
        EXPECT_EQ(threaded.Range.Min, single.Range.Min);
        EXPECT_EQ(threaded.Range.Max, single.Range.Max);
        EXPECT_EQ(threaded.Pixels, single.Pixels);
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
    std::vector<Extended> xs{0, 1, 2}, ys(16), cells(48);
    for (int r = 0; r < 16; ++r)
        ys[r] = r;
    const THeightMapFrame frame{&failing, xs, ys, cells, {}, 0, 0};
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
