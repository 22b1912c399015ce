// The methods for measured data in the 1D model: each builds from the words a
// tab stores and evaluates as its numeric function does (the same code on the
// same knots, so bit for bit), a drag rebuilds it, points with an order d are
// refused, too few points are named, and the smoothing spline reports its
// parameter and residual instead of a knot miss.
#include "base/numbertext.h"
#include "model/interpolation1dmodel.h"
#include "model/numberformat.h"
#include "numeric/hermitesplines.h"
#include "numeric/smoothingspline.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using TModel = TInterpolation1DimModel;

// Points in list order (not sorted: the model sorts them), uneven spacing, a
// flat piece and a step, so that the rules' slopes differ from each other.
const std::vector<std::pair<Extended, Extended>> ListPoints = {
    {2.5L, 1.0L}, {0.0L, 0.0L}, {1.0L, 0.25L}, {1.5L, 1.0L}, {4.0L, 1.0L}, {5.25L, 3.0L}, {7.0L, 2.5L}};

std::string PointElements(const std::vector<std::pair<Extended, Extended>>& points, int d = 0) {
    std::string text;
    for (const auto& [x, y] : points)
        text += "<POINT x=\"" + NumberText::Shortest(x) + "\" y=\"" + NumberText::Shortest(y) + "\" d=\"" +
                std::to_string(d) + "\"></POINT>";
    return text;
}

struct TMethodsTest : testing::Test {
    void SetUp() override { TakeNumberFormat(QLocale::c()); }

    // A tab storing `attributes` and these points, and its model as the
    // window opens it (the settings it stores).
    TModel& Open(const std::string& attributes, const std::string& points) {
        document.ReadLines({"<GUITABS><T " + attributes + "><POINTS>" + points + "</POINTS></T></GUITABS>"});
        document.ResetChanges();
        XML::TElement* tab = document.FindElement("T", 0);
        TSettingsIssues issues;
        const TSettings1D settings = TSettings1D::Load(*tab, &issues);
        EXPECT_TRUE(issues.empty()) << issues.front().Text;
        model = std::make_unique<TModel>(tab, settings);
        return *model;
    }

    XML::TDocument document;
    std::unique_ptr<TModel> model;
};

// The points' knots ascending and their values.
void Sorted(const TModel& model, std::vector<Extended>& x, std::vector<Extended>& y) {
    std::vector<std::pair<Extended, Extended>> points;
    for (const TModel::TPoint& point : model.Points())
        points.emplace_back(point.X(), point.Y());
    std::sort(points.begin(), points.end());
    x.clear();
    y.clear();
    for (const auto& [px, py] : points) {
        x.push_back(px);
        y.push_back(py);
    }
}

// f, f' and f'' of the model against the reference across the points and
// beyond both ends, at every knot and between them.
void ExpectSameCurve(const TModel& model, const Spline::TPiecewisePolynomial& reference) {
    ASSERT_TRUE(model.F() && model.D1() && model.D2());
    const TModel::TFunction* functions[] = {model.F(), model.D1(), model.D2()};
    for (Extended x = -0.5L; x <= 7.5L; x += 0.125L)
        for (unsigned order = 0; order <= 2; ++order) {
            const Extended expected = order == 0 ? reference.f(x) : reference.derivative(order, x);
            const Extended computed = functions[order]->f(x);
            EXPECT_EQ(computed, expected)
                << "f^(" << order << ")(" << double(x) << "): expected " << double(expected) << ", computed "
                << double(computed) << ", distance " << double(computed - expected);
        }
}

struct THermiteCase {
    const char* word;
    Spline::TSlopeRule rule;
};

class HermiteMethods : public TMethodsTest, public testing::WithParamInterface<THermiteCase> {};

TEST_P(HermiteMethods, BuildFromTheStoredWordAsTheNumericFunctionAndFollowADrag) {
    TModel& model = Open(std::string("method=\"") + GetParam().word + "\"", PointElements(ListPoints));
    ASSERT_EQ(MethodRow(model.Method())->Word, std::string(GetParam().word));
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_TRUE(model.Current());
    EXPECT_FALSE(model.Smoothing());
    std::vector<Extended> x, y;
    Sorted(model, x, y);
    ExpectSameCurve(model, *Spline::hermiteSpline(GetParam().rule, x, y));

    // A drag goes through the same build.
    model.MovePoint(3, 1.75L, -0.5L);
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    Sorted(model, x, y);
    ExpectSameCurve(model, *Spline::hermiteSpline(GetParam().rule, x, y));
}

