// The "1D interpolation" tab end to end, under the offscreen platform with
// simulated mouse and keys. The numbers behind the curves are checked by
// evaluating the tab's interpolation objects against values worked out by hand
// (natural, periodic and hermite splines through three points, polynomials).
// Tolerances: the values are O(1) and come from a handful of Extended
// operations, so 1e-15 absolute is thousands of Extended ulps yet far below
// any wrong formula.
#include "base/numbertext.h"
#include "model/numberformat.h"
#include "model/tabstate.h"
#include "numeric/smoothingspline.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/smoothingcontrols.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"
#include "xml/xmlUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using MD = Multidimensional<Extended, Extended>;
using TMethod = TInterpolation1DimModel::TMethod;
constexpr Extended Tolerance = 1e-15L;
const QColor LightRed(255, 170, 170);

QString Describe(Extended expected, Extended computed) {
    return QString("expected %1, computed %2, distance %3")
        .arg(double(expected), 0, 'g', 20)
        .arg(double(computed), 0, 'g', 20)
        .arg(double(std::fabs(computed - expected)), 0, 'g', 3);
}

#define QCOMPARE_EXT(computed, expected)                                                                     \
    do {                                                                                                     \
        const Extended c_ = (computed), e_ = (expected);                                                     \
        QVERIFY2(std::fabs(c_ - e_) <= Tolerance, qPrintable(Describe(e_, c_)));                             \
    } while (0)

Extended Eval(TGraphFunction* curve, Extended x) {
    if (!curve->Function) throw Exception("curve without function");
    return curve->Function->f(x);
}

// Every sample of the curve is the current function's value at its x: the
// curve shows the current interpolation, not an old one.
void VerifySamplesFollowFunction(TInterpolation1Dim& tab, TGraphFunction* curve) {
    tab.chart->Redraw(TPaintOrigin::External);
    QCOMPARE(int(curve->Buffer.size()), tab.chart->width());
    for (const TFloatPoint& sample : curve->Buffer) {
        const Extended y = curve->Function->f(sample.X);
        QVERIFY2(sample.Y == y || (sample.Y != sample.Y && y != y), qPrintable(Describe(y, sample.Y)));
    }
}

const char* const ThreePoints =
    R"(<POINTS><POINT x="0" y="1" d="0"></POINT><POINT x="1" y="0" d="0"></POINT>)"
    R"(<POINT x="2" y="1" d="0"></POINT></POINTS>)";

// A document holding one 1D tab element with the given payload, and the tab
// made for it in a shown host window.
struct TTabFixture : TShownTab<TInterpolation1Dim> {
    explicit TTabFixture(const char* payload)
        : TShownTab(std::string("<GUITABS><TINTERPOLATION1DIM name=\"1D interpolation\">") + payload +
                        "</TINTERPOLATION1DIM></GUITABS>",
                    "TINTERPOLATION1DIM", {900, 620}, {873, 585}) {}
};

// A wavy line of `count` points, x = 0, 0.1, 0.2, ...
std::string WavyPoints(int count) {
    std::string payload = "<POINTS>";
    for (int i = 0; i < count; ++i)
        payload += "<POINT x=\"" + NumberText::General(Extended(i) / 10) + "\" y=\"" +
                   NumberText::General(std::sin(Extended(i) / 10)) + "\" d=\"0\"></POINT>";
    return payload + "</POINTS>";
}

// The hit map that the chart's last paint left is the one that painting every
// point on its own gives, and so are the pixels of a paint of the chart.
void VerifyPointsAsPaintedOneByOne(TGraph2D& chart) {
    const int w = chart.Width();
    const int h = chart.Height();
    const auto hits = [&] {
        std::vector<const TGraph2D::TRenderObj*> cells;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                cells.push_back(chart.ObjectAt(x, y));
        return cells;
    };
    const std::vector<const TGraph2D::TRenderObj*> left = hits();
    // The dash rhythm runs on from paint to paint: both start it alike.
    const int pattern = chart.PatternCounter;
    chart.Redraw(TPaintOrigin::External);
    const QImage layered = chart.Bitmap.copy();
    const std::size_t minRun = chart.PointLayerMinRun;
    chart.PointLayerMinRun = 0;
    chart.PatternCounter = pattern;
    chart.Redraw(TPaintOrigin::External);
    chart.PointLayerMinRun = minRun;
    const std::vector<const TGraph2D::TRenderObj*> direct = hits();
    int claims = 0;
    for (std::size_t cell = 0; cell < direct.size(); ++cell)
        claims += left[cell] != direct[cell];
    QCOMPARE(claims, 0);
    int pixels = 0;
    QString first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (layered.pixel(x, y) != chart.Bitmap.pixel(x, y) && pixels++ == 0)
                first = QString("(%1, %2): %3 instead of %4")
                            .arg(x)
                            .arg(y)
                            .arg(layered.pixel(x, y), 0, 16)
                            .arg(chart.Bitmap.pixel(x, y), 0, 16);
    QVERIFY2(pixels == 0, qPrintable(QString::number(pixels) + " pixels differ, first " + first));
}

} // namespace

class TInterpolation1DimTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;

