// The 2D tab's table for Qt's item views: cell (col, row) of the table of a
// TInterpolation2DimModel at view row `row`, column `col`; row 0 and column 0
// are the header cells (FixedRole, not editable). Edits go through the model,
// each one undo step "Edit Cell", and the cells follow the model's
// announcements (undo included) without a copy of their own. No widgets.
// User-interface thread only.
#pragma once

#include "model/interpolation2dmodel.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class TGridTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // True for the header cells, which the view shows as fixed.
    static constexpr int FixedRole = Qt::UserRole + 1;

    explicit TGridTableModel(TInterpolation2DimModel& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cell's text with the user's decimal separator.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A typed value cell: the model takes it (a text that is not a number
    // empties the cell). An error of the model is not raised through the
    // view: EditFailed tells it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // A block of texts pasted with its first one at `index`, one step named
    // `step`: one rebuild for the whole block (TInterpolation2DimModel::SetCells).
    bool SetBlock(const QModelIndex& index, const std::vector<std::vector<QString>>& lines, const char* step);

signals:
    void EditFailed(const QString& message);

private:
    void AboutToChange(const TTableChange& change);
    void Changed(const TTableChange& change);

    TInterpolation2DimModel& table_;
};
