// The height map and the grid overlay on real graphs: colours written into the
// bitmap, the automatic range, the colour-scale ring, the cell buffer, errors
// of the function, knot squares, hit-map areas and dragging.
#include "base/numbertext.h"
#include "numeric/parallel.h"
#include "numeric/splines.h"
#include "plotting/heightmap.h"
#include "tests/plotting/plotting_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace {

using MD2 = Multidimensional<MD2d, Extended>;

constexpr Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

// A two-dimensional function for tests; counts the calls of f.
class TSurface : public TObject, public virtual MD2::IFunction {
public:
    explicit TSurface(std::function<Extended(Extended, Extended)> fn) : Fn(std::move(fn)) {}
    Extended f(const MD2d& p) const override {
        ++Calls;
        return Fn(p[0], p[1]);
    }
    TObject* getObject() override { return this; }
    std::function<Extended(Extended, Extended)> Fn;
    mutable std::atomic<int> Calls{0};
};

// Counts the paints of its graph.
class TPaintCounter : public TGraph2D::TRenderObj {
public:
    using TRenderObj::TRenderObj;
    void Paint() override { ++Paints; }
    int Paints = 0;
};

QRgb Rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

class HeightMapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartRenderers(true); }
};

// One worker per processor the process may use (not per processor of the
// machine); a second start (a second 2D tab) keeps the workers and makes none.
TEST_F(HeightMapTest, ProgramPoolStartsOnceWithOneWorkerPerUsableProcessor) {
    ASSERT_TRUE(HasRenderers());
    const std::size_t workers = Renderers().Size();
    EXPECT_EQ(workers, std::size_t(Parallel::usableProcessors()));
    StartRenderers(true);
    EXPECT_EQ(Renderers().Size(), workers);
}

// The threads of this process, where the system lists them (Linux).
int ProcessThreads() {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return error ? -1 : count;
}

// One thread budget: a spline build and a paint of its map start no threads
// beyond the program's one pool, which holds one helper per usable
// processor besides the caller.
TEST_F(HeightMapTest, BuildAndPaintShareOneThreadPerProcessor) {
    StartRenderers(false);
    Parallel::setThreadCount(0); // joins the helpers; the next forEach starts them
    // A sanitizer's runtime starts a thread of its own with the first thread
    // a program makes: that one is made (and ended) before the count.
    std::thread([] {}).join();
    const int before = ProcessThreads();
    if (before < 0) GTEST_SKIP() << "the system lists no threads of a process";
    StartRenderers(true);
    TSurface wave([](Extended x, Extended y) { return std::sin(x) * std::cos(1.5L * y); });
    MD2::TGrid grid;
    for (int i = 0; i < 40; ++i) {
        grid.axis[0].push_back(Extended(i) * 0.25L);
        grid.axis[1].push_back(Extended(i) * 0.2L);
    }
    Spline::TBicubicC2 spline;
    spline.interpolate(wave, grid);
    auto graph = MakeGraph(120, 90);
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&spline);
    graph->Redraw();
    const unsigned usable = Parallel::usableProcessors();
    const int started = ProcessThreads() - before;
    EXPECT_EQ(Parallel::runningThreads(), usable - 1);
    EXPECT_LE(started, int(usable) - 1) << "threads before " << before << ", usable processors " << usable;
}

TEST_F(HeightMapTest, ConstantFunctionGetsTheMiddleColourAndARangeAroundIt) {
    auto graph = MakeGraph(40, 30);
    TSurface constant([](Extended, Extended) { return 2.25L; });
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&constant);
    graph->Redraw();
    EXPECT_EQ(map->ColourMin, 1.75L);
    EXPECT_EQ(map->ColourMax, 2.75L);
    EXPECT_EQ(constant.Calls, 40 * 30);
    EXPECT_EQ(PixelsOf(graph->Bitmap, Rgb(107, 203, 52)).size(), std::size_t(40 * 30));
}

