// The graph control: pen and patterns pixel by pixel, number helpers, axes,
// hit map, mouse and key navigation, the synchronisation ring, bars and
// draggable points.
#include "base/numbertext.h"
#include "plotting/Graph2D.h"
#include "tests/plotting/plotting_test_util.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <limits>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr TColor kRedColour = 0x0000FF; // red lives in the low byte

// A graph whose bitmap has been sized by a paint and then cleared to white,
// with a red pen: the pixels a test draws are exactly the red ones.
class PenTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = MakeGraph(20, 12);
        graph->Redraw(TPaintOrigin::External);
        graph->Bitmap.fill(kWhite);
        graph->BufferCanvas.PenColor = kRedColour;
    }
    std::set<std::pair<int, int>> Drawn() const { return PixelsOf(graph->Bitmap, kRed); }
    std::unique_ptr<TGraph2D> graph;
};

TEST_F(PenTest, LineToSetsTheExamplePixelsAndNotItsEnd) {
    graph->MoveTo(0, 0);
    graph->LineTo(10, 5, lsSolid);
    const std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2},
                                                    {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}};
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(graph->LastX, 10);
    EXPECT_EQ(graph->LastY, 5);
}

TEST_F(PenTest, LineToItsOwnPositionDrawsNothing) {
    graph->MoveTo(5, 5);
    graph->LineTo(5, 5, lsSolid);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(graph->PatternCounter, 0);
}

// Straight lines keep their row or column in both directions.
TEST_F(PenTest, HorizontalAndVerticalLinesStayStraight) {
    graph->MoveTo(2, 5);
    graph->LineTo(9, 5, lsSolid);
    graph->MoveTo(15, 10);
    graph->LineTo(15, 1, lsSolid);
    std::set<std::pair<int, int>> expected;
    for (int x = 2; x < 9; ++x)
        expected.insert({x, 5});
    for (int y = 10; y > 1; --y)
        expected.insert({15, y});
    EXPECT_EQ(Drawn(), expected);
}

// Far-away points (clamped to +-2147483647) draw only where the line
// crosses the bitmap.
TEST_F(PenTest, LinesTowardsFarAwayPointsAreClipped) {
    constexpr int far = 2147483647;
    graph->MoveTo(-far, 5);
    graph->LineTo(far, 5, lsSolid);
    graph->MoveTo(7, far);
    graph->LineTo(7, -far, lsSolid);
    graph->MoveTo(-1000000, -1000000);
    graph->LineTo(15, 15, lsSolid);
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < 20; ++x)
        expected.insert({x, 5});
    // Upwards the run is clipped to end at row 0, and the end is not drawn.
    for (int y = 1; y < 12; ++y)
        expected.insert({7, y});
    for (int i = 0; i < 12; ++i)
        expected.insert({i, i});
    EXPECT_EQ(Drawn(), expected);
}

TEST_F(PenTest, PatternCounterWrapsAfterTheLine) {
    graph->PatternCounter = 65530;
    graph->MoveTo(0, 0);
    graph->LineTo(10, 0, lsSolid);
    EXPECT_EQ(graph->PatternCounter, 0);
    graph->PatternCounter = 100;
    graph->LineTo(15, 0, lsSolid);
    EXPECT_EQ(graph->PatternCounter, 105);
}

struct PatternCase {
    const char* name;
    TLineStyle style;
    bool (*on)(int counter);
};

class PatternTest : public PenTest, public ::testing::WithParamInterface<PatternCase> {};

// A polyline of two calls along row 3 with the counter starting at 1: every
// step advances the counter, so the rhythm runs on across the calls.
TEST_P(PatternTest, RhythmRunsOnAcrossCalls) {
    graph->PatternCounter = 1;
    graph->MoveTo(0, 3);
    graph->LineTo(4, 3, GetParam().style);
    graph->LineTo(17, 3, GetParam().style);
    std::set<std::pair<int, int>> expected;
    for (int x = 0; x < 17; ++x)
        if (GetParam().on(x + 1)) expected.insert({x, 3});
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(graph->PatternCounter, 18);
}

