// The "2D interpolation" tab's wiring under the offscreen platform, with
// simulated mouse and keys: buttons, table edits, the size box of the random
// buffer, boundary and derivative controls, loading and saving. The numbers
// behind the table are the model's, tested there; here the widgets must show
// them and drive the model.
#include "base/numbertext.h"
#include "model/collection.h"
#include "plotting/renderers.h"
#include "shell/gui.h"
#include "tabs/interpolation2d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"
#include "xml/xmlUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <latch>

namespace {

// x knots 0 and 2.5, y knots -1 and 0; values 1, 2 on y = 0 and 3, 4 on y = -1.
const char* const SmallTable = "#\t0\t2.5\r\n0\t1\t2\r\n-1\t3\t4\r\n";

// The table on screen, cell by cell, as rows of texts joined by "|".
QStringList ScreenTable(const TInterpolation2Dim& tab) {
    const QTableView* grid = tab.ui->StringGrid1;
    QStringList rows;
    for (int row = 0; row < RowCount(grid); ++row) {
        QStringList cells;
        for (int col = 0; col < ColumnCount(grid); ++col)
            cells << (CellText(grid, col, row));
        rows << cells.join('|');
    }
    return rows;
}

// The stored text of an n x n grid on [0, n - 1]^2 of a smooth surface with
// values in [-1, 1].
std::string WaveTable(int n) {
    std::string text = "#";
    for (int i = 0; i < n; ++i)
        text += "\t" + std::to_string(i);
    text += "\r\n";
    for (int row = 0; row < n; ++row) {
        text += std::to_string(n - 1 - row);
        for (int col = 0; col < n; ++col)
            text += "\t" + NumberText::General(std::sin(Extended(col) / 2) * std::cos(Extended(row) / 3));
        text += "\r\n";
    }
    return text;
}

// Counts the paints of its graph (every paint of a graph paints its map).
class TPaintCounter : public TGraphCore::TRenderObj {
public:
    using TRenderObj::TRenderObj;
    void Paint() override { ++Paints; }
    int Paints = 0;
};

// Pixels where two bitmaps differ, and the first of them, for a message.
QString BitmapDifference(const QImage& expected, const QImage& computed) {
    if (expected.size() != computed.size()) return QStringLiteral("sizes differ");
    int count = 0;
    QString first;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.pixel(x, y) != computed.pixel(x, y) && count++ == 0)
                first = QStringLiteral("(%1, %2): expected %3, computed %4")
                            .arg(x)
                            .arg(y)
                            .arg(expected.pixel(x, y), 8, 16, QChar('0'))
                            .arg(computed.pixel(x, y), 8, 16, QChar('0'));
    return count == 0 ? QString() : QStringLiteral("%1 pixels differ, first at %2").arg(count).arg(first);
}

// A colour bar's end labels, "min .. max"; "" for a bar without numbers.
QString BarEnds(const TColourBar& bar) {
    const std::vector<TColourBar::TLabel> labels = bar.Labels();
    return labels.empty() ? QString() : labels.front().Text + " .. " + labels.back().Text;
}

// A document holding one 2D tab element with the given stored text, and the
// tab made for it in a shown host window.
struct TTabFixture : TShownTab<TInterpolation2Dim> {
    explicit TTabFixture(const std::string& stored)
        : TShownTab("<GUITABS><TINTERPOLATION2DIM name=\"2D interpolation\"></TINTERPOLATION2DIM></GUITABS>",
                    "TINTERPOLATION2DIM", {900, 700}, {873, 668}, [&stored](XML::TElement& element) {
                        if (!stored.empty()) element.SetTextContent(stored);
                    }) {}
};

} // namespace

