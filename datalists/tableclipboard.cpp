/*
 * Moves blocks of cells between a table view and the system clipboard as text, with a tab between
 * fields and a line feed after each row. An event filter on the view catches the copy and paste
 * keys. Copy reads the selection, while Paste starts at the current cell and hands the parsed
 * block to the grid model in one call.
 */
#include "datalists/tableclipboard.h"

#include "model/gridtablemodel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTableView>

#include <algorithm>
#include <vector>

TTableClipboard::TTableClipboard(QTableView& table) : QObject(&table), table_(table) {
    table_.installEventFilter(this);
}

void TTableClipboard::Copy() const {
    const QModelIndexList cells =
        table_.selectionModel() ? table_.selectionModel()->selectedIndexes() : QModelIndexList();
    // With nothing selected the clipboard keeps its content; cells.front() below also needs at
    // least one cell.
    if (cells.isEmpty()) return;
    // The smallest block that holds the selection; cells outside it stay empty.
    int top = cells.front().row(), bottom = top, left = cells.front().column(), right = left;
    // Cells at row 1, column 2 and row 3, column 0 give rows 1 to 3 and columns 0 to 2: nine
    // fields, seven of them empty.
    for (const QModelIndex& cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    QString text;
    for (int row = top; row <= bottom; ++row) {
        QStringList fields;
        for (int column = left; column <= right; ++column) {
            const QModelIndex cell = table_.model()->index(row, column);
            fields << (table_.selectionModel()->isSelected(cell) ? cell.data().toString() : QString());
        }
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void TTableClipboard::Paste() {
    QAbstractItemModel* model = table_.model();
    const QModelIndex start = table_.currentIndex();
    QString text = QGuiApplication::clipboard()->text();
    if (!model || !start.isValid() || text.isEmpty()) return;
    text.remove(QLatin1Char('\r'));
    // Copy ends its last row with a line feed too; left in, it would make split yield an extra row
    // holding one empty field.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    std::vector<std::vector<QString>> block;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        std::vector<QString>& fields = block.emplace_back();
        for (const QString& field : line.split(QLatin1Char('\t')))
            fields.push_back(field.trimmed());
    }
    // The table takes the block whole: one undo step, one rebuild.
    if (auto* grid = qobject_cast<TGridTableModel*>(model)) grid->SetBlock(start, block, "Paste Cells");
}

bool TTableClipboard::eventFilter(QObject* watched, QEvent* event) {
    // An open editor has the focus and the keys: a cell's text is its own.
    if (watched == &table_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            Copy();
            // Ends the event here: the view's own copy handling would otherwise replace the block
            // with the current cell's text.
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            Paste();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
