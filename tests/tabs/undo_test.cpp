// Undo and redo through the real main window and tabs, offscreen: a drag, typing,
// points, columns, the random buffer and tabs taken back and done again, the
// saved state reached by undoing, and the redo branch dropped by a new edit.
#include "model/tabstate.h"
#include "shell/gui.h"
#include "tabs/extrapolationboxes.h"
#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "tabs/smoothingcontrols.h"
#include "tests/support/tabtest.h"
#include "tests/support/windowtest.h"
#include "xml/xmlUtil.h"

#include "plotting/Graph2D.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

using TMethod = TInterpolation1DimModel::TMethod;

// x, y and d of every POINT element of the first 1D tab, in order, as the
// document holds them (not as the tab's own element pointer sees them).
QStringList PointAttributes(const XML::TDocument& document) {
    // The leading :: is needed: a plain call would find this function first, which takes a
    // document and hides the global one that takes an element.
    return ::PointAttributes(document.FindElement("TINTERPOLATION1DIM", 0));
}

// Returns the raw text of the table, so comparisons also cover separators and number spelling. The
// element is looked up on each call, as an undo may replace it.
std::string Table(XML::TDocument& document) {
    return document.FindElement("TINTERPOLATION2DIM", 0)->TextContent();
}

// The main window over a copy of the collection above, shown.
struct TWindow {
    // Declared before the window, so it is destroyed after it: the folder with the open file
    // outlives the form.
    QTemporaryDir dir;
    std::unique_ptr<TFormMain> form;

    TWindow() {
        form = std::make_unique<TFormMain>(WriteLines(dir.filePath("collection.xml"), CurveAndSurface()));
        QVERIFY(ShowExposed(*form));
    }
    XML::TDocument& Document() const { return *form->Document; }
    TInterpolation1Dim& OneDimTab() const { return *qobject_cast<TInterpolation1Dim*>(form->Tabs.at(0)); }
    TInterpolation2Dim& TwoDimTab() const { return *qobject_cast<TInterpolation2Dim*>(form->Tabs.at(1)); }
    void Select(int index) const { form->ui->TabControl1->setCurrentIndex(index); }
    void Undo() const {
        QVERIFY(form->UndoAction->isEnabled());
        form->UndoAction->trigger();
    }
    void Redo() const {
        QVERIFY(form->RedoAction->isEnabled());
        form->RedoAction->trigger();
    }
    // Selects rows first..last of the point list with a click and a
    // Shift+click, then leaves the field the click opened (Escape).
    void SelectRows(int first, int last) const {
        TInterpolation1Dim& tab = OneDimTab();
        TPointListView& list = *tab.pointList;
        const auto cell = [&](int row) {
            return list.visualRect(tab.Points->index(row, TPointListModel::ColumnY)).center();
        };
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell(first));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(last));
        if (QWidget* editor = list.OpenEditor()) QTest::keyClick(editor, Qt::Key_Escape);
    }
    // Drags the point of an entry by `steps` small moves, press to release.
    void Drag(int entry, QPoint step, int steps) const {
        TInterpolation1Dim& tab = OneDimTab();
        tab.chart->XAxes[0]->SetMin(-1);
        tab.chart->XAxes[0]->SetMax(3);
        tab.chart->YAxes[0]->SetMin(-1);
        tab.chart->YAxes[0]->SetMax(2);
        tab.chart->Redraw(TPaintOrigin::External);
        const TGraph2D::TMovePoint* point = Entries(tab)[entry].Point();
        const QPoint start(tab.chart->XAxes[0]->ValueToPixel(point->X),
                           tab.chart->YAxes[0]->ValueToPixel(point->Y));
        QCOMPARE(tab.chart->ObjectAt(start.x(), start.y()), point);
        QTest::mouseMove(tab.chart, start);
        QTest::mousePress(tab.chart, Qt::LeftButton, {}, start);
        QPoint at = start;
        for (int move = 0; move < steps; ++move)
            QTest::mouseMove(tab.chart, at += step);
        QTest::mouseRelease(tab.chart, Qt::LeftButton, {}, at);
    }
};

// The window with the first two rows of its point list selected, and the
// points as opened.
struct TListWindow : TWindow {
    TInterpolation1Dim& tab = OneDimTab();
    TPointListView& list = *tab.pointList;
    const QStringList before = PointAttributes(Document());
    TListWindow() { SelectRows(0, 1); }
};

} // namespace

