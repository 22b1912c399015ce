// The 1D tab's model without widgets: the sample collections load, build with
// every method and are written back byte for byte; typed, dragged, added and
// deleted points reach the element; problems become the error text.
// Tolerance: knot values are O(1) and come from a few dozen Extended
// operations (a 6x6 solve at most), so 1e-12 is far above rounding yet far
// below any wrong formula.
#include "base/numbertext.h"
#include "model/collection.h"
#include "model/interpolation1dmodel.h"
#include "model/numberformat.h"
#include "model/sampling.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>

namespace {

using TMethod = TInterpolation1DimModel::TMethod;
constexpr Extended Tolerance = 1e-12L;

QString Example(const char* name) {
    return QStringLiteral(QUOVARA_EXAMPLES_DIR "/") + QString::fromUtf8(name);
}

QByteArray Bytes(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The 80 bits of a value (the padding bytes of the x87 format excluded).
std::string Bits(Extended value) {
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    return std::string(reinterpret_cast<char*>(bytes), 10);
}

class TModelTest : public testing::Test {
protected:
    void SetUp() override { TakeNumberFormat(QLocale::c()); }
    void TearDown() override { TakeNumberFormat(QLocale::c()); }

    // A fresh tab element with these POINT elements inside POINTS.
    XML::TElement* Tab(const std::string& points) {
        document.ReadLines(
            {"<GUITABS><TINTERPOLATION1DIM><POINTS>" + points + "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
        document.ResetChanges();
        return document.FindElement("TINTERPOLATION1DIM", 0);
    }

    static std::string Attributes(const XML::TElement& point) {
        return point.GetAttribute("x") + "|" + point.GetAttribute("y") + "|" + point.GetAttribute("d");
    }

    XML::TDocument document;
};

// ---------------------------------------------------------------- sample collections

struct TExampleCase {
    const char* name;
    const char* file;
    TMethod method;
};

class ExampleTest : public TModelTest, public testing::WithParamInterface<TExampleCase> {};

// Every tab of the file builds without an error and meets its conditions:
// linear and spline interpolants hit every point; the polynomial's d-th
// derivative takes y at x. Loading changes nothing, so the file is written
// back as it was.
TEST_P(ExampleTest, BuildsMeetsItsPointsAndStoresTheFileUnchanged) {
    const TExampleCase& row = GetParam();
    const Collection::TReadResult read = Collection::Read(Example(row.file), document);
    ASSERT_FALSE(read.Failed) << read.Error;
    ASSERT_TRUE(read.Messages.empty());
    document.ResetChanges();

    const std::vector<XML::TElement*> tabs = Collection::TabElements(document);
    ASSERT_FALSE(tabs.empty());
    for (XML::TElement* tab : tabs) {
        TInterpolation1DimModel model(tab, {row.method});
        EXPECT_EQ(model.ErrorText().toStdString(), "") << Collection::Caption(*tab);
        ASSERT_NE(model.F(), nullptr);
        // Linear interpolation offers no derivatives; the others offer both.
        const bool analytic = row.method != TMethod::Linear;
        ASSERT_EQ(model.D1() != nullptr, analytic);
        ASSERT_EQ(model.D2() != nullptr, analytic);
        const std::vector<TInterpolation1DimModel::TPoint> points = model.Points();
        ASSERT_EQ(points.size(), model.PointsElement()->ChildCount());
        for (const TInterpolation1DimModel::TPoint& point : points) {
            const int order = row.method == TMethod::Polynomial ? point.D : 0;
            const TInterpolation1DimModel::TFunction* derivative = order == 0   ? model.F()
                                                                   : order == 1 ? model.D1()
                                                                                : model.D2();
            const Extended value = derivative->f(point.X());
            EXPECT_LE(std::fabs(value - point.Y()), Tolerance)
                << Collection::Caption(*tab) << ": f^(" << order << ")(" << double(point.X())
                << ") = " << double(value) << ", expected " << double(point.Y());
        }
    }
    EXPECT_EQ(int(document.Changes()), 0);

    QTemporaryDir dir;
    const QString copy = dir.filePath("copy.xml");
    Collection::Write(copy, document);
    EXPECT_EQ(Bytes(copy), Bytes(Example(row.file)));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ExampleTest,
    testing::Values(TExampleCase{"natural_linear", "natural-spline.xml", TMethod::Linear},
                    TExampleCase{"natural_spline", "natural-spline.xml", TMethod::CubicSpline},
                    TExampleCase{"natural_polynomial", "natural-spline.xml", TMethod::Polynomial},
                    TExampleCase{"hermite_linear", "hermite-birkhoff.xml", TMethod::Linear},
                    TExampleCase{"hermite_spline", "hermite-birkhoff.xml", TMethod::CubicSpline},
                    TExampleCase{"hermite_polynomial", "hermite-birkhoff.xml", TMethod::Polynomial},
                    TExampleCase{"periodic_linear", "periodic-and-linear.xml", TMethod::Linear},
                    TExampleCase{"periodic_spline", "periodic-and-linear.xml", TMethod::CubicSpline},
                    TExampleCase{"periodic_polynomial", "periodic-and-linear.xml", TMethod::Polynomial}),
    [](const testing::TestParamInfo<TExampleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- editing

TEST_F(TModelTest, LoadingTakesPointsInElementOrderAndReportsWhatItCannotTake) {
    XML::TElement* tab = Tab(R"(<POINT x="2" y="1" d="7"></POINT><POINT x="a" y="1" d="1"></POINT>)"
                             R"(<POINT x="0" y="3" d="-4"></POINT><POINT x="1" y="1"></POINT>)");
    const TInterpolation1DimModel model(tab, {TMethod::Linear});
    const std::vector<TInterpolation1DimModel::TPoint> points = model.Points();
    ASSERT_EQ(points.size(), 4u);
    // Not a number: the point stays at (0, 0), outside the fit.
    const Extended expected[][3] = {{2, 1, 7}, {0, 0, 1}, {0, 3, 0}, {1, 1, 0}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].X(), expected[i][0]) << i;
        EXPECT_EQ(points[i].Y(), expected[i][1]) << i;
        EXPECT_EQ(points[i].D, int(expected[i][2])) << i;
    }
    // Every element stays as it was; what cannot be taken is reported.
    EXPECT_EQ(Attributes(*points[1].Element), "a|1|1");
    EXPECT_EQ(Attributes(*points[2].Element), "0|3|-4");
    EXPECT_EQ(Attributes(*points[3].Element), "1|1|");
    EXPECT_EQ(int(document.Changes()), 0);
    const std::vector<TInterpolation1DimModel::TStoredProblem> problems = model.StoredProblems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].Element, points[1].Element);
    EXPECT_EQ(problems[0].Text.toStdString(), "Point 2: x=\"a\" is not a number; the point takes no part.");
    EXPECT_EQ(problems[1].Text.toStdString(), "Point 3: d=\"-4\" is not an order from 0 to 100 (0 is used).");
    EXPECT_EQ(problems[2].Text.toStdString(), "Point 4: d is missing (0 is used).");
    EXPECT_EQ(model.StoredProblemsText(),
              problems[0].Text + " 2 more points hold stored values that cannot be read.");
    EXPECT_FALSE(points[1].Valid);
    EXPECT_TRUE(points[2].Valid);
    // The point without a number does not collide with the one at x = 0.
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_EQ(model.F()->f(0.5L), 2.0L);
}

TEST_F(TModelTest, TypedTextIsStoredOnlyWhenBothFieldsAreNumbers) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="2" y="2" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    int changes = 0;
    QObject::connect(&model, &TInterpolation1DimModel::Changed, [&] { ++changes; });
    XML::TElement* second = model.Points()[1].Element;

    EXPECT_FALSE(model.SetPointText(model.Row(second), "4,", "1", 3));
    EXPECT_EQ(Attributes(*second), "2|2|0");
    EXPECT_EQ(model.Point(model.Row(second)).D, 3); // the order counts at the next build
    EXPECT_EQ(int(document.Changes()), 0);
    // The entry left the fit: only (0, 0) is interpolated.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.F()->f(2), 0.0L);

    EXPECT_TRUE(model.SetPointText(model.Row(second), "4.0", "1", 3));
    EXPECT_EQ(Attributes(*second), "4.0|1|3");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model.F()->f(2), 0.5L);
}