private slots:
    void initTestCase() { PrepareTabTests(); }

    void init() { dialogs.Begin(); }
    void cleanup() {
        QCOMPARE(dialogs->messages, QStringList());
        dialogs.End();
        TakeNumberFormat(QLocale::c());
    }

    void registeredAsFirstType() {
        QCOMPARE(GetGuiType(0).Name, QString("1D interpolation"));
        QCOMPARE(
            GetGuiType(0).Description,
            QString("Allows to apply several interpolation techniques to a onedimensional set of points."));
        QCOMPARE(FindGuiType("TINTERPOLATION1DIM"), 0);
    }

    // A build on the worker: the error line says so and the curve of the
    // previous build stays until the new one lands through the event loop.
    void aBuildOnTheWorkerShowsComputingUntilItLands() {
        TTabFixture f(ThreePoints);
        f.tab->Model->SetScheduling(TScheduling::Asynchronous);
        const TGraphFunction::TFunction* before = f.tab->curveF->Function;
        f.tab->ui->ComboBox2->setCurrentIndex(Spline::bcNotAKnot);
        QCOMPARE(f.tab->ui->Label5->text(), QString("computing…"));
        QCOMPARE(f.tab->curveF->Function, before);
        QTRY_COMPARE(f.tab->ui->Label5->text(), QString());
        QVERIFY(!f.tab->Model->Computing());
        QVERIFY(f.tab->curveF->Function != before);
        QCOMPARE(f.tab->curveF->Function, f.tab->Model->F());
        // Not-a-knot through three points is the parabola 1 - 2x + x^2.
        QVERIFY(std::fabs(double(f.tab->curveF->Function->f(0.5L)) - 0.25) < 1e-15);
    }

    // A new tab: empty POINTS, natural spline, all boxes ticked, three
    // curves that are 0 everywhere.
    void newTabStartsEmpty() {
        TTabFixture f("");
        QVERIFY(f.element->FindElement("POINTS", 0));
        QCOMPARE(f.tab->Points->rowCount(), 0);
        QCOMPARE(f.tab->ui->ComboBox1->currentText(), QString("cubic C²-Spline"));
        QCOMPARE(f.tab->ui->ComboBox2->currentText(), QString("natural"));
        QVERIFY(f.tab->ui->GroupBox1->isEnabled() && !f.tab->ui->Edit1->isEnabled());
        QVERIFY(f.tab->ui->CheckBox1->isChecked() && f.tab->ui->CheckBox2->isChecked() &&
                f.tab->ui->CheckBox3->isChecked());
        QCOMPARE(f.tab->ui->Label5->text(), QString());
        QCOMPARE(f.tab->AddButton->text(), QString("Add fixed point"));
        f.tab->chart->Redraw(TPaintOrigin::External);
        for (TGraphFunction* curve : {f.tab->curveF, f.tab->curveD1, f.tab->curveD2}) {
            QVERIFY(curve->Function);
            QCOMPARE(int(curve->Buffer.size()), f.tab->chart->width());
            for (const TFloatPoint& sample : curve->Buffer)
                QCOMPARE(double(sample.Y), 0.0);
        }
        QVERIFY(!f.tab->periodStart->Visible && !f.tab->periodEnd->Visible);
    }

    // Story 1: start, add a tab, add three points by typing, see the spline;
    // switch method and boundary; the period bars with "periodic".
    void addTabTypePointsAndSwitchMethods() {
        TFormMain form;
        QVERIFY(ShowExposed(form));
        form.ui->MenuItem7->actions().value(0)->trigger();
        QCOMPARE(form.Tabs.size(), 1);
        auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs[0]);
        QVERIFY(tab);
        QVERIFY(tab->objectName().startsWith("Interpolation1Dim"));

        const QStringList typed[] = {{"0", "1"}, {"1", "0"}, {"2", "1"}};
        for (const QStringList& point : typed) {
            QTest::mouseClick(tab->AddButton, Qt::LeftButton);
            const TEntry entry = Entries(*tab).back();
            QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), LightRed); // empty field
            ReplaceText(entry.XEdit(), point[0]);
            ReplaceText(entry.YEdit(), point[1]);
        }
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "1|0|0", "2|1|0"}));
        QVERIFY(form.HasChanges());
        QCOMPARE(tab->ui->Label5->text(), QString());

        // Natural spline through (0,1), (1,0), (2,1): moments 0, 3, 0.
        QCOMPARE_EXT(Eval(tab->curveF, 0.5L), 0.3125L);
        QCOMPARE_EXT(Eval(tab->curveD1, 0.0L), -1.5L);
        QCOMPARE_EXT(Eval(tab->curveD2, 1.0L), 3.0L);
        VerifySamplesFollowFunction(*tab, tab->curveF);
        VerifySamplesFollowFunction(*tab, tab->curveD2);

        // "linear": no derivative curves.
        tab->ui->ComboBox1->setFocus();
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Up);
        QCOMPARE(tab->ui->ComboBox1->currentText(), QString("linear"));
        QVERIFY(!tab->ui->GroupBox1->isEnabled());
        QCOMPARE_EXT(Eval(tab->curveF, 0.5L), 0.5L);
        QCOMPARE_EXT(Eval(tab->curveF, 1.5L), 0.5L);
        QVERIFY(!tab->curveD1->Function && !tab->curveD2->Function);

        // "Polynom": 1 - 2x + x^2.
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Down);
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Down);
        QCOMPARE(tab->ui->ComboBox1->currentText(), QString("Polynom"));
        QCOMPARE_EXT(Eval(tab->curveF, 0.5L), 0.25L);
        QCOMPARE_EXT(Eval(tab->curveD1, 0.0L), -2.0L);
        QCOMPARE_EXT(Eval(tab->curveD2, 5.0L), 2.0L);

        // Spline with "periodic": moments -6, 6, -6; bars at the first and last knot.
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Up);
        tab->ui->ComboBox2->setFocus();
        QTest::keyClick(tab->ui->ComboBox2, Qt::Key_Down);
        QTest::keyClick(tab->ui->ComboBox2, Qt::Key_Down);
        QCOMPARE(tab->ui->ComboBox2->currentText(), QString("periodic"));
        QCOMPARE(tab->Model->Boundary(), Spline::bcPeriodic);
        QCOMPARE_EXT(Eval(tab->curveF, 0.5L), 0.5L);
        QCOMPARE_EXT(Eval(tab->curveF, 2.5L), 0.5L); // one period on
        QCOMPARE_EXT(Eval(tab->curveD1, 0.0L), 0.0L);
        QCOMPARE_EXT(Eval(tab->curveD2, 0.0L), -6.0L);
        QVERIFY(tab->periodStart->Visible && tab->periodEnd->Visible);
        QCOMPARE(double(tab->periodStart->Position), 0.0);
        QCOMPARE(double(tab->periodEnd->Position), 2.0);

        // "linear" keeps the bars (the boundary box keeps its index), "Polynom" hides them.
        tab->ui->ComboBox1->setFocus();
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Up);
        QVERIFY(tab->periodStart->Visible && tab->periodEnd->Visible);
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Down);
        QTest::keyClick(tab->ui->ComboBox1, Qt::Key_Down);
        QVERIFY(!tab->periodStart->Visible && !tab->periodEnd->Visible);

        // Nothing of this is stored: the payload is still the three points.
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "1|0|0", "2|1|0"}));
        dialogs->answers.push_back(IDialogs::Answer::No); // do not save when closing
        form.close();
    }

    void hermiteSlopesFollowTheFields() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox2->setCurrentIndex(Spline::bcHermite);
        QVERIFY(tab.ui->Edit1->isEnabled() && tab.ui->Edit2->isEnabled());
        ReplaceText(tab.ui->Edit1, "2");
        ReplaceText(tab.ui->Edit2, "-1");
        QCOMPARE_EXT(Eval(tab.curveD1, 0.0L), 2.0L);
        QCOMPARE_EXT(Eval(tab.curveD1, 2.0L), -1.0L);
        QCOMPARE_EXT(Eval(tab.curveF, 1.0L), 0.0L);
        ReplaceText(tab.ui->Edit1, "abc");
        QCOMPARE(tab.ui->Edit1->palette().color(QPalette::Base), LightRed);
        QVERIFY(tab.Model->SlopeA() != tab.Model->SlopeA());
        QCOMPARE(tab.ui->Edit2->palette().color(QPalette::Base), QColor(255, 255, 255));
        tab.ui->ComboBox2->setCurrentIndex(Spline::bcNatural);
        QVERIFY(!tab.ui->Edit1->isEnabled());
    }

    // Each keystroke rebuilds; the slope field keeps the focus throughout.
    void slopeFieldsKeepTheFocusWhileTyping() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox2->setCurrentIndex(Spline::bcHermite);
        for (QLineEdit* edit : {tab.ui->Edit1, tab.ui->Edit2}) {
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Minus);
            QVERIFY(edit->hasFocus());
            QCOMPARE(tab.ui->Label5->text(),
                     QString("The slope %1 is not a number!").arg(edit == tab.ui->Edit1 ? "f'(a)" : "f'(b)"));
            QVERIFY(!tab.curveF->Function);
            QTest::keyClicks(edit, "1.5");
            QCOMPARE(edit->text(), QString("-1.5"));
            QVERIFY(edit->hasFocus());
            QCOMPARE(tab.ui->Label5->text(), QString());
        }
        QCOMPARE_EXT(Eval(tab.curveD1, 0.0L), -1.5L);
        QCOMPARE_EXT(Eval(tab.curveD1, 2.0L), -1.5L);
    }

    // Controls that the method ignores are greyed out and keep their values.
    void controlsTheMethodIgnoresAreGreyedOut_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("boundary");
        QTest::addColumn<bool>("derivatives");
        QTest::addColumn<bool>("orders");
        QTest::addColumn<bool>("smoothing");
        QTest::newRow("linear") << 0 << false << false << false << false;
        QTest::newRow("cubic spline") << 1 << true << true << false << false;
        QTest::newRow("polynomial") << 2 << false << true << true << false;
        QTest::newRow("pchip") << 3 << false << true << false << false;
        QTest::newRow("steffen") << 4 << false << true << false << false;
        QTest::newRow("akima") << 5 << false << true << false << false;
        QTest::newRow("makima") << 6 << false << true << false << false;
        QTest::newRow("smoothing spline") << 7 << false << true << false << true;
    }
    void controlsTheMethodIgnoresAreGreyedOut() {
        QFETCH(int, method);
        QFETCH(bool, boundary);
        QFETCH(bool, derivatives);
        QFETCH(bool, orders);
        QFETCH(bool, smoothing);
        TTabFixture f(
            R"(<POINTS><POINT x="0" y="1" d="0"></POINT><POINT x="1" y="0" d="1"></POINT></POINTS>)");
        TInterpolation1Dim& tab = *f.tab;
        QVERIFY(!tab.Smoothing->isVisible());
        tab.ui->ComboBox1->setCurrentIndex(method);
        QCOMPARE(tab.ui->GroupBox1->isEnabled(), boundary);
        QCOMPARE(tab.Smoothing->isVisible(), smoothing);
        QCOMPARE(tab.ui->CheckBox2->isEnabled(), derivatives);
        QCOMPARE(tab.ui->CheckBox3->isEnabled(), derivatives);
        for (const TEntry& entry : Entries(tab)) {
            QCOMPARE(entry.DEnabled(), orders);
            // A disabled field opens no editor.
            QCOMPARE(entry.DEdit() != nullptr, orders);
        }
        QCOMPARE(Entries(tab)[1].D(), 1);
    }

    // The smoothing spline's slider and "automatic" box: a move takes the
    // slider's lambda (unticking the box) and rebuilds, the box brings the
    // cross-validated lambda back; both are stored, and the line below
    // shows the lambda in use.
    void smoothingControlsRebuildTheCurve() {
        TTabFixture f(R"(<POINTS><POINT x="0" y="1" d="0"></POINT><POINT x="1" y="0" d="0"></POINT>)"
                      R"(<POINT x="2" y="1.5" d="0"></POINT><POINT x="3" y="0.25" d="0"></POINT>)"
                      R"(<POINT x="4" y="2" d="0"></POINT></POINTS>)");
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox1->setCurrentIndex(int(TMethod::Smoothing));
        QVERIFY(tab.Smoothing->isVisible());
        QVERIFY(tab.Smoothing->Automatic->isChecked());
        const std::vector<Extended> x = {0, 1, 2, 3, 4}, y = {1, 0, 1.5L, 0.25L, 2};
        const Spline::TSmoothingFit automatic = Spline::smoothingSpline(x, y, {}, std::nullopt);
        QCOMPARE(tab.Model->Smoothing()->Lambda, automatic.lambda);
        QCOMPARE(tab.Smoothing->Slider->value(), TSmoothingControls::LambdaPosition(automatic.lambda));
        QVERIFY2(tab.Smoothing->Result->text().startsWith(
                     "λ = " + QString::fromStdString(NumberText::Shown(automatic.lambda, 6)) +
                     ", residual RMS = "),
                 qPrintable(tab.Smoothing->Result->text()));

        // Two steps to the right: lambda ten to the 0.2 times larger, rounded.
        const int position = tab.Smoothing->Slider->value() + 2;
        tab.Smoothing->Slider->setFocus();
        QTest::keyClick(tab.Smoothing->Slider, Qt::Key_Right);
        QTest::keyClick(tab.Smoothing->Slider, Qt::Key_Right);
        QCOMPARE(tab.Smoothing->Slider->value(), position);
        QVERIFY(!tab.Smoothing->Automatic->isChecked());
        const Extended lambda = TSmoothingControls::PositionLambda(position);
        QCOMPARE(tab.Model->Settings().Lambda, lambda);
        QVERIFY(!tab.Model->Settings().AutomaticLambda);
        QCOMPARE(tab.Element->GetAttribute(TabState::LambdaAttribute), NumberText::Shortest(lambda));
        QCOMPARE(tab.Element->GetAttribute(TabState::AutomaticLambdaAttribute), std::string("no"));
        const Spline::TSmoothingFit given = Spline::smoothingSpline(x, y, {}, lambda);
        for (Extended at : {0.5L, 2.25L, 3.75L})
            QCOMPARE(Eval(tab.curveF, at), given.spline->f(at));
        QCOMPARE(tab.Model->Smoothing()->Lambda, lambda);
        VerifySamplesFollowFunction(tab, tab.curveF);

        QTest::mouseClick(tab.Smoothing->Automatic, Qt::LeftButton);
        QVERIFY(tab.Model->Settings().AutomaticLambda);
        QCOMPARE(tab.Element->GetAttribute(TabState::AutomaticLambdaAttribute), std::string("yes"));
        QCOMPARE(Eval(tab.curveF, 2.25L), automatic.spline->f(2.25L));
        // The given lambda stays for the next time the box is unticked.
        QCOMPARE(tab.Model->Settings().Lambda, lambda);
        QCOMPARE(tab.Smoothing->Slider->value(), TSmoothingControls::LambdaPosition(automatic.lambda));

        // Another method hides the controls and draws its f'' apart at the
        // interior knots.
        tab.ui->ComboBox1->setCurrentIndex(int(TMethod::Pchip));
        QVERIFY(!tab.Smoothing->isVisible());
        // The slider stood at the chosen lambda: the given one stays.
        QCOMPARE(tab.Model->Settings().Lambda, lambda);
        QCOMPARE(tab.Element->GetAttribute(TabState::LambdaAttribute), NumberText::Shortest(lambda));
        QVERIFY(tab.curveD2->JumpsBetween);
        QCOMPARE(tab.curveD2->JumpsBetween(0.5L, 1.5L), std::size_t(1));
        QCOMPARE(tab.curveD2->JumpsBetween(0.5L, 3.0L), std::size_t(3));
        QCOMPARE(tab.curveD2->JumpsBetween(-1.0L, 0.0L), std::size_t(0));
        QCOMPARE(tab.curveD2->JumpsBetween(3.5L, 9.0L), std::size_t(0));
        tab.ui->ComboBox1->setCurrentIndex(int(TMethod::CubicSpline));
        QVERIFY(!tab.curveD2->JumpsBetween);
    }

    void sliderPositionsGiveThreeDigitLambdas() {
        for (int position = -TSmoothingControls::Decades * TSmoothingControls::StepsPerDecade;
             position <= TSmoothingControls::Decades * TSmoothingControls::StepsPerDecade; ++position) {
            const Extended lambda = TSmoothingControls::PositionLambda(position);
            QCOMPARE(TSmoothingControls::LambdaPosition(lambda), position);
            // The stored text has at most three significant digits.
            std::string digits;
            for (char c :
                 NumberText::Shortest(lambda).substr(0, NumberText::Shortest(lambda).find_first_of("eE")))
                if (c >= '0' && c <= '9') digits += c;
            digits.erase(0, digits.find_first_not_of('0'));
            digits.erase(digits.find_last_not_of('0') + 1);
            QVERIFY2(digits.size() <= 3, NumberText::Shortest(lambda).c_str());
        }
        QCOMPARE(TSmoothingControls::PositionLambda(0), 1.0L);
        QCOMPARE(TSmoothingControls::PositionLambda(1), 1.26L);
        QCOMPARE(TSmoothingControls::PositionLambda(-13), 0.0501L);
        QCOMPARE(TSmoothingControls::LambdaPosition(0),
                 -TSmoothingControls::Decades * TSmoothingControls::StepsPerDecade);
        QCOMPARE(TSmoothingControls::LambdaPosition(1e300L),
                 TSmoothingControls::Decades * TSmoothingControls::StepsPerDecade);
    }

    // A slope field that was red or white looks disabled once disabled.
    void disabledSlopeFieldsLookDisabled() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox2->setCurrentIndex(Spline::bcHermite);
        ReplaceText(tab.ui->Edit1, "abc");
        ReplaceText(tab.ui->Edit2, "1");
        const QColor disabledBase = QApplication::palette().color(QPalette::Disabled, QPalette::Base);
        tab.ui->ComboBox2->setCurrentIndex(Spline::bcNatural);
        for (QLineEdit* edit : {tab.ui->Edit1, tab.ui->Edit2}) {
            QVERIFY(!edit->isEnabled());
            QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base), disabledBase);
        }
    }

    // A small window keeps the graph and the point list at their minimum sizes.
    void smallWindowsKeepTheMinimumSizes() {
        XML::TDocument document;
        document.ReadLines(
            {std::string("<GUITABS><TINTERPOLATION1DIM>") + ThreePoints + "</TINTERPOLATION1DIM></GUITABS>"});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* tab = static_cast<TInterpolation1Dim*>(TGuiTab::Create(
            GuiTabClass<TInterpolation1Dim>(), &window, document.FindElement("TINTERPOLATION1DIM", 0)));
        layout->addWidget(tab);
        window.resize(250, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.width() > 250 && window.height() > 180);
        QVERIFY(tab->chart->width() >= 240 && tab->chart->height() >= 160);
        QVERIFY(tab->pointList->width() >= 280 && tab->pointList->height() >= 120);
        const QRect graph(tab->chart->mapTo(&window, QPoint()), tab->chart->size());
        const QRect list(tab->pointList->mapTo(&window, QPoint()), tab->pointList->size());
        QVERIFY(!graph.intersects(list));
    }

    // Story 2: dragging a point moves its fields, its attributes and the curves.
    void dragMovesFieldsAttributesAndCurves() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.chart->XAxes[0]->SetMin(-1);
        tab.chart->XAxes[0]->SetMax(3);
        tab.chart->YAxes[0]->SetMin(-1);
        tab.chart->YAxes[0]->SetMax(2);
        tab.chart->Redraw(TPaintOrigin::External);
        const TEntry entry = Entries(tab)[1];
        TGraph2D::TAxis& xAxis = *tab.chart->XAxes[0];
        TGraph2D::TAxis& yAxis = *tab.chart->YAxes[0];
        const QPoint start(xAxis.ValueToPixel(1), yAxis.ValueToPixel(0));
        QCOMPARE(tab.chart->ObjectAt(start.x(), start.y()), entry.Point());

        QTest::mouseMove(tab.chart, start);
        QTest::mousePress(tab.chart, Qt::LeftButton, {}, start);
        // The pointer moves in small steps, as a hand does.
        const QPoint step(2, -3);
        const QPoint target = start + 18 * step;
        int calls = 0;
        for (QPoint at = start + step; at != target + step; at += step) {
            QTest::mouseMove(tab.chart, at);
            ++calls;
            // The curve follows at every step.
            QCOMPARE_EXT(Eval(tab.curveF, entry.Point()->X), entry.Point()->Y);
        }
        QCOMPARE(calls, 18);

        // The point lands on the shortest decimals of the target pixel: 4 / 873
        // and 3 / 487 per pixel need four significant digits at most.
        const Extended x = entry.Point()->X;
        const Extended y = entry.Point()->Y;
        QCOMPARE(xAxis.ValueToPixel(x), target.x());
        QCOMPARE(yAxis.ValueToPixel(y), target.y());
        QVERIFY2(entry.XEdit()->text().size() <= 6 && entry.YEdit()->text().size() <= 6,
                 qPrintable(entry.XEdit()->text() + " " + entry.YEdit()->text()));
        Extended typed = 0;
        QVERIFY(NumberText::ParseTyped(entry.XEdit()->text().toStdString(), typed) && typed == x);
        QVERIFY(NumberText::ParseTyped(entry.YEdit()->text().toStdString(), typed) && typed == y);
        QCOMPARE(PointAttributes(f.element)[1], entry.XEdit()->text() + "|" + entry.YEdit()->text() + "|0");
        QVERIFY(f.document.Changes() != 0);
        // During the drag the spline already runs through the new point.
        QCOMPARE_EXT(Eval(tab.curveF, x), y);
        QCOMPARE_EXT(Eval(tab.curveF, 0.0L), 1.0L);
        VerifySamplesFollowFunction(tab, tab.curveF);
        VerifySamplesFollowFunction(tab, tab.curveD1);
        QTest::mouseRelease(tab.chart, Qt::LeftButton, {}, target);
        QVERIFY(!entry.Point()->Dragging);
    }

    // A graph point knows its row without a search: after rows before it are
    // deleted and rows are added, dragging a point changes its own row and
    // element only.
    void aDragAfterDeletionsMovesItsOwnRow() {
        TTabFixture f(R"(<POINTS><POINT x="0" y="0" d="0"></POINT><POINT x="1" y="1" d="0"></POINT>)"
                      R"(<POINT x="2" y="0" d="0"></POINT><POINT x="3" y="1" d="0"></POINT>)"
                      R"(<POINT x="4" y="0" d="0"></POINT></POINTS>)");
        TInterpolation1Dim& tab = *f.tab;
        tab.DeleteClick(1);
        tab.DeleteClick(0);
        const std::vector<TInterpolation1DimModel::TPointText> added{{"5", "1", 0}};
        tab.ImportPoints(added, false);
        QCOMPARE(PointAttributes(f.element), QStringList({"2|0|0", "3|1|0", "4|0|0", "5|1|0"}));
        TGraph2D::TAxis& xAxis = *tab.chart->XAxes[0];
        TGraph2D::TAxis& yAxis = *tab.chart->YAxes[0];
        xAxis.SetMin(1);
        xAxis.SetMax(6);
        yAxis.SetMin(-1);
        yAxis.SetMax(3);
        for (int row : {1, 3}) {
            tab.chart->Redraw(TPaintOrigin::External);
            const TEntry entry{&tab, row};
            const QPoint start(xAxis.ValueToPixel(entry.Point()->X), yAxis.ValueToPixel(entry.Point()->Y));
            QCOMPARE(tab.chart->ObjectAt(start.x(), start.y()), entry.Point());
            const QStringList before = PointAttributes(f.element);
            QTest::mouseMove(tab.chart, start);
            QTest::mousePress(tab.chart, Qt::LeftButton, {}, start);
            QTest::mouseMove(tab.chart, start + QPoint(0, -40));
            QTest::mouseRelease(tab.chart, Qt::LeftButton, {}, start + QPoint(0, -40));
            const QStringList after = PointAttributes(f.element);
            for (int other = 0; other < int(after.size()); ++other)
                if (other != row) QCOMPARE(after[other], before[other]);
            QCOMPARE(after[row], entry.Text(TPointListModel::ColumnX) + "|" +
                                     entry.Text(TPointListModel::ColumnY) + "|0");
            QCOMPARE(yAxis.ValueToPixel(entry.Point()->Y), start.y() - 40);
            QVERIFY(after[row] != before[row]);
        }
    }

    // Story 3: letters in an x field.
    void lettersTurnTheFieldLightRed() {
        TTabFixture f(ThreePoints);
        const TEntry entry = Entries(*f.tab)[0];
        const Extended before = Eval(f.tab->curveF, 0.5L);
        entry.XEdit()->setFocus();
        QTest::keyClick(entry.XEdit(), Qt::Key_End);
        QTest::keyClicks(entry.XEdit(), "ab");
        QCOMPARE(entry.XEdit()->text(), QString("0ab"));
        QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), LightRed);
        QCOMPARE(entry.YEdit()->palette().color(QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(f.element->FindElement("POINT", 0)->GetAttribute("x"), std::string("0"));
        QCOMPARE(double(entry.Point()->X), 0.0);
        QCOMPARE(int(f.document.Changes()), 0);
        // The entry left the fit: no graph point, a natural spline through
        // the other two points, which is the line through (1, 0) and (2, 1).
        QVERIFY(!entry.Point()->Visible);
        QCOMPARE_EXT(Eval(f.tab->curveF, 0.5L), -0.5L);
        // Taking the letters back stores the number again.
        QTest::keyClick(entry.XEdit(), Qt::Key_End);
        QTest::keyClick(entry.XEdit(), Qt::Key_Backspace);
        QTest::keyClick(entry.XEdit(), Qt::Key_Backspace);
        QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), QColor(255, 255, 255));
        QVERIFY(entry.Point()->Visible);
        QCOMPARE(double(Eval(f.tab->curveF, 0.5L)), double(before));
    }

    // A text that is not a number in x or y: the cell stays light red with
    // its text after the editor moved on, and the error line names the
    // point until the field holds a number again.
    void badNumberIsMarkedAndNamed_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters in x") << int(TPointListModel::ColumnX) << "abc"
                                      << "Point 2: x \"abc\" is not a number; the point takes no part.";
        QTest::newRow("a letter after a decimal comma in y")
            << int(TPointListModel::ColumnY) << "1,5x"
            << "Point 2: y \"1,5x\" is not a number; the point takes no part.";
    }
    void badNumberIsMarkedAndNamed() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TTabFixture f(ThreePoints);
        TPointListView& list = *f.tab->pointList;
        const TEntry entry = Entries(*f.tab)[1];
        QWidget* field = list.EditField(1, column);
        QVERIFY(field);
        field->setFocus();
        ReplaceText(field, text);
        QCOMPARE(field->palette().color(QPalette::Base), LightRed);
        QCOMPARE(f.tab->ui->Label5->text(), message);
        QVERIFY(!entry.Point()->Visible);
        // Another row being edited: the cell is painted, light red, its text kept.
        QVERIFY(list.EditField(0, TPointListModel::ColumnX));
        QCOMPARE(entry.Text(column), text);
        const QRect cell = list.visualRect(entry.Index(column));
        const QImage shot = list.viewport()->grab().toImage();
        QCOMPARE(shot.pixelColor(cell.right() - 2, cell.center().y()), LightRed);
        QCOMPARE(f.tab->ui->Label5->text(), message);
        // A number again: the point is back and the line is empty.
        field = list.EditField(1, column);
        field->setFocus();
        ReplaceText(field, "0.5");
        QCOMPARE(f.tab->ui->Label5->text(), QString());
        QVERIFY(entry.Point()->Visible);
    }

    // f' and f'' reach hundreds where f stays within 0..1: they are drawn
    // against an axis of their own at the right edge, so every curve spans
    // most of the graph's height; the axis hides with both curves.
    void derivativesHaveTheirOwnAxisOnTheRight() {
        TTabFixture f(R"(<POINTS><POINT x="0" y="0" d="0"></POINT><POINT x="0.1" y="1" d="0"></POINT>)"
                      R"(<POINT x="0.2" y="0" d="0"></POINT><POINT x="0.3" y="1" d="0"></POINT>)"
                      R"(<POINT x="0.4" y="0" d="0"></POINT></POINTS>)");
        TInterpolation1Dim& tab = *f.tab;
        TGraph2D& chart = *tab.chart;
        const TGraph2D::TAxis* right = tab.Scene->DerivativeAxis;
        QCOMPARE(tab.curveF->YAxis, chart.YAxes[0].get());
        QCOMPARE(tab.curveD1->YAxis, right);
        QCOMPARE(tab.curveD2->YAxis, right);
        QVERIFY2(right->Max > 100 && chart.YAxes[0]->Max < 2,
                 qPrintable(QString("left up to %1, right up to %2")
                                .arg(double(chart.YAxes[0]->Max))
                                .arg(double(right->Max))));
        const int h = chart.Height();
        // The pixel rows a curve spans between the points (beyond them the
        // curves are extrapolated).
        const auto span = [&](const TGraphFunction* curve) {
            chart.Redraw(TPaintOrigin::External);
            int top = h, bottom = -1;
            for (const TFloatPoint& sample : curve->Buffer) {
                if (sample.X < 0 || sample.X > 0.4L) continue;
                const int py = curve->YAxis->ValueToPixel(sample.Y);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
            return std::pair{top, bottom};
        };
        const auto verifySpansMost = [&](const TGraphFunction* curve) {
            const auto [top, bottom] = span(curve);
            QVERIFY2(top >= 0 && bottom < h && bottom - top > h / 2,
                     qPrintable(QString("pixels %1..%2 of %3").arg(top).arg(bottom).arg(h)));
        };
        verifySpansMost(tab.curveF);
        verifySpansMost(tab.curveD2); // f' shares its scale with f''
        // f'' unticked: the axis is fitted to f' alone.
        tab.ui->CheckBox3->setChecked(false);
        verifySpansMost(tab.curveD1);
        verifySpansMost(tab.curveF);
        tab.ui->CheckBox3->setChecked(true);
        // The axis line stands in the last column while it shows.
        const auto axisPixels = [&] {
            chart.Redraw(TPaintOrigin::External);
            int black = 0;
            for (int y = 0; y < h; ++y)
                black += chart.Bitmap.pixel(chart.Width() - 1, y) == qRgb(0, 0, 0);
            return black;
        };
        QVERIFY2(axisPixels() > h * 9 / 10, qPrintable(QString::number(axisPixels())));
        tab.ui->CheckBox2->setChecked(false);
        QVERIFY(right->Visible);
        tab.ui->CheckBox3->setChecked(false);
        QVERIFY(!right->Visible);
        QVERIFY2(axisPixels() < h / 10, qPrintable(QString::number(axisPixels())));
    }

    // Story 4: two points at the same x under "linear".
    void duplicateXShowsTheErrorLine() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox1->setCurrentIndex(0);
        QCOMPARE_EXT(Eval(tab.curveF, 1.5L), 0.5L);
        ReplaceText(Entries(tab)[2].XEdit(), "1");
        QCOMPARE(tab.ui->Label5->text(), QString("Point at x=1 already exists!"));
        QCOMPARE(tab.ui->Label5->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // No curve through a point that no longer stands there.
        for (TGraphFunction* curve : {tab.curveF, tab.curveD1, tab.curveD2})
            QVERIFY(!curve->Function);
        ReplaceText(Entries(tab)[2].XEdit(), "3");
        QCOMPARE(tab.ui->Label5->text(), QString());
        QCOMPARE_EXT(Eval(tab.curveF, 2.0L), 0.5L);
    }

    void polynomialConditionsAndTheirFailure() {
        TTabFixture f(
            R"(<POINTS><POINT x="1" y="2" d="0"></POINT><POINT x="1" y="3" d="1"></POINT></POINTS>)");
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox1->setCurrentIndex(2);
        QCOMPARE(tab.ui->Label5->text(), QString());
        QCOMPARE_EXT(Eval(tab.curveF, 0.0L), -1.0L); // 2 + 3 (x - 1)
        QCOMPARE_EXT(Eval(tab.curveD1, 1.0L), 3.0L);
        // Both conditions of order 0 at the same x: the solver's message and
        // the zero polynomial.
        QSpinBox* order = Entries(tab)[1].DEdit();
        order->setFocus();
        QTest::keyClick(order, Qt::Key_Down);
        QCOMPARE(order->value(), 0);
        QCOMPARE(Entries(tab)[1].D(), 0);
        QVERIFY(!tab.ui->Label5->text().isEmpty());
        QCOMPARE(double(Eval(tab.curveF, 0.5L)), 0.0);
        QCOMPARE(f.element->FindElement("POINT", 1)->GetAttribute("d"), std::string("0"));
        // No points: the solver's empty-matrix message.
        TTabFixture empty("");
        empty.tab->ui->ComboBox1->setCurrentIndex(2);
        QCOMPARE(empty.tab->ui->Label5->text(), QString("Empty Matrix!"));
    }

    void uncheckingACurveHidesItOnly() {
        TTabFixture f(ThreePoints);
        QTest::mouseClick(f.tab->ui->CheckBox3, Qt::LeftButton);
        QVERIFY(!f.tab->curveD2->Visible);
        QVERIFY(f.tab->curveF->Visible && f.tab->curveD1->Visible);
        QCOMPARE(int(f.document.Changes()), 0);
    }

    // Story 5: save, close and open again; a POINT without d counts with
    // d = 0, is reported, and is saved as it was read.
    void saveCloseAndOpenAgain() {
        QTemporaryDir dir;
        const QString file =
            WriteLines(dir.filePath("collection.xml"),
                       {"<GUITABS>", R"( <TINTERPOLATION1DIM name="1D interpolation">)",
                        R"(  <POINTS><POINT x="0" y="1" d="0"></POINT><POINT x="1" y="0"></POINT>)"
                        R"(<POINT x="2" y="1" d="0"></POINT></POINTS>)",
                        " </TINTERPOLATION1DIM>", "</GUITABS>"});
        {
            TFormMain form(file);
            QCOMPARE(form.Tabs.size(), 1);
            auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs[0]);
            QCOMPARE(Entries(*tab).size(), std::size_t(3));
            QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "1|0|", "2|1|0"}));
            QCOMPARE(tab->ui->Label5->text(), QString("Point 2: d is missing (0 is used)."));
            form.ui->MenuItem3->trigger(); // File / save
            QVERIFY(!form.HasChanges());
        }
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.contains(R"(<POINT x="1" y="0"></POINT>)"));
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        TFormMain reopened(file);
        auto* tab = qobject_cast<TInterpolation1Dim*>(reopened.Tabs.value(0));
        QVERIFY(tab);
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "1|0|", "2|1|0"}));
        QStringList fields;
        for (const TEntry& entry : Entries(*tab))
            fields << entry.Text(TPointListModel::ColumnX) + "|" + entry.Text(TPointListModel::ColumnY) +
                          "|" + QString::number(entry.D());
        QCOMPARE(fields, QStringList({"0|1|0", "1|0|0", "2|1|0"}));
        QVERIFY(!reopened.HasChanges());
        QCOMPARE_EXT(Eval(tab->curveF, 0.5L), 0.3125L);
    }

    // A collection built from scratch is one line; POINT carries x, y, d in
    // this order.
    void newCollectionIsWrittenOnOneLine() {
        QTemporaryDir dir;
        const QString file = dir.filePath("new.xml");
        TFormMain form;
        QVERIFY(ShowExposed(form));
        form.ui->MenuItem7->actions().value(0)->trigger();
        auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        QVERIFY(tab);
        QTest::mouseClick(tab->AddButton, Qt::LeftButton);
        const TEntry entry = Entries(*tab).back();
        ReplaceText(entry.YEdit(), "1");
        ReplaceText(entry.XEdit(), "0");
        dialogs->fileNames.push_back(file);
        form.ui->MenuItem3->trigger();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(),
                 QByteArray(R"(<GUITABS><TINTERPOLATION1DIM name="1D interpolation"><POINTS>)"
                            R"(<POINT x="0" y="1" d="0"></POINT></POINTS>)"
                            "</TINTERPOLATION1DIM></GUITABS>\r\n"));
        QVERIFY(!form.HasChanges());
    }

    // Loaded points are movable graph points painted after the bars, the
    // three curves and the analysis's marks, bars and handles, in list order.
    void loadedPointsAreMovableInPaintOrder() {
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        const TScene1D& scene = *tab.Scene;
        std::vector<TGraph2D::TRenderObj*> expected = {
            tab.periodStart,    tab.periodEnd,        tab.curveF,         tab.curveD1,
            tab.curveD2,        scene.Marks,          scene.BoundBars[0], scene.BoundHandles[0],
            scene.BoundBars[1], scene.BoundHandles[1]};
        for (const TEntry& entry : Entries(tab)) {
            QVERIFY(entry.Point()->Movable);
            expected.push_back(entry.Point());
            // Editors are found by their names, as the layout's controls are.
            QCOMPARE(entry.XEdit()->objectName(), QString("XEdit"));
            QCOMPARE(entry.YEdit()->objectName(), QString("YEdit"));
        }
        QCOMPARE(tab.Points->headerData(TPointListModel::ColumnX, Qt::Horizontal).toString(), QString("x"));
        QCOMPARE(tab.Points->index(0, TPointListModel::ColumnDelete).data().toString(), QString("-"));
        QCOMPARE(tab.findChild<TPointListView*>("pointList"), tab.pointList);
        QCOMPARE(tab.findChild<QPushButton*>("AddButton"), tab.AddButton);
        QVERIFY(tab.chart->RenderObjects() == expected);
        QCOMPARE(tab.curveF->Style, lsSolid);
        QCOMPARE(tab.curveD1->Style, lsDashed);
        QCOMPARE(tab.curveD2->Style, lsDotted);
        QCOMPARE(int(f.document.Changes()), 0); // every attribute was already there
    }

    // Stored values the tab cannot take are told in the error line and kept
    // in the element until the user changes their point; the others count.
    void storedValuesThatCannotBeTakenAreReportedAndKept() {
        const char* const payload =
            R"(<POINTS><POINT x="0" y="1"></POINT><POINT x="1" y="0" d="101"></POINT>)"
            R"(<POINT x="NaN" y="2" d="0"></POINT><POINT x="inf" y="2" d="0"></POINT>)"
            R"(<POINT x="0x1p3" y="2" d="7x"></POINT><POINT x="-0,9" y="0.2" d="0"></POINT></POINTS>)";
        TTabFixture f(payload);
        const QStringList stored = {"0|1|", "1|0|101", "NaN|2|0", "inf|2|0", "0x1p3|2|7x", "-0,9|0.2|0"};
        QCOMPARE(PointAttributes(f.element), stored);
        QCOMPARE(int(f.document.Changes()), 0);
        QCOMPARE(f.tab->ui->Label5->text(),
                 QString("Point 1: d is missing (0 is used). 4 more points hold stored values that cannot be "
                         "read."));
        const std::vector<TEntry> entries = Entries(*f.tab);
        QCOMPARE(entries[1].D(), 100);
        for (int row : {2, 3, 4})
            QVERIFY(!entries[std::size_t(row)].Point()->Visible);
        // The comma point takes part: the curve runs through it.
        QVERIFY(entries[5].Point()->Visible);
        QCOMPARE_EXT(Eval(f.tab->curveF, -0.9L), 0.2L);
        QStringList problems;
        for (const auto& problem : f.tab->Model->StoredProblems())
            problems << problem.Text;
        QCOMPARE(problems,
                 QStringList({"Point 1: d is missing (0 is used).",
                              "Point 2: d=\"101\" is not an order from 0 to 100 (100 is used).",
                              "Point 3: x=\"NaN\" is not a number; the point takes no part.",
                              "Point 4: x=\"inf\" is not a number; the point takes no part.",
                              "Point 5: x=\"0x1p3\" is not a number; d=\"7x\" is not an order from 0 "
                              "to 100 (0 is used); the point takes no part."}));
        // A point the user changes is written whole and no longer reported.
        ReplaceText(entries[2].XEdit(), "3");
        QCOMPARE(PointAttributes(f.element)[2], QString("3|2|0"));
        QVERIFY(entries[2].Point()->Visible);
        QCOMPARE(int(f.tab->Model->StoredProblems().size()), 4);
        for (int row : {0, 1, 3, 4})
            QCOMPARE(PointAttributes(f.element)[row], stored[row]);
    }

    // Story 6: deleting a point asks nothing; its element is gone for good.
    void deletePointAsksNothingAndRemovesItsElement() {
        QTemporaryDir dir;
        const QString file = WriteCollection(dir.filePath("collection.xml"),
                                             QByteArray(R"(<TINTERPOLATION1DIM name="1D interpolation">)") +
                                                 ThreePoints + "</TINTERPOLATION1DIM>");
        {
            TFormMain form(file);
            QVERIFY(ShowExposed(form));
            auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs[0]);
            const TGraph2D::TRenderObj* point = Entries(*tab)[1].Point();
            ClickDelete(*tab, 1);
            QCOMPARE(dialogs->questions, QStringList());
            // The row and its graph point are gone at once.
            QCOMPARE(Entries(*tab).size(), std::size_t(2));
            const std::vector<TGraph2D::TRenderObj*> objects = tab->chart->RenderObjects();
            QCOMPARE(std::count(objects.begin(), objects.end(), point), 0);
            QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "2|1|0"}));
            QVERIFY(form.HasChanges());
            // Recomputed without it: the natural spline through two points is a line.
            QCOMPARE_EXT(Eval(tab->curveF, 1.0L), 1.0L);
            QCOMPARE(Entries(*tab)[1].Point(), tab->chart->RenderObjects().back());
            form.ui->MenuItem3->trigger();
        }
        TFormMain reopened(file);
        auto* tab = qobject_cast<TInterpolation1Dim*>(reopened.Tabs.value(0));
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "2|1|0"}));
    }

    // Fields show and take the user's separator (and a full stop); the
    // element always holds a full stop, so files travel between locales.
    void typedNumbersUseTheNumberFormat_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("rejected");
        // No prefix of the rejected text is a number either (fields are read
        // at every keystroke).
        QTest::newRow("full stop") << "."
                                   << "0.5"
                                   << ",5";
        QTest::newRow("comma") << ","
                               << "0,5"
                               << ",,5";
        QTest::newRow("full stop under comma") << ","
                                               << "0.5"
                                               << "e5";
    }
    void typedNumbersUseTheNumberFormat() {
        QFETCH(QString, separator);
        QFETCH(QString, accepted);
        QFETCH(QString, rejected);
        TakeNumberFormat(
            QLocale(separator == "," ? QLocale::German : QLocale::English, QLocale::AnyTerritory));
        QCOMPARE(QString::fromStdString(std::string(NumberText::UserSeparator())), separator);
        TTabFixture f(ThreePoints);
        const TEntry entry = Entries(*f.tab)[1];
        ReplaceText(entry.XEdit(), rejected);
        QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), LightRed);
        QCOMPARE(double(entry.Point()->X), 1.0);
        QCOMPARE(f.element->FindElement("POINT", 1)->GetAttribute("x"), std::string("1"));
        ReplaceText(entry.XEdit(), accepted);
        QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(double(entry.Point()->X), 0.5);
        QCOMPARE(f.element->FindElement("POINT", 1)->GetAttribute("x"), std::string("0.5"));
        // After a move the field shows the user's separator, the file a full stop.
        entry.Point()->SetX(0.25L);
        QCOMPARE(entry.XEdit()->text(), "0" + separator + "25");
        QCOMPARE(f.element->FindElement("POINT", 1)->GetAttribute("x"), std::string("0.25"));
    }

    // A German and an English user read each other's collections.
    void collectionsTravelBetweenLocales_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("stored");
        QTest::newRow("German reads a full stop") << ","
                                                  << "0.25";
        QTest::newRow("German reads a comma") << ","
                                              << "0,25";
        QTest::newRow("English reads a full stop") << "."
                                                   << "0.25";
        QTest::newRow("English reads a comma") << "."
                                               << "0,25";
    }
    void collectionsTravelBetweenLocales() {
        QFETCH(QString, separator);
        QFETCH(QString, stored);
        TakeNumberFormat(
            QLocale(separator == "," ? QLocale::German : QLocale::English, QLocale::AnyTerritory));
        const std::string payload =
            "<POINTS><POINT x=\"" + stored.toStdString() +
            "\" y=\"1\" d=\"0\"></POINT><POINT x=\"1\" y=\"0\" d=\"0\"></POINT></POINTS>";
        TTabFixture f(payload.c_str());
        const TEntry entry = Entries(*f.tab)[0];
        QCOMPARE(entry.XEdit()->text(), "0" + separator + "25");
        QCOMPARE(entry.XEdit()->palette().color(QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(double(entry.Point()->X), 0.25);
        QVERIFY(entry.Point()->Visible);
        QCOMPARE_EXT(Eval(f.tab->curveF, 0.25L), 1.0L);
        // Opening changes nothing in the element; the next value typed is
        // stored with a full stop.
        QCOMPARE(f.element->FindElement("POINT", 0)->GetAttribute("x"), stored.toStdString());
        QCOMPARE(f.tab->ui->Label5->text(), QString());
        ReplaceText(entry.XEdit(), "0" + separator + "125");
        QCOMPARE(f.element->FindElement("POINT", 0)->GetAttribute("x"), std::string("0.125"));
    }

    void germanTypingIsReadByAnEnglishUser() {
        TakeNumberFormat(QLocale(QLocale::German, QLocale::Germany));
        std::string written;
        {
            TTabFixture german(ThreePoints);
            ReplaceText(Entries(*german.tab)[1].XEdit(), "0,75");
            written = german.element->FindElement("POINT", 1)->GetAttribute("x");
        }
        QCOMPARE(written, std::string("0.75"));
        TakeNumberFormat(QLocale(QLocale::English, QLocale::UnitedStates));
        const std::string payload = "<POINTS><POINT x=\"" + written + "\" y=\"2\" d=\"0\"></POINT></POINTS>";
        TTabFixture english(payload.c_str());
        const TEntry entry = Entries(*english.tab)[0];
        QCOMPARE(entry.XEdit()->text(), QString("0.75"));
        QCOMPARE(double(entry.Point()->X), 0.75);
        QVERIFY(entry.Point()->Visible);
    }

    void secondTabGetsTheNextName() {
        TTabFixture first("");
        TTabFixture second("");
        const QString prefix = "Interpolation1Dim";
        QVERIFY(first.tab->objectName().startsWith(prefix));
        QCOMPARE(second.tab->objectName().mid(prefix.size()).toInt(),
                 first.tab->objectName().mid(prefix.size()).toInt() + 1);
    }

    void unknownEntryTagStopsTheTab() {
        XML::TDocument document;
        document.ReadLines(
            {R"(<GUITABS><TINTERPOLATION1DIM><POINTS><POINT x="1" y="1"></POINT><X></X></POINTS></TINTERPOLATION1DIM></GUITABS>)"});
        QWidget host;
        try {
            delete TGuiTab::Create(GuiTabClass<TInterpolation1Dim>(), &host,
                                   document.FindElement("TINTERPOLATION1DIM", 0));
            QFAIL("no error for the tag X");
        } catch (const Exception& error) {
            QCOMPARE(QString::fromStdString(error.message()),
                     QString("There is no known Class to create item for tag name \"X\"!"));
        }
        QVERIFY(document.FindElement("X", 0)); // the element stays
    }

    // Tab walks the editable fields: x, y, d (when the method reads it), then
    // the next row; Backtab walks back.
    void tabWalksTheFieldsRowByRow_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("forward");
        QTest::newRow("spline skips d") << 1 << QStringList({"0:0", "0:1", "1:0", "1:1", "2:0"});
        QTest::newRow("polynomial visits d") << 2 << QStringList({"0:0", "0:1", "0:2", "1:0", "1:1"});
    }
    void tabWalksTheFieldsRowByRow() {
        QFETCH(int, method);
        QFETCH(QStringList, forward);
        TTabFixture f(ThreePoints);
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox1->setCurrentIndex(method);
        const auto at = [&tab] {
            const QModelIndex current = tab.pointList->currentIndex();
            return QString("%1:%2").arg(current.row()).arg(current.column());
        };
        QStringList walked;
        QWidget* editor = Entries(tab)[0].XEdit();
        for (int step = 0; step < forward.size(); ++step) {
            walked << at();
            QVERIFY(editor && editor == tab.pointList->OpenEditor());
            QTest::keyClick(editor, Qt::Key_Tab);
            editor = tab.pointList->OpenEditor();
        }
        QCOMPARE(walked, forward);
        QStringList back;
        for (int step = 0; step < forward.size(); ++step) {
            QTest::keyClick(editor, Qt::Key_Backtab);
            editor = tab.pointList->OpenEditor();
            back.prepend(at());
        }
        // Back from the field after the last one: the same fields in reverse.
        QCOMPARE(back, forward);
        QCOMPARE(PointAttributes(f.element), QStringList({"0|1|0", "1|0|0", "2|1|0"}));
    }

    // 10^5 points: the list adds, edits, deletes, selects and drags as a
    // short one does, and the elements follow; the list holds no widget per
    // row.
    void largeListEditsInStepWithTheElements() {
        constexpr int Count = 100'000;
        std::string payload = "<POINTS>";
        for (int i = 0; i < Count; ++i)
            payload +=
                "<POINT x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i % 5) + "\" d=\"0\"></POINT>";
        payload += "</POINTS>";
        TTabFixture f(payload.c_str());
        TInterpolation1Dim& tab = *f.tab;
        tab.ui->ComboBox1->setCurrentIndex(0); // linear pieces meet their points exactly at any magnitude
        const XML::TElement* points = tab.Model->PointsElement();
        const auto attributes = [points](int index) {
            return PointText(*points->Child(std::size_t(index))->AsElement());
        };
        QCOMPARE(tab.Points->rowCount(), Count);
        QCOMPARE(int(tab.chart->RenderObjects().size()), 5 + 5 + Count); // and the analysis's objects
        QVERIFY(tab.pointList->findChildren<QWidget*>().size() < 40);

        // Select: a click on a row makes it the selected one.
        const QModelIndex third = tab.Points->index(2, TPointListModel::ColumnY);
        QTest::mouseClick(tab.pointList->viewport(), Qt::LeftButton, {},
                          tab.pointList->visualRect(third).center());
        QCOMPARE(tab.pointList->selectionModel()->selectedRows(), QModelIndexList({tab.Points->index(2, 0)}));

        // Edit a far row.
        const TEntry far{&tab, 70'000};
        ReplaceText(far.YEdit(), "9");
        QCOMPARE(attributes(70'000), QString("70000|9|0"));
        QCOMPARE(double(far.Point()->Y), 9.0);
        tab.Model->WaitForResult(); // 10^5 points build on the worker
        QCOMPARE_EXT(Eval(tab.curveF, 70'000.0L), 9.0L);
        tab.Model->WaitForResult(); // 10^5 points build on the worker
        QCOMPARE_EXT(Eval(tab.curveF, 69'999.5L), 6.5L);
        QCOMPARE(attributes(69'999), QString("69999|4|0"));

        // Add at the end.
        QTest::mouseClick(tab.AddButton, Qt::LeftButton);
        QCOMPARE(tab.Points->rowCount(), Count + 1);
        const TEntry added = Entries(tab).back();
        QVERIFY(tab.pointList->viewport()->rect().intersects(tab.pointList->visualRect(added.Index(0))));
        ReplaceText(added.XEdit(), "100000.5");
        ReplaceText(added.YEdit(), "2");
        QCOMPARE(attributes(Count), QString("100000.5|2|0"));
        QCOMPARE(added.Point(), tab.chart->RenderObjects().back());

        // Delete a row in the middle by its button.
        const XML::TElement* next = points->Child(50'001)->AsElement();
        const TGraph2D::TRenderObj* deleted = tab.GraphPoint(50'000);
        tab.pointList->scrollTo(tab.Points->index(50'000, TPointListModel::ColumnDelete));
        ClickDelete(tab, 50'000);
        QCOMPARE(tab.Points->rowCount(), Count);
        QCOMPARE(points->Child(50'000), next);
        QCOMPARE(attributes(50'000), QString("50001|1|0"));
        QCOMPARE(tab.Points->index(50'000, TPointListModel::ColumnX).data().toString(), QString("50001"));
        const std::vector<TGraph2D::TRenderObj*> objects = tab.chart->RenderObjects();
        QCOMPARE(std::count(objects.begin(), objects.end(), deleted), 0);
        QCOMPARE(int(objects.size()), 5 + 5 + Count);
        tab.Model->WaitForResult();                      // 10^5 points build on the worker
        QCOMPARE_EXT(Eval(tab.curveF, 50'000.0L), 2.5L); // between (49999, 4) and (50001, 1)

        // Drag a point in the graph: its row and element follow.
        TGraph2D::TAxis& xAxis = *tab.chart->XAxes[0];
        TGraph2D::TAxis& yAxis = *tab.chart->YAxes[0];
        xAxis.SetMin(29'990);
        xAxis.SetMax(30'010);
        yAxis.SetMin(-1);
        yAxis.SetMax(5);
        tab.chart->Redraw(TPaintOrigin::External);
        const TEntry dragged{&tab, 30'000};
        const QPoint start(xAxis.ValueToPixel(30'000), yAxis.ValueToPixel(0));
        QCOMPARE(tab.chart->ObjectAt(start.x(), start.y()), dragged.Point());
        QTest::mouseMove(tab.chart, start);
        QTest::mousePress(tab.chart, Qt::LeftButton, {}, start);
        const QPoint target = start + QPoint(9, -12);
        for (QPoint at = start + QPoint(3, -4); at != target + QPoint(3, -4); at += QPoint(3, -4))
            QTest::mouseMove(tab.chart, at);
        QTest::mouseRelease(tab.chart, Qt::LeftButton, {}, target);
        QCOMPARE(xAxis.ValueToPixel(dragged.Point()->X), target.x());
        QCOMPARE(yAxis.ValueToPixel(dragged.Point()->Y), target.y());
        QCOMPARE(attributes(30'000), dragged.Text(TPointListModel::ColumnX) + "|" +
                                         dragged.Text(TPointListModel::ColumnY) + "|0");
        Extended stored = 0;
        QVERIFY(NumberText::ParseTyped(dragged.Text(TPointListModel::ColumnX).toStdString(), stored) &&
                stored == dragged.Point()->X);
        tab.Model->WaitForResult(); // 10^5 points build on the worker
        QCOMPARE_EXT(Eval(tab.curveF, dragged.Point()->X), dragged.Point()->Y);
        QCOMPARE(attributes(29'999), QString("29999|4|0"));
    }

    // Hundreds of points are painted through the cached layer: after a drag,
    // a hover, a pan, a zoom, added and deleted points, the hit map and the
    // pixels are those of painting every point on its own.
    void manyPointsPaintAsOneByOne() {
        constexpr int Count = 300;
        const std::string payload = WavyPoints(Count);
        TTabFixture f(payload.c_str());
        TInterpolation1Dim& tab = *f.tab;
        TGraph2D& chart = *tab.chart;
        QVERIFY(chart.PointLayerMinRun > 0 && chart.PointLayerMinRun <= std::size_t(Count));
        chart.Redraw(TPaintOrigin::External);
        VerifyPointsAsPaintedOneByOne(chart);
        if (QTest::currentTestFailed()) return;

        // A drag, step by step.
        TGraph2D::TAxis& xAxis = *chart.XAxes[0];
        TGraph2D::TAxis& yAxis = *chart.YAxes[0];
        const TGraph2D::TMovePoint* point = tab.GraphPoint(150);
        const QPoint start(xAxis.ValueToPixel(point->X), yAxis.ValueToPixel(point->Y));
        auto* grabbed = dynamic_cast<TGraph2D::TMovePoint*>(chart.ObjectAt(start.x(), start.y()));
        QVERIFY(grabbed);
        QTest::mouseMove(&chart, start);
        QTest::mousePress(&chart, Qt::LeftButton, {}, start);
        QPoint at = start;
        for (int move = 0; move < 6; ++move) {
            QTest::mouseMove(&chart, at += QPoint(4, 9));
            QCOMPARE(chart.ObjectAt(0, 0), grabbed);
            VerifyPointsAsPaintedOneByOne(chart);
            if (QTest::currentTestFailed()) return;
        }
        QTest::mouseRelease(&chart, Qt::LeftButton, {}, at);
        QCOMPARE(xAxis.ValueToPixel(grabbed->X), at.x());
        QCOMPARE(yAxis.ValueToPixel(grabbed->Y), at.y());
        VerifyPointsAsPaintedOneByOne(chart);

        // The pointer leaves it (no hover colour), then a pan and a zoom.
        QPoint empty(5, 5);
        QVERIFY(!chart.ObjectAt(empty.x(), empty.y()));
        QTest::mouseMove(&chart, empty);
        QVERIFY(!grabbed->Hover);
        VerifyPointsAsPaintedOneByOne(chart);
        QTest::mousePress(&chart, Qt::LeftButton, {}, empty);
        QTest::mouseMove(&chart, empty + QPoint(40, 10));
        QTest::mouseRelease(&chart, Qt::LeftButton, {}, empty + QPoint(40, 10));
        VerifyPointsAsPaintedOneByOne(chart);
        chart.MouseWheel(120, chart.width() / 3, chart.height() / 2);
        VerifyPointsAsPaintedOneByOne(chart);

        // Points added at the end and one deleted in the middle.
        const std::vector<TInterpolation1DimModel::TPointText> added{{"31", "0.5", 0}, {"32", "-0.5", 0}};
        tab.ImportPoints(added, false);
        QApplication::processEvents();
        VerifyPointsAsPaintedOneByOne(chart);
        tab.DeleteClick(40);
        QApplication::processEvents();
        QCOMPARE(tab.Points->rowCount(), Count + 1);
        VerifyPointsAsPaintedOneByOne(chart);
    }

    // The collections in examples/ open without messages or errors, in the
    // method and boundary they store; the Hermite-Birkhoff one meets all its
    // conditions under "Polynom".
    void examplesOpen_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : QDir(QUOVARA_EXAMPLES_DIR).entryList({"*.xml"}))
            QTest::newRow(qPrintable(name)) << name;
    }
    void examplesOpen() {
        QFETCH(QString, name);
        const QString file = QDir(QUOVARA_EXAMPLES_DIR).filePath(name);
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
        TFormMain form(file);
        QVERIFY(!form.Tabs.isEmpty());
        QVERIFY(!form.HasChanges());
        for (TGuiTab* guiTab : form.Tabs) {
            auto* tab = qobject_cast<TInterpolation1Dim*>(guiTab);
            if (!tab) continue; // 2D tabs are opened by their own test
            QVERIFY(tab->Points->rowCount() >= 3);
            QCOMPARE(tab->ui->Label5->text(), QString());
            // Each example stores its method and boundary and opens with them.
            const std::string* method = tab->Element->FindAttribute(TabState::MethodAttribute);
            QVERIFY2(method, qPrintable(name));
            QVERIFY2(MethodRow(*method), method->c_str());
            QCOMPARE(tab->ui->ComboBox1->currentIndex(), int(MethodRow(*method)->Method));
            if (const std::string* boundary = tab->Element->FindAttribute(TabState::BoundaryAttribute))
                QCOMPARE(tab->ui->ComboBox2->currentIndex(), BoundaryIndex(Boundaries1D(), *boundary));
            tab->ui->ComboBox1->setCurrentIndex(2);
            QCOMPARE(tab->ui->Label5->text(), QString());
            auto* polynom = Supports<Analysis::IFunction>(tab->Interpolation());
            for (const TEntry& entry : Entries(*tab)) {
                std::unique_ptr<Analysis::IFunction> derivative;
                Analysis::IFunction* function = polynom;
                for (int order = 0; order < entry.DEdit()->value(); ++order) {
                    derivative = function->derive();
                    function = derivative.get();
                }
                const Extended value = function->f(entry.Point()->X);
                // Vandermonde systems of a few points in [-6, 6]: 1e-9 absolute.
                QVERIFY2(std::fabs(value - entry.Point()->Y) < 1e-9L,
                         qPrintable(Describe(entry.Point()->Y, value)));
            }
        }
    }
};

QTEST_MAIN(TInterpolation1DimTest)
#include "interpolation1d_test.moc"
