#include "pointlistmodel.h"

#include "undo.h"

#include "exception.h"
#include "numbertext.h"
#include "xmlUtil.h"

namespace {

const std::string PointTag = "POINT";

} // namespace

TPointListModel::TPointListModel(TInterpolation1DimModel& points, QObject* parent)
    : QAbstractTableModel(parent), points_(points) {
    XML::TElement* list = points_.PointsElement();
    rows_.reserve(list->ChildCount());
    for (std::size_t index = 0; index < list->ChildCount(); ++index) {
        XML::TElement* child = list->Child(index)->AsElement();
        if (!child) continue; // text and comments among the points stay as they are
        if (child->Name() != PointTag)
            throw Exception("There is no known Class to create item for tag name \"" + child->Name() + "\"!");
        rows_.push_back(child);
    }
}

int TPointListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TPointListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int TPointListModel::Row(const XML::TElement* element) const {
    const auto found = std::find(rows_.begin(), rows_.end(), element);
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

QString TPointListModel::FieldText(int row, int column) const {
    const XML::TElement* element = rows_[std::size_t(row)];
    if (const auto typed = typed_.find(element); typed != typed_.end())
        return column == ColumnX ? typed->second.first : typed->second.second;
    return QString::fromStdString(
        NumberText::ShownStored(element->GetAttribute(column == ColumnX ? "x" : "y")));
}

QVariant TPointListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const int row = index.row();
    switch (index.column()) {
    case ColumnX:
    case ColumnY:
        if (role == Qt::DisplayRole || role == Qt::EditRole) return FieldText(row, index.column());
        if (role == InvalidRole) {
            Extended value = 0;
            return !NumberText::ParseTyped(FieldText(row, index.column()).toStdString(), value);
        }
        break;
    case ColumnD:
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const TInterpolation1DimModel::TPoint* point = points_.FindPoint(rows_[std::size_t(row)]);
            return point ? point->D : 0;
        }
        break;
    case ColumnDelete:
        if (role == Qt::DisplayRole) return QStringLiteral("-");
        break;
    default:
        break;
    }
    return {};
}

QVariant TPointListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
    case ColumnX:
        return QStringLiteral("x");
    case ColumnY:
        return QStringLiteral("y");
    case ColumnD:
        return QStringLiteral("d");
    default:
        return QString();
    }
}

Qt::ItemFlags TPointListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags cell = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (index.column()) {
    case ColumnX:
    case ColumnY:
        return cell | Qt::ItemIsEditable;
    case ColumnD:
        // Only the polynomial reads the orders; the value is kept meanwhile.
        return points_.Method() == TInterpolation1DimModel::TMethod::Polynomial ? cell | Qt::ItemIsEditable
                                                                                : Qt::ItemIsSelectable;
    default:
        return cell;
    }
}

bool TPointListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    const int row = index.row();
    QString xText = FieldText(row, ColumnX);
    QString yText = FieldText(row, ColumnY);
    const TInterpolation1DimModel::TPoint* point = points_.FindPoint(rows_[std::size_t(row)]);
    int d = point ? point->D : 0;
    switch (index.column()) {
    case ColumnX:
        xText = value.toString();
        break;
    case ColumnY:
        yText = value.toString();
        break;
    case ColumnD: {
        bool isInteger = false;
        d = value.toInt(&isInteger);
        if (!isInteger) return false;
        break;
    }
    default:
        return false;
    }
    Apply(row, xText, yText, d);
    return true;
}

void TPointListModel::Apply(int row, const QString& xText, const QString& yText, int d) {
    XML::TElement* element = rows_[std::size_t(row)];
    // The fields keep the texts as typed (a number typed with a full stop
    // under a comma locale stays so); the model reads both with the
    // program-wide format, and the order d counts even while a field is not
    // a number.
    typed_[element] = {xText, yText};
    // Key strokes into the fields of one point, up to the next click, make one step.
    const Undo::TStep step(element, "Edit Point", element);
    points_.SetPointText(element, xText, yText, d);
    EmitRowChanged(row);
}

void TPointListModel::EmitRowChanged(int row) {
    // Cell by cell: a view updates an open editor only for a single cell.
    for (int column : {ColumnX, ColumnY, ColumnD})
        emit dataChanged(index(row, column), index(row, column));
}

int TPointListModel::AddRow() {
    const int row = int(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    XML::TElement* element = points_.PointsElement()->AddChild(std::make_unique<XML::TElement>(PointTag));
    rows_.push_back(element);
    endInsertRows();
    // Both fields empty: not numbers, so the element stays without values.
    Apply(row, QString(), QString(), 0);
    return row;
}

void TPointListModel::RemoveRow(int row) {
    if (row < 0 || row >= int(rows_.size())) return;
    XML::TElement* element = rows_[std::size_t(row)];
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    typed_.erase(element);
    endRemoveRows();
    points_.DeletePoint(element);
}

void TPointListModel::MovePoint(int row, Extended x, Extended y, Extended xResolution, Extended yResolution) {
    XML::TElement* element = rows_[std::size_t(row)];
    typed_.erase(element);
    points_.MovePoint(element, x, y, xResolution, yResolution);
    EmitRowChanged(row);
}

void TPointListModel::AppendPoints(std::span<const TInterpolation1DimModel::TPointText> points) {
    if (points.empty()) return;
    const int first = int(rows_.size());
    beginInsertRows(QModelIndex(), first, first + int(points.size()) - 1);
    const std::vector<XML::TElement*> added = points_.AddPoints(points);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

void TPointListModel::ReplacePoints(std::span<const TInterpolation1DimModel::TPointText> points) {
    beginResetModel();
    rows_ = points_.AddPoints(points, true);
    typed_.clear();
    endResetModel();
}

void TPointListModel::MethodChanged() {
    if (!rows_.empty()) emit dataChanged(index(0, ColumnD), index(int(rows_.size()) - 1, ColumnD));
}