TEST_F(HeightMapTest, ScaleEndsValuesOutsideAndNaNInTheBitmap) {
    // Four columns: the range's ends, a seventh of the range above it, below
    // it; the lower rows NaN.
    auto graph = MakeGraph(4, 2);
    TSurface columns([&](Extended x, Extended y) -> Extended {
        if (y < 0.5L) return kNaN;
        const int c = graph->XAxes[0]->ValueToPixel(x);
        return c == 0 ? 0 : c == 1 ? 7 : c == 2 ? 8 : -1;
    });
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&columns);
    map->SyncWith(map); // fixed range
    map->ColourMin = 0;
    map->ColourMax = 7;
    graph->Redraw();
    const QRgb expected[4] = {Rgb(0, 0, 128), Rgb(136, 0, 21), Rgb(62, 44, 38), Rgb(0, 0, 128)};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(graph->Bitmap.pixel(c, 0), expected[c]) << "column " << c;
        EXPECT_EQ(graph->Bitmap.pixel(c, 1), Rgb(0, 0, 0)) << "column " << c;
    }
}

TEST_F(HeightMapTest, EmptyGraphEvaluatesNothing) {
    auto graph = MakeGraph(0, 0);
    TSurface surface([](Extended x, Extended) { return x; });
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&surface);
    graph->Redraw();
    EXPECT_EQ(surface.Calls, 0);
    EXPECT_TRUE(map->Buffer.empty());
}

// 12 bytes per pixel: a new buffer holds the pixel count, without room for
// growth.
TEST_F(HeightMapTest, BufferIsReusedUnlessTooShortOrMoreThanTwiceTooLong) {
    auto graph = MakeGraph(40, 30);
    TSurface surface([](Extended x, Extended y) { return x * y; });
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&surface);
    graph->Redraw();
    EXPECT_EQ(map->Buffer.size(), 1200u);
    EXPECT_EQ(map->Buffer.Parts.size(), 1200u);
    graph->resize(30, 30); // 900 pixels: 1200 is not more than twice that
    graph->Redraw();
    EXPECT_EQ(map->Buffer.size(), 1200u);
    graph->resize(20, 20); // 400 pixels
    graph->Redraw();
    EXPECT_EQ(map->Buffer.size(), 400u);
    EXPECT_EQ(map->Buffer.Values.capacity() * sizeof(double) + map->Buffer.Parts.capacity() * sizeof(float),
              400u * 12);
    map->SetFunction(&surface);
    EXPECT_TRUE(std::isnan(map->Buffer.Values[0]) && std::isnan(map->Buffer.Values[399]));
    EXPECT_TRUE(std::isnan(map->Buffer.Parts[0]) && std::isnan(map->Buffer.Parts[399]));
}

