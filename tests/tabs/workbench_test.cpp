// The tabs as a workbench, through real widgets offscreen: views fitted to the
// data on opening, by Home, a double-click and View / Fit to Data; the
// periodic seam drawn hollow with its hint; the method, boundary, slopes,
// orders and views kept as attributes of the tab's element (and files
// without them opening with the defaults).
#include "model/tabstate.h"
#include "model/viewfit.h"
#include "scenes/tabview.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"
#include "xml/xmlUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const QString Examples = QStringLiteral(QUOVARA_EXAMPLES_DIR "/");

// Three points; the last one (x = 2) is the periodic spline's seam.
const char* const ThreePointTab =
    "<TINTERPOLATION1DIM name=\"three\">"
    "<POINTS><POINT x=\"0\" y=\"1\" d=\"0\"></POINT><POINT x=\"2\" y=\"-1\" d=\"0\"></POINT>"
    "<POINT x=\"1\" y=\"0\" d=\"0\"></POINT></POINTS></TINTERPOLATION1DIM>";
const char* const SmallGridTab =
    "<TINTERPOLATION2DIM name=\"grid\">#\t0\t2.5\r\n0\t1\t2\r\n-1\t3\t4\r\n</TINTERPOLATION2DIM>";

QString Describe(const ViewFit::TView& view) {
    return QString::fromStdString(TabState::FormatView(view));
}

#define QCOMPARE_VIEW(computed, expected) QCOMPARE(Describe(computed), Describe(expected))

// Moves a graph's view away from wherever it is, as a drag would.
void Pan(TGraph2D& graph) {
    graph.MouseDown(10, 10);
    graph.MouseMove(60, 40);
    graph.MouseUp(60, 40);
}

// A pixel of the graph that no render object claims.
QPoint EmptyPixel(TGraph2D& graph) {
    graph.Redraw(TPaintOrigin::External);
    for (int y = 5; y < graph.height(); y += 7)
        for (int x = 5; x < graph.width(); x += 7)
            if (!graph.ObjectAt(x, y)) return {x, y};
    return {-1, -1};
}

// A collection opened in a shown window, and its first tab.
template <class TTab> struct TOpened {
    std::unique_ptr<TFormMain> form;
    TTab* tab = nullptr; // none when the window never shows or the tab is no TTab
};

template <class TTab> TOpened<TTab> OpenFirstTab(const QString& file) {
    TOpened<TTab> opened{OpenShown(file)};
    if (opened.form) opened.tab = qobject_cast<TTab*>(opened.form->Tabs.value(0));
    return opened;
}

// Pans `graph` of `tab` and saves the collection, which then has no unsaved
// changes; `view` is the panned view. The view reaches the tab's element only
// with the save.
void PanAndSave(TFormMain& form, const TGuiTab& tab, TGraph2D& graph, ViewFit::TView& view) {
    Pan(graph);
    view = TabView::GraphView(graph);
    QCOMPARE(tab.Element->GetAttribute("view"), std::string());
    form.ui->MenuItem3->trigger();
    QVERIFY(!form.HasChanges());
}

} // namespace

class TWorkbenchTabsTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    TTestFolder dir;

    QString Collection(const QString& name, const QByteArray& tabs) const {
        return WriteCollection(dir.Path(name), tabs);
    }

