// The fixed points of a 1D tab as a table for Qt's item views: the rows of
// TInterpolation1DimModel (one per POINT element under POINTS, in element
// order) with the columns x, y, d and the delete button. Edits go through the
// model, so every accepted change is in the element at once, and the rows
// follow the model's announcements (undo included) without a copy of their
// own; typed texts are shown as typed, and one that is not a number is kept
// (flagged by InvalidRole) but not applied. No widgets. User-interface thread
// only.
#pragma once

#include "model/interpolation1dmodel.h"

#include <QAbstractTableModel>
#include <QString>

#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class TPointListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColumnX = 0, ColumnY = 1, ColumnD = 2, ColumnDelete = 3, ColumnCount = 4 };
    // True for an x or y cell whose text is not a number (shown light red).
    static constexpr int InvalidRole = Qt::UserRole + 1;

    explicit TPointListModel(TInterpolation1DimModel& points, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // x and y are editable; d only under the polynomial method (the only one
    // that reads it); the delete cell is a button, never an editor.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A typed text for x or y, an integer for d. The pair of texts is applied
    // when both are numbers; otherwise it stays here and the element keeps
    // its last accepted values. False for an index that takes no edit.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    XML::TElement* Element(int row) const { return points_.Point(row).Element; }

    // The "Add fixed point" action: a POINT without attributes at the end,
    // both fields empty (so not numbers); returns its row.
    int AddRow();
    // The delete button: the element leaves POINTS at once and the points are
    // rebuilt without it. Linear in the rows.
    void RemoveRow(int row);
    // Several rows (Delete on a selection) with one rebuild.
    void RemoveRows(const std::vector<int>& rows);
    // A dragged point: stored as the shortest decimals within half a pixel
    // (see TInterpolation1DimModel::MovePoint); the row shows them.
    void MovePoint(int row, Extended x, Extended y, Extended xResolution, Extended yResolution);
    // Imported points (stored texts with a full stop): appended after the
    // existing rows, or replacing them, with one rebuild.
    void AppendPoints(std::span<const TInterpolation1DimModel::TPointText> points);
    void ReplacePoints(std::span<const TInterpolation1DimModel::TPointText> points);
    // The method decides which d cells are editable.
    void MethodChanged();
    // For the tab's error line: the first row (in list order) whose typed x
    // or y is a text that is not a number, and how many more there are; ""
    // when none. An empty field (a row not yet filled in) says nothing.
    QString TypedProblemsText() const;

private:
    QString FieldText(int row, int column) const;
    void Apply(int row, const QString& xText, const QString& yText, int d);
    // The model's rows first..last changed: their cells, one by one for a
    // single row (a view updates an open editor only for a single cell).
    void RowsChanged(int first, int last);

    TInterpolation1DimModel& points_;
    // The field texts of rows edited by typing, as typed; other rows show
    // their attributes. A change that others made (an undo step) drops them.
    std::unordered_map<const XML::TElement*, std::pair<QString, QString>> typed_;
    // Set while an edit of this list goes to the model.
    bool applying_ = false;
};
