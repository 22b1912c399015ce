// The list of fixed points as an item view over a TPointListModel: one row
// per point with the fields x, y, d and a delete button "-". No widget per
// row: the rows are painted, and an editor exists only for the one field
// being edited. Typing applies at every keystroke, like a field of its own;
// a field whose text is not a number is light red. Tab walks x, y, d (when
// enabled) and on to the next row. User-interface thread only.
#pragma once

#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

class TPointListModel;
class TPointListDelegate;

class TPointListView : public QTableView {
    Q_OBJECT

public:
    explicit TPointListView(QWidget* parent = nullptr);
    ~TPointListView() override;

    // Shows the rows of `model` (not owned).
    void SetPointModel(TPointListModel* model);
    TPointListModel* PointModel() const { return model_; }

    // Called with the row of a clicked delete button.
    std::function<void(int row)> OnDelete;
    // Called with the selected rows, in ascending order, when Delete is
    // pressed while no field is being edited (Escape closes the editor).
    std::function<void(const std::vector<int>& rows)> OnDeleteRows;
    // The rows with a selected cell, ascending.
    std::vector<int> SelectedRows() const;
    // Ctrl+C while no field is edited: the selected rows to the clipboard as
    // lines of x, y and d separated by tabs, as shown (a spreadsheet takes
    // them so).
    void CopyRows() const;
    // Called with the clipboard's text for Ctrl+V while no field is edited,
    // and in a field when the text holds a tab or a line break (rows from a
    // spreadsheet, not a number).
    std::function<void(const QString& text)> OnPasteRows;

    // Scrolls a field into view, makes it current and opens its editor
    // (a line edit for x and y, a spin box for d); nullptr for a field that
    // takes no edit (d outside the polynomial, the delete button).
    QWidget* EditField(int row, int column);
    // The editor open now, or nullptr.
    QWidget* OpenEditor() const;
    // Where the delete button of a row is painted (viewport coordinates).
    QRect DeleteButtonRect(int row) const;

protected:
    // Tab and Backtab move between the editable fields only, row after row.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TPointListDelegate;
    // The clipboard's text to OnPasteRows; false when there is none to give.
    bool PasteRows();

protected:
private:
    TPointListModel* model_ = nullptr;
    TPointListDelegate* delegate_;
};