// A field takes the user's separator and a full stop only (a comma typed by
// a full-stop user is no number, although a file's comma is read), and the
// element gets a full stop.
TEST_F(TModelTest, TypedTextFollowsTheUsersSeparatorAndIsStoredWithAFullStop) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="2,5" y="2" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    XML::TElement* second = model.Points()[1].Element;
    EXPECT_TRUE(model.Points()[1].Valid);
    EXPECT_EQ(model.Points()[1].X(), 2.5L);
    EXPECT_FALSE(model.SetPointText(model.Row(second), "1,5", "1", 0));
    EXPECT_EQ(Attributes(*second), "2,5|2|0");
    NumberText::SetUserSeparator(",");
    EXPECT_TRUE(model.SetPointText(model.Row(second), " 1,5 ", "-0,25", 0));
    EXPECT_EQ(Attributes(*second), "1.5|-0.25|0");
    EXPECT_TRUE(model.SetPointText(model.Row(second), "1.75", "1", 0));
    EXPECT_EQ(Attributes(*second), "1.75|1|0");
    EXPECT_FALSE(model.SetPointText(model.Row(second), "1.000,5", "1", 0));
    EXPECT_EQ(model.Point(model.Row(second)).X(), 1.75L);
    // A dragged value is written with a full stop whatever the user's
    // separator.
    model.MovePoint(model.Row(second), 0.25L, 1);
    EXPECT_EQ(Attributes(*second), "0.25|1|0");
    EXPECT_EQ(model.StoredProblemsText(), QString());
}