INSTANTIATE_TEST_SUITE_P(Styles, PatternTest,
                         ::testing::Values(PatternCase{"solid", lsSolid, [](int) { return true; }},
                                           PatternCase{"dashed", lsDashed,
                                                       [](int n) { return (n / 3) % 2 == 0; }},
                                           PatternCase{"dotted", lsDotted, [](int n) { return n % 2 == 0; }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- number helpers

TEST(NumberHelpers, SafeRound) {
    EXPECT_EQ(TGraph2D::SafeRound(2.5L), 2);
    EXPECT_EQ(TGraph2D::SafeRound(3.5L), 4);
    EXPECT_EQ(TGraph2D::SafeRound(-2.5L), -2);
    EXPECT_EQ(TGraph2D::SafeRound(-0.6L), -1);
    EXPECT_EQ(TGraph2D::SafeRound(1e12L), 2147483647);
    EXPECT_EQ(TGraph2D::SafeRound(-1e12L), -2147483647);
    EXPECT_EQ(TGraph2D::SafeRound(std::numeric_limits<Extended>::quiet_NaN()), 2147483647);
    EXPECT_EQ(TGraph2D::SafeRound(std::numeric_limits<Extended>::infinity()), 2147483647);
}

struct TickCase {
    const char* name;
    unsigned n;
    double min, max;
    double start, step;
};

class TickSpacingTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickSpacingTest, SmallestOneTwoFiveStep) {
    const TickCase& c = GetParam();
    double start = -999, step = -999;
    TGraph2D::TickSpacing(c.n, c.min, c.max, start, step);
    EXPECT_DOUBLE_EQ(step, c.step);
    EXPECT_DOUBLE_EQ(start, c.start);
}

INSTANTIATE_TEST_SUITE_P(Ranges, TickSpacingTest,
                         ::testing::Values(TickCase{"unit", 4, 0, 1, 0, 0.5},
                                           TickCase{"minus3to7", 5, -3, 7, -2, 2},
                                           TickCase{"equalEnds", 4, 3, 3, 3, 0.5},
                                           TickCase{"wide", 10, -1234, 5678, -1000, 1000},
                                           TickCase{"small", 20, 0.00105, 0.00255, 0.0011, 0.0001},
                                           TickCase{"noTicksKeepsStart", 0, 0, 1, -999, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tick labels at a few ranges, as an axis draws them: multiples of the step
// with the digits the step needs, whatever residue the range carries.
struct TLabelCase {
    const char* name;
    unsigned n;
    double min, max;
    std::vector<const char*> labels;
};

class TickLabelTest : public ::testing::TestWithParam<TLabelCase> {};

TEST_P(TickLabelTest, MultiplesOfTheStepWithoutResidue) {
    const TLabelCase& c = GetParam();
    const QString point = QString::fromStdString(std::string(NumberText::UserSeparator()));
    double start = 0, step = 0;
    TGraph2D::TickSpacing(c.n, c.min, c.max, start, step);
    std::vector<std::string> labels;
    for (unsigned i = 0; i < c.labels.size(); ++i)
        labels.push_back(
            TGraph2D::TickLabel(TGraph2D::TickValue(start, step, i), step).replace(point, ".").toStdString());
    EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TickLabelTest,
    ::testing::Values(
        TLabelCase{"tenths", 8, -0.3000000000000001, 0.3, {"-300m", "-200m", "-100m", "0", "100m"}},
        TLabelCase{"panned_by_residue", 10, 99.30000000000001, 100.3, {"99.4", "99.5", "99.6", "99.7"}},
        TLabelCase{"thousands", 10, -1234, 5678, {"-1K", "0", "1K", "2K"}},
        TLabelCase{"small", 20, 0.00105, 0.00255, {"1.1m", "1.2m", "1.3m"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A NaN or infinite range yields no usable step (and does not hang).
TEST(NumberHelpers, TickSpacingOfAnUnusableRangeGivesNaN) {
    double start = 0, step = 0;
    TGraph2D::TickSpacing(4, std::nan(""), 1, start, step);
    EXPECT_TRUE(std::isnan(step));
    TGraph2D::TickSpacing(4, -std::numeric_limits<double>::infinity(), 1, start, step);
    EXPECT_TRUE(std::isnan(step));
}

// Labels are for a person: the general format with the user's separator
// (taken at start-up), of the Extended value itself.
TEST(NumberHelpers, FormatSI) {
    const std::string saved(NumberText::UserSeparator());
    for (const char* separator : {".", ","}) {
        NumberText::SetUserSeparator(separator);
        const QString point = QString::fromLatin1(separator);
        EXPECT_EQ(TGraph2D::FormatSI(0.5), "500m");
        EXPECT_EQ(TGraph2D::FormatSI(1500), "1" + point + "5K");
        EXPECT_EQ(TGraph2D::FormatSI(1000), "1K");
        EXPECT_EQ(TGraph2D::FormatSI(999.5), "999" + point + "5");
        EXPECT_EQ(TGraph2D::FormatSI(-0.002), "-2m");
        EXPECT_EQ(TGraph2D::FormatSI(3e-7), "300n");
        EXPECT_EQ(TGraph2D::FormatSI(2e-6), QString::fromUtf16(u"2\u00B5"));
        EXPECT_EQ(TGraph2D::FormatSI(1.23456e-22), "123" + point + "456y");
        EXPECT_EQ(TGraph2D::FormatSI(0.1 + 0.2), "300m");
        EXPECT_EQ(TGraph2D::FormatSI(1234.5678, 3), "1" + point + "23K");
        EXPECT_EQ(TGraph2D::FormatSI(1e27), "1E27");
        EXPECT_EQ(TGraph2D::FormatSI(0), "0");
        EXPECT_EQ(TGraph2D::FormatSI(std::nan("")), "NaN");
        EXPECT_EQ(TGraph2D::FormatSI(-std::numeric_limits<Extended>::infinity()), "-Inf");
        // Beyond the range of a double: still the value, not "Inf" or "0".
        EXPECT_EQ(TGraph2D::FormatSI(-1.5e400L), "-1" + point + "5E400");
        EXPECT_EQ(TGraph2D::FormatSI(1e-400L), "1E-376y");
        // Digits a double does not hold.
        EXPECT_EQ(TGraph2D::FormatSI(1 + 0x1p-60L, 19), "1" + point + "000000000000000001");
    }
    NumberText::SetUserSeparator(saved);
}

// ---------------------------------------------------------------- axes

TEST(Axis, NewGraphMapsMinusOneToOne) {
    auto graph = MakeGraph(200, 100);
    const auto& x = *graph->XAxes[0];
    const auto& y = *graph->YAxes[0];
    EXPECT_EQ(x.Min, -1);
    EXPECT_EQ(x.Max, 1);
    EXPECT_EQ(x.ValueToPixel(0), 100);
    EXPECT_EQ(y.ValueToPixel(1), 0);
    EXPECT_EQ(y.ValueToPixel(-1), 100);
    EXPECT_EQ(x.PixelToValue(150), 0.5L);
    EXPECT_EQ(y.PixelToValue(25), 0.5L);
    EXPECT_NE(dynamic_cast<TPaintableGraph*>(graph.get()), nullptr);
}

TEST(Axis, SetMinAndSetMaxKeepARange) {
    auto graph = MakeGraph(200, 100);
    auto& x = *graph->XAxes[0];
    x.SetMin(5);
    EXPECT_EQ(x.Min, 5);
    EXPECT_EQ(x.Max, 6);
    auto& y = *graph->YAxes[0];
    y.SetMax(-3);
    EXPECT_EQ(y.Min, -4);
    EXPECT_EQ(y.Max, -3);
}

TEST(Axis, PixelToValueOfAnEmptyGraphIsZero) {
    auto graph = MakeGraph(0, 100);
    EXPECT_EQ(graph->XAxes[0]->PixelToValue(5), 0);
    EXPECT_EQ(graph->YAxes[0]->PixelToValue(5), 0);
    graph->Redraw(TPaintOrigin::External); // nothing to draw into, nothing breaks
}

// The default axes of a 200 x 150 graph: the vertical one has 3 ticks of
// step 1 (rows 0 and 75 in view, row 150 not), its line one column right of
// x = 0 (column 101), ticks from column 99 to 102; the horizontal one has 4
// ticks of step 0.5 at columns 0, 50, 100, 150 from row 77 up to row 74, its
// line on row 75. Labels lie right of column 100 and below row 75.
TEST(Axis, TicksAndLinesOfTheDefaultAxes) {
    auto graph = MakeGraph(200, 150);
    graph->Redraw(TPaintOrigin::External);
    const QRgb black = 0xFF000000;
    const auto blackRows = [&](int x) {
        std::set<int> rows;
        for (int y = 0; y < 150; ++y)
            if (graph->Bitmap.pixel(x, y) == black) rows.insert(y);
        return rows;
    };
    const auto blackColumnsUpTo100 = [&](int y) {
        std::set<int> columns;
        for (int x = 0; x <= 100; ++x)
            if (graph->Bitmap.pixel(x, y) == black) columns.insert(x);
        return columns;
    };
    EXPECT_EQ(blackRows(99), (std::set<int>{0, 75}));
    EXPECT_EQ(blackRows(100), (std::set<int>{0, 74, 75, 76, 77}));
    EXPECT_EQ(blackRows(101).size(), 150u);
    EXPECT_EQ(blackColumnsUpTo100(73), std::set<int>{});
    EXPECT_EQ(blackColumnsUpTo100(74), (std::set<int>{0, 50, 100}));
    EXPECT_EQ(graph->Bitmap.pixel(150, 74), black);
    EXPECT_NE(graph->Bitmap.pixel(150, 73), black);
}

// Axes crossing outside the view stay at the edge: the vertical one at
// the last column, the horizontal one at the last row.
TEST(Axis, AxesOutsideTheViewAreDrawnAtTheEdge) {
    auto graph = MakeGraph(200, 150);
    graph->XAxes[0]->SetMin(-10);
    graph->XAxes[0]->SetMax(-5); // x = 0 lies right of the view
    graph->YAxes[0]->SetMin(3);
    graph->YAxes[0]->SetMax(8); // y = 0 lies below the view
    graph->Redraw(TPaintOrigin::External);
    const QRgb black = 0xFF000000;
    int blackInLastColumn = 0, blackInLastRow = 0;
    for (int y = 0; y < 150; ++y)
        blackInLastColumn += graph->Bitmap.pixel(199, y) == black;
    // (the right part of the row carries the vertical axis's lowest label)
    for (int x = 0; x < 150; ++x)
        blackInLastRow += graph->Bitmap.pixel(x, 149) == black;
    EXPECT_EQ(blackInLastColumn, 150);
    EXPECT_EQ(blackInLastRow, 150);
}

TEST(Axis, BackgroundIsThePaletteWindowColour) {
    auto graph = MakeGraph(100, 100);
    graph->XAxes[0]->SetMin(10); // both axes out of the corner
    graph->YAxes[0]->SetMin(10);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->Bitmap.pixel(0, 20), graph->palette().color(QPalette::Window).rgb());
}

// ---------------------------------------------------------------- hit map

TEST(HitMap, LaterObjectsWinAndARadiusFourPointClaims45Pixels) {
    auto graph = MakeGraph(200, 100);
    auto* first = graph->Add<TGraph2D::TMovePoint>();
    auto* second = graph->Add<TGraph2D::TMovePoint>();
    first->Movable = true;
    second->Movable = true;
    second->SetX(0.05L); // 5 pixels to the right: the discs overlap
    graph->Redraw(TPaintOrigin::External);
    int firstCells = 0, secondCells = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            firstCells += graph->ObjectAt(x, y) == first;
            secondCells += graph->ObjectAt(x, y) == second;
        }
    EXPECT_EQ(secondCells, 45);
    EXPECT_LT(firstCells, 45);
    EXPECT_GT(firstCells, 0);
    EXPECT_EQ(graph->ObjectAt(103, 50), second);
    EXPECT_EQ(graph->ObjectAt(97, 50), first);
    EXPECT_EQ(graph->ObjectAt(-1, 50), nullptr);
    EXPECT_EQ(graph->ObjectAt(200, 50), nullptr);
}

TEST(HitMap, SetObjectAtGrowsTheMapAndIgnoresOutsidePixels) {
    auto graph = MakeGraph(30, 20);
    auto* point = graph->Add<TGraph2D::TMovePoint>();
    EXPECT_TRUE(graph->HitMap.empty());
    EXPECT_EQ(graph->ObjectAt(3, 4), nullptr);
    graph->SetObjectAt(30, 4, point);
    EXPECT_TRUE(graph->HitMap.empty());
    graph->SetObjectAt(3, 4, point);
    EXPECT_EQ(graph->HitMap.size(), 600u);
    EXPECT_EQ(graph->ObjectAt(3, 4), point);
    EXPECT_EQ(graph->ObjectAt(4, 3), nullptr);
    // A paint clears the map; it shrinks only when more than twice too long.
    graph->resize(20, 15);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->HitMap.size(), 600u);
    EXPECT_EQ(graph->ObjectAt(3, 4), nullptr);
    graph->resize(10, 10);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->HitMap.size(), 100u);
}

// A dragged point claims every pixel of the graph; a map left longer by an
// earlier, larger size keeps its length (it shrinks only at twice the size).
TEST(HitMap, ADraggedPointClaimsEveryPixelWithoutShorteningTheMap) {
    auto graph = MakeGraph(30, 20);
    auto* point = graph->Add<TGraph2D::TMovePoint>();
    graph->SetObjectAt(0, 0, point);
    graph->resize(20, 15);
    point->Dragging = true;
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->HitMap.size(), 600u);
    int claimed = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            claimed += graph->ObjectAt(x, y) == point;
    EXPECT_EQ(claimed, 300);
}

// Among dense points a dragged one keeps the pointer also over the points
// painted after it, so the drag does not stop when it passes them.
TEST(HitMap, ADraggedPointKeepsThePointerOverLaterPoints) {
    auto graph = MakeGraph(200, 100);
    auto* first = graph->Add<TGraph2D::TMovePoint>();
    auto* second = graph->Add<TGraph2D::TMovePoint>();
    auto* third = graph->Add<TGraph2D::TMovePoint>();
    for (TGraph2D::TMovePoint* point : {first, second, third})
        point->Movable = true;
    second->SetX(0.05L); // 5 pixels to the right, over the first's disc
    third->SetX(0.2L);
    std::vector<Extended> moves;
    first->OnMove = [&moves](TGraph2D::TMovePoint* p) { moves.push_back(p->X); };
    graph->Redraw(TPaintOrigin::External);
    graph->MouseMove(97, 50);
    graph->MouseDown(97, 50);
    ASSERT_TRUE(first->Dragging);
    // Right across the second point and onto the third, with no paint in
    // between (the hit map still shows the later points on top).
    for (int x = 98; x <= 120; ++x)
        graph->MouseMove(x, 50);
    EXPECT_EQ(first->X, graph->XAxes[0]->PixelToValue(120));
    EXPECT_EQ(moves.size(), 23u); // one report a step
    EXPECT_EQ(second->X, 0.05L);
    EXPECT_EQ(third->X, 0.2L);
    // A paint hands it every pixel.
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(120, 50), first);
    EXPECT_EQ(graph->ObjectAt(0, 0), first);
    graph->MouseUp(120, 50);
    EXPECT_FALSE(first->Dragging);
    EXPECT_EQ(graph->Capture, nullptr);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(120, 50), third); // painted last, it wins again
    graph->MouseMove(160, 50);
    EXPECT_EQ(moves.size(), 23u); // released: moves reach it no more
    // A removed object no longer captures the pointer.
    first->Dragging = true;
    graph->Redraw(TPaintOrigin::External);
    graph->Remove(first);
    EXPECT_EQ(graph->Capture, nullptr);
    EXPECT_EQ(graph->ObjectAt(150, 80), nullptr);
}

TEST(HitMap, RemovingAnObjectUnderThePointerClearsHoverAndItsCells) {
    auto graph = MakeGraph(200, 100);
    auto* point = graph->Add<TGraph2D::TMovePoint>();
    point->Movable = true;
    graph->Redraw(TPaintOrigin::External);
    graph->MouseMove(100, 50);
    ASSERT_EQ(graph->Hover, point);
    EXPECT_TRUE(point->Hover);
    std::unique_ptr<TGraph2D::TRenderObj> removed = graph->Remove(point);
    EXPECT_EQ(removed.get(), point);
    EXPECT_EQ(graph->Hover, nullptr);
    EXPECT_EQ(graph->ObjectAt(100, 50), nullptr);
    EXPECT_TRUE(graph->Objects.empty());
    EXPECT_EQ(graph->Remove(point), nullptr); // handed back once only
    removed.reset();
    graph->MouseMove(120, 50); // nothing left to notify
}

// Pixels name their owners as the objects move: removing earlier objects
// (one, or several at once) and rotating the paint order keep every other
// point's cells, as painted, whether its run of points was painted one by one
// or through a cached layer.
TEST(HitMap, CellsFollowTheirOwnersWhenObjectsAreRemovedOrReordered) {
    for (const std::size_t minRun : {std::size_t(0), std::size_t(4)}) {
        SCOPED_TRACE(minRun);
        auto graph = MakeGraph(200, 100);
        graph->PointLayerMinRun = minRun;
        std::vector<TGraph2D::TMovePoint*> points;
        for (int i = 0; i < 8; ++i) {
            auto* point = graph->Add<TGraph2D::TMovePoint>();
            point->Movable = true;
            point->SetX(-0.9L + 0.2L * i); // 20 pixels apart, no overlap
            points.push_back(point);
        }
        graph->Redraw(TPaintOrigin::External);
        std::vector<int> column; // each point's centre pixel
        for (TGraph2D::TMovePoint* point : points) {
            column.push_back(graph->XAxes[0]->ValueToPixel(point->X));
            ASSERT_EQ(graph->ObjectAt(column.back(), 50), point);
        }
        graph->Remove(points[1]);
        graph->Remove(std::vector<TGraph2D::TRenderObj*>{points[0], points[4]});
        // Objects are now 2 3 5 6 7; the last two move to the front.
        graph->RotateObjects(0, 3, 5);
        ASSERT_EQ(graph->Objects.size(), 5u);
        EXPECT_EQ(graph->Objects[0].get(), points[6]);
        EXPECT_EQ(graph->Objects[2].get(), points[2]);
        for (const std::size_t gone : {0u, 1u, 4u})
            EXPECT_EQ(graph->ObjectAt(column[gone], 50), nullptr) << gone;
        for (const std::size_t kept : {2u, 3u, 5u, 6u, 7u})
            EXPECT_EQ(graph->ObjectAt(column[kept], 50), points[kept]) << kept;
        EXPECT_EQ(graph->NumberOf(points[2]), 3u);
        EXPECT_EQ(graph->NumberOf(points[0]), 0u);
    }
}

// ---------------------------------------------------------------- ownership

namespace {

// A render object that counts its destructions.
class TCountedObj : public TGraph2D::TRenderObj {
public:
    TCountedObj(TGraphCore* graph, int& destroyed) : TRenderObj(graph), destroyed_(destroyed) {}
    ~TCountedObj() override { ++destroyed_; }
    void Paint() override {}

private:
    int& destroyed_;
};

} // namespace

TEST(RenderObjects, TheGraphOwnsWhatItAddsUntilItIsHandedBack) {
    int destroyed = 0;
    auto graph = MakeGraph(20, 20);
    auto* first = graph->Add<TCountedObj>(destroyed);
    auto* second = graph->Add<TCountedObj>(destroyed);
    auto* third = graph->Add<TCountedObj>(destroyed);
    EXPECT_EQ(graph->RenderObjects(), (std::vector<TGraph2D::TRenderObj*>{first, second, third}));
    std::unique_ptr<TGraph2D::TRenderObj> removed = graph->Remove(second);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(graph->RenderObjects(), (std::vector<TGraph2D::TRenderObj*>{first, third}));
    removed.reset();
    EXPECT_EQ(destroyed, 1);
    graph.reset();
    EXPECT_EQ(destroyed, 3);
}

// ---------------------------------------------------------------- mouse and keys

// A pointer move without buttons, as the platform sends it with mouse tracking.
void Move(TGraph2D& graph, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(graph.mapToGlobal(at)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&graph, &event);
}

// A wheel turn; sideways is a horizontal scroll (tilt wheel or touchpad).
void Wheel(TGraph2D& graph, int delta, QPoint at, bool sideways = false,
           Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const QPoint angle = sideways ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent event(QPointF(at), QPointF(graph.mapToGlobal(at)), QPoint(), angle, Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&graph, &event);
}

// A 500 x 400 graph showing x from 0 to xMax and y from 0 to yMax.
std::unique_ptr<TGraph2D> GraphOver(Extended xMax, Extended yMax) {
    auto graph = MakeGraph(500, 400);
    graph->XAxes[0]->SetMin(0);
    graph->XAxes[0]->SetMax(xMax);
    graph->YAxes[0]->SetMin(0);
    graph->YAxes[0]->SetMax(yMax);
    return graph;
}

// The wheel with Shift zooms in x only, with Alt in y only (also when the
// system turns the wheel sideways for the modifier).
struct TAxisZoomCase {
    Qt::KeyboardModifiers Keys;
    bool Sideways;
    bool XZooms;
    bool YZooms;
};
class AxisZoomTest : public ::testing::TestWithParam<TAxisZoomCase> {};

TEST_P(AxisZoomTest, OnlyTheChosenAxesZoom) {
    const TAxisZoomCase& zoom = GetParam();
    auto graph = GraphOver(10, 8);
    auto& x = *graph->XAxes[0];
    auto& y = *graph->YAxes[0];
    Wheel(*graph, 120, QPoint(250, 200), zoom.Sideways, zoom.Keys);
    EXPECT_EQ(x.Max - x.Min < 10, zoom.XZooms) << double(x.Min) << " " << double(x.Max);
    EXPECT_EQ(y.Max - y.Min < 8, zoom.YZooms) << double(y.Min) << " " << double(y.Max);
    if (!zoom.XZooms) {
        EXPECT_TRUE(x.Min == 0 && x.Max == 10);
    }
    if (!zoom.YZooms) {
        EXPECT_TRUE(y.Min == 0 && y.Max == 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Modifiers, AxisZoomTest,
                         ::testing::Values(TAxisZoomCase{Qt::NoModifier, false, true, true},
                                           TAxisZoomCase{Qt::ShiftModifier, false, true, false},
                                           TAxisZoomCase{Qt::ShiftModifier, true, true, false},
                                           TAxisZoomCase{Qt::AltModifier, false, false, true},
                                           TAxisZoomCase{Qt::AltModifier, true, false, true}));

// A band dragged with the right button, or with Ctrl and the left one from
// an empty spot, becomes the view; a band a few pixels wide changes nothing.
class ZoomBandTest : public ::testing::TestWithParam<std::pair<Qt::MouseButton, Qt::KeyboardModifiers>> {};

TEST_P(ZoomBandTest, TheViewBecomesTheBand) {
    const auto [button, keys] = GetParam();
    auto graph = GraphOver(500, 400); // one unit a pixel
    auto& x = *graph->XAxes[0];
    auto& y = *graph->YAxes[0];
    graph->Redraw(TPaintOrigin::External);
    const Extended left = x.PixelToValue(100), right = x.PixelToValue(301);
    const Extended top = y.PixelToValue(50), bottom = y.PixelToValue(151);
    EXPECT_EQ(right - left, 201);
    EXPECT_EQ(top - bottom, 101);
    QTest::mousePress(graph.get(), button, keys, QPoint(100, 50));
    Move(*graph, QPoint(200, 100));
    EXPECT_FALSE(graph->Dragging); // a band, not a pan
    QTest::mouseRelease(graph.get(), button, keys, QPoint(300, 150));
    EXPECT_EQ(x.Min, left);
    EXPECT_EQ(x.Max, right);
    EXPECT_EQ(y.Min, bottom);
    EXPECT_EQ(y.Max, top);

    QTest::mousePress(graph.get(), button, keys, QPoint(20, 20));
    QTest::mouseRelease(graph.get(), button, keys, QPoint(22, 60)); // 3 pixels wide
    EXPECT_EQ(x.Min, left);
    EXPECT_EQ(x.Max, right);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ZoomBandTest,
                         ::testing::Values(std::pair{Qt::RightButton, Qt::KeyboardModifiers()},
                                           std::pair{Qt::LeftButton,
                                                     Qt::KeyboardModifiers(Qt::ControlModifier)}));

TEST(Navigation, DraggingPansTheContentWithThePointer) {
    auto graph = MakeGraph(500, 400);
    auto& x = *graph->XAxes[0];
    x.SetMin(0);
    x.SetMax(10);
    QTest::mousePress(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
    EXPECT_TRUE(graph->Dragging);
    Move(*graph, QPoint(150, 300));
    QTest::mouseRelease(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 300));
    EXPECT_FALSE(graph->Dragging);
    EXPECT_EQ(x.Min, -1);
    EXPECT_EQ(x.Max, 9);
    EXPECT_EQ(graph->YAxes[0]->Min, -1);
    EXPECT_EQ(graph->YAxes[0]->Max, 1);
}

TEST(Navigation, WheelZoomKeepsTheValueUnderThePointer) {
    auto graph = MakeGraph(1000, 500);
    auto& x = *graph->XAxes[0];
    auto& y = *graph->YAxes[0];
    // At the left edge one notch moves only Max, to the old value at pixel 880.
    const Extended min = x.Min;
    const Extended newMax = x.PixelToValue(880);
    Wheel(*graph, 120, QPoint(0, 250));
    EXPECT_EQ(x.Min, min);
    EXPECT_EQ(x.Max, newMax);
    // In the middle the values under the pointer stay put.
    const Extended atX = x.PixelToValue(250);
    const Extended atY = y.PixelToValue(100);
    Wheel(*graph, 120, QPoint(250, 100));
    EXPECT_NEAR(double(x.PixelToValue(250)), double(atX), 1e-15);
    EXPECT_NEAR(double(y.PixelToValue(100)), double(atY), 1e-15);
    EXPECT_LT(x.Max - x.Min, newMax - min);
    Wheel(*graph, -120, QPoint(250, 100)); // zooms back out
    EXPECT_NEAR(double(x.PixelToValue(250)), double(atX), 1e-15);
}

// Only the vertical wheel zooms. A sideways scroll used to zoom by a delta of
// 0, which still moved Max to (Max - Min) + Min, a rounding step off here.
TEST(Navigation, SidewaysScrollLeavesTheRangesAlone) {
    auto graph = MakeGraph(300, 200);
    for (auto* axis : {graph->XAxes[0].get(), graph->YAxes[0].get()}) {
        axis->SetMin(-0.3L);
        axis->SetMax(0.2L);
    }
    const Extended min = graph->XAxes[0]->Min, max = graph->XAxes[0]->Max;
    ASSERT_NE((max - min) + min, max); // the range a zero-delta zoom would compute
    Wheel(*graph, 120, QPoint(100, 50), true);
    for (auto* axis : {graph->XAxes[0].get(), graph->YAxes[0].get()}) {
        EXPECT_EQ(axis->Min, min);
        EXPECT_EQ(axis->Max, max);
    }
}

// Auto-repeat presses of a held arrow key come faster than the 40 ms tick;
// enabling the running timer must not restart it, or the view would not move
// while the key is held.
TEST(Navigation, RepeatedKeyPressesDoNotPostponeTheTick) {
    auto graph = MakeGraph(100, 100);
    graph->KeyDown(Qt::Key_Right, Qt::NoModifier);
    ASSERT_TRUE(graph->KeyTimer->isActive());
    QTest::qSleep(25); // no events processed: the timer cannot fire meanwhile
    graph->KeyDown(Qt::Key_Right, Qt::NoModifier);
    // Restarted it would have about 40 ms left; running on, at most 15.
    EXPECT_LT(graph->KeyTimer->remainingTime(), 30);
}

struct KeyCase {
    const char* name;
    std::vector<Qt::Key> keys;
    Qt::KeyboardModifiers modifiers;
    Extended xMin, xMax, yMin, yMax; // after one tick, from 0..100 on both axes
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// A 100 x 100 graph showing 0..100 on both axes: one pixel is one unit.
TEST_P(KeyTest, OneTickPansOrZoomsByTenPixels) {
    auto graph = MakeGraph(100, 100);
    for (auto* axis : {graph->XAxes[0].get(), graph->YAxes[0].get()}) {
        axis->SetMax(100);
        axis->SetMin(0);
    }
    for (Qt::Key key : GetParam().keys)
        QTest::keyPress(graph->FocusEdit, key, GetParam().modifiers);
    EXPECT_TRUE(graph->KeyTimer->isActive());
    EXPECT_EQ(graph->KeyTimer->interval(), 40);
    graph->KeyTimerTick();
    // 1 - p / 100 is inexact in Extended: a few double ulps.
    EXPECT_DOUBLE_EQ(double(graph->XAxes[0]->Min), double(GetParam().xMin));
    EXPECT_DOUBLE_EQ(double(graph->XAxes[0]->Max), double(GetParam().xMax));
    EXPECT_DOUBLE_EQ(double(graph->YAxes[0]->Min), double(GetParam().yMin));
    EXPECT_DOUBLE_EQ(double(graph->YAxes[0]->Max), double(GetParam().yMax));
    for (Qt::Key key : GetParam().keys)
        QTest::keyRelease(graph->FocusEdit, key, GetParam().modifiers);
    EXPECT_TRUE(graph->KeyTimer->isActive()); // until the first idle tick
    graph->KeyTimerTick();
    EXPECT_FALSE(graph->KeyTimer->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Arrows, KeyTest,
    ::testing::Values(KeyCase{"right", {Qt::Key_Right}, Qt::NoModifier, 10, 110, 0, 100},
                      KeyCase{"left", {Qt::Key_Left}, Qt::NoModifier, -10, 90, 0, 100},
                      KeyCase{"down", {Qt::Key_Down}, Qt::NoModifier, 0, 100, -10, 90},
                      KeyCase{"up", {Qt::Key_Up}, Qt::NoModifier, 0, 100, 10, 110},
                      KeyCase{"zoomInX", {Qt::Key_Left, Qt::Key_Right}, Qt::NoModifier, 10, 90, 0, 100},
                      KeyCase{
                          "zoomOutX", {Qt::Key_Left, Qt::Key_Right}, Qt::ControlModifier, -10, 110, 0, 100},
                      KeyCase{"zoomInY", {Qt::Key_Up, Qt::Key_Down}, Qt::NoModifier, 0, 100, 10, 90}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Navigation, ClickOnAnEmptyPixelFocusesAndFramesTheGraph) {
    auto graph = MakeGraph(120, 80);
    graph->show();
    graph->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(graph.get()));
    EXPECT_LT(graph->FocusEdit->geometry().right(), 0); // out of sight
    QTest::mouseClick(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_TRUE(graph->FocusEdit->hasFocus());
    const QRgb blue = 0xFF0000FF;
    EXPECT_EQ(graph->Bitmap.pixel(0, 0), blue);
    EXPECT_EQ(graph->Bitmap.pixel(119, 40), blue);
    EXPECT_EQ(graph->Bitmap.pixel(60, 79), blue);
    graph->FocusEdit->clearFocus();
    EXPECT_NE(graph->Bitmap.pixel(0, 0), blue);
}

// ---------------------------------------------------------------- synchronisation

// Paints nothing; counts the paints of its graph.
class TPaintCounter : public TGraph2D::TRenderObj {
public:
    using TRenderObj::TRenderObj;
    void Paint() override { ++Paints; }
    int Paints = 0;
};

TEST(Sync, RingSharesRangesAndRejectsSelfAndSecondJoin) {
    auto a = MakeGraph(100, 100);
    auto b = MakeGraph(100, 100);
    a->XAxes[0]->SetMin(-5);
    a->YAxes[0]->SetMax(7);
    try {
        a->SyncWith(a.get(), syncX | syncY);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot sync with self!");
    }
    EXPECT_EQ(a->SyncNext, a.get());
    b->SyncWith(a.get(), syncX | syncY);
    EXPECT_EQ(b->XAxes[0]->Min, -5);
    EXPECT_EQ(b->YAxes[0]->Max, 7);
    EXPECT_EQ(a->SyncFlags, syncX | syncY);
    a->XAxes[0]->SetMin(2);
    EXPECT_EQ(b->XAxes[0]->Min, 2);
    EXPECT_EQ(b->XAxes[0]->Max, 3);
    b->YAxes[0]->SetMin(-9);
    EXPECT_EQ(a->YAxes[0]->Min, -9);

    auto c = MakeGraph(100, 100);
    try {
        b->SyncWith(c.get(), syncX);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Object is already synchronized!");
    }
    EXPECT_EQ(a->SyncNext, b.get());
    EXPECT_EQ(b->SyncNext, a.get());
    EXPECT_EQ(c->SyncNext, c.get());
    EXPECT_EQ(c->SyncFlags, 0u);
}

// The propagation invalidates the other members, not the source.
TEST(Sync, ARangeChangeRepaintsTheOtherMemberLater) {
    auto a = MakeGraph(100, 100);
    auto b = MakeGraph(100, 100);
    b->SyncWith(a.get(), syncX | syncY);
    auto* paintsOfA = a->Add<TPaintCounter>();
    auto* paintsOfB = b->Add<TPaintCounter>();
    a->show();
    b->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.get()));
    QApplication::processEvents();
    const int beforeA = paintsOfA->Paints;
    const int beforeB = paintsOfB->Paints;
    a->XAxes[0]->SetMin(0.5L);
    EXPECT_EQ(b->XAxes[0]->Min, 0.5L);
    EXPECT_EQ(paintsOfB->Paints, beforeB); // not at once
    QApplication::processEvents();
    EXPECT_EQ(paintsOfB->Paints, beforeB + 1);
    EXPECT_EQ(paintsOfA->Paints, beforeA);
}

// Each member copies only the families of its own flags.
TEST(Sync, MembersCopyByTheirOwnFlagsAndSurviveADestroyedMember) {
    auto a = MakeGraph(100, 100);
    auto b = MakeGraph(100, 100);
    auto c = MakeGraph(100, 100);
    b->SyncWith(a.get(), syncX | syncY);
    c->SyncWith(b.get(), syncX); // ring a -> b -> c -> a
    EXPECT_EQ(a->SyncNext, b.get());
    EXPECT_EQ(b->SyncNext, c.get());
    EXPECT_EQ(c->SyncNext, a.get());
    a->YAxes[0]->SetMax(4);
    EXPECT_EQ(b->YAxes[0]->Max, 4);
    EXPECT_EQ(c->YAxes[0]->Max, 1);
    b.reset();
    EXPECT_EQ(a->SyncNext, c.get());
    EXPECT_EQ(c->SyncNext, a.get());
    c->XAxes[0]->SetMax(12);
    EXPECT_EQ(a->XAxes[0]->Max, 12);
    // The family of an axis is the flag bit of its orientation: an extra
    // axis of orientation 2 (kept with the x axes) belongs to neither family.
    c->XAxes.push_back(std::make_unique<TGraph2D::TAxis>(2, *c));
    a->XAxes.push_back(std::make_unique<TGraph2D::TAxis>(2, *a));
    c->XAxes[1]->SetMax(20);
    EXPECT_EQ(a->XAxes[1]->Max, 1);
    EXPECT_EQ(a->XAxes[0]->Max, 12);
    a.reset();
    EXPECT_EQ(c->SyncNext, c.get());
    c->XAxes[0]->SetMax(13); // alone again
    EXPECT_EQ(c->XAxes[0]->Max, 13);
}

// ---------------------------------------------------------------- bars

TEST(Bar, DrawsInThePenColourLeftByTheAxes) {
    auto graph = MakeGraph(100, 80);
    graph->YAxes[0]->Colour = 0x00FF00; // green, the last axis drawn
    auto* bar = graph->Add<TGraph2D::TBar>(1);
    bar->SetPosition(0.5L);
    graph->Redraw(TPaintOrigin::External);
    for (int y = 0; y < 80; ++y)
        ASSERT_EQ(graph->Bitmap.pixel(75, y), 0xFF00FF00) << "row " << y;
}

TEST(Bar, FollowsClicksOnlyWhileListening) {
    auto graph = MakeGraph(200, 100);
    auto* bar = graph->Add<TGraph2D::TBar>(1);
    bar->FollowClick = true;
    graph->MouseDown(150, 50);
    graph->MouseUp(150, 50);
    EXPECT_EQ(bar->Position, 0);
    bar->SetListening(true);
    EXPECT_EQ(graph->Listeners.size(), 1u);
    graph->MouseDown(150, 50);
    graph->MouseUp(150, 50);
    EXPECT_EQ(bar->Position, 0.5L);
    graph->Remove(bar); // destroyed here
    EXPECT_TRUE(graph->Listeners.empty());
    graph->MouseDown(10, 10); // no dangling listener
}

// ---------------------------------------------------------------- draggable points

class MovePointTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = MakeGraph(200, 200);
        point = graph->Add<TGraph2D::TMovePoint>();
        point->Movable = true;
        point->OnMove = [this](TGraph2D::TMovePoint* p) { moves.push_back({p->X, p->Y}); };
        graph->Redraw(TPaintOrigin::External);
    }
    std::unique_ptr<TGraph2D> graph;
    TGraph2D::TMovePoint* point = nullptr;
    std::vector<std::pair<Extended, Extended>> moves;
};

TEST_F(MovePointTest, ADragStepReportsBothCoordinatesOnce) {
    Move(*graph, QPoint(100, 100));
    EXPECT_TRUE(point->Hover);
    QTest::mousePress(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_TRUE(point->Dragging);
    EXPECT_FALSE(graph->Dragging);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(0, 0), point); // it owns every pixel now
    Move(*graph, QPoint(150, 50));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(0.5L, 0.5L));
    QTest::mouseRelease(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 50));
    EXPECT_FALSE(point->Dragging);
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(150, 50), point);
    EXPECT_EQ(graph->ObjectAt(100, 100), nullptr);
    Move(*graph, QPoint(10, 10));
    EXPECT_FALSE(point->Hover);
    EXPECT_EQ(graph->Hover, nullptr);
}

