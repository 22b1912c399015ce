/*
 * Lets a test work a 1D tab through the same fields, buttons and model data that a user meets, and
 * read back its POINT elements as text. Entries hands out one TEntry for each model row; a TEntry
 * keeps only the tab and a row number and looks up everything else on each call. After a row is
 * deleted, an entry taken earlier therefore refers to whatever row now has its number.
 */
#include "tabtest.h"

#include "interpolation2d.h"
#include "numberformat.h"
#include "pointlistmodel.h"

#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>

void PrepareTabTests() {
    TakeNumberFormat(QLocale::c());
    RegisterInterpolation1Dim();
    RegisterInterpolation2Dim();
}

QWidget* TEntry::Field(int column) const {
    return Tab->pointList->EditField(Row, column);
}

QLineEdit* TEntry::XEdit() const {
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
    // Ctrl+A selects the old text, so the first typed key replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

QString PointText(const XML::TElement& point) {
    return QString::fromStdString(point.GetAttribute("x") + "|" + point.GetAttribute("y") + "|" +
                                  point.GetAttribute("d"));
}

QStringList PointAttributes(const XML::TElement* tab) {
    QStringList points;
    const XML::TElement* list = tab ? tab->FindElement("POINTS", 0) : nullptr;
    // A missing tab or list leaves list null and the loop does not run; children that are not
    // elements are skipped.
    for (std::size_t i = 0; list && i < list->ChildCount(); ++i)
        if (const XML::TElement* point = list->Child(i)->AsElement()) points << PointText(*point);
    return points;
}