TEST_F(TModelTest, DraggedValuesAreKeptExactlyAndWrittenWithFifteenDigits) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="3" y="3" d="2"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    XML::TElement* second = model.Points()[1].Element;
    model.MovePoint(model.Row(second), 1.0L / 3.0L, 2.0L / 3.0L);
    EXPECT_EQ(Attributes(*second), "0.333333333333333|0.666666666666667|2");
    EXPECT_EQ(model.Point(model.Row(second)).X(), 1.0L / 3.0L);
    EXPECT_EQ(model.F()->f(1.0L / 3.0L), 2.0L / 3.0L);
}

// A point holds its values in 10 bytes and its order in one: every bit of
// the extremes survives, and orders beyond the largest are clamped, not
// wrapped.
TEST_F(TModelTest, PointsKeepEveryBitOfExtremeValuesAndTheLargestOrder) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="3" y="3" d="300"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    XML::TElement* second = model.Points()[1].Element;
    EXPECT_EQ(model.Point(model.Row(second)).D, TInterpolation1DimModel::MaxDerivation);
    using Limits = std::numeric_limits<Extended>;
    for (const Extended value : {-0.0L, Limits::denorm_min(), -Limits::min(), Limits::max(), -Limits::max(),
                                 1.0L / 3.0L, -Limits::epsilon()}) {
        model.MovePoint(model.Row(second), value, -value);
        const TInterpolation1DimModel::TPoint* point = &model.Point(model.Row(second));
        EXPECT_EQ(Bits(point->X()), Bits(value)) << double(value);
        EXPECT_EQ(Bits(point->Y()), Bits(-value)) << double(value);
    }
    EXPECT_TRUE(model.SetPointText(model.Row(second), "1", "2", TInterpolation1DimModel::MaxDerivation + 1));
    EXPECT_EQ(model.Point(model.Row(second)).D, TInterpolation1DimModel::MaxDerivation);
}

TEST_F(TModelTest, AddedAndDeletedPointsChangeTheElementAndTheInterpolant) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    XML::TElement* added = model.Point(model.AddPoint(2, 4, 0)).Element;
    ASSERT_EQ(model.PointsElement()->ChildCount(), 2u);
    EXPECT_EQ(model.PointsElement()->Child(1), added);
    EXPECT_EQ(Attributes(*added), "2|4|0");
    EXPECT_EQ(model.F()->f(1), 2.0L);
    model.AddPoint(4, 0, 0);
    EXPECT_EQ(model.F()->f(3), 2.0L);
    model.DeletePoint(model.Row(added));
    EXPECT_EQ(model.PointsElement()->ChildCount(), 2u);
    EXPECT_EQ(model.Points().size(), 2u);
    EXPECT_EQ(model.F()->f(2), 0.0L);
}

// Delete on a selection: the rows in any order (repeats and rows that do not
// exist ignored) leave with their elements, and the curve is built once.
TEST_F(TModelTest, SeveralDeletedPointsAreOneBuild) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="1" y="5" d="0"></POINT>)"
                             R"(<POINT x="2" y="2" d="0"></POINT><POINT x="3" y="7" d="0"></POINT>)"
                             R"(<POINT x="4" y="4" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    const std::uint64_t builds = model.Recomputation().Requests();
    model.DeletePoints({3, 1, 3, 9, -1});
    EXPECT_EQ(model.Recomputation().Requests(), builds + 1);
    ASSERT_EQ(model.PointsElement()->ChildCount(), 3u);
    EXPECT_EQ(Attributes(*model.PointsElement()->Child(1)->AsElement()), "2|2|0");
    EXPECT_EQ(model.F()->f(1), 1.0L);
    EXPECT_EQ(model.F()->f(3), 3.0L);
}

TEST_F(TModelTest, ADuplicateKeepsTheLastInterpolantAndTheBoundaryStartsANewOne) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT><POINT x="1" y="1" d="0"></POINT>)"
                             R"(<POINT x="2" y="0" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::CubicSpline});
    model.SetSettings({model.Method(), Spline::bcPeriodic, 0, 0});
    ASSERT_TRUE(model.Period().has_value());
    EXPECT_EQ(model.Period()->first, 0.0L);
    EXPECT_EQ(model.Period()->second, 2.0L);
    const Extended before = model.F()->f(0.5L);

    XML::TElement* last = model.Points()[2].Element;
    EXPECT_TRUE(model.SetPointText(model.Row(last), "1", "5", 0));
    EXPECT_EQ(model.ErrorText().toStdString(), "Point at x=1 already exists!");
    EXPECT_FALSE(model.Period().has_value());
    EXPECT_EQ(model.F()->f(0.5L), before);

    // A boundary that is none of the table's keeps the boundary: nothing
    // changes.
    model.SetSettings({model.Method(), Spline::TBoundary(7), 0, 0});
    EXPECT_EQ(model.Boundary(), Spline::bcPeriodic);
    EXPECT_TRUE(model.SetPointText(model.Row(last), "2", "0", 0));
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_EQ(model.F()->f(0.5L), before);
}

