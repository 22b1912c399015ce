// The settings of the tab models as their elements store them: the words of
// the method and boundary tables, defaults for missing attributes, damaged
// ones reported (those the settings in use read) and replaced by the default,
// and writes only of what differs from what the element says, so that an
// unchanged choice marks nothing.
#include "model/settings.h"

#include "model/tabstate.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// A tab element read from its attribute text, in a document of its own whose
// change flags start clear.
struct TStoredTab {
    explicit TStoredTab(const std::string& attributes) {
        document.ReadLines({"<GUITABS><T name=\"t\" " + attributes + "><POINTS></POINTS></T></GUITABS>"});
        document.ResetChanges();
        tab = document.FindElement("T", 0);
    }
    XML::TDocument document;
    XML::TElement* tab = nullptr;
};

TEST(MethodTable, RowsInTheOrderOfTheMethodBoxAndWordsFoundBack) {
    ASSERT_EQ(MethodTable().size(), 8u);
    EXPECT_EQ(Words(MethodTable(), ", "),
              "linear, spline, polynom, pchip, steffen, akima, makima, smoothing");
    for (std::size_t index = 0; index < MethodTable().size(); ++index) {
        const TMethodRow& row = MethodTable()[index];
        EXPECT_EQ(int(row.Method), int(index)) << row.Word;
        EXPECT_EQ(MethodRow(row.Method), &row);
        EXPECT_EQ(MethodRow(std::string_view(row.Word)), &row);
    }
    EXPECT_EQ(MethodRow(TMethod::None), nullptr);
    EXPECT_EQ(MethodRow(std::string_view("Linear")), nullptr);
    // Which controls apply follows the rows.
    EXPECT_TRUE(MethodRow(TMethod::CubicSpline)->Boundary);
    EXPECT_FALSE(MethodRow(TMethod::Linear)->Derivatives);
    EXPECT_TRUE(MethodRow(TMethod::Polynomial)->Orders);
    EXPECT_FALSE(MethodRow(TMethod::Polynomial)->DistinctKnots);
    // Methods for measured data: values only, no boundary to choose, f''
    // with jumps where the pieces are only C1; only one smooths.
    for (TMethod method :
         {TMethod::Pchip, TMethod::Steffen, TMethod::Akima, TMethod::Makima, TMethod::Smoothing}) {
        const TMethodRow& row = *MethodRow(method);
        SCOPED_TRACE(row.Word);
        EXPECT_TRUE(row.ValuesOnly && row.Derivatives && row.DistinctKnots);
        EXPECT_FALSE(row.Boundary || row.Orders || row.Period);
        EXPECT_EQ(row.SecondJumps, method != TMethod::Smoothing);
        EXPECT_NE(row.Smoothing, row.Interpolates);
    }
    EXPECT_EQ(Words(Boundaries1D(), "|"), "natural|hermite|periodic|notaknot");
    EXPECT_EQ(Words(Boundaries2D(), "|"), "natural|hermite|notaknot");
    EXPECT_EQ(BoundaryIndex(Boundaries2D(), Spline::bcNotAKnot), 2);
    EXPECT_EQ(BoundaryIndex(Boundaries2D(), Spline::bcPeriodic), -1);
    EXPECT_EQ(BoundaryIndex(Boundaries1D(), "notaknot"), 3);
    EXPECT_EQ(BoundaryIndex(Boundaries1D(), "Periodic"), -1);
}

TEST(Settings1D, LoadsStoredValuesAndDefaultsForMissingOnes) {
    const TStoredTab none("");
    TSettingsIssues issues{{"x", "y"}};
    EXPECT_EQ(TSettings1D::Load(*none.tab, &issues), TSettings1D{});
    EXPECT_TRUE(issues.empty());
    const TStoredTab stored(R"(method="polynom" boundary="periodic" slopea="0.25" slopeb="-1,5")");
    const TSettings1D settings = TSettings1D::Load(*stored.tab, &issues);
    EXPECT_EQ(settings, (TSettings1D{TMethod::Polynomial, Spline::bcPeriodic, 0.25L, -1.5L}));
    EXPECT_TRUE(issues.empty());
}