// A map of a spline's derivative in double with bounds (the sampling, range
// and colour passes decide from those) and a map of the same derivative
// point by point: the same range and the same bitmap, also for the follower
// of a ring (a range of another map), and 12 bytes of cell per pixel.
TEST_F(HeightMapTest, BoundedRasterPaintsWhatThePointsPaint) {
    class TView : public TObject,
                  public virtual MD2::IFunction,
                  public IRowFunction,
                  public IApproxRowFunction {
    public:
        TView(const Spline::TBicubicC2& spline, bool approx) : Spline(spline), Approx(approx) {}
        Extended f(const MD2d& p) const override { return Spline.derivative(1, 0, p[0], p[1]); }
        TObject* getObject() override { return this; }
        void* getInterface(std::string_view identity) override {
            if (identity == MD2::IFunction::Identity) return static_cast<MD2::IFunction*>(this);
            if (!Approx) return nullptr;
            if (identity == IRowFunction::Identity) return static_cast<IRowFunction*>(this);
            if (identity == IApproxRowFunction::Identity) return static_cast<IApproxRowFunction*>(this);
            return nullptr;
        }
        void fRows(std::span<const Extended> xs, std::span<const Extended> ys,
                   std::span<Extended> values) const override {
            Spline.derivativeRows(1, 0, xs, ys, values);
        }
        TApproxKind approxKind() const override { return akBounded; }
        void fRowsApprox(std::span<const Extended> xs, std::span<const Extended> ys, std::span<double> values,
                         std::span<float> bounds) const override {
            Spline.derivativeRowsApprox(1, 0, xs, ys, values, bounds);
        }
        const Spline::TBicubicC2& Spline;
        bool Approx;
    };
    TSurface data([](Extended x, Extended y) { return std::sin(3 * x) * std::cos(2 * y) + x * y; });
    MD2::TGrid grid;
    for (int i = 0; i < 7; ++i) {
        grid.axis[0].push_back(Extended(i) * 0.35L - 1);
        grid.axis[1].push_back(Extended(i) * 0.3L - 0.9L);
    }
    Spline::TBicubicC2 spline;
    spline.interpolate(data, grid);
    TView bounded(spline, true), points(spline, false);
    auto boundedGraph = MakeGraph(90, 70), pointsGraph = MakeGraph(90, 70);
    auto* boundedMap = boundedGraph->Add<THeightMap>();
    auto* pointsMap = pointsGraph->Add<THeightMap>();
    boundedMap->SetFunction(&bounded);
    pointsMap->SetFunction(&points);
    boundedGraph->Redraw();
    pointsGraph->Redraw();
    EXPECT_EQ(boundedMap->ColourMin, pointsMap->ColourMin);
    EXPECT_EQ(boundedMap->ColourMax, pointsMap->ColourMax);
    EXPECT_TRUE(boundedGraph->Bitmap == pointsGraph->Bitmap);
    EXPECT_EQ(boundedMap->Buffer.Values.capacity() * sizeof(double) +
                  boundedMap->Buffer.Parts.capacity() * sizeof(float),
              std::size_t(90 * 70 * 12));
    // Followers in a narrower range than their values: many pixels above and
    // below the scale.
    auto leaderGraph = MakeGraph(10, 10);
    TSurface narrow([](Extended x, Extended) { return x / 4; });
    auto* leader = leaderGraph->Add<THeightMap>();
    leader->SetFunction(&narrow);
    boundedMap->SyncWith(leader);
    pointsMap->SyncWith(leader);
    leaderGraph->Redraw();
    boundedGraph->Redraw();
    pointsGraph->Redraw();
    EXPECT_EQ(boundedMap->ColourMax, leader->ColourMax);
    EXPECT_TRUE(boundedGraph->Bitmap == pointsGraph->Bitmap);
}

// The worker that meets the error stays in service, the paint raises the
// error of the first failing row, and the next paint works.
TEST_F(HeightMapTest, FunctionErrorOnSomeRowsFailsThePaintAndNothingHangs) {
    auto graph = MakeGraph(50, 40);
    bool fail = true;
    TSurface surface([&](Extended x, Extended y) -> Extended {
        const int row = graph->YAxes[0]->ValueToPixel(y);
        if (fail && (row == 9 || row == 31)) throw Exception("row " + std::to_string(row));
        return x + y;
    });
    auto* map = graph->Add<THeightMap>();
    map->SetFunction(&surface);
    try {
        graph->Redraw();
        ADD_FAILURE() << "the paint did not fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "row 9");
    }
    fail = false;
    graph->Redraw();
    EXPECT_LT(map->ColourMin, map->ColourMax);
    EXPECT_TRUE(PixelsOf(graph->Bitmap, Rgb(0, 0, 0)).empty());
}

// ---------------------------------------------------------------- the ring

