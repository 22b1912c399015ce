/*
 * Drives real tabs as a user would and reads back what they show and store. A row handle holds
 * only a tab and a row number, and looks up the editor, model index or graph point anew on each
 * call. Cells of a table are found through the grid's model, while typed text goes in as key
 * events. PrepareTabTests comes first, since it sets the number format and registers the tab
 * types.
 */
#include "tests/support/tabtest.h"

#include "model/numberformat.h"
#include "model/pointlistmodel.h"
#include "tabs/interpolation2d.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTableView>

void PrepareTabTests() {
    TakeNumberFormat(QLocale::c());
    RegisterInterpolation1Dim();
    RegisterInterpolation2Dim();
}

QStringList CurveAndSurface() {
    // In the surface block the first line holds the x values and each later line starts with its
    // y, so the value at x = 1, y = 0 is 4. The empty last entry ends the text with a line break
    // when the lines are joined.
    return {
        "<GUITABS>",
        " <TINTERPOLATION1DIM name=\"Curve\">",
        "  <POINTS>",
        "   <POINT x=\"0\" y=\"1\" d=\"0\"></POINT>",
        "   <POINT x=\"1\" y=\"0\" d=\"0\"></POINT>",
        "   <POINT x=\"2\" y=\"1\" d=\"0\"></POINT>",
        "  </POINTS>",
        " </TINTERPOLATION1DIM>",
        " <TINTERPOLATION2DIM name=\"Surface\">",
        "  #\t0\t1",
        "1\t1\t2",
        "0\t3\t4",
        " </TINTERPOLATION2DIM>",
        "</GUITABS>",
        "",
    };
}

QWidget* TEntry::Field(int column) const {
    return Tab->pointList->EditField(Row, column);
}

QLineEdit* TEntry::XEdit() const {
    // The cast gives null when the field has no editor or one of another class.
    return qobject_cast<QLineEdit*>(Field(TPointListModel::ColumnX));
}

QLineEdit* TEntry::YEdit() const {
    return qobject_cast<QLineEdit*>(Field(TPointListModel::ColumnY));
}

QSpinBox* TEntry::DEdit() const {
    return qobject_cast<QSpinBox*>(Field(TPointListModel::ColumnD));
}

QModelIndex TEntry::Index(int column) const {
    return Tab->Points->index(Row, column);
}

QString TEntry::Text(int column) const {
    return Index(column).data().toString();
}

int TEntry::D() const {
    return Index(TPointListModel::ColumnD).data().toInt();
}

bool TEntry::DEnabled() const {
    return Index(TPointListModel::ColumnD).flags().testFlag(Qt::ItemIsEnabled);
}

TGraph2D::TMovePoint* TEntry::Point() const {
    return Tab->GraphPoint(Row);
}

std::vector<TEntry> Entries(TInterpolation1Dim& tab) {
    std::vector<TEntry> entries;
    // An entry keeps its number, not its point: once row 0 is deleted, the entry for row 1 reaches
    // what was row 2. Fetch the entries again after rows change.
    for (int row = 0; row < tab.Points->rowCount(); ++row)
        entries.push_back({&tab, row});
    return entries;
}

void ClickDelete(TInterpolation1Dim& tab, int row) {
    QTest::mouseClick(tab.pointList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tab.pointList->DeleteButtonRect(row).center());
}

void ReplaceText(QWidget* edit, const QString& text) {
    edit->setFocus();
    // With everything selected the first key replaces the old text. An empty `text` sends no key,
    // so the old text stays, selected.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

void TypeIntoCell(QTableView* grid, int col, int row, const QString& text) {
    grid->setFocus();
    SetCurrentCell(grid, row, col);
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = nullptr; // closed editors linger until deleted later
    for (QLineEdit* open : grid->viewport()->findChildren<QLineEdit*>())
        if (open->isVisible()) editor = open;
    // On failure this returns from the helper only; the calling test function runs on.
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits through a queued call
}

QString CellText(const QTableView* grid, int col, int row) {
    return grid->model()->index(row, col).data().toString();
}

void EditCell(QTableView* grid, int col, int row, const QString& text) {
    // Writes under the edit role, without opening an editor; a refusal by the model is not
    // reported.
    grid->model()->setData(grid->model()->index(row, col), text);
}

Qt::ItemFlags CellFlags(const QTableView* grid, int col, int row) {
    return grid->model()->flags(grid->model()->index(row, col));
}

int ColumnCount(const QTableView* grid) {
    return grid->model()->columnCount();
}

int RowCount(const QTableView* grid) {
    return grid->model()->rowCount();
}

void SetCurrentCell(QTableView* grid, int row, int col) {
    grid->setCurrentIndex(grid->model()->index(row, col));
}

QString PointText(const XML::TElement& point) {
    return QString::fromStdString(point.GetAttribute("x") + "|" + point.GetAttribute("y") + "|" +
                                  point.GetAttribute("d"));
}

QStringList PointAttributes(const XML::TElement* tab) {
    QStringList points;
    const XML::TElement* list = tab ? tab->FindElement("POINTS", 0) : nullptr;
    // A missing list ends the loop at once, and children that are not elements are skipped.
    for (std::size_t i = 0; list && i < list->ChildCount(); ++i)
        if (const XML::TElement* point = list->Child(i)->AsElement()) points << PointText(*point);
    return points;
}