class TUndoTest : public QObject {
    Q_OBJECT

    TDialogsScript dialogs;

private slots:
    void initTestCase() { PrepareTabTests(); }
    void init() { dialogs.Begin(); }
    void cleanup() {
        QCOMPARE(dialogs->messages, QStringList());
        dialogs.End();
    }

    void editMenuNamesTheStepAndHasTheKeys() {
        TWindow w;
        QVERIFY(!w.form->UndoAction->isEnabled());
        QVERIFY(!w.form->RedoAction->isEnabled());
        QCOMPARE(w.form->UndoAction->text(), QString("Undo"));
        QVERIFY(w.form->UndoAction->shortcuts().contains(QKeySequence("Ctrl+Z")));
        for (const char* key : {"Ctrl+Shift+Z", "Ctrl+Y"})
            QVERIFY2(w.form->RedoAction->shortcuts().contains(QKeySequence(key)), key);
        const QList<QAction*> menus = w.form->ui->MainMenu1->actions();
        QCOMPARE(menus.size() >= 3 ? menus[1]->text().remove('&') : QString(), QString("Edit"));
    }

    // Many mouse moves, one step; undone, the attributes are the exact texts
    // of the file and the window has no unsaved changes.
    void dragIsUndoneInOneStep() {
        TWindow w;
        const QStringList saved = PointAttributes(w.Document());
        w.Drag(1, QPoint(3, -2), 15);
        const QStringList dragged = PointAttributes(w.Document());
        QVERIFY(dragged[1] != saved[1]);
        // All 15 moves between press and release count as one step.
        QCOMPARE(w.form->History.Count(), std::size_t(1));
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Move Point"));
        QVERIFY(w.form->HasChanges());
        QVERIFY(w.form->isWindowModified());

        w.Undo();
        // The attributes are compared as strings, so a value written back in another spelling,
        // such as 1.0 for 1, would fail.
        QCOMPARE(PointAttributes(w.Document()), saved);
        QVERIFY(!w.form->HasChanges());
        QVERIFY(!w.form->isWindowModified());
        // The tab shows the document again: field and graph point.
        const TEntry entry = Entries(w.OneDimTab())[1];
        QCOMPARE(entry.XEdit()->text(), QString("1"));
        QCOMPARE(double(entry.Point()->Y), 0.0);
        QCOMPARE(w.form->RedoAction->text(), QString("Redo Move Point"));

        w.Redo();
        QCOMPARE(PointAttributes(w.Document()), dragged);
        QVERIFY(w.form->HasChanges());

        // A second drag is a second step.
        w.Drag(1, QPoint(-2, 2), 5);
        // The redone drag is step one, so drags of the same point are not merged. Undoing once
        // must therefore lead back to the first drag's result, not to the file's.
        QCOMPARE(w.form->History.Count(), std::size_t(2));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), dragged);
    }

    // A chosen extrapolation is one step; undone, the element holds no
    // attribute again (as before the choice) and the box and curve follow.
    void extrapolationIsOneStepAndUndoneToNoAttribute() {
        TWindow w;
        TInterpolation1Dim& tab = w.OneDimTab();
        const std::size_t steps = w.form->History.Count();
        tab.ExtrapolationBoxes->BoxB->setCurrentIndex(3); // none
        QCOMPARE(w.form->History.Count(), steps + 1);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Change Extrapolation"));
        const XML::TElement* element = w.Document().FindElement("TINTERPOLATION1DIM", 0);
        QCOMPARE(element->GetAttribute(TabState::ExtrapolateBAttribute), std::string("none"));
        QVERIFY(std::isnan(double(tab.Model->F()->f(5))));
        w.Undo();
        QVERIFY(!element->FindAttribute(TabState::ExtrapolateBAttribute));
        QCOMPARE(tab.ExtrapolationBoxes->BoxB->currentIndex(), 0);
        QVERIFY(std::isfinite(double(tab.Model->F()->f(5))));
        QVERIFY(!w.form->HasChanges());
    }

    // The tab follows the undo: it is the same tab, with the method and the
    // range chosen before.
    void viewStateSurvivesUndo() {
        TWindow w;
        w.OneDimTab().ui->ComboBox1->setCurrentIndex(int(TInterpolation1DimModel::TMethod::Polynomial));
        w.OneDimTab().chart->XAxes[0]->SetMin(-4);
        w.OneDimTab().chart->XAxes[0]->SetMax(5);
        const std::size_t steps = w.form->History.Count();
        QTest::mouseClick(w.OneDimTab().AddButton, Qt::LeftButton);
        QCOMPARE(w.form->History.Count(), steps + 1);
        const QPointer<TInterpolation1Dim> before(&w.OneDimTab());
        w.Undo();
        QCOMPARE(&w.OneDimTab(), before.data()); // not made anew
        QCOMPARE(w.OneDimTab().ui->ComboBox1->currentIndex(),
                 int(TInterpolation1DimModel::TMethod::Polynomial));
        QCOMPARE(w.OneDimTab().Model->Method(), TInterpolation1DimModel::TMethod::Polynomial);
        QCOMPARE(double(w.OneDimTab().chart->XAxes[0]->Min), -4.0);
        QCOMPARE(double(w.OneDimTab().chart->XAxes[0]->Max), 5.0);
    }

    // An undo changes the document and the tabs follow it: the same tab
    // and model, the graph in its range, the list at its scroll position,
    // showing what the document holds; the same for the table of a 2D tab.
    void anUndoIsFollowedByTheSameTabInItsRangeAndScrollPosition() {
        QTemporaryDir dir;
        QByteArray points;
        for (int i = 0; i < 80; ++i)
            points += "<POINT x=\"" + QByteArray::number(i) + "\" y=\"" + QByteArray::number(i % 5) +
                      "\" d=\"0\"></POINT>";
        QByteArray table = "#\t0";
        for (int i = 1; i < 40; ++i)
            table += "\t" + QByteArray::number(i);
        for (int row = 0; row < 40; ++row) {
            table += "\r\n" + QByteArray::number(-row);
            for (int i = 0; i < 40; ++i)
                table += "\t" + QByteArray::number((row + i) % 7);
        }
        table += "\r\n";
        const QString file = WriteCollection(
            dir.filePath("long.xml"), "<TINTERPOLATION1DIM name=\"long\"><POINTS>" + points +
                                          "</POINTS></TINTERPOLATION1DIM><TINTERPOLATION2DIM name=\"big\">" +
                                          table + "</TINTERPOLATION2DIM>");
        const std::unique_ptr<TFormMain> form = OpenShown(file);
        QVERIFY(form);
        auto* tab = qobject_cast<TInterpolation1Dim*>(form->Tabs.at(0));
        QVERIFY(tab);
        const TInterpolation1DimModel* model = tab->Model.get();
        tab->chart->XAxes[0]->SetMin(10);
        tab->chart->XAxes[0]->SetMax(20);
        QScrollBar* scroll = tab->pointList->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const QStringList saved = ::PointAttributes(form->Document->FindElement("TINTERPOLATION1DIM", 0));
        // A row on show, deleted by its button.
        const int row = tab->pointList->indexAt(tab->pointList->viewport()->rect().center()).row();
        QVERIFY(row > 20 && row < 79);
        ClickDelete(*tab, row);
        QCOMPARE(Entries(*tab).size(), std::size_t(79));
        const int position = scroll->value();
        form->UndoAction->trigger();
        QCOMPARE(form->Tabs.at(0), tab);
        QCOMPARE(tab->Model.get(), model);
        QCOMPARE(::PointAttributes(form->Document->FindElement("TINTERPOLATION1DIM", 0)), saved);
        QCOMPARE(Entries(*tab).size(), std::size_t(80));
        QCOMPARE(Entries(*tab)[row].Text(TPointListModel::ColumnX), QString::number(row));
        QCOMPARE(model->Point(row).X(), Extended(row));
        QCOMPARE(Entries(*tab)[row].Point()->X, Extended(row));
        QCOMPARE(double(tab->chart->XAxes[0]->Min), 10.0);
        QCOMPARE(double(tab->chart->XAxes[0]->Max), 20.0);
        QCOMPARE(scroll->value(), position);
        // The curve is the one of the points again.
        QCOMPARE(model->F()->f(row), Extended(row % 5));

        form->ui->TabControl1->setCurrentIndex(1);
        auto* grid = qobject_cast<TInterpolation2Dim*>(form->Tabs.at(1));
        QVERIFY(grid);
        grid->dataGraph->XAxes[0]->SetMin(3);
        grid->dataGraph->XAxes[0]->SetMax(7);
        QScrollBar* across = grid->ui->StringGrid1->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        across->setValue(across->maximum() / 3);
        TypeIntoCell(grid->ui->StringGrid1, 20, 5, "9");
        const int column = across->value();
        QCOMPARE(grid->Model->Buffer().getValue({19, 35}), 9.0L);
        QCOMPARE(form->UndoAction->text(), QString("Undo Edit Cell"));
        form->UndoAction->trigger();
        QCOMPARE(form->Tabs.at(1), grid);
        QCOMPARE(CellText(grid->ui->StringGrid1, 20, 5), QString("2"));
        QCOMPARE(grid->Model->Buffer().getValue({19, 35}), 2.0L);
        QCOMPARE(grid->Model->Derivation()->f(MD2d{19, -4}), 2.0L);
        QCOMPARE(grid->ui->StringGrid1->currentIndex(), grid->Table->index(5, 20));
        QCOMPARE(across->value(), column);
        QCOMPARE(double(grid->dataGraph->XAxes[0]->Min), 3.0);
        QCOMPARE(double(grid->splineGraph->XAxes[0]->Max), 7.0);
        QVERIFY(!form->HasChanges());
        dialogs->answers.push_back(IDialogs::Answer::No);
    }

    void typingIntoAFieldIsOneStep() {
        TWindow w;
        const QStringList saved = PointAttributes(w.Document());
        QLineEdit* edit = Entries(w.OneDimTab())[2].XEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        ReplaceText(edit, "2.75");
        // Only x changes; y and d of the entry keep the file's texts.
        QCOMPARE(PointAttributes(w.Document())[2], QString("2.75|1|0"));
        QCOMPARE(w.form->History.Count(), std::size_t(1));
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Edit Point"));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), saved);
        // The field is fetched again, because the pointer taken before the undo may belong to a
        // destroyed tab.
        QCOMPARE(Entries(w.OneDimTab())[2].XEdit()->text(), QString("2"));
    }

    // Steps of the smoothing slider up to the next click are one step; its
    // undo brings the automatic choice and its controls back.
    void smoothingSliderStepsAreOneStep() {
        TWindow w;
        TInterpolation1Dim& tab = w.OneDimTab();
        tab.ui->ComboBox1->setCurrentIndex(int(TMethod::Smoothing));
        QCOMPARE(w.form->History.Count(), std::size_t(1));
        const int start = tab.Smoothing->Slider->value();
        tab.Smoothing->Slider->setFocus();
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(tab.Smoothing->Slider, Qt::Key_Right);
        QCOMPARE(w.form->History.Count(), std::size_t(2));
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Change Smoothing"));
        QCOMPARE(tab.Model->Settings().Lambda, TSmoothingControls::PositionLambda(start + 3));
        QVERIFY(!tab.Smoothing->Automatic->isChecked());
        w.Undo();
        QVERIFY(tab.Model->Settings().AutomaticLambda);
        QVERIFY(tab.Smoothing->Automatic->isChecked());
        QCOMPARE(tab.Smoothing->Slider->value(), start);
        QVERIFY(!tab.Element->FindAttribute("lambda"));
        QVERIFY(tab.Smoothing->isVisible());
        w.Redo();
        QCOMPARE(tab.Smoothing->Slider->value(), start + 3);
        QVERIFY(!tab.Smoothing->Automatic->isChecked());
    }

    // Delete in the point list while no field is edited: the selected rows
    // go, and one undo step brings them all back. In a field, Delete is the
    // field's.
    void deleteKeyRemovesTheSelectedRowsInOneStep() {
        TListWindow w;
        TInterpolation1Dim& tab = w.tab;
        TPointListView& list = w.list;
        const QStringList before = w.before;
        QCOMPARE(list.SelectedRows(), std::vector<int>({0, 1}));
        QVERIFY(!list.OpenEditor());
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(PointAttributes(w.Document()), QStringList({before[2]}));
        QCOMPARE(tab.Scene->PointCount(), 1);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Delete Points"));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), before);
        QCOMPARE(tab.Points->rowCount(), 3);
        QCOMPARE(tab.Scene->PointCount(), 3);

        QWidget* field = list.EditField(0, TPointListModel::ColumnX);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(tab.Points->rowCount(), 3);
    }

    // Ctrl+C copies the selected rows as lines of tab-separated fields;
    // Ctrl+V, in the list or in a field, appends such rows (a spreadsheet's
    // range, decimal commas too) as one step; a bad row pastes nothing.
    void copyAndPasteRowsAsTabSeparatedText() {
        TListWindow w;
        TInterpolation1Dim& tab = w.tab;
        TPointListView& list = w.list;
        const QStringList before = w.before;
        QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("0\t1\t0\n1\t0\t0\n"));

        QGuiApplication::clipboard()->setText("5\t2,5\n6\t3\t1\n");
        QWidget* field = list.EditField(2, TPointListModel::ColumnX);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(PointAttributes(w.Document()), before + QStringList({"5|2.5|0", "6|3|1"}));
        QCOMPARE(qobject_cast<QLineEdit*>(field)->text(), QString("2"));
        QCOMPARE(tab.Scene->PointCount(), 5);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Paste Points"));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), before);

        QGuiApplication::clipboard()->setText("1\tx\n");
        if (QWidget* editor = list.OpenEditor()) QTest::keyClick(editor, Qt::Key_Escape);
        QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(dialogs->messages, QStringList({"Nothing was pasted:\nLine 1: y is not a number: \"x\"."}));
        dialogs->messages.clear();
        QCOMPARE(PointAttributes(w.Document()), before);
    }

    // In the 2D table Ctrl+C copies the selected block as lines of
    // tab-separated cells; Ctrl+V writes a block into the cells from the
    // current one on (the table does not grow), as one undo step.
    void tableBlocksAreCopiedAndPastedAsTabSeparatedText() {
        TWindow w;
        w.Select(1);
        QTableView* grid = w.TwoDimTab().ui->StringGrid1;
        QAbstractItemModel* table = grid->model();
        grid->setFocus();
        grid->selectionModel()->select(QItemSelection(table->index(1, 1), table->index(2, 2)),
                                       QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), CellText(grid, 1, 1) + "\t" + CellText(grid, 2, 1) +
                                                           "\n" + CellText(grid, 1, 2) + "\t" +
                                                           CellText(grid, 2, 2) + "\n");
        const std::string before = Table(w.Document());
        QGuiApplication::clipboard()->setText("7\t8\n9\t10\t11\n");
        SetCurrentCell(grid, 1, 1);
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != grid)
            QTest::keyClick(editor, Qt::Key_Escape);
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(CellText(grid, 1, 1) + "|" + CellText(grid, 2, 1) + "|" + CellText(grid, 1, 2) + "|" +
                     CellText(grid, 2, 2),
                 QString("7|8|9|10"));
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Paste Cells"));
        w.Undo();
        QCOMPARE(Table(w.Document()), before);
    }

    void addAndDeletePointAreUndoneAndRedone() {
        TWindow w;
        const QStringList saved = PointAttributes(w.Document());
        QTest::mouseClick(w.OneDimTab().AddButton, Qt::LeftButton);
        const QStringList added = PointAttributes(w.Document());
        QCOMPARE(added.size(), 4);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Add Point"));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), saved);
        QCOMPARE(Entries(w.OneDimTab()).size(), std::size_t(3));
        w.Redo();
        QCOMPARE(PointAttributes(w.Document()), added);
        QCOMPARE(Entries(w.OneDimTab()).size(), std::size_t(4));

        ClickDelete(w.OneDimTab(), 0);
        // Objects given to deleteLater() go only when their deferred-delete event is handled. The
        // test does not return to the event loop here, so it delivers these events itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Dropping the first string from the list shows that entry 0 was removed and the order of
        // the others kept.
        QCOMPARE(PointAttributes(w.Document()), added.mid(1));
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Delete Point"));
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), added);
        QCOMPARE(Entries(w.OneDimTab()).size(), std::size_t(4));
        QCOMPARE(Entries(w.OneDimTab())[0].XEdit()->text(), QString("0"));
        // The second undo passes the redone Add Point as well and so reaches the state of the
        // file.
        w.Undo();
        QCOMPARE(PointAttributes(w.Document()), saved);
        QVERIFY(!w.form->HasChanges());
    }

    void addColumnAndRandomBufferAreUndone() {
        TWindow w;
        w.Select(1);
        const std::string saved = Table(w.Document());
        QTest::mouseClick(w.TwoDimTab().ui->Button2, Qt::LeftButton);
        const std::string widened = Table(w.Document());
        QVERIFY(widened != saved);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Add Column"));

        dialogs->inputs.push_back("4x3");
        QTest::mouseClick(w.TwoDimTab().ui->Button1, Qt::LeftButton);
        QCOMPARE(ColumnCount(w.TwoDimTab().ui->StringGrid1), 5);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Random Buffer"));
        w.Undo();
        QCOMPARE(Table(w.Document()), widened);
        QCOMPARE(ColumnCount(w.TwoDimTab().ui->StringGrid1), 4);
        QCOMPARE(w.form->ui->TabControl1->currentIndex(), 1);
        w.Undo();
        QCOMPARE(Table(w.Document()), saved);
        QCOMPARE(ColumnCount(w.TwoDimTab().ui->StringGrid1), 3);
        QCOMPARE(CellText(w.TwoDimTab().ui->StringGrid1, 2, 2), QString("4"));
        QVERIFY(!w.form->HasChanges());
    }

    // The colour bar of the 2D tab follows the range an undo gives back.
    void theColourBarFollowsAnUndo() {
        TWindow w;
        w.Select(1);
        TInterpolation2Dim& tab = w.TwoDimTab();
        QTRY_COMPARE(tab.splineBar->Max(), Extended(4));
        TypeIntoCell(tab.ui->StringGrid1, 2, 2, "9");
        QTRY_COMPARE(tab.splineBar->Max(), Extended(9));
        w.Undo();
        QCOMPARE(CellText(tab.ui->StringGrid1, 2, 2), QString("4"));
        QTRY_COMPARE(tab.splineBar->Max(), Extended(4));
        QCOMPARE(tab.splineBar->Min(), Extended(1));
    }

    void addAndDeleteTabAreUndone() {
        TWindow w;
        const std::vector<std::string> saved = w.Document().WriteLines();
        w.form->ui->MenuItem7->actions().at(0)->trigger();
        QCOMPARE(w.form->Tabs.size(), 3);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Add Function"));
        w.Undo();
        QCOMPARE(w.form->Tabs.size(), 2);
        QCOMPARE(w.form->ui->TabControl1->count(), 2);
        QCOMPARE(w.Document().WriteLines(), saved);
        QVERIFY(!w.form->HasChanges());
        w.Redo();
        QCOMPARE(w.form->Tabs.size(), 3);
        QCOMPARE(w.form->ui->TabControl1->tabText(2), QString("1D interpolation"));
        QVERIFY(w.Document().FindElement("TINTERPOLATION1DIM", 1)->FindElement("POINTS", 0));
        w.Undo();

        w.Select(0);
        w.form->ui->MenuItem8->trigger(); // delete the selected tab
        QCOMPARE(w.form->Tabs.size(), 1);
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Delete Function"));
        w.Undo();
        QCOMPARE(w.form->Tabs.size(), 2);
        QCOMPARE(w.form->ui->TabControl1->tabText(0), QString("Curve"));
        QCOMPARE(w.form->ui->TabControl1->currentIndex(), 0);
        QCOMPARE(Entries(w.OneDimTab()).size(), std::size_t(3));
        QCOMPARE(w.Document().WriteLines(), saved);
        QVERIFY(!w.form->HasChanges());
        QVERIFY(w.form->close());
        QCOMPARE(dialogs->questions, QStringList()); // no question: the collection is as saved
    }

    void undoToTheSavedStateAfterASave() {
        TWindow w;
        QTest::mouseClick(w.OneDimTab().AddButton, Qt::LeftButton);
        w.form->ui->MenuItem3->trigger(); // save under the file's name
        QVERIFY(!w.form->HasChanges());
        w.Undo();
        QVERIFY(w.form->HasChanges());
        QVERIFY(w.form->isWindowModified());
        w.Redo();
        QVERIFY(!w.form->HasChanges());
        QVERIFY(!w.form->isWindowModified());
    }

    // A drag, the view moved and fitted to the dragged point, the drag
    // undone: the title calls the collection unchanged, and a save writes
    // the very bytes that were read (no view attribute).
    void undoToTheStartThenSaveWritesTheOpenedBytes() {
        TWindow w;
        const QString file = w.dir.filePath("collection.xml");
        const QByteArray opened = ReadFile(file);
        w.Drag(1, QPoint(3, -8), 10);
        w.OneDimTab().FitToData();
        w.Undo();
        QVERIFY(!w.form->isWindowModified());
        w.form->ui->MenuItem3->trigger();
        const QByteArray saved = ReadFile(file);
        QVERIFY2(!saved.contains("view="), saved.constData());
        QCOMPARE(saved, opened);
    }

    // The edit changes the fitted view, the view on screen stays: the save
    // after undo and redo stores no view, as the save before did not.
    void anUndoneAndRedoneEditSavesAsBefore() {
        TWindow w;
        w.Select(1);
        const QString file = w.dir.filePath("collection.xml");
        QTest::mouseClick(w.TwoDimTab().ui->Button3, Qt::LeftButton); // add y
        w.form->ui->MenuItem3->trigger();
        const QByteArray saved = ReadFile(file);
        QVERIFY(!saved.contains("view="));
        w.Undo();
        w.form->ui->MenuItem3->trigger();
        w.Redo();
        w.form->ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(file), saved);
    }

    // A view the user moved is stored at every save where it is not the
    // fitted one, also when an earlier save found it fitted and stored none.
    void aMovedViewIsStoredAgainAfterUndoAndRedo() {
        TWindow w;
        w.Select(1);
        const QString file = w.dir.filePath("collection.xml");
        TGraph2D::TAxis& x = *w.TwoDimTab().dataGraph->XAxes[0];
        const Extended min = x.Min, max = x.Max;
        x.SetMin(min + 0.25L);
        x.SetMax(max + 0.25L);
        w.form->ui->MenuItem3->trigger();
        x.SetMin(min);
        x.SetMax(max); // back where it opened: the fitted view of the table
        QTest::mouseClick(w.TwoDimTab().ui->Button2, Qt::LeftButton); // add x: fitted no more
        w.form->ui->MenuItem3->trigger();
        const QByteArray saved = ReadFile(file);
        QVERIFY2(saved.contains("view=\"0 1 0 1\""), saved.constData());
        w.Undo();
        w.form->ui->MenuItem3->trigger(); // fitted again: no view stored
        QVERIFY(!ReadFile(file).contains("view="));
        w.Redo();
        w.form->ui->MenuItem3->trigger();
        QCOMPARE(ReadFile(file), saved);
    }

    void aNewEditDropsTheRedoBranch() {
        TWindow w;
        QTest::mouseClick(w.OneDimTab().AddButton, Qt::LeftButton);
        w.Undo();
        QVERIFY(w.form->RedoAction->isEnabled());
        ClickDelete(w.OneDimTab(), 0);
        QVERIFY(!w.form->RedoAction->isEnabled());
        QCOMPARE(w.form->RedoAction->text(), QString("Redo"));
        QCOMPARE(w.form->UndoAction->text(), QString("Undo Delete Point"));
        // The deletion takes the place of the undone Add Point, so the count is 1 and not 2.
        QCOMPARE(w.form->History.Count(), std::size_t(1));
    }

    void openingAnotherCollectionClearsTheHistory() {
        TWindow w;
        QTest::mouseClick(w.OneDimTab().AddButton, Qt::LeftButton);
        dialogs->answers.push_back(IDialogs::Answer::No);
        w.form->newClick(w.form->ui->MenuItem9);
        QVERIFY(!w.form->UndoAction->isEnabled());
        QCOMPARE(w.form->History.Count(), std::size_t(0));
        dialogs->fileNames.push_back(w.dir.filePath("collection.xml"));
        w.form->open(w.form->ui->MenuItem2);
        QCOMPARE(w.form->Tabs.size(), 2);
        QVERIFY(!w.form->UndoAction->isEnabled());
        QVERIFY(!w.form->HasChanges());
    }
};

// The class uses Q_OBJECT inside a .cpp, so its generated moc code has to be included at the end,
// after the class is defined.
QTEST_MAIN(TUndoTest)
#include "undo_test.moc"