class RingTest : public HeightMapTest {
protected:
    void SetUp() override {
        leaderMap = leaderGraph->Add<THeightMap>();
        leaderMap->SetFunction(&leaderData);
        leaderPaints = leaderGraph->Add<TPaintCounter>();
        followerMap = followerGraph->Add<THeightMap>();
        followerMap->SetFunction(&followerData);
        followerPaints = followerGraph->Add<TPaintCounter>();
        followerMap->SyncWith(leaderMap);
    }
    std::unique_ptr<TGraph2D> leaderGraph = MakeGraph(30, 20);
    std::unique_ptr<TGraph2D> followerGraph = MakeGraph(30, 20);
    TSurface leaderData{[](Extended x, Extended) { return x; }};
    TSurface followerData{[](Extended x, Extended y) { return 10 * x * y; }};
    THeightMap* leaderMap = nullptr;
    THeightMap* followerMap = nullptr;
    TPaintCounter* leaderPaints = nullptr;
    TPaintCounter* followerPaints = nullptr;
};

TEST_F(RingTest, FollowerTakesTheRangeAndIsRepaintedOnlyWhenItChanged) {
    EXPECT_TRUE(followerMap->IsSynced());
    EXPECT_FALSE(followerMap->AutoScale);
    leaderGraph->Redraw();
    EXPECT_EQ(followerMap->ColourMin, leaderMap->ColourMin);
    EXPECT_EQ(followerMap->ColourMax, leaderMap->ColourMax);
    EXPECT_EQ(leaderMap->ColourMin, leaderGraph->XAxes[0]->PixelToValue(0));
    EXPECT_EQ(followerPaints->Paints, 1);
    leaderGraph->Redraw();
    EXPECT_EQ(followerPaints->Paints, 1);
    // The follower's own paint hands nothing on.
    followerGraph->Redraw();
    EXPECT_EQ(leaderPaints->Paints, 2);
    EXPECT_EQ(followerMap->ColourMax, leaderMap->ColourMax);
}

// Each map announces a new range once, with the range already set: the
// leader from its paint, the follower from the ring; a repaint that finds
// the same range, and a move that keeps it, announce nothing.
TEST_F(RingTest, EveryChangeOfTheRangeIsAnnouncedOnce) {
    using TAnnounced = std::pair<const THeightMap*, Extended>;
    std::vector<TAnnounced> announced;
    for (THeightMap* map : {leaderMap, followerMap})
        map->OnRangeChanged = [&announced](const THeightMap& changed) {
            announced.push_back({&changed, changed.ColourMax});
        };
    leaderGraph->Redraw();
    const Extended max = leaderMap->ColourMax;
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], TAnnounced(leaderMap, max));
    EXPECT_EQ(announced[1], TAnnounced(followerMap, max));
    leaderGraph->Redraw();
    followerGraph->Redraw();
    EXPECT_EQ(announced.size(), 2u);
    // f = x: a shift along y shows the same values.
    leaderGraph->YAxes[0]->SetMin(leaderGraph->YAxes[0]->Min + 1);
    leaderGraph->YAxes[0]->SetMax(leaderGraph->YAxes[0]->Max + 1);
    leaderGraph->Redraw();
    EXPECT_EQ(announced.size(), 2u);
    leaderData.Fn = [](Extended x, Extended) { return 2 * x; };
    leaderMap->SetFunction(&leaderData);
    leaderGraph->Redraw();
    ASSERT_EQ(announced.size(), 4u);
    EXPECT_EQ(announced[3], TAnnounced(followerMap, 2 * max));
}

TEST_F(RingTest, SecondJoinIsRefusedAndChangesNothing) {
    auto otherGraph = MakeGraph(10, 10);
    auto* other = otherGraph->Add<THeightMap>();
    try {
        followerMap->SyncWith(other);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Object is already synchronized!");
    }
    EXPECT_EQ(followerMap->SyncNext, leaderMap);
    EXPECT_EQ(leaderMap->SyncNext, followerMap);
    EXPECT_FALSE(other->IsSynced());
}

