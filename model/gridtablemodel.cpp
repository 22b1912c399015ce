/*
 * Presents the table model to Qt's item views without keeping any cell text here. Reads go
 * straight to the table, and edits go to it inside an undo step. What the view must redraw comes
 * back separately, through the table's two announcements: the one before a change opens Qt's
 * matching begin call, and the one after it closes that call. The two must therefore arrive in
 * pairs of the same kind.
 */
#include "model/gridtablemodel.h"

#include "model/undo.h"

#include <exception>

TGridTableModel::TGridTableModel(TInterpolation2DimModel& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    // The table is held by reference and must outlive this object's use of it.
    connect(&table_, &TInterpolation2DimModel::TableAboutToChange, this,
            [this](const TTableChange& change) { AboutToChange(change); });
    connect(&table_, &TInterpolation2DimModel::TableChanged, this,
            [this](const TTableChange& change) { Changed(change); });
}

int TGridTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : table_.RowCount();
}

int TGridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.ColCount();
}

QVariant TGridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= table_.RowCount() || index.column() >= table_.ColCount())
        return {};
    // The table takes the column first, Qt the row first. An editor opens with the same text the
    // cell shows.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return table_.DisplayText(index.column(), index.row());
    if (role == FixedRole) return index.row() == 0 || index.column() == 0;
    return {};
}

Qt::ItemFlags TGridTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags cell = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.row() == 0 || index.column() == 0 ? cell : cell | Qt::ItemIsEditable;
}

bool TGridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // An invalid index has no flags, so this test refuses it along with the header cells.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const Undo::TStep step(table_.Element(), "Edit Cell");
    try {
        // No dataChanged here: it follows from the table's own announcement, as for an undo.
        return table_.SetCell(index.column(), index.row(), value.toString());
    } catch (const std::exception& error) {
        emit EditFailed(QString::fromUtf8(error.what()));
        return false;
    }
}

bool TGridTableModel::SetBlock(const QModelIndex& index, const std::vector<std::vector<QString>>& lines,
                               const char* step) {
    // Only validity is tested, so a block starting at a header cell also reaches SetCells.
    if (!index.isValid()) return false;
    const Undo::TStep undoStep(table_.Element(), step);
    try {
        return table_.SetCells(index.column(), index.row(), lines);
    } catch (const std::exception& error) {
        emit EditFailed(QString::fromUtf8(error.what()));
        return false;
    }
}

// Qt needs the begin call while the old counts still hold. Last is inclusive: two columns inserted
// at 3 give First 3, Last 4.
void TGridTableModel::AboutToChange(const TTableChange& change) {
    switch (change.Kind) {
    case TTableChange::InsertColumns:
        beginInsertColumns(QModelIndex(), change.First, change.Last);
        break;
    case TTableChange::RemoveColumns:
        beginRemoveColumns(QModelIndex(), change.First, change.Last);
        break;
    case TTableChange::InsertRows:
        beginInsertRows(QModelIndex(), change.First, change.Last);
        break;
    case TTableChange::RemoveRows:
        beginRemoveRows(QModelIndex(), change.First, change.Last);
        break;
    case TTableChange::Reset:
        beginResetModel();
        break;
    case TTableChange::Cells:
        break;
    }
}

void TGridTableModel::Changed(const TTableChange& change) {
    switch (change.Kind) {
    case TTableChange::InsertColumns:
        endInsertColumns();
        break;
    case TTableChange::RemoveColumns:
        endRemoveColumns();
        break;
    case TTableChange::InsertRows:
        endInsertRows();
        break;
    case TTableChange::RemoveRows:
        endRemoveRows();
        break;
    case TTableChange::Reset:
        endResetModel();
        break;
    // First and Last are columns here: rows 2 to 4 with First = Last = 1 refresh three cells.
    case TTableChange::Cells:
        // Exactly the cells that changed.
        emit dataChanged(index(change.FirstRow, change.First), index(change.LastRow, change.Last));
        break;
    }
}