TEST_P(HermiteMethods, AStoredPeriodicBoundaryMarksNoPeriod) {
    TModel& model = Open(std::string("method=\"") + GetParam().word + "\" boundary=\"periodic\"",
                         PointElements(ListPoints));
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_FALSE(model.Period());
    // The last point's own value, not the first one's.
    EXPECT_EQ(model.F()->f(7.0L), 2.5L);
}

INSTANTIATE_TEST_SUITE_P(Rules, HermiteMethods,
                         testing::Values(THermiteCase{"pchip", Spline::srPchip},
                                         THermiteCase{"steffen", Spline::srSteffen},
                                         THermiteCase{"akima", Spline::srAkima},
                                         THermiteCase{"makima", Spline::srMakima}),
                         [](const testing::TestParamInfo<THermiteCase>& info) { return info.param.word; });

TEST_F(TMethodsTest, TheSmoothingSplineWithAGivenLambdaIsTheNumericFitAndMissesItsPointsSilently) {
    TModel& model = Open(R"(method="smoothing" lambda="0.5" lambdaauto="no")", PointElements(ListPoints));
    std::vector<Extended> x, y;
    Sorted(model, x, y);
    const Spline::TSmoothingFit fit = Spline::smoothingSpline(x, y, {}, 0.5L);
    // It smooths: no knot-miss warning although it passes beside its points.
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_GT(fit.residualRms, 0.01L);
    ExpectSameCurve(model, *fit.spline);
    ASSERT_TRUE(model.Smoothing());
    EXPECT_EQ(model.Smoothing()->Lambda, 0.5L);
    EXPECT_EQ(model.Smoothing()->ResidualRms, fit.residualRms);
}

TEST_F(TMethodsTest, TheAutomaticSmoothingSplineIsTheCrossValidatedFitAndADragRebuildsIt) {
    TModel& model = Open(R"(method="smoothing")", PointElements(ListPoints));
    std::vector<Extended> x, y;
    Sorted(model, x, y);
    Spline::TSmoothingFit fit = Spline::smoothingSpline(x, y, {}, std::nullopt);
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    ExpectSameCurve(model, *fit.spline);
    ASSERT_TRUE(model.Smoothing());
    EXPECT_EQ(model.Smoothing()->Lambda, fit.lambda);

    model.MovePoint(0, 2.5L, 4.0L);
    Sorted(model, x, y);
    fit = Spline::smoothingSpline(x, y, {}, std::nullopt);
    ExpectSameCurve(model, *fit.spline);
    EXPECT_EQ(model.Smoothing()->Lambda, fit.lambda);
    EXPECT_EQ(model.Smoothing()->ResidualRms, fit.residualRms);

    // Another method has no smoothing figures.
    TSettings1D settings = model.Settings();
    settings.Method = TMethod::Pchip;
    model.SetSettings(settings);
    EXPECT_FALSE(model.Smoothing());
}

struct TRefusedCase {
    const char* name;
    const char* attributes;
    std::vector<std::pair<Extended, Extended>> points;
    int d;
    const char* message;
};

class RefusedInput : public TMethodsTest, public testing::WithParamInterface<TRefusedCase> {};

// No curve is presented as the one of these points, and the message says why.
TEST_P(RefusedInput, IsNamedInTheErrorLine) {
    const TRefusedCase& row = GetParam();
    TModel& model = Open(row.attributes, PointElements(row.points, row.d));
    EXPECT_EQ(model.ErrorText().toStdString(), row.message);
    EXPECT_FALSE(model.Current());
    EXPECT_FALSE(model.Smoothing());
}