TEST_F(RingTest, AfterUnsyncWithAutoScaleTheMapFindsItsOwnRange) {
    leaderGraph->Redraw();
    followerMap->Unsync();
    followerMap->AutoScale = true;
    EXPECT_FALSE(followerMap->IsSynced());
    EXPECT_FALSE(leaderMap->IsSynced());
    followerGraph->Redraw();
    EXPECT_NE(followerMap->ColourMax, leaderMap->ColourMax);
    // Largest of 10 x y over the view: at a corner pixel.
    Extended corner = -1e30L;
    for (int c : {0, 29})
        for (int r : {0, 19})
            corner = std::max(corner, 10 * followerGraph->XAxes[0]->PixelToValue(c) *
                                          followerGraph->YAxes[0]->PixelToValue(r));
    EXPECT_EQ(followerMap->ColourMax, corner);
}

TEST_F(RingTest, DestroyedFollowerLeavesTheRing) {
    followerGraph->Remove(followerMap);
    EXPECT_FALSE(leaderMap->IsSynced());
    leaderGraph->Redraw();
    EXPECT_EQ(followerPaints->Paints, 0);
}

// ---------------------------------------------------------------- grid overlay

// A 200 x 200 graph showing -1 .. 1: value v lies at pixel (v + 1) * 100
// across and (1 - v) * 100 down.
class GridPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.axis[0] = {-0.5L, 0, 0.5L};
        grid.axis[1] = {-0.5L, 0.5L};
        overlay = graph->Add<TGridPaint>();
        overlay->Grid = &grid;
        counter = graph->Add<TPaintCounter>();
    }
    std::unique_ptr<TGraph2D> graph = MakeGraph(200, 200);
    MD2::TGrid grid;
    TGridPaint* overlay = nullptr;
    TPaintCounter* counter = nullptr;
};

TEST_F(GridPaintTest, KnotsAreThreeByThreeSquaresAndClaimNineByNineWhenEditable) {
    graph->Redraw();
    // Knot (0, 0.5) is centred on pixel (100, 50); knot (-0.5, -0.5) on (50, 150).
    const auto white = PixelsOf(graph->Bitmap, Rgb(255, 255, 255));
    EXPECT_EQ(white.size(), std::size_t(6 * 9));
    for (int k = 99; k <= 101; ++k)
        for (int l = 49; l <= 51; ++l)
            EXPECT_TRUE(white.count({k, l})) << k << "," << l;
    EXPECT_EQ(graph->ObjectAt(100, 50), nullptr);

    overlay->Editable = true;
    graph->Redraw();
    int claimed = 0;
    for (int k = 0; k < 200; ++k)
        for (int l = 0; l < 200; ++l)
            claimed += graph->ObjectAt(k, l) == overlay;
    EXPECT_EQ(claimed, 6 * 81);
    EXPECT_EQ(graph->ObjectAt(46, 146), overlay);
    EXPECT_EQ(graph->ObjectAt(54, 154), overlay);
    EXPECT_EQ(graph->ObjectAt(45, 150), nullptr);
    EXPECT_EQ(graph->ObjectAt(55, 150), nullptr);
}

// A dense irregular grid reaching past the graph on every side: the hit map
// holds exactly the 9 x 9 grips around every knot, clipped to the graph.
TEST_F(GridPaintTest, GripsOfADenseGridClaimTheUnionOfEveryKnotsArea) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> gap(0.02, 0.2);
    grid = MD2::TGrid();
    for (int d = 0; d < 2; ++d)
        for (Extended knot = -1.2L; knot < 1.2L; knot += Extended(gap(gen)))
            grid.axis[d].push_back(knot);
    overlay->Editable = true;
    graph->Redraw();
    std::vector<int> expected(200 * 200, 0);
    const TGraphCore::TAxis& x = *graph->XAxes[0];
    const TGraphCore::TAxis& y = *graph->YAxes[0];
    const Extended halfX = (x.PixelToValue(1) - x.PixelToValue(0)) * overlay->KnotSize * 0.5L;
    const Extended halfY = (y.PixelToValue(1) - y.PixelToValue(0)) * overlay->KnotSize * 0.5L;
    for (const Extended kx : grid.axis[0])
        for (const Extended ky : grid.axis[1]) {
            const int gx = x.ValueToPixel(kx - halfX), gy = y.ValueToPixel(ky - halfY);
            for (int k = std::max(gx - 3, 0); k <= std::min(gx + overlay->KnotSize + 3, 199); ++k)
                for (int l = std::max(gy - 3, 0); l <= std::min(gy + overlay->KnotSize + 3, 199); ++l)
                    expected[std::size_t(l * 200 + k)] = 1;
        }
    int wrong = 0;
    for (int l = 0; l < 200; ++l)
        for (int k = 0; k < 200; ++k)
            if ((graph->ObjectAt(k, l) == overlay) != (expected[std::size_t(l * 200 + k)] == 1) &&
                wrong++ < 5)
                ADD_FAILURE() << "pixel " << k << "," << l << ": expected "
                              << (expected[std::size_t(l * 200 + k)] ? "a grip" : "none");
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 0), 0); // gaps between the grips
}

