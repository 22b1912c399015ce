// The view that shows a tab's data: padding rules, curves sampled between the
// points, values that are not finite left out, grids; and the views of the
// sample collections. Tolerance: view ends are a handful of Extended
// operations on O(1) values, so 1e-17 is a few dozen ulps, far below any wrong
// margin (0.05 of the range).
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/interpolation2dmodel.h"
#include "model/numberformat.h"
#include "model/viewfit.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using ViewFit::TPoint;
using ViewFit::TRange;
using ViewFit::TView;
constexpr Extended Tolerance = 1e-17L;
constexpr Extended Largest = std::numeric_limits<Extended>::max();
constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();

// A function of x given by a lambda.
class TLambda : public TObject, public virtual ViewFit::TFunction {
public:
    explicit TLambda(std::function<Extended(Extended)> f) : f_(std::move(f)) {}
    Extended f(const Extended& x) const override { return f_(x); }
    TObject* getObject() override { return this; }

private:
    std::function<Extended(Extended)> f_;
};

// Within Tolerance, relative to the magnitude beyond 1.
bool Near(Extended computed, Extended expected) {
    return std::fabs(computed - expected) <= Tolerance * std::max(Extended(1), std::fabs(expected));
}

void ExpectRange(const TRange& computed, Extended min, Extended max) {
    EXPECT_TRUE(Near(computed.Min, min)) << "min " << double(computed.Min) << " expected " << double(min);
    EXPECT_TRUE(Near(computed.Max, max)) << "max " << double(computed.Max) << " expected " << double(max);
}

// ---------------------------------------------------------------- padding

struct TPadCase {
    const char* name;
    Extended lo, hi;
    Extended min, max;
};

class TPadTest : public testing::TestWithParam<TPadCase> {};

TEST_P(TPadTest, Range) {
    const TPadCase& c = GetParam();
    ExpectRange(ViewFit::Padded(c.lo, c.hi), c.min, c.max);
}