INSTANTIATE_TEST_SUITE_P(
    Methods, RefusedInput,
    testing::Values(
        TRefusedCase{
            "pchip_order", R"(method="pchip")", ListPoints, 1,
            "The point at x=2.5 has d=1, but the method monotone cubic (PCHIP) takes values only: only the "
            "polynomial takes derivative conditions!"},
        TRefusedCase{"makima_order", R"(method="makima")", ListPoints, 2,
                     "The point at x=2.5 has d=2, but the method modified Akima takes values only: only the "
                     "polynomial takes derivative conditions!"},
        TRefusedCase{
            "smoothing_order", R"(method="smoothing")", ListPoints, 1,
            "The point at x=2.5 has d=1, but the method smoothing spline takes values only: only the "
            "polynomial takes derivative conditions!"},
        TRefusedCase{"steffen_one_point",
                     R"(method="steffen")",
                     {{1.0L, 2.0L}},
                     0,
                     "Steffen needs at least 2 points!"},
        TRefusedCase{
            "akima_one_point", R"(method="akima")", {{1.0L, 2.0L}}, 0, "Akima needs at least 2 points!"},
        TRefusedCase{"smoothing_two_points",
                     R"(method="smoothing")",
                     {{1.0L, 2.0L}, {2.0L, 0.0L}},
                     0,
                     "The smoothing spline needs at least 3 points!"}),
    [](const testing::TestParamInfo<TRefusedCase>& info) { return std::string(info.param.name); });

TEST_F(TMethodsTest, ANegativeLambdaFromTheWindowIsRefusedAndAGoodOneBuildsAgain) {
    TModel& model = Open(R"(method="smoothing")", PointElements(ListPoints));
    TSettings1D settings = model.Settings();
    settings.AutomaticLambda = false;
    settings.Lambda = -1;
    model.SetSettings(settings);
    EXPECT_EQ(model.ErrorText().toStdString(), "The smoothing parameter must be finite and not negative!");
    EXPECT_FALSE(model.Current());
    // Not stored: the file keeps a value it can read back.
    EXPECT_FALSE(model.Element()->FindAttribute("lambda"));
    settings.Lambda = 2;
    model.SetSettings(settings);
    EXPECT_TRUE(model.Current());
    EXPECT_EQ(model.Element()->GetAttribute("lambda"), "2");
    EXPECT_EQ(model.Element()->GetAttribute("lambdaauto"), "no");
}

// A build on the worker lands with the bits and the smoothing figures of the
// same build here.
class WorkerBuild : public TMethodsTest, public testing::WithParamInterface<const char*> {};

TEST_P(WorkerBuild, GivesTheSynchronousResult) {
    std::vector<std::pair<Extended, Extended>> points;
    for (int i = 0; i < 300; ++i)
        points.emplace_back(Extended(i) / 7, std::sin(Extended(i) / 11) + Extended(i % 5) / 16);
    const std::string attributes = std::string("method=\"") + GetParam() + "\"";
    TModel& here = Open(attributes, PointElements(points));
    XML::TDocument other;
    other.ReadLines(
        {"<GUITABS><T " + attributes + "><POINTS>" + PointElements(points) + "</POINTS></T></GUITABS>"});
    XML::TElement* tab = other.FindElement("T", 0);
    TModel worker(tab, TSettings1D::Load(*tab));
    worker.SetScheduling(TScheduling::Asynchronous);
    worker.MovePoint(0, 0, 0.5L);
    here.MovePoint(0, 0, 0.5L);
    EXPECT_TRUE(worker.Computing());
    worker.WaitForResult();
    EXPECT_EQ(worker.ErrorText().toStdString(), here.ErrorText().toStdString());
    ASSERT_EQ(worker.Smoothing().has_value(), here.Smoothing().has_value());
    if (here.Smoothing()) {
        EXPECT_EQ(worker.Smoothing()->Lambda, here.Smoothing()->Lambda);
        EXPECT_EQ(worker.Smoothing()->ResidualRms, here.Smoothing()->ResidualRms);
    }
    const TModel::TFunction* mine[] = {worker.F(), worker.D1(), worker.D2()};
    const TModel::TFunction* theirs[] = {here.F(), here.D1(), here.D2()};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(mine[k] && theirs[k]);
        for (Extended x = -1; x < 45; x += 0.37L)
            ASSERT_EQ(mine[k]->f(x), theirs[k]->f(x)) << "f^(" << k << ")(" << double(x) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, WorkerBuild, testing::Values("pchip", "makima", "smoothing"));

} // namespace