TEST_F(GridPaintTest, SelectedColumnAndRowUseTheSelectionColour) {
    overlay->SelectedCol = 2;
    overlay->SelectedRow = 0;
    graph->Redraw();
    // Column 2 (both knots) and row 0 (three knots) share knot (2, 0).
    EXPECT_EQ(PixelsOf(graph->Bitmap, Rgb(255, 0, 255)).size(), std::size_t(4 * 9));
    EXPECT_EQ(PixelsOf(graph->Bitmap, Rgb(255, 255, 255)).size(), std::size_t(2 * 9));
}

TEST_F(GridPaintTest, HoverSelectsWithoutRepaintOnceASelectionExists) {
    overlay->Editable = true;
    graph->Redraw();
    const int before = counter->Paints;
    graph->MouseMove(101, 51); // onto knot (1, 1)
    EXPECT_EQ(overlay->SelectedCol, 1);
    EXPECT_EQ(overlay->SelectedRow, 1);
    EXPECT_EQ(counter->Paints, before + 1);
    graph->MouseMove(148, 152); // onto knot (2, 0)
    EXPECT_EQ(overlay->SelectedCol, 2);
    EXPECT_EQ(overlay->SelectedRow, 0);
    EXPECT_EQ(counter->Paints, before + 1);
}

// The decimal a drag stores for a pixel of this graph (0.01 wide).
Extended Snapped(Extended value) {
    Extended snapped = 0;
    EXPECT_TRUE(NumberText::ParseStored(NumberText::Within(value, 0.005L), snapped));
    return snapped;
}

TEST_F(GridPaintTest, DraggedKnotStopsBeforeItsNeighbourAndReportsEveryStep) {
    overlay->Editable = true;
    int changes = 0;
    overlay->OnChange = [&](TGridPaint* sender) {
        EXPECT_EQ(sender, overlay);
        ++changes;
    };
    graph->Redraw();
    graph->MouseMove(100, 50); // knot (1, 1): x 0, y 0.5
    graph->MouseDown(100, 50);
    EXPECT_TRUE(overlay->Dragging);
    graph->MouseMove(140, 60); // far off the knot: the whole graph is the overlay's now
    EXPECT_EQ(grid.get(0, 1), 0.4L);
    EXPECT_EQ(grid.get(1, 1), Snapped(graph->YAxes[0]->PixelToValue(60)));
    graph->MouseMove(150, 40); // x would reach knot 2 at 0.5: x stays, y moves
    EXPECT_EQ(grid.get(0, 1), 0.4L);
    EXPECT_EQ(grid.get(1, 1), Snapped(graph->YAxes[0]->PixelToValue(40)));
    graph->MouseMove(190, 160); // beyond both neighbours: nothing moves
    EXPECT_EQ(grid.get(0, 1), 0.4L);
    EXPECT_EQ(grid.get(1, 1), Snapped(graph->YAxes[0]->PixelToValue(40)));
    EXPECT_EQ(changes, 3);
    EXPECT_LT(grid.get(0, 0), grid.get(0, 1));
    EXPECT_LT(grid.get(0, 1), grid.get(0, 2));
    graph->MouseUp(190, 160);
    EXPECT_FALSE(overlay->Dragging);
    EXPECT_EQ(graph->ObjectAt(190, 160), nullptr);
}