TEST_F(TModelTest, AFailingFitLeavesTheZeroPolynomialAndItsMessage) {
    // Two conditions on f at the same x cannot be met.
    XML::TElement* tab = Tab(R"(<POINT x="1" y="0" d="0"></POINT><POINT x="1" y="2" d="0"></POINT>)");
    const TInterpolation1DimModel model(tab, {TMethod::Polynomial});
    EXPECT_NE(model.ErrorText().toStdString(), "");
    ASSERT_NE(model.F(), nullptr);
    EXPECT_EQ(model.F()->f(0.5L), 0.0L);
}

// ---------------------------------------------------------------- checks of the result

// n points at x0 + i with y alternating 0, 1, 0, ...
std::string Alternating(const std::string& x0, int n) {
    std::string points;
    for (int i = 0; i < n; ++i)
        points += "<POINT x=\"" + x0 + std::to_string(i) + "\" y=\"" + std::to_string(i % 2) +
                  "\" d=\"0\"></POINT>";
    return points;
}

struct TCheckCase {
    const char* name;
    std::string points;
    TMethod method;
    const char* errorStart; // "" for no message
    bool current;
};

class TResultCheck : public TModelTest, public testing::WithParamInterface<TCheckCase> {};

TEST_P(TResultCheck, ACurveThatMissesOrIsNotFiniteIsReported) {
    const TCheckCase& row = GetParam();
    const TInterpolation1DimModel model(Tab(row.points), {row.method});
    if (*row.errorStart)
        EXPECT_TRUE(model.ErrorText().startsWith(QString::fromUtf8(row.errorStart)))
            << model.ErrorText().toStdString();
    else
        EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_EQ(model.Current(), row.current);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TResultCheck,
    testing::Values(
        TCheckCase{"near_zero", Alternating("", 8), TMethod::CubicSpline, "", true},
        // Splines and lines hit their points wherever the points lie (pieces in
        // powers of the absolute x missed points one apart at 1e5 by percents).
        TCheckCase{"far_from_zero", Alternating("100000", 8), TMethod::CubicSpline, "", true},
        TCheckCase{
            "time_stamps",
            R"(<POINT x="1700000000" y="36.5" d="0"></POINT><POINT x="1700000600" y="36.8" d="0"></POINT>)"
            R"(<POINT x="1700001200" y="37.4" d="0"></POINT><POINT x="1700001800" y="36.9" d="0"></POINT>)"
            R"(<POINT x="1700002400" y="36.6" d="0"></POINT>)",
            TMethod::CubicSpline, "", true},
        // A polynomial of high degree far from 0 still misses them.
        TCheckCase{"polynomial_far_from_zero", Alternating("100000", 8), TMethod::Polynomial,
                   "The polynomial misses its points by up to ", true},
        TCheckCase{"huge_x",
                   R"(<POINT x="0" y="0" d="0"></POINT><POINT x="1e4932" y="1" d="0"></POINT>)"
                   R"(<POINT x="1.1e4932" y="0" d="0"></POINT>)",
                   TMethod::CubicSpline, "The curve is not finite", false},
        TCheckCase{"polynomial_of_high_degree", Alternating("", 60), TMethod::Polynomial,
                   "The polynomial misses its points by up to ", true},
        TCheckCase{"polynomial_of_low_degree", Alternating("", 6), TMethod::Polynomial, "", true},
        TCheckCase{"subnormal_x",
                   R"(<POINT x="1e-4940" y="1" d="0"></POINT><POINT x="1" y="0" d="0"></POINT>)",
                   TMethod::Linear, "", true}),
    [](const testing::TestParamInfo<TCheckCase>& info) { return std::string(info.param.name); });

// A periodic spline takes the first value at the last knot; a last point
// with another value is not a miss (the tab explains the seam), with two
// knots as with many.
TEST_F(TModelTest, ThePeriodicSeamIsNotReportedAsAMiss) {
    for (int count : {2, 4}) {
        TInterpolation1DimModel model(Tab(Alternating("", count)), {TMethod::CubicSpline});
        model.SetSettings({model.Method(), Spline::bcPeriodic, 0, 0});
        EXPECT_EQ(model.ErrorText().toStdString(), "") << count << " points";
        EXPECT_TRUE(model.Current());
    }
}

TEST_F(TModelTest, ASlopeThatIsNotANumberIsReportedAndNoCurveIsCurrent) {
    TInterpolation1DimModel model(Tab(Alternating("", 3)), {TMethod::CubicSpline});
    model.SetSettings({model.Method(), Spline::bcHermite, std::numeric_limits<Extended>::quiet_NaN(), 0});
    EXPECT_EQ(model.ErrorText().toStdString(), "The slope f'(a) is not a number!");
    EXPECT_FALSE(model.Current());
    model.SetSettings({model.Method(), Spline::bcHermite, 1, 0});
    EXPECT_EQ(model.ErrorText().toStdString(), "");
    EXPECT_TRUE(model.Current());
    EXPECT_NEAR(double(model.D1()->f(0)), 1.0, 1e-12);
}

TEST_F(TModelTest, ASubnormalNumberIsTyped) {
    TInterpolation1DimModel model(Tab(Alternating("", 2)), {TMethod::Linear});
    XML::TElement* first = model.Points()[0].Element;
    EXPECT_TRUE(model.SetPointText(model.Row(first), "1e-4940", "1", 0));
    EXPECT_GT(model.Point(model.Row(first)).X(), 0.0L);
    EXPECT_EQ(model.ErrorText().toStdString(), "");
}

