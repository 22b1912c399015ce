// The "Analysis" panel and the extrapolation boxes of a 1D tab, under the
// offscreen platform: the panel lists the known roots of a spline that
// reproduces p(x) = (x + 1) x (x - 2) (hermite ends p'(-2) = 14, p'(3) = 19,
// points at x = -2..3), follows a dragged point at once, shows the integral
// between typed and dragged bounds, and marks roots and extrema on the
// graph; a chosen extrapolation is stored and drawn lighter beyond the data.
// Tolerance: the spline is p up to rounding of data of size 12, so 1e-15
// bounds the integral's distance from the exact one.
#include "base/numbertext.h"
#include "model/tabstate.h"
#include "tabs/analysispanel.h"
#include "tabs/extrapolationboxes.h"
#include "tabs/interpolation1d.h"
#include "tests/support/tabtest.h"
#include "xml/xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cmath>

namespace {

const char* const CubicTab =
    R"(<GUITABS><TINTERPOLATION1DIM name="cubic" method="spline" boundary="hermite" slopea="14" slopeb="19">)"
    R"(<POINTS><POINT x="-2" y="-8" d="0"></POINT><POINT x="-1" y="0" d="0"></POINT>)"
    R"(<POINT x="0" y="0" d="0"></POINT><POINT x="1" y="-2" d="0"></POINT>)"
    R"(<POINT x="2" y="0" d="0"></POINT><POINT x="3" y="12" d="0"></POINT></POINTS>)"
    R"(</TINTERPOLATION1DIM></GUITABS>)";

struct TCubicFixture : TShownTab<TInterpolation1Dim> {
    TCubicFixture() : TShownTab(CubicTab, "TINTERPOLATION1DIM", {900, 720}, {873, 700}) {}
};

QStringList Roots(const TAnalysisPanel& panel) {
    return panel.ResultLines().filter(QStringLiteral("root"));
}

} // namespace

class TAnalysisPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareTabTests(); }

    void listsTheKnownRootsAndFollowsADraggedPoint() {
        TCubicFixture f;
        TAnalysisPanel& panel = *f.tab->AnalysisPanel;
        QCOMPARE(panel.title(), QString("Analysis"));
        QCOMPARE(Roots(panel), (QStringList{"root  x = -1", "root  x = 0", "root  x = 2"}));
        QCOMPARE(panel.ResultLines().filter("maximum").size(), 1);
        QCOMPARE(panel.ResultLines().filter("minimum").size(), 1);
        // Roots and extrema are marked on the curve, one mark each.
        QCOMPARE(int(f.tab->Scene->Marks->Marks.size()), 5);
        // Inflection points on request: p'' = 0 at 1/3.
        panel.InflectionsBox->setChecked(true);
        const QStringList inflections = panel.ResultLines().filter("inflection");
        QCOMPARE(inflections.size(), 1);
        QVERIFY2(inflections[0].startsWith("inflection  x = 0.333333333333333"), qPrintable(inflections[0]));
        // The point at x = 0 dragged up to 0.5: its root goes at once, one
        // appears between 0 and 1 (where the curve now falls to -2).
        TGraph2D::TMovePoint* point = f.tab->GraphPoint(2);
        point->SetPosition(0, 0.5L);
        const QStringList moved = Roots(panel);
        QVERIFY2(!moved.contains("root  x = 0"), qPrintable(moved.join("; ")));
        QVERIFY2(moved.contains("root  x = -1"), qPrintable(moved.join("; ")));
        bool between = false;
        for (const Analysis::TFeature& root : f.tab->CurveAnalysis->Result().Roots)
            between = between || (root.x > 0 && root.x < 1);
        QVERIFY2(between, qPrintable(moved.join("; ")));
        // Toggled off, the roots leave the list and the graph.
        panel.RootsBox->setChecked(false);
        QVERIFY(Roots(panel).isEmpty());
        QCOMPARE(int(f.tab->Scene->Marks->Marks.size()), int(f.tab->CurveAnalysis->Result().Extrema.size()));
    }

    void integralBetweenTypedAndDraggedBounds() {
        TCubicFixture f;
        TAnalysisPanel& panel = *f.tab->AnalysisPanel;
        panel.FromEdit->setText("-1");
        panel.ToEdit->setText("2");
        panel.IntegralBox->setChecked(true);
        // The integral of p from -1 to 2 is -9/4.
        const auto& result = f.tab->CurveAnalysis->Result();
        QVERIFY(result.Integral);
        QVERIFY2(std::fabs(*result.Integral + 2.25L) <= 1e-15L, qPrintable(panel.IntegralLabel->text()));
        QCOMPARE(panel.IntegralLabel->text(), QString("integral = -2.25"));
        QVERIFY(f.tab->Scene->BoundBars[0]->Visible && f.tab->Scene->BoundHandles[1]->Visible);
        QCOMPARE(double(f.tab->Scene->BoundBars[1]->Position), 2.0);
        // The right bound's handle dragged to x = 3 (any height): the field
        // and the integral follow (8/3), the handle sits on the curve.
        f.tab->Scene->BoundHandles[1]->SetPosition(3, 100);
        QCOMPARE(panel.ToEdit->text(), QString("3"));
        QVERIFY(result.Integral);
        QVERIFY2(std::fabs(*result.Integral - 8.0L / 3) <= 1e-15L, qPrintable(panel.IntegralLabel->text()));
        QCOMPARE(double(f.tab->Scene->BoundHandles[1]->Y), 12.0);
        // A bound that is no number: no integral, said so.
        panel.FromEdit->setText("abc");
        QVERIFY(!f.tab->CurveAnalysis->Result().Integral);
        QCOMPARE(panel.IntegralLabel->text(), QString("The bounds of the integral are not numbers."));
    }

    void extrapolationIsStoredAppliedAndDrawnLighter() {
        TCubicFixture f;
        // Drawn lighter beyond the data whatever the mode.
        QCOMPARE(double(f.tab->curveF->LightFrom), -2.0);
        QCOMPARE(double(f.tab->curveF->LightTo), 3.0);
        QVERIFY(!f.element->FindAttribute(TabState::ExtrapolateBAttribute));
        QComboBox* right = f.tab->ExtrapolationBoxes->BoxB;
        QCOMPARE(right->count(), 4);
        QCOMPARE(right->currentText(), QString("continue the end piece"));
        right->setCurrentIndex(right->findText("none"));
        QCOMPARE(f.element->GetAttribute(TabState::ExtrapolateBAttribute), std::string("none"));
        QVERIFY(std::isnan(double(f.tab->curveF->Function->f(3.5L))));
        QCOMPARE(double(f.tab->curveF->Function->f(-3)), double(-3 * -3 * -3 - 9 + 6)); // p continues left
        QComboBox* left = f.tab->ExtrapolationBoxes->BoxA;
        left->setCurrentIndex(left->findText("constant"));
        QCOMPARE(double(f.tab->curveF->Function->f(-3)), -8.0);
        // The integral into the "none" end is refused with the reason.
        TAnalysisPanel& panel = *f.tab->AnalysisPanel;
        panel.FromEdit->setText("0");
        panel.ToEdit->setText("4");
        panel.IntegralBox->setChecked(true);
        QVERIFY(!f.tab->CurveAnalysis->Result().Integral);
        QVERIFY2(panel.IntegralLabel->text().contains("\"none\""), qPrintable(panel.IntegralLabel->text()));
        // Painting beyond the data under "none" leaves the right margin blank
        // and the light part of the curve on the left.
        f.tab->chart->Redraw(TPaintOrigin::External);
        QVERIFY(std::isnan(double(f.tab->curveF->Buffer.back().Y)));
    }
};

QTEST_MAIN(TAnalysisPanelTest)
#include "analysispanel_test.moc"