// A drag along one axis leaves the other line where it was until the pointer
// leaves the dead zone in that direction (the accidental two pixels of a
// horizontal drag moved the row); the stored values are short decimals.
TEST_F(GridPaintTest, AnAxisMovesOnlyOnceThePointerLeavesItsDeadZone) {
    overlay->Editable = true;
    graph->Redraw();
    graph->MouseMove(100, 50); // knot (1, 1): x 0, y 0.5
    graph->MouseDown(100, 50);
    graph->MouseMove(102, 52); // within the dead zone both ways: nothing moves
    EXPECT_EQ(grid.get(0, 1), 0.0L);
    EXPECT_EQ(grid.get(1, 1), 0.5L);
    graph->MouseMove(130, 52); // x left it, y did not
    EXPECT_EQ(grid.get(0, 1), 0.3L);
    EXPECT_EQ(grid.get(1, 1), 0.5L);
    graph->MouseMove(125, 56 + TGridPaint::DragDeadZone); // now y too
    EXPECT_EQ(grid.get(0, 1), 0.25L);
    EXPECT_EQ(grid.get(1, 1), 0.4L);
    graph->MouseUp(125, 60);
    graph->MouseDown(125, 60); // a new drag starts its own dead zone
    graph->MouseMove(127, 75);
    EXPECT_EQ(grid.get(0, 1), 0.25L);
    EXPECT_EQ(grid.get(1, 1), 0.25L);
}

// Knots closer on screen than their squares shrink to one pixel along that
// axis, and where even those would touch only every other one is drawn: the
// squares of a dense grid no longer cover the map. (The single row keeps its
// three-pixel height.)
TEST_F(GridPaintTest, DenseKnotsShrinkAndThinOutInsteadOfTouching) {
    const auto whiteCount = [&] {
        graph->Redraw();
        return PixelsOf(graph->Bitmap, Rgb(255, 255, 255)).size();
    };
    grid.axis[0].clear();
    grid.axis[1] = {0};
    for (int k = 0; k < 50; ++k) // 3 pixels apart: squares of 3 would touch
        grid.axis[0].push_back(-0.9L + 0.03L * k);
    EXPECT_EQ(whiteCount(), std::size_t(50 * 3));
    grid.axis[0].clear();
    for (int k = 0; k < 150; ++k) // 1 pixel apart: every other one
        grid.axis[0].push_back(-0.9L + 0.01L * k);
    EXPECT_EQ(whiteCount(), std::size_t(75 * 3));
    grid.axis[0] = {-0.5L, 0, 0.5L}; // far apart: full squares
    EXPECT_EQ(whiteCount(), std::size_t(27));
}

// Knots beyond every edge of the bitmap draw nothing and write nothing
// outside it (a knot right of the bitmap once filled backwards past the row).
TEST_F(GridPaintTest, KnotsOffTheBitmapDrawNothing) {
    grid.axis[0] = {-5.0L, 0, 3.0L};
    grid.axis[1] = {-4.0L, 0, 7.0L};
    overlay->Editable = true;
    graph->Redraw();
    const auto white = PixelsOf(graph->Bitmap, Rgb(255, 255, 255));
    EXPECT_EQ(white.size(), std::size_t(9)); // only knot (0, 0)
    EXPECT_EQ(graph->ObjectAt(100, 100), overlay);
    EXPECT_EQ(graph->ObjectAt(199, 0), nullptr);
}

TEST_F(GridPaintTest, NoGridDrawsAndClaimsNothing) {
    overlay->Grid = nullptr;
    overlay->Editable = true;
    graph->Redraw();
    EXPECT_TRUE(PixelsOf(graph->Bitmap, Rgb(255, 255, 255)).empty());
    EXPECT_EQ(graph->ObjectAt(100, 50), nullptr);
}

} // namespace