// ---------------------------------------------------------------- builds on the worker

// n points with seeded random x in [0, 10) (duplicates unlikely) and y in
// [-1, 1), d 0 or 1.
std::string RandomPoints(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> x(0, 10), y(-1, 1);
    std::string points;
    for (int i = 0; i < n; ++i)
        points += "<POINT x=\"" + std::to_string(x(generator)) + "\" y=\"" + std::to_string(y(generator)) +
                  "\" d=\"" + std::to_string(i % 7 == 3 ? 1 : 0) + "\"></POINT>";
    return points;
}

struct TAsyncCase {
    const char* name;
    TMethod method;
    int boundary;
    int points;
};

class TAsyncBuild : public TModelTest, public testing::WithParamInterface<TAsyncCase> {};

TEST_P(TAsyncBuild, GivesTheSynchronousCurveBitForBit) {
    const TAsyncCase& row = GetParam();
    const std::string points = RandomPoints(row.points, 17);
    XML::TDocument otherDocument;
    otherDocument.ReadLines(
        {"<GUITABS><TINTERPOLATION1DIM><POINTS>" + points + "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
    TInterpolation1DimModel sync(Tab(points), {row.method});
    sync.SetScheduling(TScheduling::Synchronous);
    TInterpolation1DimModel async(otherDocument.FindElement("TINTERPOLATION1DIM", 0), {row.method});
    async.SetScheduling(TScheduling::Asynchronous);
    sync.SetSettings({sync.Method(), Spline::TBoundary(row.boundary), 0.5L, -1});
    async.SetSettings({async.Method(), Spline::TBoundary(row.boundary), 0.5L, -1});
    EXPECT_TRUE(async.Computing());
    async.WaitForResult();
    EXPECT_FALSE(async.Computing());
    EXPECT_FALSE(sync.Computing());
    EXPECT_EQ(async.ErrorText().toStdString(), sync.ErrorText().toStdString());
    EXPECT_EQ(async.Current(), sync.Current());
    EXPECT_EQ(async.Period(), sync.Period());
    for (auto [mine, theirs] :
         {std::pair{async.F(), sync.F()}, {async.D1(), sync.D1()}, {async.D2(), sync.D2()}}) {
        ASSERT_EQ(mine == nullptr, theirs == nullptr);
        if (!mine) continue;
        for (int i = -10; i <= 110; ++i) {
            const Extended x = i / 10.0L + 1.0L / 3;
            ASSERT_EQ(Bits(mine->f(x)), Bits(theirs->f(x))) << "x = " << double(x);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, TAsyncBuild,
    testing::Values(TAsyncCase{"linear", TMethod::Linear, Spline::bcNatural, 200},
                    TAsyncCase{"spline_natural", TMethod::CubicSpline, Spline::bcNatural, 200},
                    TAsyncCase{"spline_hermite", TMethod::CubicSpline, Spline::bcHermite, 50},
                    TAsyncCase{"spline_periodic", TMethod::CubicSpline, Spline::bcPeriodic, 50},
                    TAsyncCase{"spline_not_a_knot", TMethod::CubicSpline, Spline::bcNotAKnot, 50},
                    TAsyncCase{"polynomial", TMethod::Polynomial, Spline::bcNatural, 12}),
    [](const testing::TestParamInfo<TAsyncCase>& info) { return std::string(info.param.name); });

// The curve of a model has the bits of a spline built afresh from its points:
// f, f' and f'' at the knots, between them and beyond them.
void ExpectFreshSplineBits(const TInterpolation1DimModel& model, const char* step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(model.Current()) << model.ErrorText().toStdString();
    using MD = Multidimensional<Extended, Extended>;
    std::vector<std::pair<Extended, Extended>> values;
    for (const TInterpolation1DimModel::TPoint& point : model.Points())
        if (point.Valid) values.emplace_back(point.X(), point.Y());
    MD::TBuffer buffer;
    buffer.setPoints(values);
    Spline::TCubicC2 fresh;
    fresh.interpolate(buffer, buffer.getGrid(), model.Boundary(), model.SlopeA(), model.SlopeB());
    const std::unique_ptr<Analysis::IFunction> d1 = fresh.derive();
    const std::unique_ptr<Analysis::IFunction> d2 = d1->derive();
    const std::vector<Extended>& knots = buffer.getGrid().axis[0];
    std::vector<Extended> at{knots.front() - 1, knots.back() + 1};
    for (std::size_t k = 0; k + 1 < knots.size(); ++k)
        at.insert(at.end(), {knots[k], (knots[k] + knots[k + 1]) / 2});
    for (const Extended x : at) {
        ASSERT_EQ(Bits(model.F()->f(x)), Bits(fresh.f(x))) << "f at " << double(x);
        ASSERT_EQ(Bits(model.D1()->f(x)), Bits(d1->f(x))) << "f' at " << double(x);
        ASSERT_EQ(Bits(model.D2()->f(x)), Bits(d2->f(x))) << "f'' at " << double(x);
    }
}

// The model keeps its spline from build to build; whatever that spline kept
// from the build before must never show: new values on the same knots, a knot
// moved by one ulp, a knot at -0 then +0, every boundary in turn, a point
// added and deleted, the method changed and back.
TEST_F(TModelTest, RebuildsHaveTheBitsOfAFreshSpline) {
    TInterpolation1DimModel model(Tab(RandomPoints(40, 23)), {TMethod::CubicSpline});
    model.SetScheduling(TScheduling::Synchronous);
    ExpectFreshSplineBits(model, "loaded");
    const std::vector<TInterpolation1DimModel::TPoint> points = model.Points();
    XML::TElement* moved = points[5].Element;
    const Extended x = points[5].X();
    for (int boundary = Spline::bcNatural; boundary <= Spline::bcNotAKnot; ++boundary) {
        model.SetSettings({model.Method(), Spline::TBoundary(boundary), 0.25L, -2});
        ExpectFreshSplineBits(model, "boundary changed");
        model.MovePoint(model.Row(moved), x, 0.75L);
        ExpectFreshSplineBits(model, "value changed");
        model.MovePoint(model.Row(moved), std::nextafter(x, 11.0L), 0.75L);
        ExpectFreshSplineBits(model, "knot one ulp up");
        model.MovePoint(model.Row(moved), x, 0.75L);
        ExpectFreshSplineBits(model, "knot back");
        model.MovePoint(model.Row(moved), -0.0L, -0.5L);
        ExpectFreshSplineBits(model, "knot at -0");
        model.MovePoint(model.Row(moved), 0.0L, -0.5L);
        ExpectFreshSplineBits(model, "knot at +0");
        XML::TElement* added = model.Point(model.AddPoint(10.5L, 1, 0)).Element;
        ExpectFreshSplineBits(model, "point added");
        model.DeletePoint(model.Row(added));
        ExpectFreshSplineBits(model, "point deleted");
        model.MovePoint(model.Row(moved), x, points[5].Y());
    }
    model.SetSettings({TMethod::Linear, model.Boundary(), model.SlopeA(), model.SlopeB()});
    model.MovePoint(model.Row(moved), x + 0.01L, 0.5L);
    model.SetSettings({TMethod::CubicSpline, model.Boundary(), model.SlopeA(), model.SlopeB()});
    ExpectFreshSplineBits(model, "method changed and back");
}

// Builds on the worker and here overlap (a synchronous build while the worker
// still runs a superseded one): each works in a spline of its own, and the
// curve that lands is the fresh spline's.
TEST_F(TModelTest, OverlappingBuildsOnTheWorkerAndHereKeepTheBits) {
    TInterpolation1DimModel model(Tab(RandomPoints(300, 29)), {TMethod::CubicSpline});
    XML::TElement* moved = model.Points()[7].Element;
    const Extended x = model.Points()[7].X();
    for (int round = 0; round < 20; ++round) {
        model.SetScheduling(TScheduling::Asynchronous);
        model.MovePoint(model.Row(moved), x + Extended(round) / 1024, Extended(round) / 7);
        model.MovePoint(model.Row(moved), x, Extended(round) / 5);
        model.SetScheduling(TScheduling::Synchronous);
        model.MovePoint(model.Row(moved), x + Extended(round % 3) / 512, Extended(round) / 3);
        ExpectFreshSplineBits(model, "after overlapping builds");
    }
    model.WaitForResult();
    ExpectFreshSplineBits(model, "settled");
}

TEST_F(TModelTest, OfTwoRequestsOnlyTheNewestLandsAndTheOldCurveStaysMeanwhile) {
    TInterpolation1DimModel model(Tab(Alternating("", 4)), {TMethod::CubicSpline});
    model.SetScheduling(TScheduling::Asynchronous);
    int changes = 0;
    QObject::connect(&model, &TInterpolation1DimModel::Changed, [&changes] { ++changes; });
    XML::TElement* second = model.Points()[1].Element;
    const Extended before = model.F()->f(1);
    EXPECT_TRUE(model.SetPointText(model.Row(second), "1", "5", 0));
    EXPECT_TRUE(model.Computing());
    EXPECT_EQ(model.F()->f(1), before);
    EXPECT_TRUE(model.SetPointText(model.Row(second), "1", "7", 0));
    model.WaitForResult();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(model.Computing());
    EXPECT_NEAR(double(model.F()->f(1)), 7.0, 1e-15);
    // The element took both texts at once; only the curve waited.
    EXPECT_EQ(Attributes(*second), "1|7|0");
}

TEST_F(TModelTest, ALargePolynomialFitRunsOnTheWorkerByItsSize) {
    TInterpolation1DimModel model(Tab(Alternating("", int(MethodRow(TMethod::Polynomial)->WorkerFrom))),
                                  {TMethod::Polynomial});
    EXPECT_TRUE(model.Computing());
    model.WaitForResult();
    EXPECT_FALSE(model.Computing());
    // Alternating values through 150 points: the fit cannot meet them in
    // Extended, and says so.
    EXPECT_TRUE(model.ErrorText().startsWith("The polynomial misses its points by up to "))
        << model.ErrorText().toStdString();
    EXPECT_TRUE(model.Misses());
    EXPECT_TRUE(model.Current());
}

TEST_F(TModelTest, APolynomialWhoseMatrixCannotBeHeldIsRefusedWithAMessage) {
    const int count = int(MaxPolynomialConditions) + 1;
    TInterpolation1DimModel model(Tab(Alternating("", count)), {TMethod::Polynomial});
    model.WaitForResult();
    EXPECT_EQ(model.ErrorText().toStdString(),
              "Too many points for a polynomial: 4097 conditions need a matrix of 256 MiB; at most 4096 "
              "are fitted!");
    EXPECT_FALSE(model.Current());
    EXPECT_FALSE(model.Misses());
    ASSERT_NE(model.F(), nullptr);
    EXPECT_EQ(model.F()->f(0.5L), 0.0L);
}

} // namespace

// ---------------------------------------------------------------- bulk build and bulk adding

struct TBulkCase {
    const char* name;
    unsigned seed;
    int count;
    int duplicates; // points that repeat the x of an earlier one
    bool descending;
};

class BulkBuildTest : public TModelTest, public testing::WithParamInterface<TBulkCase> {};

// The model builds its buffer in one go; the result must be the one of adding
// the points one by one: the same spline bit for bit, or the error at the
// first point (in list order) whose x is already a knot.
TEST_P(BulkBuildTest, EqualsAddingPointByPoint) {
    const TBulkCase& row = GetParam();
    std::mt19937 random(row.seed);
    // Distinct x in random order, then copies of some x at later places.
    std::vector<int> order(std::size_t(row.count));
    std::iota(order.begin(), order.end(), -row.count / 2);
    std::shuffle(order.begin(), order.end(), random);
    std::uniform_int_distribution<int> height(-1000, 1000);
    std::vector<std::pair<Extended, Extended>> values;
    for (const int k : order)
        values.emplace_back(Extended(k) / 8, Extended(height(random)) / 3);
    for (int i = 0; i < row.duplicates; ++i) {
        const auto pick = [&random](std::size_t low, std::size_t high) {
            return std::uniform_int_distribution<std::size_t>(low, high)(random);
        };
        const std::size_t from = pick(0, values.size() - 1);
        const std::pair<Extended, Extended> copy{values[from].first, Extended(i)};
        values.insert(values.begin() + std::ptrdiff_t(pick(from + 1, values.size())), copy);
    }
    if (row.descending)
        std::sort(values.begin(), values.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<TInterpolation1DimModel::TPointText> texts;
    for (const auto& [x, y] : values)
        texts.push_back({NumberText::Digits21(x), NumberText::Digits21(y), 0});
    XML::TElement* tab = Tab("");
    TInterpolation1DimModel model(tab, {TMethod::CubicSpline});
    model.AddPoints(texts);

    using MD = Multidimensional<Extended, Extended>;
    MD::TBuffer reference;
    std::optional<Extended> repeated;
    for (const auto& [x, y] : values)
        if (!reference.addPoint(x, y)) {
            repeated = x;
            break;
        }
    if (repeated) {
        EXPECT_EQ(model.ErrorText().toStdString(),
                  "Point at x=" + NumberText::Shown(*repeated) + " already exists!");
        EXPECT_FALSE(model.Current());
        return;
    }
    // The accuracy warning of wide data may be there; the curve is current.
    ASSERT_TRUE(model.Current()) << model.ErrorText().toStdString();
    Spline::TCubicC2 spline;
    spline.interpolate(reference, reference.getGrid(), Spline::bcNatural, 0, 0);
    // f' and f'' as derive() makes them from that spline.
    const std::unique_ptr<Analysis::IFunction> d1 = spline.derive();
    const std::unique_ptr<Analysis::IFunction> d2 = d1->derive();
    const MD::TGrid& knots = reference.getGrid();
    ASSERT_NE(model.D1(), nullptr);
    ASSERT_NE(model.D2(), nullptr);
    const auto compare = [](const char* what, Extended x, Extended expected, Extended computed) {
        ASSERT_EQ(std::memcmp(&expected, &computed, 10), 0)
            << what << " at x=" << double(x) << ": expected " << double(expected) << ", computed "
            << double(computed);
    };
    for (std::size_t k = 0; k + 1 < std::size_t(knots.count(0)); ++k)
        for (const Extended x : {knots.get(0, k), (knots.get(0, k) + knots.get(0, k + 1)) / 2}) {
            compare("f", x, spline.f(x), model.F()->f(x));
            compare("f'", x, d1->f(x), model.D1()->f(x));
            compare("f''", x, d2->f(x), model.D2()->f(x));
        }
    // Beyond the knots the end pieces continue.
    for (const Extended x : {knots.get(0, 0) - 3, knots.get(0, knots.count(0) - 1) + 3}) {
        compare("f'", x, d1->f(x), model.D1()->f(x));
        compare("f''", x, d2->f(x), model.D2()->f(x));
    }
}

INSTANTIATE_TEST_SUITE_P(RandomPoints, BulkBuildTest,
                         testing::Values(TBulkCase{"distinct", 11, 300, 0, false},
                                         TBulkCase{"distinctDescending", 12, 300, 0, true},
                                         TBulkCase{"oneDuplicate", 13, 300, 1, false},
                                         TBulkCase{"manyDuplicates", 14, 300, 40, false},
                                         TBulkCase{"duplicatesDescending", 15, 300, 5, true},
                                         TBulkCase{"dense", 16, 2000, 0, false}),
                         [](const testing::TestParamInfo<TBulkCase>& info) {
                             return std::string(info.param.name);
                         });

// Imported points: appended after the existing ones or replacing them (text
// among the POINT elements stays), with attributes x, y, d and one rebuild.
// Points are listed in element order through any mix of edits, also for an
// element put in front of the others behind the model's back and followed.
TEST_F(TModelTest, PointsFollowTheirElementsThroughAddsDeletesAndInsertions) {
    std::string points;
    for (int i = 0; i < 40; ++i)
        points +=
            "<POINT x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i % 7) + "\" d=\"0\"></POINT>";
    XML::TElement* tab = Tab(points);
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    XML::TElement* list = model.PointsElement();
    std::mt19937 random(23);
    int next = 100;
    for (int step = 0; step < 200; ++step) {
        const auto pick = [&] {
            return list->Child(std::uniform_int_distribution<std::size_t>(0, list->ChildCount() - 1)(random))
                ->AsElement();
        };
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            model.AddPoint(next++, 1, 0);
            break;
        case 1:
            if (list->ChildCount() > 1) model.DeletePoint(model.Row(pick()));
            break;
        case 2: {
            // A POINT put before another one by others (an undo step), then
            // its fields typed.
            auto* element = static_cast<XML::TElement*>(
                list->InsertChild(std::make_unique<XML::TElement>("POINT"), pick()));
            model.Follow();
            const QString x = QString::number(next++);
            EXPECT_TRUE(model.SetPointText(model.Row(element), x, "2", 0));
            break;
        }
        default: {
            XML::TElement* element = pick();
            const QString x = QString::number(next++);
            EXPECT_TRUE(model.SetPointText(model.Row(element), x, "3", 0));
            break;
        }
        }
        const std::vector<TInterpolation1DimModel::TPoint> bound = model.Points();
        ASSERT_EQ(bound.size(), list->ChildCount()) << "step " << step;
        for (std::size_t i = 0; i < list->ChildCount(); ++i) {
            const XML::TElement* element = list->Child(i)->AsElement();
            ASSERT_EQ(bound[i].Element, element) << "step " << step << ", child " << i;
            const TInterpolation1DimModel::TPoint* found = &model.Point(model.Row(element));
            ASSERT_NE(found, nullptr) << "step " << step << ", child " << i;
            EXPECT_EQ(NumberText::General(found->X()), element->GetAttribute("x"));
            EXPECT_EQ(NumberText::General(found->Y()), element->GetAttribute("y"));
        }
    }
}

// POINT is the list's only entry kind: another element among the points
// refuses the tab, in the window and on the command line alike.
TEST_F(TModelTest, AnUnknownTagAmongThePointsIsRefused) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="1" d="0"></POINT><X></X>)");
    try {
        TInterpolation1DimModel model(tab);
        FAIL() << "no error for the tag X";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), "There is no known Class to create item for tag name \"X\"!");
    }
}

