// File / "Import points from CSV…" on real 1D tabs: the file name comes
// through the dialog seam; good files become rows and POINT elements (into an
// empty tab without a question, else replacing or appending as answered);
// bad files, other tabs and a cancel import nothing.
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ImportTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    QTemporaryDir dir;

    static QAction* ImportItem(TFormMain& form) { return form.findChild<QAction*>("ImportPoints"); }

    // A file of the temporary folder with the given bytes; its path.
    QString CsvFile(const char* name, const QByteArray& bytes) {
        const QString fileName = dir.filePath(name);
        WriteFile(fileName, bytes);
        return fileName;
    }

    // A window with a new 1D tab holding the given points (typed in).
    static TInterpolation1Dim* NewTab(TFormMain& form, const QStringList& points) {
        form.ui->MenuItem7->actions().value(0)->trigger();
        auto* tab = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(form.Tabs.size() - 1));
        for (const QString& point : points) {
            const int row = tab->Points->AddRow();
            tab->Points->setData(tab->Points->index(row, TPointListModel::ColumnX), point.section('|', 0, 0));
            tab->Points->setData(tab->Points->index(row, TPointListModel::ColumnY), point.section('|', 1, 1));
        }
        return tab;
    }

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() { dialogs.Begin(); }
    void cleanup() { dialogs.End(); }

    // Into an empty tab: no question; rows, graph points, elements and the
    // curve all have the points.
    void goodFileIntoAnEmptyTab() {
        TFormMain form;
        TInterpolation1Dim* tab = NewTab(form, {});
        QAction* item = ImportItem(form);
        QVERIFY(item);
        QCOMPARE(item->text().remove('&'), QString("Import points from CSV…"));
        dialogs->fileNames.push_back(CsvFile("good.csv", "x,y,d\n0,1,0\n1,0,0\n2,1,0\n"));
        item->trigger();
        QCOMPARE(dialogs->openDialogs, 1);
        QCOMPARE(dialogs->fileFilters, QStringList({"CSV files (*.csv *.txt);;All files (*)"}));
        QCOMPARE(dialogs->questions, QStringList());
        QCOMPARE(dialogs->messages, QStringList());
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0", "1|0|0", "2|1|0"}));
        QCOMPARE(tab->Points->rowCount(), 3);
        QCOMPARE(tab->Points->index(2, TPointListModel::ColumnX).data().toString(), QString("2"));
        QCOMPARE(double(tab->GraphPoint(1)->X), 1.0);
        QVERIFY(tab->GraphPoint(1)->Visible);
        // The natural spline through (0,1), (1,0), (2,1).
        QCOMPARE(double(tab->curveF->Function->f(0.5L)), 0.3125);
        QVERIFY(form.HasChanges());
    }

    // A tab with points asks: Yes replaces them, No appends, Abort keeps all.
    void existingPointsAreReplacedOrKept_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("points");
        QTest::newRow("replace") << int(IDialogs::Answer::Yes) << QStringList({"5|6|0", "7|8|2"});
        QTest::newRow("append") << int(IDialogs::Answer::No)
                                << QStringList({"0|1|0", "1|2|0", "5|6|0", "7|8|2"});
        QTest::newRow("abort") << int(IDialogs::Answer::Abort) << QStringList({"0|1|0", "1|2|0"});
    }
    void existingPointsAreReplacedOrKept() {
        QFETCH(int, answer);
        QFETCH(QStringList, points);
        TFormMain form;
        TInterpolation1Dim* tab = NewTab(form, {"0|1", "1|2"});
        dialogs->fileNames.push_back(CsvFile("more.csv", "5;6\n7;8;2\n"));
        dialogs->answers.push_back(IDialogs::Answer(answer));
        ImportItem(form)->trigger();
        QCOMPARE(
            dialogs->questions,
            QStringList({"Import points|The tab holds 2 points. Replace them by the 2 points of the file?\n"
                         "Yes replaces them, No adds the new points after them."}));
        QCOMPARE(PointAttributes(tab->Element), points);
        // Rows and graph points stay in step with the elements.
        QCOMPARE(tab->Points->rowCount(), int(points.size()));
        const std::vector<TGraph2D::TRenderObj*> objects = tab->chart->RenderObjects();
        for (int row = 0; row < tab->Points->rowCount(); ++row) {
            QCOMPARE(tab->Points->index(row, TPointListModel::ColumnY).data().toString(),
                     points[row].section('|', 1, 1));
            QCOMPARE(double(tab->GraphPoint(row)->Y), points[row].section('|', 1, 1).toDouble());
            QCOMPARE(objects[objects.size() - std::size_t(points.size()) + std::size_t(row)],
                     tab->GraphPoint(row));
        }
        // Bars, curves, the analysis's marks, bars and handles, points.
        QCOMPARE(objects.size(), std::size_t(5 + 5 + points.size()));
    }

    // However many points came, one undo step takes the import back (rows,
    // graph points, elements) and one redo brings it again.
    void oneUndoTakesTheImportBack_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("replace") << int(IDialogs::Answer::Yes) << 500;
        QTest::newRow("append") << int(IDialogs::Answer::No) << 502;
    }
    void oneUndoTakesTheImportBack() {
        QFETCH(int, answer);
        QFETCH(int, rows);
        TFormMain form;
        TInterpolation1Dim* tab = NewTab(form, {"0|1", "1|2"});
        const QStringList before = PointAttributes(tab->Element);
        QByteArray bytes;
        for (int i = 0; i < 500; ++i)
            bytes += QByteArray::number(i + 10) + "," + QByteArray::number(i % 7) + "\n";
        dialogs->fileNames.push_back(CsvFile("many.csv", bytes));
        dialogs->answers.push_back(IDialogs::Answer(answer));
        ImportItem(form)->trigger();
        QCOMPARE(tab->Points->rowCount(), rows);
        const QStringList imported = PointAttributes(tab->Element);
        QCOMPARE(form.UndoAction->text(), QString("Undo Import Points"));
        form.UndoAction->trigger();
        QCOMPARE(PointAttributes(tab->Element), before);
        QCOMPARE(tab->Points->rowCount(), 2);
        QCOMPARE(tab->Scene->PointCount(), 2);
        QCOMPARE(double(tab->GraphPoint(1)->Y), 2.0);
        QCOMPARE(form.UndoAction->text(), QString("Undo Edit Point"));
        form.RedoAction->trigger();
        QCOMPARE(PointAttributes(tab->Element), imported);
        QCOMPARE(tab->Scene->PointCount(), rows);
    }

    // The imported points are shown whole, wherever the view was.
    void theViewIsFittedAfterAnImport() {
        TFormMain form;
        TInterpolation1Dim* tab = NewTab(form, {"0|1"});
        tab->chart->XAxes[0]->SetMin(100);
        tab->chart->XAxes[0]->SetMax(200);
        dialogs->fileNames.push_back(CsvFile("far.csv", "-50,3\n-40,7\n-30,5\n"));
        dialogs->answers.push_back(IDialogs::Answer::Yes);
        ImportItem(form)->trigger();
        QTRY_VERIFY(!tab->Model->Computing());
        const ViewFit::TView fitted = tab->FittedView();
        QVERIFY(fitted.X.Min < -50 && fitted.X.Max > -30);
        QVERIFY(TabView::GraphView(*tab->chart) == fitted);
    }

    // A file with bad rows imports nothing and names every bad line.
    void badFileImportsNothing() {
        TFormMain form;
        TInterpolation1Dim* tab = NewTab(form, {"0|1"});
        const QString fileName = CsvFile("bad.csv", "x,y\n1,2\nthree,4\n5,\n");
        dialogs->fileNames.push_back(fileName);
        ImportItem(form)->trigger();
        QCOMPARE(dialogs->messages, QStringList({"Nothing was imported from " + fileName +
                                                 ":\nLine 3: x is not a number: \"three\".\n"
                                                 "Line 4: y is not a number: \"\"."}));
        QCOMPARE(dialogs->questions, QStringList());
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0"}));
    }

    void manyBadLinesAreCounted() {
        TFormMain form;
        NewTab(form, {});
        QByteArray bytes;
        for (int i = 0; i < 25; ++i)
            bytes += "1,x\n";
        dialogs->fileNames.push_back(CsvFile("many.csv", bytes));
        ImportItem(form)->trigger();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].contains("Line 20: y is not a number"));
        QVERIFY(!dialogs->messages[0].contains("Line 21:"));
        QVERIFY(dialogs->messages[0].endsWith("… and 5 more bad lines."));
    }

    // No 1D tab, a cancelled dialog or an unreadable file: nothing happens
    // beyond a message.
    void nothingToImportInto() {
        TFormMain form;
        ImportItem(form)->trigger();
        form.ui->MenuItem7->actions().value(1)->trigger(); // a 2D tab
        ImportItem(form)->trigger();
        QCOMPARE(dialogs->messages,
                 QStringList({"Points can be imported into a 1D interpolation tab only.",
                              "Points can be imported into a 1D interpolation tab only."}));
        QCOMPARE(dialogs->openDialogs, 0);

        TInterpolation1Dim* tab = NewTab(form, {"0|1"});
        dialogs->messages.clear();
        ImportItem(form)->trigger(); // cancelled: the queue holds no name
        QCOMPARE(dialogs->openDialogs, 1);
        dialogs->fileNames.push_back(dir.filePath("missing.csv"));
        ImportItem(form)->trigger();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].startsWith("Could not read " + dir.filePath("missing.csv")));
        QCOMPARE(PointAttributes(tab->Element), QStringList({"0|1|0"}));
    }
};

QTEST_MAIN(ImportTest)
#include "import_test.moc"