// An owner that repaints on every report, as the 1D tab does: the paints a
// drag move asks for (its one report and the point's own) are made once,
// externally, and shown at once.
TEST_F(MovePointTest, ADragMovePaintsOnceWithEverythingItAskedFor) {
    auto* counter = graph->Add<TPaintCounter>();
    int reports = 0;
    point->OnMove = [&](TGraph2D::TMovePoint*) {
        ++reports;
        graph->Redraw(TPaintOrigin::External);
    };
    graph->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
    QApplication::processEvents();
    graph->MouseMove(100, 100);
    graph->MouseDown(100, 100);
    const int before = counter->Paints;
    graph->MouseMove(150, 50);
    EXPECT_EQ(counter->Paints - before, 1);
    EXPECT_TRUE(graph->ExternalPaint);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(graph->ObjectAt(0, 0), point); // the paint claimed every pixel for the drag
    QApplication::processEvents();
    EXPECT_EQ(counter->Paints - before, 1); // nothing left over for the event loop
    graph->MouseUp(150, 50);
    EXPECT_EQ(counter->Paints - before, 2);
    EXPECT_FALSE(point->Dragging);
    EXPECT_EQ(graph->ObjectAt(0, 0), nullptr);
    EXPECT_EQ(graph->ObjectAt(150, 50), point);
}

