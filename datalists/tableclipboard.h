// Ctrl+C and Ctrl+V on a table view while no cell is being edited, as a
// spreadsheet has them: the selected block goes to the clipboard as lines of
// tab-separated cell texts (as shown); a block from the clipboard goes into
// the cells from the current one on, right and down, as one undo step and
// one rebuild (TGridTableModel::SetBlock: cells that take no edit are
// skipped; the table does not grow). User-interface thread only.
#pragma once

#include <QObject>

class QTableView;

class TTableClipboard : public QObject {
public:
    // Serves `table` (and is owned by it), a view of a TGridTableModel.
    explicit TTableClipboard(QTableView& table);

    void Copy() const;
    void Paste();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView& table_;
};
