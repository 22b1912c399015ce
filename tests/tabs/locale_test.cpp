// A collection saved by a user with a decimal comma opens with the same
// values for a user with a full stop, and the other way round, whatever the C
// library's locale of the run (the suite runs under a comma locale too): the
// file holds full stops only, the fields show each user's separator, and
// the tabs' error lines stay empty.
#include "base/numbertext.h"
#include "model/numberformat.h"
#include "model/pointlistmodel.h"
#include "shell/gui.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"
#include "xml/xmlUtil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Every number of a collection's tabs, as bits: the points, the slopes and
// the 2D buffer.
std::vector<std::string> Values(const TFormMain& form) {
    std::vector<std::string> values;
    // Tabs are taken in their order in the window, and a tab that is neither of the two kinds adds
    // nothing, so two lists match only if the kinds and their order match too.
    for (const TGuiTab* tab : form.Tabs) {
        if (const auto* line = qobject_cast<const TInterpolation1Dim*>(tab)) {
            for (const auto& point : line->Model->Points())
                values.push_back(NumberText::Hex(point.X()) + " " + NumberText::Hex(point.Y()) + " " +
                                 std::to_string(point.D) + (point.Valid ? "" : " invalid"));
            // Recorded for each 1D tab whatever its boundary condition, so a slope lost in a save
            // shows up even where the curve would not use it.
            values.push_back("slopes " + NumberText::Hex(line->Model->SlopeA()) + " " +
                             NumberText::Hex(line->Model->SlopeB()));
        } else if (const auto* grid = qobject_cast<const TInterpolation2Dim*>(tab)) {
            for (Extended value : grid->Model->Buffer().getValues())
                values.push_back(NumberText::Hex(value));
        }
    }
    return values;
}

} // namespace

class LocaleTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;
    // One folder serves the whole run: each data row writes source.xml and saved.xml again under
    // the same names.
    QTemporaryDir dir;

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() { dialogs.Begin(); }
    void cleanup() {
        // A message box that a test did not expect fails that test here, even if its own checks
        // passed.
        QCOMPARE(dialogs->messages, QStringList());
        dialogs.End();
        // The number format outlasts the test that set it, so it is put back and the next test
        // does not start with a comma.
        TakeNumberFormat(QLocale::c());
    }

    // Qt Test pairs this with the function of the same name without _data and runs that once per
    // row, with init() and cleanup() around each run.
    void collectionsOpenAlikeForEveryUser_data() {
        QTest::addColumn<QLocale>("writer");
        QTest::addColumn<QLocale>("reader");
        const QLocale german(QLocale::German, QLocale::Germany);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("German writes, English reads") << german << english;
        QTest::newRow("English writes, German reads") << english << german;
        QTest::newRow("the running locale writes, German reads") << QLocale::system() << german;
    }
    void collectionsOpenAlikeForEveryUser() {
        QFETCH(QLocale, writer);
        QFETCH(QLocale, reader);
        const QString source = WriteCollection(
            dir.filePath("source.xml"),
            R"(<TINTERPOLATION1DIM name="line"><POINTS><POINT x="0" y="1" d="0"></POINT>)"
            R"(<POINT x="1" y="0" d="0"></POINT><POINT x="2" y="1" d="0"></POINT></POINTS>)"
            "</TINTERPOLATION1DIM><TINTERPOLATION2DIM name=\"grid\">#\t0\t1\r\n0\t0.5\t0.25\r\n"
            "-1\t0.125\t1\r\n</TINTERPOLATION2DIM>");
        const QString saved = dir.filePath("saved.xml");
        const QString point = writer.decimalPoint();
        // Declared outside the block because it must outlive the first window, which is destroyed
        // before the second one opens.
        std::vector<std::string> written;
        {
            // Set before the window is built, so that its tabs are loaded and filled under the
            // writer's format.
            TakeNumberFormat(writer);
            TFormMain form(source);
            auto* line = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
            auto* grid = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(1));
            // value() gives null for a missing tab and the cast gives null for the wrong kind;
            // both stop here, before the pointers are used.
            QVERIFY(line && grid);
            // Typed with the user's separator, dragged, and typed slopes.
            line->Points->setData(line->Points->index(0, TPointListModel::ColumnX), "-0" + point + "125");
            line->Points->setData(line->Points->index(0, TPointListModel::ColumnY), "1" + point + "0625");
            line->Points->MovePoint(1, 1.0L / 3, 2.0L / 3, 1e-3L, 1e-3L);
            line->ui->ComboBox2->setCurrentIndex(Spline::bcHermite);
            line->ui->Edit1->setText("1" + point + "5");
            line->ui->Edit2->setText("-2" + point + "25");
            // Column 2, row 1: column 0 holds the y values and row 0 the x values, so this is the
            // cell at x=1, y=0, which held 0.25.
            EditCell(grid->ui->StringGrid1, 2, 1, "0" + point + "75");
            QCOMPARE(line->ui->Label5->text(), QString());
            QCOMPARE(grid->ui->Label6->text(), QString());
            written = Values(form);
            // Queued before the trigger, because the scripted dialog needs the name while the menu
            // action runs.
            dialogs->fileNames.push_back(saved);
            form.ui->MenuItem4->trigger(); // save as...
            QVERIFY(!form.HasChanges());
        }
        // Only full stops: no attribute value or table cell holds a comma.
        const QByteArray bytes = ReadFile(saved);
        // Looks only for a comma between two digits: "0,125" would match, a comma in other text
        // would not.
        QVERIFY2(!QString::fromUtf8(bytes).contains(QRegularExpression("\\d,\\d")), bytes.constData());
        QVERIFY2(bytes.contains("slopea=\"1.5\""), bytes.constData());

        TakeNumberFormat(reader);
        TFormMain form(saved);
        QCOMPARE(form.Tabs.size(), 2);
        // The comparison is by bits, so a value that lost digits on its way through the file's
        // text fails, even if it looks the same in a field.
        QCOMPARE(Values(form), written);
        auto* line = qobject_cast<TInterpolation1Dim*>(form.Tabs.value(0));
        auto* grid = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(1));
        const QString shown = reader.decimalPoint();
        QCOMPARE(line->Points->index(0, TPointListModel::ColumnX).data().toString(), "-0" + shown + "125");
        QCOMPARE(line->ui->Edit1->text(), "1" + shown + "5");
        QCOMPARE(CellText(grid->ui->StringGrid1, 2, 1), "0" + shown + "75");
        QCOMPARE(line->ui->Label5->text(), QString());
        QCOMPARE(grid->ui->Label6->text(), QString());
        // Reading a file written under another separator must not count as an edit.
        QVERIFY(!form.HasChanges());
    }

    // A stored cell that holds no number is told in the 2D tab's error line.
    void theTwoDimensionalErrorLineNamesAStoredCell() {
        // Besides "abc" the cells hold decimal commas; these are read as numbers, so the error
        // line names one cell only.
        const QString file = WriteCollection(dir.filePath("cell.xml"),
                                             "<TINTERPOLATION2DIM name=\"grid\">#\t0\t1,5\r\n"
                                             "0\tabc\t0,25\r\n-1\t0,125\t1\r\n</TINTERPOLATION2DIM>");
        TakeNumberFormat(QLocale(QLocale::German, QLocale::Germany));
        TFormMain form(file);
        auto* grid = qobject_cast<TInterpolation2Dim*>(form.Tabs.value(0));
        QVERIFY(grid);
        QCOMPARE(grid->ui->Label6->text(),
                 QString("Cell x=0, y=0: \"abc\" is not a number; it counts as 0."));
        // The table keeps the stored text, although the cell counts as 0.
        QCOMPARE(CellText(grid->ui->StringGrid1, 1, 1), QString("abc"));
        QCOMPARE(CellText(grid->ui->StringGrid1, 2, 0), QString("1,5"));
        // The point x=1.5, y=0 is a node of the table, so the result is the stored "0,25" itself,
        // not an interpolated value.
        QCOMPARE(double(grid->Model->Buffer().f(MD2d{1.5L, 0})), 0.25);
        EditCell(grid->ui->StringGrid1, 1, 1, "2");
        QCOMPARE(grid->ui->Label6->text(), QString());
    }
};

QTEST_MAIN(LocaleTest)
#include "locale_test.moc"