class TInterpolation2DimTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() { dialogs.Begin(); }
    void cleanup() {
        QCOMPARE(dialogs->messages, QStringList());
        dialogs.End();
    }

    // A table with fewer cells than its headers promise (a file cut in its
    // table): the window says the file is incomplete, shows what is there,
    // and Save asks for a new name instead of overwriting the file.
    void tableShortOfCellsIsAnIncompleteRead() {
        QTemporaryDir dir;
        const QString file = dir.filePath("short.xml");
        QVERIFY(QFile::copy(QStringLiteral(QUOVARA_FIXTURES_DIR "/short-table-row.xml"), file));
        const QByteArray original = ReadFile(file);
        TFormMain form(file);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY2(
            dialogs->messages[0].contains("is incomplete:\ntab 1 \"short\": the table is cut short: the row "
                                          "headed \"-1\" holds 1 of 3 values"),
            qPrintable(dialogs->messages[0]));
        auto* tab = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(0));
        QVERIFY(tab);
        QCOMPARE(ScreenTable(*tab), (QStringList{"|0|1|2", "0|1|2|3", "-1|4||"}));
        dialogs->fileNames.push_back(std::nullopt);
        form.ui->MenuItem3->trigger();
        QCOMPARE(dialogs->saveDialogs, 1);
        QCOMPARE(ReadFile(file), original);
        dialogs->messages.clear();
    }

    // A header given twice: the tab is refused with the header named, and its
    // element goes back into the file as it was read.
    void headerGivenTwiceIsRefusedAndKept() {
        QTemporaryDir dir;
        const QString file = dir.filePath("twice.xml");
        QVERIFY(QFile::copy(QStringLiteral(QUOVARA_FIXTURES_DIR "/duplicate-header.xml"), file));
        TFormMain form(file);
        QCOMPARE(dialogs->messages,
                 QStringList("The x header \"2\" is given twice: two columns cannot share one grid line!"));
        QCOMPARE(form.Tabs.size(), 0);
        QVERIFY(!form.HasChanges());
        dialogs->fileNames.push_back(dir.filePath("copy.xml"));
        form.ui->MenuItem4->trigger();
        QVERIFY(ReadFile(dir.filePath("copy.xml")).contains("#\t1\t2\t2\r\n0\t10\t20\t21\r\n-1\t11\t22\t23"));
        dialogs->messages.clear();
    }

    // Headers out of order: each value stays under its header on screen.
    void headersOutOfOrderShowEveryValueUnderItsHeader() {
        TTabFixture f("#\t3\t1\t2\r\n0\t30\t10\t20\r\n-1\t31\t11\t21\r\n");
        QCOMPARE(ScreenTable(*f.tab), (QStringList{"|1|2|3", "0|10|20|30", "-1|11|21|31"}));
    }

    // The spline is checked at its grid points after each build: knots one
    // apart near 1e6 (which cells in powers of the absolute x missed by
    // percents) are hit, and the error line stays empty.
    void theErrorLineStaysEmptyForAGridFarFromZero() {
        TTabFixture far("#\t1000000\t1000001\t1000002\t1000003\r\n0\t0\t1\t0\t1\r\n-1\t1\t0\t1\t0\r\n");
        QCOMPARE(far.tab->ui->Label6->text(), QString());
        QCOMPARE(far.tab->Model->Derivation()->f(MD2d{1000002, -1}), 1.0L);
        TTabFixture near(SmallTable);
        QCOMPARE(near.tab->ui->Label6->text(), QString());
    }

    // A build on the worker shows "computing…"; Cancel makes it a failed
    // build: the spline map keeps the previous spline, the table is saved.
    void cancellingABuildOnTheWorkerKeepsTheSplineAndSavesTheTable() {
        TTabFixture f(SmallTable);
        TInterpolation2DimModel& model = *f.tab->Model;
        const Extended before = model.Derivation()->f(MD2d{2.5L, -1});
        model.SetScheduling(TScheduling::Asynchronous);
        std::latch started{1}, release{1};
        model.Recomputation().Submit(
            [&](TBuildControl&) -> TRecomputation::TCommit {
                started.count_down();
                release.wait();
                return {};
            },
            true);
        started.wait(); // the worker is busy: the edit's build waits for it
        TypeIntoCell(f.tab->ui->StringGrid1, 2, 2, "9");
        QCOMPARE(f.tab->ui->Label6->text(), QString("computing…"));
        QCOMPARE(QString::fromStdString(f.element->TextContent()),
                 QString("#\t0\t2.5\r\n0\t1\t2\r\n-1\t3\t9\r\n"));
        f.tab->ui->Button6->click();
        release.count_down();
        QTRY_VERIFY(!model.Computing());
        QCOMPARE(f.tab->ui->Label6->text(),
                 QString("The spline computation was cancelled: the spline shows an earlier table."));
        QVERIFY(f.tab->ui->ProgressBar1->isHidden() && f.tab->ui->Button6->isHidden());
        QCOMPARE(model.Derivation()->f(MD2d{2.5L, -1}), before);
        // The next change builds again.
        f.tab->ui->ComboBox1->setCurrentIndex(2);
        QTRY_VERIFY(!model.Computing());
        QCOMPARE(f.tab->ui->Label6->text(), QString());
        QVERIFY(std::fabs(double(model.Derivation()->f(MD2d{2.5L, -1})) - 9) < 1e-15);
    }

    void registeredAfterTheOneDimensionalTab() {
        QCOMPARE(GetGuiType(1).Name, QString("2D interpolation"));
        QCOMPARE(GetGuiType(1).Description, QString("Features bicubic splines for rectangular grid data."));
        QCOMPARE(FindGuiType("TINTERPOLATION2DIM"), 1);
    }

    // The first "add y" reports the empty x axis; "add x" then gives the 1 x 1
    // grid at (0, 0) with value 0; the header cells cannot be edited.
    void newTabAddYThenAddX() {
        TTabFixture f("");
        QCOMPARE(ScreenTable(*f.tab), QStringList{""});
        QTest::mouseClick(f.tab->ui->Button3, Qt::LeftButton);
        QCOMPARE(dialogs->messages, QStringList{"One grid dimension is empty!"});
        dialogs->messages.clear();
        QTest::mouseClick(f.tab->ui->Button2, Qt::LeftButton);
        QCOMPARE(ScreenTable(*f.tab), (QStringList{"|0", "0|"}));
        const auto& grid = f.tab->Model->Buffer().getGrid();
        QCOMPARE(grid.count(0), 1);
        QCOMPARE(grid.count(1), 1);
        QCOMPARE(double(f.tab->Model->Buffer().f(MD2d{0.0L, 0.0L})), 0.0);
        QCOMPARE(QString::fromStdString(f.element->TextContent()), QString("#\t0\r\n0\t\r\n"));
        const QTableView* table = f.tab->ui->StringGrid1;
        QVERIFY(!(CellFlags(table, 1, 0) & Qt::ItemIsEditable));
        QVERIFY(!(CellFlags(table, 0, 1) & Qt::ItemIsEditable));
        QVERIFY(CellFlags(table, 1, 1) & Qt::ItemIsEditable);
    }

    void addXAndYContinueTheHeaders() {
        TTabFixture f(SmallTable);
        QTest::mouseClick(f.tab->ui->Button2, Qt::LeftButton);
        QTest::mouseClick(f.tab->ui->Button3, Qt::LeftButton);
        QCOMPARE(ScreenTable(*f.tab), (QStringList{"|0|2.5|3.5", "0|1|2|", "-1|3|4|", "-2|||"}));
        QCOMPARE(f.tab->Model->Buffer().getGrid().count(0), 3);
        QCOMPARE(f.tab->Model->Buffer().getGrid().count(1), 3);
        // Deleting the selected column and row takes them out of table and text.
        SetCurrentCell(f.tab->ui->StringGrid1, 1, 2);
        QTest::mouseClick(f.tab->ui->Button4, Qt::LeftButton);
        SetCurrentCell(f.tab->ui->StringGrid1, 3, 1);
        QTest::mouseClick(f.tab->ui->Button5, Qt::LeftButton);
        QCOMPARE(ScreenTable(*f.tab), (QStringList{"|0|3.5", "0|1|", "-1|3|"}));
        QCOMPARE(QString::fromStdString(f.element->TextContent()),
                 QString("#\t0\t3.5\r\n0\t1\t\r\n-1\t3\t\r\n"));
    }

    void randomBufferOfTypedSize() {
        TTabFixture f("");
        dialogs->inputs = {" 3 x  4 "};
        QTest::mouseClick(f.tab->ui->Button1, Qt::LeftButton);
        const QTableView* table = f.tab->ui->StringGrid1;
        QCOMPARE(ColumnCount(table), 4);
        QCOMPARE(RowCount(table), 5);
        for (int col = 1; col < 4; ++col)
            QCOMPARE(CellText(table, col, 0), QString::number(col - 1));
        for (int row = 1; row < 5; ++row)
            QCOMPARE(CellText(table, 0, row), QString::number(1 - row));
        for (int row = 1; row < 5; ++row)
            for (int col = 1; col < 4; ++col) {
                const double value = CellText(table, col, row).toDouble();
                const double thousandths = value * 1000;
                QVERIFY2(value >= 0 && value <= 0.999 &&
                             std::fabs(thousandths - std::round(thousandths)) < 1e-9,
                         qPrintable(CellText(table, col, row)));
            }
        TGraph2D* graph = f.tab->dataGraph;
        QCOMPARE(double(graph->XAxes[0]->Min), -0.5);
        QCOMPARE(double(graph->XAxes[0]->Max), 2.5);
        QCOMPARE(double(graph->YAxes[0]->Min), -3.5);
        QCOMPARE(double(graph->YAxes[0]->Max), 0.5);
        // The spline chart follows the data chart.
        QCOMPARE(double(f.tab->splineGraph->XAxes[0]->Max), 2.5);
        QCOMPARE(double(f.tab->splineGraph->YAxes[0]->Min), -3.5);
        QVERIFY(f.tab->Model->Derivation());
        QCOMPARE(QString::fromStdString(f.element->TextContent()).count("\r\n"), 5);
    }

    void refusedSizeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("capital X") << "10X10";
        QTest::newRow("no x") << "10";
        QTest::newRow("too large") << "100000x100000";
    }
    void refusedSizeTexts() {
        QFETCH(QString, text);
        TTabFixture f(SmallTable);
        const QStringList before = ScreenTable(*f.tab);
        dialogs->inputs = {text};
        QTest::mouseClick(f.tab->ui->Button1, Qt::LeftButton);
        QCOMPARE(dialogs->messages.size(), 1);
        if (text.contains('x'))
            QVERIFY2(dialogs->messages[0].contains("too large"), qPrintable(dialogs->messages[0]));
        else
            QCOMPARE(dialogs->messages[0], QString("Invalid integer!"));
        dialogs->messages.clear();
        QCOMPARE(ScreenTable(*f.tab), before);
        QCOMPARE(QString::fromStdString(f.element->TextContent()), QString(SmallTable));
        QCOMPARE(f.tab->Model->Buffer().getGrid().count(0), 2);
    }

    void cancelledSizeBoxGivesTenByTen() {
        TTabFixture f("");
        QTest::mouseClick(f.tab->ui->Button1, Qt::LeftButton); // no input queued: the default
        QCOMPARE(ColumnCount(f.tab->ui->StringGrid1), 11);
        QCOMPARE(RowCount(f.tab->ui->StringGrid1), 11);
    }

    // A random buffer is shown whole in both maps, wherever the view was.
    void randomBufferIsFitted() {
        TTabFixture f(SmallTable);
        f.tab->dataGraph->XAxes[0]->SetMin(100);
        f.tab->dataGraph->XAxes[0]->SetMax(200);
        dialogs->inputs = {"30x20"};
        QTest::mouseClick(f.tab->ui->Button1, Qt::LeftButton);
        QCOMPARE(f.tab->Model->Buffer().getGrid().count(0), 30);
        // The grid's x from 0 to 29 and y from 0 to -19, with half a cell
        // beyond each edge.
        for (TGraph2D* graph : {f.tab->dataGraph, f.tab->splineGraph}) {
            const ViewFit::TView view = TabView::GraphView(*graph);
            QCOMPARE(double(view.X.Min), -0.5);
            QCOMPARE(double(view.X.Max), 29.5);
            QCOMPARE(double(view.Y.Min), -19.5);
            QCOMPARE(double(view.Y.Max), 0.5);
        }
    }

    // The orders stand beside their sliders; the graphs tell the data and
    // the spline (with the orders shown) under the pointer: at the knot
    // (0, 0) both are its value 1.
    void readoutsOfTheOrdersAndOfTheValuesUnderThePointer() {
        TTabFixture f(SmallTable);
        TGraph2D& graph = *f.tab->dataGraph;
        // One unit a pixel, the top left pixel at (0, 0).
        graph.XAxes[0]->SetMin(0);
        graph.XAxes[0]->SetMax(graph.width());
        graph.YAxes[0]->SetMin(-graph.height());
        graph.YAxes[0]->SetMax(0);
        QCOMPARE(graph.PointerText(0, 0), QString("x = 0   y = 0   data = 1   spline = 1"));
        f.tab->ui->TrackBar1->setValue(1);
        QCOMPARE(f.tab->findChild<QLabel*>("TrackBar1Value")->text(), QString("1"));
        QCOMPARE(f.tab->findChild<QLabel*>("TrackBar2Value")->text(), QString("0"));
        QTRY_VERIFY(!f.tab->Model->Computing());
        QVERIFY2(graph.PointerText(0, 0).startsWith("x = 0   y = 0   data = 1   spline (dx 1, dy 0) = "),
                 qPrintable(graph.PointerText(0, 0)));
        QCOMPARE(f.tab->splineGraph->PointerText(0, 0), graph.PointerText(0, 0));
    }

    void lettersInAValueCellStoreZero() {
        TTabFixture f(SmallTable);
        TypeIntoCell(f.tab->ui->StringGrid1, 2, 2, "abc");
        QCOMPARE(CellText(f.tab->ui->StringGrid1, 2, 2), QString());
        QCOMPARE(double(f.tab->Model->Buffer().f(MD2d{2.5L, -1.0L})), 0.0);
        QCOMPARE(QString::fromStdString(f.element->TextContent()),
                 QString("#\t0\t2.5\r\n0\t1\t2\r\n-1\t3\t\r\n"));
        TypeIntoCell(f.tab->ui->StringGrid1, 1, 1, "7.25");
        QCOMPARE(double(f.tab->Model->Buffer().f(MD2d{0.0L, 0.0L})), 7.25);
        QCOMPARE(CellText(f.tab->ui->StringGrid1, 1, 1), QString("7.25"));
    }

    // "hermite null" gives zero end slopes in x and saves the (unchanged) table.
    void hermiteNullRecomputesAndSaves() {
        TTabFixture f("x\t0\t1\t2\r\n0\t1\t5\t2\r\n-1\t0\t3\t1\r\n"); // loading skips the first character
        auto* derivation = f.tab->Model->Derivation();
        QVERIFY(derivation);
        const Extended naturalSlope = derivation->spline->derivative(1, 0, 0, 0);
        QVERIFY(std::fabs(naturalSlope) > 0.1L);
        f.tab->ui->ComboBox1->setFocus();
        QTest::keyClick(f.tab->ui->ComboBox1, Qt::Key_Down);
        QCOMPARE(f.tab->ui->ComboBox1->currentText(), QString("hermite null"));
        // Zero end slopes up to the rounding of the 16 x 16 cell solves.
        QVERIFY(std::fabs(derivation->spline->derivative(1, 0, 0, 0)) < 1e-15L);
        QCOMPARE(QString::fromStdString(f.element->TextContent()),
                 QString("#\t0\t1\t2\r\n0\t1\t5\t2\r\n-1\t0\t3\t1\r\n"));
    }

    void derivativeOrdersDriveTheSyncBox() {
        TTabFixture f(SmallTable);
        QVERIFY(f.tab->ui->CheckBox2->isChecked());
        f.tab->ui->TrackBar1->setValue(1);
        QVERIFY(!f.tab->ui->CheckBox2->isChecked());
        QCOMPARE(int(f.tab->Model->Derivation()->dx), 1);
        f.tab->ui->TrackBar1->setValue(0);
        QVERIFY(f.tab->ui->CheckBox2->isChecked());
        f.tab->ui->TrackBar2->setValue(2);
        QVERIFY(!f.tab->ui->CheckBox2->isChecked());
        QCOMPARE(int(f.tab->Model->Derivation()->dy), 2);
    }

    // Saving through the collection writer and opening the file in the main
    // window reproduces the table, the boundary and the derivative orders.
    void saveAndReloadReproduceTheTable() {
        QTemporaryDir dir;
        const QString file = dir.filePath("grid.xml");
        QStringList table;
        {
            TTabFixture f(SmallTable);
            dialogs->inputs = {"4x3"};
            QTest::mouseClick(f.tab->ui->Button1, Qt::LeftButton);
            f.tab->ui->ComboBox1->setCurrentIndex(2);
            f.tab->ui->TrackBar1->setValue(3);
            table = ScreenTable(*f.tab);
            Collection::Write(file, f.document);
        }
        TFormMain form(file);
        QCOMPARE(form.Tabs.size(), 1);
        auto* tab = qobject_cast<TInterpolation2Dim*>(form.Tabs[0]);
        QVERIFY(tab);
        QCOMPARE(ScreenTable(*tab), table);
        // The boundary and the orders are kept with the tab (attributes of
        // its element), the derivative map with its own colour scale.
        QCOMPARE(tab->ui->ComboBox1->currentIndex(), 2);
        QCOMPARE(tab->ui->TrackBar1->value(), 3);
        QCOMPARE(tab->ui->TrackBar2->value(), 0);
        QVERIFY(!tab->ui->CheckBox2->isChecked());
        QVERIFY(!tab->splineMap->IsSynced());
        QCOMPARE(tab->Model->Settings().Boundary, Spline::bcNotAKnot);
        QCOMPARE(int(tab->Model->Derivation()->dx), 3);
        QVERIFY(!form.HasChanges());
    }

    // Both charts show colour maps: the data map the nearest grid point, the
    // spline map the spline, on one shared scale; a pixel away from axes and
    // knots has the colour of its value on that scale.
    void mapsPaintDataAndSpline() {
        TTabFixture f(SmallTable);
        TInterpolation2Dim& tab = *f.tab;
        QVERIFY(tab.splineMap->Function == tab.Model->Derivation());
        QVERIFY(tab.splineMap->IsSynced());
        tab.dataGraph->Redraw();
        tab.splineGraph->Redraw();
        QCOMPARE(tab.dataMap->ColourMin, tab.splineMap->ColourMin);
        QCOMPARE(tab.dataMap->ColourMax, tab.splineMap->ColourMax);
        for (TGraph2D* graph : {tab.dataGraph, tab.splineGraph}) {
            const THeightMap* map = graph == tab.dataGraph ? tab.dataMap : tab.splineMap;
            const int px = graph->XAxes[0]->ValueToPixel(0.6L);
            const int py = graph->YAxes[0]->ValueToPixel(-0.3L);
            const MD2d at{graph->XAxes[0]->PixelToValue(px), graph->YAxes[0]->PixelToValue(py)};
            const std::uint32_t expected = ColourOf(map->Function->f(at), {map->ColourMin, map->ColourMax});
            QCOMPARE(graph->Bitmap.pixel(px, py) & 0xFFFFFFu, expected);
        }
    }

    // One colour bar while the maps share a scale, with the range's ends; it
    // follows an edit that widens the range. A derivative shows a bar per map,
    // each with its own range, and the shared bar comes back with order 0.
    void colourBarsFollowTheMapsRanges() {
        TTabFixture f(SmallTable);
        TInterpolation2Dim& tab = *f.tab;
        QTRY_COMPARE(BarEnds(*tab.splineBar), QString("1 .. 4"));
        QVERIFY(tab.splineBar->isVisibleTo(&tab));
        QVERIFY(!tab.dataBar->isVisibleTo(&tab));
        QVERIFY(tab.dataGraph->width() + tab.splineGraph->width() + tab.splineBar->width() <=
                tab.ui->PairSplitterSide1->width());

        TypeIntoCell(tab.ui->StringGrid1, 2, 2, "7.5");
        QTRY_COMPARE(BarEnds(*tab.splineBar), QString("1 .. 7.5"));

        // The bilinear spline's d/dx runs from (2 - 1) / 2.5 at y = 0 to
        // (7.5 - 3) / 2.5 at y = -1 on the grid.
        tab.ui->TrackBar1->setValue(1);
        QTRY_VERIFY(!tab.Model->Computing());
        QVERIFY(tab.dataBar->isVisibleTo(&tab));
        // The range of the pixels on screen: their centres stay within a few
        // of the chart's pixels (a few hundredths of the y span, along which
        // d/dx changes by 1.4) of the grid's edges.
        QTRY_VERIFY2(std::fabs(tab.splineBar->Min() - 0.4L) < 0.05L &&
                         std::fabs(tab.splineBar->Max() - 1.8L) < 0.05L,
                     qPrintable(BarEnds(*tab.splineBar)));
        QCOMPARE(tab.splineBar->Min(), tab.splineMap->ColourMin);
        QCOMPARE(tab.splineBar->Max(), tab.splineMap->ColourMax);
        QCOMPARE(BarEnds(*tab.dataBar), QString("1 .. 7.5"));
        QVERIFY(tab.dataGraph->width() + tab.dataBar->width() + tab.splineGraph->width() +
                    tab.splineBar->width() <=
                tab.ui->PairSplitterSide1->width());

        tab.ui->TrackBar1->setValue(0);
        QTRY_VERIFY(!tab.Model->Computing());
        QVERIFY(!tab.dataBar->isVisibleTo(&tab));
        QTRY_COMPARE(BarEnds(*tab.splineBar), QString("1 .. 7.5"));
    }

    // The spline map paints from the derivative wrapper's double values and
    // bounds at every order, and shows what the same derivative taken point
    // by point in Extended shows: every pixel and the colour range.
    void splineMapIsTheExactPictureAtEveryOrder() {
        TTabFixture f(WaveTable(7));
        TInterpolation2Dim& tab = *f.tab;
        // The same derivative, offering no raster evaluation.
        class TPoints : public TObject, public virtual TInterpolation2DimModel::MD2::IFunction {
        public:
            explicit TPoints(const TInterpolation2DimModel::TDerivationPaint& paint) : Paint(paint) {}
            Extended f(const MD2d& p) const override { return Paint.f(p); }
            TObject* getObject() override { return this; }
            const TInterpolation2DimModel::TDerivationPaint& Paint;
        } points(*tab.Model->Derivation());
        QCOMPARE(CellKind(tab.splineMap->Function), akBounded);
        QCOMPARE(CellKind(&points), akSplit);
        tab.Scene->SyncColours(false); // the spline map's own range
        for (std::uint8_t dx = 0; dx <= TSettings2D::MaxOrder; ++dx)
            for (std::uint8_t dy = 0; dy <= TSettings2D::MaxOrder; ++dy) {
                TSettings2D settings = tab.Model->Settings();
                settings.OrderX = dx;
                settings.OrderY = dy;
                tab.Model->SetSettings(settings);
                tab.Scene->SyncColours(false);
                const QString what = QStringLiteral("orders %1, %2").arg(dx).arg(dy);
                tab.splineGraph->Redraw();
                const QImage fast = tab.splineGraph->Bitmap.copy();
                const Extended fastMin = tab.splineMap->ColourMin, fastMax = tab.splineMap->ColourMax;
                // Most pixels are decided from the bounds (order 3 keeps the
                // extremes on whole cells: more candidates there).
                if (dx < 3 && dy < 3)
                    QVERIFY2(tab.splineMap->ExactPixels * 50 < std::size_t(fast.width() * fast.height()),
                             qPrintable(what +
                                        QStringLiteral(": %1 exact pixels").arg(tab.splineMap->ExactPixels)));
                tab.splineMap->SetFunction(&points);
                tab.splineGraph->Redraw();
                const QString difference = BitmapDifference(tab.splineGraph->Bitmap, fast);
                QVERIFY2(difference.isEmpty(), qPrintable(what + ": " + difference));
                QVERIFY2(fastMin == tab.splineMap->ColourMin && fastMax == tab.splineMap->ColourMax,
                         qPrintable(what + QStringLiteral(": range %1 .. %2, exact %3 .. %4")
                                               .arg(double(fastMin))
                                               .arg(double(fastMax))
                                               .arg(double(tab.splineMap->ColourMin))
                                               .arg(double(tab.splineMap->ColourMax))));
                tab.splineMap->SetFunction(tab.Model->Derivation());
            }
    }

    // One step of a drag paints each map once, after the spline of the step
    // is in place, and changes the table's header cells only; an edit that
    // widens the colour range (handed from the data map to the spline map)
    // paints each map once too.
    void oneChangePaintsEachMapOnce() {
        TTabFixture f(WaveTable(12));
        TInterpolation2Dim& tab = *f.tab;
        auto* dataPaints = tab.dataGraph->Add<TPaintCounter>();
        auto* splinePaints = tab.splineGraph->Add<TPaintCounter>();
        QVERIFY(tab.splineMap->IsSynced());
        TGraph2D* graph = tab.dataGraph;
        graph->Redraw();
        QApplication::processEvents();
        const int kx = graph->XAxes[0]->ValueToPixel(5.0L), ky = graph->YAxes[0]->ValueToPixel(5.0L);
        graph->MouseMove(kx, ky);
        graph->MouseDown(kx, ky);
        QVERIFY(tab.dataPoints->Dragging);
        QApplication::processEvents();
        dataPaints->Paints = splinePaints->Paints = 0;
        QSignalSpy reset(tab.Table, &QAbstractItemModel::modelReset);
        QSignalSpy layout(tab.Table, &QAbstractItemModel::layoutChanged);
        QSignalSpy cells(tab.Table, &QAbstractItemModel::dataChanged);
        const Extended before = tab.Model->Buffer().getGrid().get(0, 5);
        graph->MouseMove(kx + 6, ky);
        QApplication::processEvents();
        QApplication::processEvents();
        QVERIFY(tab.Model->Buffer().getGrid().get(0, 5) > before);
        QCOMPARE(tab.Model->Derivation()->spline->getKnots().axis[0], tab.Model->Buffer().getGrid().axis[0]);
        QCOMPARE(dataPaints->Paints, 1);
        QCOMPARE(splinePaints->Paints, 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QVERIFY(cells.count() > 0);
        for (const QList<QVariant>& change : cells) {
            const QModelIndex from = change[0].toModelIndex(), to = change[1].toModelIndex();
            QVERIFY2((from.row() == 0 && to.row() == 0) || (from.column() == 0 && to.column() == 0),
                     qPrintable(QStringLiteral("cells (%1, %2) .. (%3, %4) changed")
                                    .arg(from.column())
                                    .arg(from.row())
                                    .arg(to.column())
                                    .arg(to.row())));
        }
        graph->MouseUp(kx + 6, ky);
        QApplication::processEvents();

        // A value above all others: both maps take the new range.
        const Extended oldMax = tab.dataMap->ColourMax;
        dataPaints->Paints = splinePaints->Paints = 0;
        TypeIntoCell(tab.ui->StringGrid1, 3, 3, "7");
        QApplication::processEvents();
        QApplication::processEvents();
        QVERIFY(tab.dataMap->ColourMax > oldMax);
        QCOMPARE(tab.splineMap->ColourMax, tab.dataMap->ColourMax);
        QCOMPARE(dataPaints->Paints, 1);
        QCOMPARE(splinePaints->Paints, 1);
    }

    // A grid too large for one frame: a drag step returns with the build on
    // the worker, the data map painted once and the spline map not at all;
    // when the spline lands, the spline map paints once.
    void aLargeGridDragStepLeavesTheBuildToTheWorker() {
        TTabFixture f(WaveTable(300));
        TInterpolation2Dim& tab = *f.tab;
        QCOMPARE(tab.Model->Recomputation().Scheduling(), TScheduling::BySize);
        tab.Model->WaitForResult();
        auto* dataPaints = tab.dataGraph->Add<TPaintCounter>();
        auto* splinePaints = tab.splineGraph->Add<TPaintCounter>();
        TGraph2D* graph = tab.dataGraph;
        graph->XAxes[0]->SetMin(140);
        graph->XAxes[0]->SetMax(160);
        graph->YAxes[0]->SetMin(140);
        graph->YAxes[0]->SetMax(160);
        graph->Redraw();
        QApplication::processEvents();
        const int kx = graph->XAxes[0]->ValueToPixel(150.0L), ky = graph->YAxes[0]->ValueToPixel(150.0L);
        graph->MouseMove(kx, ky);
        graph->MouseDown(kx, ky);
        QApplication::processEvents();
        dataPaints->Paints = splinePaints->Paints = 0;
        const std::uint64_t requests = tab.Model->Recomputation().Requests();
        graph->MouseMove(kx + 8, ky);
        QVERIFY(tab.Model->Computing());
        QCOMPARE(tab.Model->Recomputation().Requests(), requests + 1);
        QVERIFY(tab.Model->Derivation()->spline->getKnots().axis[0] != tab.Model->Buffer().getGrid().axis[0]);
        QCOMPARE(dataPaints->Paints, 1);
        QCOMPARE(splinePaints->Paints, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.Model->Computing(), 60000);
        QApplication::processEvents();
        QCOMPARE(tab.Model->Derivation()->spline->getKnots().axis[0], tab.Model->Buffer().getGrid().axis[0]);
        QCOMPARE(dataPaints->Paints, 1);
        QCOMPARE(splinePaints->Paints, 1);
        graph->MouseUp(kx + 8, ky);
    }

    // Dragging a grid line in the data chart moves the knot, never past its
    // neighbour, to the shortest decimal within half a pixel of the pointer,
    // and the table and the stored text follow at every step.
    void draggingAGridLineUpdatesTableAndText() {
        TTabFixture f(SmallTable);
        TInterpolation2Dim& tab = *f.tab;
        TGraph2D* graph = tab.dataGraph;
        // Knots inside the chart, not on its edges.
        graph->XAxes[0]->SetMin(-1);
        graph->XAxes[0]->SetMax(3.5L);
        graph->YAxes[0]->SetMin(-2);
        graph->YAxes[0]->SetMax(1);
        graph->Redraw();
        const int kx = graph->XAxes[0]->ValueToPixel(2.5L), ky = graph->YAxes[0]->ValueToPixel(0.0L);
        graph->MouseMove(kx, ky);
        graph->MouseDown(kx, ky);
        QVERIFY(tab.dataPoints->Dragging);
        graph->MouseMove(kx - 20, ky);
        const Extended halfPixel =
            std::fabs(graph->XAxes[0]->PixelToValue(1) - graph->XAxes[0]->PixelToValue(0)) / 2;
        Extended moved = 0;
        QVERIFY(NumberText::ParseStored(NumberText::Within(graph->XAxes[0]->PixelToValue(kx - 20), halfPixel),
                                        moved));
        QCOMPARE(tab.Model->Buffer().getGrid().get(0, 1), moved);
        QVERIFY2(tab.Model->CellText(2, 0).size() <= 6, tab.Model->CellText(2, 0).c_str());
        QCOMPARE(CellText(tab.ui->StringGrid1, 2, 0), tab.Model->DisplayText(2, 0));
        QVERIFY(QString::fromStdString(f.element->TextContent())
                    .startsWith(QString::fromStdString("#\t0\t" + tab.Model->CellText(2, 0))));
        QVERIFY(tab.Model->CellText(2, 0) != "2.5");
        graph->MouseMove(graph->XAxes[0]->ValueToPixel(-1.0L), ky); // past x = 0: stays
        QCOMPARE(tab.Model->Buffer().getGrid().get(0, 1), moved);
        graph->MouseUp(kx - 20, ky);
        QVERIFY(!tab.dataPoints->Dragging);
    }

    void oneCharacterGivesAnEmptyTable() {
        TTabFixture f("#");
        QCOMPARE(ScreenTable(*f.tab), QStringList{""});
        QVERIFY(!f.tab->Model->Derivation());
    }

    // The collections in examples/ with 2D tabs open without messages (none
    // in the error line either), their tables are not empty, and writing
    // them again gives the same bytes.
    void examplesOpen() {
        QTemporaryDir dir;
        int twoDimTabs = 0;
        for (const QString& name : QDir(QUOVARA_EXAMPLES_DIR).entryList({"*.xml"})) {
            const QString file = QDir(QUOVARA_EXAMPLES_DIR).filePath(name);
            TFormMain form(file);
            QVERIFY(!form.HasChanges());
            bool hasTwoDimTab = false;
            for (TGuiTab* guiTab : form.Tabs)
                if (auto* tab = qobject_cast<TInterpolation2Dim*>(guiTab)) {
                    hasTwoDimTab = true;
                    ++twoDimTabs;
                    QVERIFY2(ColumnCount(tab->ui->StringGrid1) > 3 && RowCount(tab->ui->StringGrid1) > 3,
                             qPrintable(name));
                    QVERIFY(tab->Model->Derivation());
                    QCOMPARE(tab->ui->Label6->text(), QString());
                    // Every header holds a knot: no stray record from the file's layout.
                    const QStringList table = ScreenTable(*tab);
                    for (const QString& row : table.mid(1))
                        QVERIFY2(!row.startsWith('|'), qPrintable(name + ": " + row));
                    QVERIFY2(!table[0].contains("||") && !table[0].endsWith('|'), qPrintable(table[0]));
                }
            if (!hasTwoDimTab) continue;
            XML::TDocument document;
            QVERIFY(!Collection::Read(file, document).Failed);
            Collection::Write(dir.filePath(name), document);
            QFile original(file), copy(dir.filePath(name));
            QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), original.readAll());
        }
        QVERIFY(twoDimTabs >= 2);
    }
};

QTEST_MAIN(TInterpolation2DimTest)
#include "interpolation2d_test.moc"