// Each damaged attribute: the default is used and said so, once; a damaged
// slope only while the settings use the slopes.
TEST(Settings1D, DamagedAttributesAreReportedAndTakeTheDefault) {
    const struct {
        const char* attributes;
        TSettings1D expected;
        std::vector<std::string> texts;
    } cases[] = {
        {R"(method="cubic")",
         {},
         {R"(stores method="cubic", which is not one of linear, spline, polynom, pchip, steffen, akima, makima, smoothing; spline is used)"}},
        {R"(boundary="Periodic")",
         {},
         {R"(stores boundary="Periodic", which is not one of natural, hermite, periodic, notaknot; natural is used)"}},
        {R"(boundary="hermite" slopea="abc" slopeb="1e99999")",
         {TMethod::CubicSpline, Spline::bcHermite, 0, 0},
         {R"(stores slopea="abc", which is not a number; 0 is used)",
          R"(stores slopeb="1e99999", which is not a number; 0 is used)"}},
        {R"(boundary="natural" slopea="abc")", {}, {}},
        {R"(method="linear" boundary="hermite" slopea="abc")",
         {TMethod::Linear, Spline::bcHermite, 0, 0},
         {}},
        // The smoothing parameter only while it is used; the automatic
        // choice while the method smooths.
        {R"(method="smoothing" lambdaauto="no" lambda="-1")",
         {TMethod::Smoothing, Spline::bcNatural, 0, 0, 1, false},
         {R"(stores lambda="-1", which is not a number from 0 up; 1 is used)"}},
        {R"(method="smoothing" lambdaauto="no" lambda="abc")",
         {TMethod::Smoothing, Spline::bcNatural, 0, 0, 1, false},
         {R"(stores lambda="abc", which is not a number from 0 up; 1 is used)"}},
        {R"(method="smoothing" lambda="abc")", {TMethod::Smoothing}, {}},
        {R"(method="spline" lambdaauto="no" lambda="abc")",
         {TMethod::CubicSpline, Spline::bcNatural, 0, 0, 1, false},
         {}},
        {R"(method="smoothing" lambdaauto="maybe" lambda="1e-3")",
         {TMethod::Smoothing, Spline::bcNatural, 0, 0, 1e-3L, true},
         {R"(stores lambdaauto="maybe", which is neither yes nor no; yes is used)"}},
        {R"(method="pchip" lambdaauto="maybe")", {TMethod::Pchip}, {}},
        {R"(extrapolatea="linear" extrapolateb="flat")",
         {TMethod::CubicSpline, Spline::bcNatural, 0, 0, 1, true, Analysis::TExtrapolation::Linear},
         {R"(stores extrapolateb="flat", which is not one of continue, constant, linear, none; continue is used)"}},
        {R"(extrapolatea="None" extrapolateb="none")",
         {TMethod::CubicSpline, Spline::bcNatural, 0, 0, 1, true, Analysis::TExtrapolation::Continue,
          Analysis::TExtrapolation::None},
         {R"(stores extrapolatea="None", which is not one of continue, constant, linear, none; continue is used)"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.attributes);
        const TStoredTab stored(row.attributes);
        TSettingsIssues issues;
        EXPECT_EQ(TSettings1D::Load(*stored.tab, &issues), row.expected);
        std::vector<std::string> texts;
        for (const TSettingsIssue& issue : issues)
            texts.push_back(issue.Text);
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(stored.document.Changes(), 0);
    }
    // Another method in use makes the stored slopes count.
    const TStoredTab stored(R"(method="linear" boundary="hermite" slopea="abc")");
    const TSettings1D spline{TMethod::CubicSpline, Spline::bcHermite, 0, 0};
    ASSERT_EQ(spline.Issues(*stored.tab).size(), 1u);
    EXPECT_EQ(spline.Issues(*stored.tab)[0].Attribute, "slopea");
}

TEST(Settings1D, StoreWritesWhatDiffersFromTheElementOnly) {
    TStoredTab stored("");
    XML::TElement& tab = *stored.tab;
    // The defaults while the attributes are absent: nothing to write.
    TSettings1D{}.Store(tab);
    EXPECT_EQ(stored.document.Changes(), 0);
    TSettings1D settings{TMethod::Linear};
    settings.Store(tab);
    EXPECT_NE(stored.document.Changes(), 0);
    EXPECT_EQ(tab.GetAttribute("method"), "linear");
    EXPECT_FALSE(tab.FindAttribute("boundary"));
    stored.document.ResetChanges();
    settings.Store(tab);
    EXPECT_EQ(stored.document.Changes(), 0);
    // Back to the default is written: the file says what the user chose.
    TSettings1D{}.Store(tab);
    EXPECT_EQ(tab.GetAttribute("method"), "spline");
    // Slopes with every digit; a slope that is not a number is not written.
    settings = {TMethod::CubicSpline, Spline::bcHermite, 0.1L, std::numeric_limits<Extended>::quiet_NaN()};
    settings.Store(tab);
    EXPECT_EQ(tab.GetAttribute("slopea"), "0.1");
    EXPECT_FALSE(tab.FindAttribute("slopeb"));
    EXPECT_EQ(TSettings1D::Load(tab).SlopeA, 0.1L);
    // A damaged attribute whose default is still chosen stays as it is.
    TStoredTab damaged(R"(method="cubic" slopea="abc")");
    TSettings1D{}.Store(*damaged.tab);
    EXPECT_EQ(damaged.document.Changes(), 0);
    EXPECT_EQ(damaged.tab->GetAttribute("method"), "cubic");
    // The element's own attribute and children are untouched.
    EXPECT_EQ(tab.GetAttribute("name"), "t");
    ASSERT_EQ(tab.ChildCount(), 1u);
}

TEST(Settings1D, TheSmoothingParameterAndItsAutomaticChoiceGoAndComeBack) {
    TStoredTab stored(R"(method="smoothing")");
    XML::TElement& tab = *stored.tab;
    TSettings1D settings = TSettings1D::Load(tab);
    EXPECT_TRUE(settings.AutomaticLambda);
    EXPECT_FALSE(settings.SmoothingLambda());
    settings.AutomaticLambda = false;
    settings.Lambda = 0.1L;
    settings.Store(tab);
    EXPECT_EQ(tab.GetAttribute("lambda"), "0.1");
    EXPECT_EQ(tab.GetAttribute("lambdaauto"), "no");
    EXPECT_EQ(TSettings1D::Load(tab), settings);
    EXPECT_EQ(TSettings1D::Load(tab).SmoothingLambda(), 0.1L);
    // Back to automatic keeps the given parameter for the next time.
    settings.AutomaticLambda = true;
    settings.Store(tab);
    EXPECT_EQ(tab.GetAttribute("lambdaauto"), "yes");
    EXPECT_EQ(TSettings1D::Load(tab).Lambda, 0.1L);
    // Unchanged settings write nothing; a parameter that is no number from
    // 0 up is not written.
    stored.document.ResetChanges();
    settings.Store(tab);
    settings.Lambda = -2;
    settings.Store(tab);
    EXPECT_EQ(stored.document.Changes(), 0);
    EXPECT_EQ(tab.GetAttribute("lambda"), "0.1");
}

// Each end on its own: absent is "continue" and stays absent (an old file is
// saved as it was), every word reads back, back to the default is written.
TEST(Settings1D, ExtrapolationOfEachEndRoundTrips) {
    using Analysis::TExtrapolation;
    EXPECT_EQ(Words(Extrapolations(), "|"), "continue|constant|linear|none");
    EXPECT_STREQ(ExtrapolationRow(TExtrapolation::Linear).Caption, "linear (end slope)");
    TStoredTab stored(R"(method="spline")");
    XML::TElement& tab = *stored.tab;
    TSettings1D settings = TSettings1D::Load(tab);
    EXPECT_EQ(settings.ExtrapolateA, TExtrapolation::Continue);
    EXPECT_FALSE(settings.Extrapolates());
    settings.Store(tab);
    EXPECT_EQ(stored.document.Changes(), 0);
    EXPECT_FALSE(tab.FindAttribute("extrapolatea"));
    for (const TExtrapolationRow& left : Extrapolations())
        for (const TExtrapolationRow& right : Extrapolations()) {
            settings.ExtrapolateA = left.Mode;
            settings.ExtrapolateB = right.Mode;
            settings.Store(tab);
            SCOPED_TRACE(std::string(left.Word) + " " + right.Word);
            EXPECT_EQ(TSettings1D::Load(tab), settings);
            EXPECT_TRUE(settings.Issues(tab).empty());
        }
    EXPECT_EQ(tab.GetAttribute("extrapolatea"), "none");
    EXPECT_EQ(tab.GetAttribute("extrapolateb"), "none");
    settings.ExtrapolateA = TExtrapolation::Continue;
    settings.Store(tab);
    EXPECT_EQ(tab.GetAttribute("extrapolatea"), "continue");
    EXPECT_FALSE(TSettings1D::Load(tab) == TSettings1D{});
}

TEST(Settings2D, LoadIssuesAndStore) {
    const TStoredTab stored(R"(boundary="notaknot" dx="1" dy="2")");
    TSettingsIssues issues;
    EXPECT_EQ(TSettings2D::Load(*stored.tab, &issues), (TSettings2D{Spline::bcNotAKnot, 1, 2}));
    EXPECT_TRUE(issues.empty());
    const TStoredTab damaged(R"(boundary="periodic" dx="9" dy="-1")");
    EXPECT_EQ(TSettings2D::Load(*damaged.tab, &issues), TSettings2D{});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(
        issues[0].Text,
        R"(stores boundary="periodic", which is not one of natural, hermite, notaknot; natural is used)");
    EXPECT_EQ(issues[1].Text, R"(stores dx="9", which is not an order from 0 to 3; 0 is used)");
    EXPECT_EQ(issues[2].Attribute, "dy");

    TStoredTab tab("");
    TSettings2D{}.Store(*tab.tab);
    EXPECT_EQ(tab.document.Changes(), 0);
    TSettings2D{Spline::bcHermite, 0, 3}.Store(*tab.tab);
    EXPECT_EQ(tab.tab->GetAttribute("boundary"), "hermite");
    EXPECT_EQ(tab.tab->GetAttribute("dy"), "3");
    EXPECT_FALSE(tab.tab->FindAttribute("dx"));
}

TEST(SettingsIssues, OneSentenceALine) {
    EXPECT_EQ(IssuesText({}), "");
    EXPECT_EQ(IssuesText({{"method", "stores method=\"x\", which is not one"}, {"dx", "stores dx=\"9\""}}),
              "The tab stores method=\"x\", which is not one.\nThe tab stores dx=\"9\".");
}

} // namespace