private slots:
    void initTestCase() {
        PrepareTabTests();
        QCoreApplication::setOrganizationName(QStringLiteral("QuovaraTabsWorkbenchTest"));
    }

    void init() {
        dialogs.Begin();
        QVERIFY(dir.Renew());
    }

    void cleanup() {
        FinishHandler();
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messages.join('\n')));
        dialogs.End();
    }

    // ---- fit to data

    // Every tab of every sample collection opens showing its data: the 1D
    // chart the view of its points and curves, the 2D charts their grid.
    void examplesOpenFitted_data() {
        QTest::addColumn<QString>("file");
        for (const char* name : {"natural-spline.xml", "hermite-birkhoff.xml", "periodic-and-linear.xml",
                                 "smooth-surface.xml", "tour.xml"})
            QTest::newRow(name) << Examples + name;
    }

    void examplesOpenFitted() {
        QFETCH(QString, file);
        const auto form = OpenShown(file);
        QVERIFY(form);
        QVERIFY(!form->Tabs.isEmpty());
        for (TGuiTab* tab : form->Tabs) {
            if (auto* one = qobject_cast<TInterpolation1Dim*>(tab)) {
                // The points and f on the left axis; f' and f'' on the right
                // one, fitted across the visible x range.
                const ViewFit::TView fitted = ViewFit::FitModel(*one->Model, false, false);
                QVERIFY(fitted != ViewFit::TView{});
                QCOMPARE_VIEW(TabView::GraphView(*one->chart), fitted);
                const std::vector<const ViewFit::TFunction*> derivatives{one->Model->D1(), one->Model->D2()};
                const ViewFit::TRange right = ViewFit::FitValues(derivatives, fitted.X);
                const TGraph2D::TAxis& axis = *one->Scene->DerivativeAxis;
                QVERIFY(axis.Visible);
                QCOMPARE(double(axis.Min), double(right.Min));
                QCOMPARE(double(axis.Max), double(right.Max));
            } else {
                auto* two = qobject_cast<TInterpolation2Dim*>(tab);
                QVERIFY(two);
                const ViewFit::TView grid = ViewFit::FitGrid(two->Model->Buffer().getGrid());
                QCOMPARE_VIEW(TabView::GraphView(*two->dataGraph), grid);
                QCOMPARE_VIEW(TabView::GraphView(*two->splineGraph), grid);
            }
        }
        QVERIFY(!form->HasChanges());
    }

    // Home on the graph, a double-click on an empty pixel and View / Fit to
    // Data each bring a panned chart back to the data; none marks a change.
    void homeDoubleClickAndMenuFit() {
        const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(Examples + "natural-spline.xml");
        QVERIFY(tab);
        TGraph2D& chart = *tab->chart;
        const ViewFit::TView fitted = tab->FittedView();
        QAction* menuFit = form->findChild<QAction*>(QStringLiteral("FitToData"));
        QVERIFY(menuFit);

        Pan(chart);
        QVERIFY(TabView::GraphView(chart) != fitted);
        QVERIFY(!form->HasChanges());
        QTest::keyClick(chart.FocusEdit, Qt::Key_Home);
        QCOMPARE_VIEW(TabView::GraphView(chart), fitted);

        Pan(chart);
        const QPoint empty = EmptyPixel(chart);
        QVERIFY(empty.x() >= 0);
        QTest::mouseDClick(&chart, Qt::LeftButton, {}, empty);
        QCOMPARE_VIEW(TabView::GraphView(chart), fitted);

        Pan(chart);
        menuFit->trigger();
        QCOMPARE_VIEW(TabView::GraphView(chart), fitted);
        QVERIFY(!form->HasChanges());

        // The derivatives never set the left axis; unticked, their axis hides.
        QCOMPARE_VIEW(fitted, ViewFit::FitModel(*tab->Model, false, false));
        tab->ui->CheckBox2->setChecked(false);
        tab->ui->CheckBox3->setChecked(false);
        QVERIFY(!tab->Scene->DerivativeAxis->Visible);
        menuFit->trigger();
        QCOMPARE_VIEW(TabView::GraphView(chart), fitted);
    }

    // The status bar tells x and y under the pointer (to a pixel) and f, f'
    // and f'' at its x; it empties when the pointer leaves the graph. The
    // points lie on the line 1 - x: f(1) = 0, f'(1) = -1, f''(1) = 0.
    void statusBarTellsTheValuesUnderThePointer() {
        const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(Collection("three.xml", ThreePointTab));
        QVERIFY(tab);
        TGraph2D& chart = *tab->chart;
        // One unit a pixel.
        chart.XAxes[0]->SetMin(0);
        chart.XAxes[0]->SetMax(chart.width());
        chart.YAxes[0]->SetMin(0);
        chart.YAxes[0]->SetMax(chart.height());
        chart.Redraw(TPaintOrigin::External);
        // The move as the widget gets it (the test's cursor may stand over
        // another test's window).
        const QPointF at(1, chart.YAxes[0]->ValueToPixel(2));
        QMouseEvent move(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&chart, &move);
        const QStringList parts = form->statusBar()->currentMessage().split("   ");
        QVERIFY2(parts.size() == 5, qPrintable(form->statusBar()->currentMessage()));
        QCOMPARE(parts.mid(0, 2), QStringList({"x = 1", "y = 2"}));
        const Extended expected[] = {0, -1, 0};
        const char* names[] = {"f = ", "f' = ", "f'' = "};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(parts[2 + i].startsWith(names[i]), qPrintable(parts[2 + i]));
            const double value = parts[2 + i].mid(qsizetype(std::strlen(names[i]))).toDouble();
            QVERIFY2(std::fabs(value - double(expected[i])) < 1e-12, qPrintable(parts[2 + i]));
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chart, &leave);
        QCOMPARE(form->statusBar()->currentMessage(), QString());
    }

    // A double-click on a point is a click on the point: the view stays.
    void doubleClickOnAPointKeepsTheView() {
        const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(Collection("three.xml", ThreePointTab));
        QVERIFY(tab);
        TGraph2D& chart = *tab->chart;
        Pan(chart);
        const ViewFit::TView panned = TabView::GraphView(chart);
        chart.Redraw(TPaintOrigin::External);
        const QPoint point(chart.XAxes[0]->ValueToPixel(1), chart.YAxes[0]->ValueToPixel(0));
        QVERIFY(chart.ObjectAt(point.x(), point.y()));
        QTest::mouseDClick(&chart, Qt::LeftButton, {}, point);
        QCOMPARE_VIEW(TabView::GraphView(chart), panned);
    }

    void twoDimensionalFitMovesBothCharts() {
        const auto [form, tab] = OpenFirstTab<TInterpolation2Dim>(Collection("grid.xml", SmallGridTab));
        QVERIFY(tab);
        const ViewFit::TView grid{{0, 2.5L}, {-1, 0}};
        QCOMPARE_VIEW(TabView::GraphView(*tab->dataGraph), grid);
        Pan(*tab->splineGraph);
        QVERIFY(TabView::GraphView(*tab->dataGraph) != grid);
        QTest::keyClick(tab->splineGraph->FocusEdit, Qt::Key_Home);
        QCOMPARE_VIEW(TabView::GraphView(*tab->dataGraph), grid);
        QCOMPARE_VIEW(TabView::GraphView(*tab->splineGraph), grid);
        QVERIFY(!form->HasChanges());
    }

    // ---- periodic seam

    void periodicSeamIsHollowWithHint() {
        const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(Collection("three.xml", ThreePointTab));
        QVERIFY(tab);
        const auto hollowPoints = [tab] {
            QStringList hollow;
            for (int row = 0; row < tab->Points->rowCount(); ++row)
                if (tab->GraphPoint(row)->Hollow)
                    hollow << tab->Points->index(row, TPointListModel::ColumnX).data().toString();
            return hollow;
        };
        QVERIFY(hollowPoints().isEmpty());
        QVERIFY(tab->PeriodicHint->isHidden());

        tab->ui->ComboBox2->setCurrentIndex(Spline::bcPeriodic);
        // The largest x, although its entry is not the last in the list.
        QCOMPARE(hollowPoints(), QStringList("2"));
        QVERIFY(!tab->PeriodicHint->isHidden());
        QCOMPARE(tab->PeriodicHint->text(),
                 QString("periodic: the value at the last x is taken from the first point"));
        // Drawn as a ring: background inside, the point's colour on its rim.
        TGraph2D& chart = *tab->chart;
        chart.Redraw(TPaintOrigin::External);
        const int px = chart.XAxes[0]->ValueToPixel(2), py = chart.YAxes[0]->ValueToPixel(-1);
        const int qx = chart.XAxes[0]->ValueToPixel(1), qy = chart.YAxes[0]->ValueToPixel(0);
        QCOMPARE(chart.Bitmap.pixel(px, py), chart.BufferCanvas.ToRgb(chart.Background));
        QCOMPARE(chart.Bitmap.pixel(qx, qy), chart.BufferCanvas.ToRgb(0));
        QVERIFY(chart.Bitmap.pixel(px + 4, py) != chart.BufferCanvas.ToRgb(chart.Background) ||
                chart.Bitmap.pixel(px - 4, py) != chart.BufferCanvas.ToRgb(chart.Background));

        // Moving another point past it moves the seam.
        auto* first = qobject_cast<QLineEdit*>(tab->pointList->EditField(0, TPointListModel::ColumnX));
        QVERIFY(first);
        first->setText("3");
        QCOMPARE(hollowPoints(), QStringList("3"));

        // Other boundaries, and the other methods, use every value.
        tab->ui->ComboBox2->setCurrentIndex(Spline::bcNatural);
        QVERIFY(hollowPoints().isEmpty());
        QVERIFY(tab->PeriodicHint->isHidden());
        tab->ui->ComboBox2->setCurrentIndex(Spline::bcPeriodic);
        QVERIFY(!tab->PeriodicHint->isHidden());
        tab->ui->ComboBox1->setCurrentIndex(0); // linear
        QVERIFY(hollowPoints().isEmpty());
        QVERIFY(tab->PeriodicHint->isHidden());
    }

    // ---- stored state

    void oneDimensionalStateRoundTrip() {
        const QString file = Collection("state1.xml", ThreePointTab);
        ViewFit::TView view;
        {
            const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(file);
            QVERIFY(tab);
            tab->ui->ComboBox1->setCurrentIndex(2); // Polynom
            QCOMPARE(tab->Element->GetAttribute("method"), std::string("polynom"));
            QVERIFY(form->HasChanges());
            tab->ui->ComboBox1->setCurrentIndex(1);
            tab->ui->ComboBox2->setCurrentIndex(Spline::bcHermite);
            tab->ui->Edit1->setText("0.25");
            tab->ui->Edit2->setText("-1.5");
            QCOMPARE(tab->Element->GetAttribute("boundary"), std::string("hermite"));
            QCOMPARE(tab->Element->GetAttribute("slopeb"), std::string("-1.5"));
            PanAndSave(*form, *tab, *tab->chart, view);
        }
        const QByteArray bytes = ReadFile(file);
        QVERIFY(bytes.startsWith(
            "<GUITABS><TINTERPOLATION1DIM name=\"three\" method=\"spline\" boundary=\"hermite\""
            " slopea=\"0.25\" slopeb=\"-1.5\" view=\""));
        // The element's own content is unchanged behind the new attributes.
        QVERIFY(bytes.contains(
            "\"><POINTS><POINT x=\"0\" y=\"1\" d=\"0\"></POINT><POINT x=\"2\" y=\"-1\" d=\"0\"></POINT>"));

        const auto [form, tab] = OpenFirstTab<TInterpolation1Dim>(file);
        QVERIFY(tab);
        QCOMPARE(tab->ui->ComboBox1->currentIndex(), 1);
        QCOMPARE(tab->ui->ComboBox2->currentIndex(), int(Spline::bcHermite));
        QCOMPARE(tab->ui->Edit1->text(), QString("0.25"));
        QCOMPARE(tab->ui->Edit2->text(), QString("-1.5"));
        QVERIFY(tab->ui->Edit1->isEnabled());
        QCOMPARE(tab->Model->Boundary(), Spline::bcHermite);
        QCOMPARE(tab->Model->SlopeB(), -1.5L);
        // The spline follows the restored slopes: f'(2) = -1.5.
        QVERIFY(std::fabs(tab->curveD1->Function->f(2) - -1.5L) < 1e-15L);
        QCOMPARE_VIEW(TabView::GraphView(*tab->chart), view);
        QVERIFY(!form->HasChanges());
    }

    void twoDimensionalStateRoundTrip() {
        const QString file = Collection("state2.xml", SmallGridTab);
        ViewFit::TView view;
        {
            const auto [form, tab] = OpenFirstTab<TInterpolation2Dim>(file);
            QVERIFY(tab);
            tab->ui->ComboBox1->setCurrentIndex(1);
            tab->ui->TrackBar2->setValue(2);
            QVERIFY(form->HasChanges());
            QCOMPARE(tab->Element->GetAttribute("dy"), std::string("2"));
            PanAndSave(*form, *tab, *tab->dataGraph, view);
        }
        QVERIFY(ReadFile(file).startsWith(
            "<GUITABS><TINTERPOLATION2DIM name=\"grid\" boundary=\"hermite\" dy=\"2\" view=\""));
        const auto [form, tab] = OpenFirstTab<TInterpolation2Dim>(file);
        QVERIFY(tab);
        QCOMPARE(tab->ui->ComboBox1->currentIndex(), 1);
        QCOMPARE(tab->ui->TrackBar1->value(), 0);
        QCOMPARE(tab->ui->TrackBar2->value(), 2);
        QVERIFY(!tab->ui->CheckBox2->isChecked());
        QCOMPARE(tab->Model->Settings().Boundary, Spline::bcHermite);
        QCOMPARE(int(tab->Model->Derivation()->dy), 2);
        QCOMPARE_VIEW(TabView::GraphView(*tab->dataGraph), view);
        QCOMPARE_VIEW(TabView::GraphView(*tab->splineGraph), view);
        QVERIFY(!form->HasChanges());
        // Back at the grid, the next save drops the stored view.
        QTest::keyClick(tab->dataGraph->FocusEdit, Qt::Key_Home);
        form->ui->MenuItem3->trigger();
        QVERIFY(!ReadFile(file).contains("view="));
        QVERIFY(ReadFile(file).contains("dy=\"2\""));
    }

    // Files without the attributes, or with values the program does not know,
    // open with the defaults, and opening changes nothing.
    void missingOrUnknownStateOpensWithDefaults_data() {
        QTest::addColumn<QByteArray>("attributes");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("unknown values") << QByteArray(" method=\"cubic\" boundary=\"Periodic\" slopea=\"x\""
                                                      " dx=\"9\" dy=\"-1\" view=\"1 0 0 1\"");
        QTest::newRow("damaged view") << QByteArray(" view=\"0 1 2\"");
    }

    void missingOrUnknownStateOpensWithDefaults() {
        QFETCH(QByteArray, attributes);
        const QByteArray one =
            "<TINTERPOLATION1DIM name=\"a\"" + attributes +
            "><POINTS><POINT x=\"0\" y=\"1\" d=\"0\"></POINT></POINTS></TINTERPOLATION1DIM>";
        const QByteArray two =
            "<TINTERPOLATION2DIM name=\"b\"" + attributes + ">#\t0\t1\r\n0\t1\t2\r\n</TINTERPOLATION2DIM>";
        const QString file = Collection("defaults.xml", one + two);
        const auto form = OpenShown(file);
        QVERIFY(form);
        auto* first = qobject_cast<TInterpolation1Dim*>(form->Tabs.value(0));
        auto* second = qobject_cast<TInterpolation2Dim*>(form->Tabs.value(1));
        QVERIFY(first && second);
        QCOMPARE(first->ui->ComboBox1->currentIndex(), 1);
        QCOMPARE(first->ui->ComboBox2->currentIndex(), 0);
        QCOMPARE(first->Model->Method(), TInterpolation1DimModel::TMethod::CubicSpline);
        QCOMPARE(first->Model->Boundary(), Spline::bcNatural);
        QCOMPARE_VIEW(TabView::GraphView(*first->chart), first->FittedView());
        QCOMPARE(second->ui->ComboBox1->currentIndex(), 0);
        QCOMPARE(second->ui->TrackBar1->value(), 0);
        QCOMPARE(second->ui->TrackBar2->value(), 0);
        QVERIFY(second->ui->CheckBox2->isChecked());
        QCOMPARE_VIEW(TabView::GraphView(*second->dataGraph), second->FittedView());
        QVERIFY(!form->HasChanges());
    }

    // Opening and saving a sample collection without touching it writes it
    // back byte for byte: fitted views are not stored.
    void untouchedExamplesSaveUnchanged_data() { examplesOpenFitted_data(); }

    void untouchedExamplesSaveUnchanged() {
        QFETCH(QString, file);
        const QString copy = dir.Path("copy.xml");
        QVERIFY(QFile::copy(file, copy));
        {
            const auto form = OpenShown(copy);
            QVERIFY(form);
            form->save(form->ui->MenuItem3);
        }
        QCOMPARE(ReadFile(copy), ReadFile(file));
    }
};

QTEST_MAIN(TWorkbenchTabsTest)
#include "workbench_test.moc"
