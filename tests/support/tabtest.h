// Helpers of the tests of the real tabs under Qt Test (offscreen): the state
// every such test starts from, a tab made for a one-tab document in a shown
// host window, and the rows and POINT elements of a 1D tab as the user and the
// file see them.
#pragma once

#include "tabs/interpolation1d.h"
#include "tabs/interpolation2d.h"
#include "ui_Interpolation1Dim.h"
#include "ui_Interpolation2Dim.h"
#include "uibase/guitabbase.h"
#include "xml/xmlUtil.h"

#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QTableView;
class QSpinBox;

// The C number format and both tab types registered (in initTestCase).
void PrepareTabTests();

// The lines of a collection with a 1D tab "Curve" (points (0, 1), (1, 0),
// (2, 1)) and a 2D tab "Surface" (x 0 1, y 1 0), as the program writes it: a
// file of them saved unchanged keeps its bytes.
QStringList CurveAndSurface();

// A document read from the one-line `collection` holding one tab element
// named `tag`, and the tab made for that element in a shown host window. The
// document starts unchanged after `fill` (if any) has set up the element.
template <class TTab> struct TShownTab {
    XML::TDocument document;
    XML::TElement* element = nullptr;
    QWidget host;
    QPointer<TTab> tab;

    TShownTab(const std::string& collection, const char* tag, QSize hostSize, QSize tabSize,
              const std::function<void(XML::TElement&)>& fill = {}) {
        document.ReadLines({collection});
        element = document.FindElement(tag, 0);
        QVERIFY(element);
        if (fill) fill(*element);
        document.ResetChanges();
        host.resize(hostSize);
        tab = static_cast<TTab*>(TGuiTab::Create(GuiTabClass<TTab>(), &host, element));
        tab->resize(tabSize);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }
    ~TShownTab() { delete tab; }
    TShownTab(const TShownTab&) = delete;
    TShownTab& operator=(const TShownTab&) = delete;
};

// One row of a 1D tab's point list, reached as the user reaches it: a field's
// editor is the one that a click on the field opens (the list makes no other).
struct TEntry {
    TInterpolation1Dim* Tab;
    int Row;

    QWidget* Field(int column) const;
    QLineEdit* XEdit() const;
    QLineEdit* YEdit() const;
    QSpinBox* DEdit() const;
    QModelIndex Index(int column) const;
    // What a field shows while it is not being edited.
    QString Text(int column) const;
    int D() const;
    bool DEnabled() const;
    TGraph2D::TMovePoint* Point() const;
};

// The rows of the tab's point list, in order.
std::vector<TEntry> Entries(TInterpolation1Dim& tab);
// A click on the delete button of a row.
void ClickDelete(TInterpolation1Dim& tab, int row);
// Replaces the text of a focused field by typing: select all, then the keys.
void ReplaceText(QWidget* edit, const QString& text);
// Types text into a cell of a table as the user does: F2, the text, Enter.
void TypeIntoCell(QTableView* grid, int col, int row, const QString& text);
// A cell's text as a table shows it, and as an editor hands it over.
QString CellText(const QTableView* grid, int col, int row);
void EditCell(QTableView* grid, int col, int row, const QString& text);
// The cell's flags; the counts of a table's columns and rows.
Qt::ItemFlags CellFlags(const QTableView* grid, int col, int row);
int ColumnCount(const QTableView* grid);
int RowCount(const QTableView* grid);
// Makes a cell the current one, as a click on it does.
void SetCurrentCell(QTableView* grid, int row, int col);

// x, y and d of a POINT element as written, joined by "|".
QString PointText(const XML::TElement& point);
// PointText of every POINT element of the first POINTS list below `tab` (a
// tab element), in order; none without a tab or a list.
QStringList PointAttributes(const XML::TElement* tab);