TEST_F(TModelTest, AddPointsAppendsOrReplacesWithOneRebuild) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="0" d="0"></POINT>note<POINT x="1" y="1" d="0"></POINT>)");
    TInterpolation1DimModel model(tab, {TMethod::Linear});
    int rebuilds = 0;
    QObject::connect(&model, &TInterpolation1DimModel::Changed, [&rebuilds] { ++rebuilds; });
    const std::vector<TInterpolation1DimModel::TPointText> points = {{"2", "4", 0}, {"3", "0.5", 150}};
    EXPECT_EQ(model.AddPoints(points), 2);
    EXPECT_EQ(rebuilds, 1);
    ASSERT_EQ(model.Points().size(), 4u);
    EXPECT_EQ(model.PointsElement()->Child(3), model.Points()[2].Element);
    EXPECT_EQ(Attributes(*model.Points()[2].Element), "2|4|0");
    EXPECT_EQ(Attributes(*model.Points()[3].Element), "3|0.5|100"); // the order is kept within 0..100
    EXPECT_EQ(model.F()->f(1.5L), 2.5L);

    model.AddPoints(points, true);
    EXPECT_EQ(rebuilds, 2);
    ASSERT_EQ(model.Points().size(), 2u);
    ASSERT_EQ(model.PointsElement()->ChildCount(), 3u); // the text stays
    EXPECT_EQ(model.PointsElement()->Child(0)->Kind(), XML::nkText);
    EXPECT_EQ(Attributes(*model.Points()[0].Element), "2|4|0");
    EXPECT_EQ(model.F()->f(2.5L), 2.25L);
}
