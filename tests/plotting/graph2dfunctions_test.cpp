// Function curves: one sample per pixel column, reuse after a sideways pan,
// line breaks at NaN, the running dash pattern and the data extremes.
#include "plotting/Graph2DFunctions.h"
#include "tests/plotting/plotting_test_util.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr TColor kRedColour = 0x0000FF;
constexpr int kWidth = 300;
constexpr int kHeight = 200;

// A 300 x 200 graph showing -1..1 on both axes with one curve of f.
class CurveTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph = MakeGraph(kWidth, kHeight);
        curve = graph->Add<TGraphFunction>();
        curve->Function = &function;
    }
    // A paint requested by the graph itself: samples may be reused.
    void InternalPaint() { graph->Redraw(TPaintOrigin::Graph); }
    Extended Column(int j) const { return graph->XAxes[0]->PixelToValue(j); }

    TCountingFunction function{[](Extended x) { return std::sin(x); }};
    std::unique_ptr<TGraph2D> graph;
    TGraphFunction* curve = nullptr;
};

TEST_F(CurveTest, OneSamplePerColumnAndEveryColumnOnExternalPaints) {
    EXPECT_TRUE(curve->Buffer.empty());
    graph->Redraw(TPaintOrigin::External);
    ASSERT_EQ(curve->Buffer.size(), std::size_t(kWidth));
    for (int j = 0; j < kWidth; ++j) {
        ASSERT_EQ(curve->Buffer[j].X, Column(j)) << "column " << j;
        ASSERT_EQ(curve->Buffer[j].Y, std::sin(Column(j))) << "column " << j;
    }
    EXPECT_EQ(function.Calls, kWidth);
    InternalPaint();
    EXPECT_EQ(function.Calls, kWidth); // nothing moved: every sample kept
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(function.Calls, 2 * kWidth);
}

class PanTest : public CurveTest, public ::testing::WithParamInterface<int> {};