INSTANTIATE_TEST_SUITE_P(
    Padded, TPadTest,
    testing::Values(TPadCase{"FiveHundredthsOnEachSide", 0, 10, -0.5L, 10.5L},
                    TPadCase{"NegativeRange", -4, -2, -4 - 0.1L, -2 + 0.1L},
                    TPadCase{"ZeroAlone", 0, 0, -0.5L, 0.5L},
                    TPadCase{"SmallValueAlone", 0.25L, 0.25L, 0.25L - 0.5L, 0.25L + 0.5L},
                    TPadCase{"LargeValueAlone", 6, 6, 3, 9}, TPadCase{"NegativeValueAlone", -6, -6, -9, -3},
                    TPadCase{"WideningWouldOverflow", -Largest, Largest, -Largest, Largest},
                    TPadCase{"ExtremeValueAlone", Largest, Largest, Largest / 2, Largest},
                    TPadCase{"NotANumber", NaN, 1, -1, 1}, TPadCase{"Reversed", 2, 1, -1, 1}),
    [](const testing::TestParamInfo<TPadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- curves

TEST(FitCurve, LineThroughItsPointsGetsTheMargin) {
    const TLambda line([](Extended x) { return 2 * x; });
    const std::vector<TPoint> points{{0, 0}, {1, 2}};
    const ViewFit::TFunction* functions[] = {&line};
    const TView view = ViewFit::FitCurve(points, functions);
    ExpectRange(view.X, -0.05L, 1.05L);
    ExpectRange(view.Y, -0.1L, 2.1L);
}

TEST(FitCurve, CurveBetweenThePointsCounts) {
    // Both points lie at y = 0; the curve rises to 1 and dips to -3 between them.
    const TLambda bump([](Extended x) {
        return x < 0.5L ? 1 - (4 * x - 1) * (4 * x - 1) : -3 * (1 - (4 * x - 3) * (4 * x - 3));
    });
    const std::vector<TPoint> points{{0, 0}, {1, 0}};
    const ViewFit::TFunction* functions[] = {&bump};
    const TView view = ViewFit::FitCurve(points, functions);
    ExpectRange(view.X, -0.05L, 1.05L);
    ExpectRange(view.Y, -3 - 0.2L, 1 + 0.2L);
}

TEST(FitCurve, EveryShownCurveCountsAndValuesThatAreNotFiniteDoNot) {
    const TLambda flat([](Extended) { return Extended(0.5L); });
    const TLambda steep([](Extended x) { return x > 0.9L ? NaN : 10 * x; });
    const std::vector<TPoint> points{
        {0, 0}, {1, 1}, {NaN, 100}, {5, std::numeric_limits<Extended>::infinity()}};
    const ViewFit::TFunction* both[] = {&flat, &steep, nullptr};
    const TView view = ViewFit::FitCurve(points, both);
    ExpectRange(view.X, -0.05L, 1.05L);
    // steep reaches 10 × 0.9 at its last finite sample, x = 0.9.
    ExpectRange(view.Y, 0 - 0.45L, 9 + 0.45L);
    const ViewFit::TFunction* flatOnly[] = {&flat};
    ExpectRange(ViewFit::FitCurve(points, flatOnly).Y, -0.05L, 1.05L);
}

TEST(FitCurve, SinglePointAndNoPoints) {
    const TLambda constant([](Extended) { return Extended(5); });
    const std::vector<TPoint> one{{2, 5}};
    const ViewFit::TFunction* functions[] = {&constant};
    const TView view = ViewFit::FitCurve(one, functions);
    ExpectRange(view.X, 1, 3);
    ExpectRange(view.Y, 2.5L, 7.5L);
    EXPECT_EQ(ViewFit::FitCurve({}, functions), TView{});
}

// ---------------------------------------------------------------- grids

TEST(FitGrid, KnotRangeWithoutMargin) {
    Multidimensional<MD2d, Extended>::TGrid grid;
    grid.init();
    EXPECT_EQ(ViewFit::FitGrid(grid), TView{});
    for (Extended x : {Extended(-1.5L), Extended(0), Extended(2.5L)})
        grid.insert(0, x);
    grid.insert(1, 4);
    const TView view = ViewFit::FitGrid(grid);
    EXPECT_EQ(view.X, (TRange{-1.5L, 2.5L}));
    EXPECT_EQ(view.Y, (TRange{2, 6}));
}

// ---------------------------------------------------------------- sample collections

class TExampleViews : public testing::Test {
protected:
    void SetUp() override { TakeNumberFormat(QLocale::c()); }

    std::vector<XML::TElement*> Tabs(const char* file) {
        const Collection::TReadResult read =
            Collection::Read(QStringLiteral(QUOVARA_EXAMPLES_DIR "/") + QString::fromUtf8(file), document);
        EXPECT_FALSE(read.Failed) << read.Error;
        return Collection::TabElements(document);
    }

    XML::TDocument document;
};

// The x range of every 1D example is its points' range with the margin; the
// view holds every point and the curves f, f', f'' sampled far finer than
// the fit did, and is no taller than the margin requires.
TEST_F(TExampleViews, OneDimensionalTabsShowPointsAndCurves) {
    struct TExpected {
        const char* file;
        int tab;
        Extended xMin, xMax;
    };
    const TExpected cases[] = {{"natural-spline.xml", 0, -0.9L, 0.9L},
                               {"hermite-birkhoff.xml", 0, -0.8L, 0.8L},
                               {"periodic-and-linear.xml", 0, -0.8L, 0.8L},
                               {"periodic-and-linear.xml", 1, -0.9L, 0.9L},
                               {"tour.xml", 0, -0.8L, 0.7L}};
    for (const TExpected& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " tab " + std::to_string(c.tab));
        const std::vector<XML::TElement*> tabs = Tabs(c.file);
        ASSERT_GT(int(tabs.size()), c.tab);
        const TInterpolation1DimModel model(tabs[std::size_t(c.tab)]);
        ASSERT_TRUE(model.Current());
        const TView view = ViewFit::FitModel(model, true, true);
        const Extended width = c.xMax - c.xMin;
        ExpectRange(view.X, c.xMin - width * ViewFit::Margin, c.xMax + width * ViewFit::Margin);

        Extended lo = std::numeric_limits<Extended>::infinity(), hi = -lo;
        const auto see = [&](Extended y) {
            EXPECT_GE(y, view.Y.Min);
            EXPECT_LE(y, view.Y.Max);
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        };
        for (const auto& point : model.Points())
            see(point.Y());
        constexpr int Fine = 20000;
        for (const ViewFit::TFunction* function : {model.F(), model.D1(), model.D2()}) {
            for (int i = 0; i <= Fine; ++i)
                see(function->f(c.xMin + width * i / Fine));
            // f'' of a spline is piecewise linear: its extremes sit on the knots.
            for (const auto& point : model.Points())
                see(function->f(point.X()));
        }
        // Sampling may miss a peak by a little; never by a visible part.
        const Extended span = hi - lo;
        EXPECT_LE(view.Y.Max - view.Y.Min, span * (1 + 2 * ViewFit::Margin) * (1 + 1e-6L));
        EXPECT_GE(view.Y.Max - view.Y.Min, span * (1 + 2 * ViewFit::Margin) * (1 - 1e-3L));
    }
}

TEST_F(TExampleViews, TwoDimensionalTabsShowTheirGrid) {
    struct TExpected {
        const char* file;
        int tab;
        TView view;
    };
    const TExpected cases[] = {{"smooth-surface.xml", 0, {{-2, 2}, {-2, 2}}},
                               {"tour.xml", 1, {{-1, 1}, {-1, 1}}}};
    for (const TExpected& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<XML::TElement*> tabs = Tabs(c.file);
        ASSERT_GT(int(tabs.size()), c.tab);
        TInterpolation2DimModel model(tabs[std::size_t(c.tab)]);
        model.Load();
        const TView view = ViewFit::FitGrid(model.Buffer().getGrid());
        EXPECT_EQ(view, c.view);
        // The same range that loading gives the data chart.
        ASSERT_TRUE(model.AxesRange());
        EXPECT_EQ(view.X, (TRange{model.AxesRange()->XMin, model.AxesRange()->XMax}));
        EXPECT_EQ(view.Y, (TRange{model.AxesRange()->YMin, model.AxesRange()->YMax}));
    }
}

} // namespace