// A handler that fails leaves no paint held: the next paint event paints.
TEST_F(MovePointTest, AFailingReportLeavesNoPaintHeld) {
    auto* counter = graph->Add<TPaintCounter>();
    point->OnMove = [&](TGraph2D::TMovePoint*) {
        graph->Redraw(TPaintOrigin::External);
        throw Exception("no move");
    };
    graph->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
    QApplication::processEvents();
    graph->MouseMove(100, 100);
    graph->MouseDown(100, 100);
    const int before = counter->Paints;
    EXPECT_THROW(graph->MouseMove(150, 50), Exception);
    QApplication::processEvents();
    EXPECT_EQ(counter->Paints - before, 1);
    point->OnMove = nullptr;
    graph->Redraw(TPaintOrigin::External); // paints again at once
    EXPECT_EQ(counter->Paints - before, 2);
}

TEST_F(MovePointTest, PressAndReleaseWithoutMoveChangesNothing) {
    Move(*graph, QPoint(101, 99));
    QTest::mousePress(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(101, 99));
    QTest::mouseRelease(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(101, 99));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(point->X, 0);
    EXPECT_EQ(point->Y, 0);
}

TEST_F(MovePointTest, SetXAndSetYRepaintAtOnce) {
    auto* counter = graph->Add<TPaintCounter>();
    graph->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(graph.get()));
    QApplication::processEvents();
    const int before = counter->Paints;
    point->SetX(0.25L);
    point->SetY(-0.25L);
    EXPECT_EQ(counter->Paints - before, 2);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1], std::make_pair(0.25L, -0.25L));
}

TEST_F(MovePointTest, FarAwayPointsDrawAndClaimNothing) {
    point->SetX(1e30L);
    point->SetY(-1e30L);
    graph->Redraw(TPaintOrigin::External);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(graph->ObjectAt(x, y), nullptr);
}

TEST_F(MovePointTest, HiddenOrImmovablePointsClaimNoPixels) {
    point->Colour = kRedColour;
    point->Hidden = 1;
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(100, 100), nullptr);
    EXPECT_NE(graph->Bitmap.pixel(98, 98), kRed);
    point->Hidden = 0;
    point->Movable = false;
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(graph->ObjectAt(100, 100), nullptr);
    EXPECT_EQ(graph->Bitmap.pixel(98, 98), kRed); // still drawn
}

} // namespace