// A mouse pan by k columns evaluates only the k columns that came into view.
TEST_P(PanTest, SidewaysPanEvaluatesOnlyTheNewColumns) {
    const int k = GetParam();
    graph->Redraw(TPaintOrigin::External);
    const int before = function.Calls;
    QTest::mousePress(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(150 + k, 100), QPointF(150 + k, 100), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(graph.get(), &move);
    QTest::mouseRelease(graph.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150 + k, 100));
    EXPECT_EQ(function.Calls - before, std::abs(k));
    const Extended tolerance = (Column(1) - Column(0)) / 8;
    for (int j = 0; j < kWidth; ++j) {
        ASSERT_LE(std::fabs(curve->Buffer[j].X - Column(j)), tolerance) << "column " << j;
        ASSERT_EQ(curve->Buffer[j].Y, std::sin(curve->Buffer[j].X)) << "column " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, PanTest, ::testing::Values(7, -7, 1, -150), [](const auto& info) {
    return (info.param > 0 ? "right" : "left") + std::to_string(std::abs(info.param));
});

TEST_F(CurveTest, WheelZoomEvaluatesNearlyEveryColumn) {
    graph->Redraw(TPaintOrigin::External);
    const int before = function.Calls;
    graph->MouseWheel(120, 100, 100);
    EXPECT_GT(function.Calls - before, kWidth - 10);
    EXPECT_LE(function.Calls - before, kWidth);
}

TEST_F(CurveTest, ANewFunctionAfterEmptyingTheBufferIsSampledEverywhere) {
    graph->Redraw(TPaintOrigin::External);
    TCountingFunction other([](Extended x) { return x / 2; });
    curve->Buffer.clear();
    curve->Function = &other;
    InternalPaint();
    EXPECT_EQ(other.Calls, kWidth);
    EXPECT_EQ(function.Calls, kWidth);
    EXPECT_EQ(curve->Buffer[10].Y, Column(10) / 2);
}

// Narrowing keeps the first samples; widening adds unsampled ones. The range
// changes with the width so that the kept columns keep their x.
TEST_F(CurveTest, WidthChangesKeepTheSamplesAtTheirIndices) {
    graph->Redraw(TPaintOrigin::External);
    graph->resize(kWidth - 10, kHeight);
    graph->XAxes[0]->SetMax(Extended(kWidth - 10) / 150 - 1);
    InternalPaint();
    EXPECT_EQ(curve->Buffer.size(), std::size_t(kWidth - 10));
    EXPECT_EQ(function.Calls, kWidth);
    graph->resize(kWidth, kHeight);
    graph->XAxes[0]->SetMax(1);
    InternalPaint();
    EXPECT_EQ(curve->Buffer.size(), std::size_t(kWidth));
    EXPECT_EQ(function.Calls, kWidth + 10);
}

TEST_F(CurveTest, NoFunctionDrawsNothingAndKeepsTheBuffer) {
    graph->Redraw(TPaintOrigin::External);
    curve->Function = nullptr;
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(curve->Buffer.size(), std::size_t(kWidth));
    EXPECT_EQ(function.Calls, kWidth);
}

TEST_F(CurveTest, ErrorsOfTheFunctionLeaveTheRedraw) {
    TCountingFunction failing([](Extended) -> Extended { throw Exception("no value"); });
    curve->Function = &failing;
    EXPECT_THROW(graph->Redraw(TPaintOrigin::External), Exception);
}

TEST_F(CurveTest, DataExtremesOfSine) {
    graph->XAxes[0]->SetMin(-10);
    graph->XAxes[0]->SetMax(10);
    graph->Redraw(TPaintOrigin::External);
    // Columns are 1/15 apart: the sampled extremes lie within 1 - cos(1/30).
    EXPECT_NEAR(double(graph->YAxes[0]->DataMin), -1, 6e-4);
    EXPECT_NEAR(double(graph->YAxes[0]->DataMax), 1, 6e-4);
    EXPECT_EQ(graph->XAxes[0]->DataMin, 1e23L); // nothing plotted against x
}

// NaN on -0.21 < x < 0.21 (columns 119..181) splits the curve at row 40 into
// two polylines; the last sample of each run sets no pixel.
TEST_F(CurveTest, NaNBreaksTheLine) {
    TCountingFunction gapped(
        [](Extended x) { return std::fabs(x) < 0.21L ? std::numeric_limits<Extended>::quiet_NaN() : 0.6L; });
    curve->Function = &gapped;
    graph->YAxes[0]->Colour = kRedColour;
    graph->Redraw(TPaintOrigin::External);
    std::set<int> expected = {151}; // the y axis
    for (int j = 0; j <= 117; ++j)
        expected.insert(j);
    for (int j = 182; j <= 298; ++j)
        expected.insert(j);
    std::set<int> drawn;
    for (int j = 0; j < kWidth; ++j)
        if (graph->Bitmap.pixel(j, 40) == kRed) drawn.insert(j);
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(graph->YAxes[0]->DataMin, 0.6L);
    EXPECT_EQ(graph->YAxes[0]->DataMax, 0.6L);
}

// A step from 0.6 to -0.6 at x = 0.5: joined by a vertical line through row
// 70 (y = 0.3) unless the curve is told of the jump; a jump the owner names
// where the function has none (several in one column) leaves the line joined.
TEST_F(CurveTest, ALineIsNotJoinedAcrossAJumpItIsToldOf) {
    TCountingFunction step([](Extended x) { return x < 0.5L ? 0.6L : -0.6L; });
    curve->Function = &step;
    graph->YAxes[0]->Colour = kRedColour;
    const auto crossings = [this] {
        int red = 0;
        for (int j = 160; j < kWidth; ++j) // right of the y axis
            red += graph->Bitmap.pixel(j, 70) == kRed;
        return red;
    };
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(crossings(), 1);
    curve->JumpsBetween = [](Extended a, Extended b) -> std::size_t { return a < 0.5L && 0.5L <= b; };
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(crossings(), 0);
    // Both runs are still drawn: rows 40 and 160 hold the two levels.
    EXPECT_EQ(graph->Bitmap.pixel(200, graph->YAxes[0]->ValueToPixel(0.6L)), kRed);
    EXPECT_EQ(graph->Bitmap.pixel(250, graph->YAxes[0]->ValueToPixel(-0.6L)), kRed);
    curve->JumpsBetween = [](Extended a, Extended b) -> std::size_t { return 2 * (a < 0.5L && 0.5L <= b); };
    graph->Redraw(TPaintOrigin::External);
    EXPECT_EQ(crossings(), 1);
}

// Two dashed curves: the dash rhythm runs through the first and on into the
// second (rows 40 and 170, compared left of the y axis and its labels).
TEST_F(CurveTest, DashRhythmRunsOnAcrossCurves) {
    TCountingFunction upper([](Extended) { return 0.6L; });
    TCountingFunction lower([](Extended) { return -0.7L; });
    curve->Function = &upper;
    curve->Style = lsDashed;
    auto* second = graph->Add<TGraphFunction>();
    second->Function = &lower;
    second->Style = lsDashed;
    graph->YAxes[0]->Colour = kRedColour;
    graph->PatternCounter = 4;
    graph->Redraw(TPaintOrigin::External);
    const auto on = [](int counter) { return (counter / 3) % 2 == 0; };
    for (int j = 0; j < 140; ++j) {
        ASSERT_EQ(graph->Bitmap.pixel(j, 40) == kRed, on(4 + j)) << "upper column " << j;
        ASSERT_EQ(graph->Bitmap.pixel(j, 170) == kRed, on(4 + (kWidth - 1) + j)) << "lower column " << j;
    }
    EXPECT_EQ(graph->PatternCounter, 4 + 2 * (kWidth - 1));
}

} // namespace
