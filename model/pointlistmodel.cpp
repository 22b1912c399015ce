/*
 * Connects the points of a TInterpolation1DimModel with Qt's item views in both directions. An
 * edit enters through setData, is completed with the row's other field and goes through Apply,
 * which records both texts in typed_ before it calls the model. The model's signals, connected in
 * the constructor, come back as Qt's begin and end calls or through RowsChanged. typed_ is keyed
 * by the point's element, not by its row, so a text stays with its point when rows before it come
 * or go. applying_ tells RowsChanged whether a change stems from this list's own edit, whose typed
 * texts must stay, or from elsewhere.
 */
#include "model/pointlistmodel.h"

#include "model/undo.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "xml/xmlUtil.h"

#include <QStringList>

#include <unordered_set>

namespace {

// A typed text that is there and is not a number.
bool NotANumber(const QString& text) {
    Extended value = 0;
    // An empty text does not count here, so a row not yet filled in brings no message; InvalidRole
    // in data makes no such exception.
    return !text.isEmpty() && !NumberText::ParseTyped(text.toStdString(), value);
}

// A typed text in a message: quoted, and cut when it is long.
QString Quoted(const QString& text) {
    // A text of 40 characters is shown whole; one of 41 becomes its first 40 and an ellipsis.
    constexpr qsizetype MaxShown = 40;
    return "\"" + (text.size() > MaxShown ? text.left(MaxShown) + QStringLiteral("…") : text) + "\"";
}

} // namespace

TPointListModel::TPointListModel(TInterpolation1DimModel& points, QObject* parent)
    : QAbstractTableModel(parent), points_(points) {
    using Model = TInterpolation1DimModel;
    // Qt wants beginInsertRows before rowCount changes and endInsertRows after it. As rowCount
    // reads points_ directly, each change needs a pair of signals around it.
    connect(&points_, &Model::PointsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(&points_, &Model::PointsInserted, this, [this] { endInsertRows(); });
    // The typed texts go while the rows still exist, since Element(row) can find their keys only
    // now. A key left behind is a bare address, and a later element at the same address would show
    // the old text.
    connect(&points_, &Model::PointsAboutToBeRemoved, this, [this](int first, int last) {
        for (int row = first; row <= last; ++row)
            typed_.erase(Element(row));
        beginRemoveRows(QModelIndex(), first, last);
    });
    connect(&points_, &Model::PointsRemoved, this, [this] { endRemoveRows(); });
    connect(&points_, &Model::PointsAboutToBeReset, this, [this] {
        beginResetModel();
        typed_.clear();
    });
    connect(&points_, &Model::PointsReset, this, [this] { endResetModel(); });
    connect(&points_, &Model::PointsChanged, this, [this](int first, int last) { RowsChanged(first, last); });
    // A change of settings may be a change of method, on which the flags of the d column depend.
    connect(&points_, &Model::SettingsChanged, this, [this] { MethodChanged(); });
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TPointListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : points_.PointCount();
}

int TPointListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString TPointListModel::FieldText(int row, int column) const {
    const XML::TElement* element = Element(row);
    // An entry holds both fields, so once either one has been typed, x and y are both shown from
    // here and not from the attributes.
    if (const auto typed = typed_.find(element); typed != typed_.end())
        return column == ColumnX ? typed->second.first : typed->second.second;
    return QString::fromStdString(
        NumberText::ShownStored(element->GetAttribute(column == ColumnX ? "x" : "y")));
}

QVariant TPointListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the current count as well, because an index kept by a caller can
    // outlive its row.
    if (!index.isValid() || index.row() >= points_.PointCount()) return {};
    const int row = index.row();
    switch (index.column()) {
    case ColumnX:
    case ColumnY:
        if (role == Qt::DisplayRole || role == Qt::EditRole) return FieldText(row, index.column());
        if (role == InvalidRole) {
            Extended value = 0;
            // Judged by the text the cell shows: a typed "abc" is flagged although the element
            // still holds its last accepted number.
            return !NumberText::ParseTyped(FieldText(row, index.column()).toStdString(), value);
        }
        break;
    case ColumnD:
        if (role == Qt::DisplayRole || role == Qt::EditRole) return points_.Point(row).D;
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
    // Rows are counted from 1 here, as in the message of TypedProblemsText.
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
    case ColumnD: {
        // Only methods that read the orders take them; the value is kept meanwhile.
        const TMethodRow* method = MethodRow(points_.Method());
        // Without ItemIsEnabled the view also greys the cell out. A method for which MethodRow
        // finds nothing is treated like one that does not read orders.
        return method && method->Orders ? cell | Qt::ItemIsEditable : Qt::ItemIsSelectable;
    }
    default:
        return cell;
    }
}

bool TPointListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Asking flags keeps one rule for views and direct callers: the delete cell, and d under a
    // method without orders, are refused here too.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    const int row = index.row();
    // Start from what the row shows, so that a pending text in the other field survives. With y
    // still "abc", typing 2 into x hands on the pair ("2", "abc").
    QString xText = FieldText(row, ColumnX);
    QString yText = FieldText(row, ColumnY);
    int d = points_.Point(row).D;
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
        // Leaving here means that neither typed_ nor the model has been touched; "2.5" as a text
        // ends this way.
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
    XML::TElement* element = Element(row);
    // The fields keep the texts as typed (a number typed with a full stop
    // under a comma locale stays so); the model reads both with the
    // program-wide format, and the order d counts even while a field is not
    // a number.
    typed_[element] = {xText, yText};
    // Key strokes into the fields of one point, up to the next click, make
    // one step: the key is the point's element.
    const Undo::TStep step(element, "Edit Point", element);
    // The former value is put back afterwards instead of false, so a nested call would not clear
    // the flag of the outer one.
    const bool wasApplying = std::exchange(applying_, true);
    points_.SetPointText(row, xText, yText, d);
    applying_ = wasApplying;
}

void TPointListModel::RowsChanged(int first, int last) {
    // FieldText prefers typed texts to attributes. After a change from outside, such as an undo
    // step, they would hide the new values, so they are dropped.
    if (!applying_)
        for (int row = first; row <= last; ++row)
            typed_.erase(Element(row));
    if (first == last) {
        for (int column : {ColumnX, ColumnY, ColumnD})
            emit dataChanged(index(first, column), index(first, column));
    } else {
        emit dataChanged(index(first, ColumnX), index(last, ColumnD));
    }
}

int TPointListModel::AddRow() {
    // The new element holds no values: both fields empty, not numbers.
    return points_.AddEmptyPoint();
}

void TPointListModel::RemoveRow(int row) {
    // No beginRemoveRows here: the model announces the removal and the constructor's connections
    // pass it on. A second call would unbalance Qt's pairs.
    points_.DeletePoint(row);
}

void TPointListModel::RemoveRows(const std::vector<int>& rows) {
    points_.DeletePoints(rows);
}

void TPointListModel::MovePoint(int row, Extended x, Extended y, Extended xResolution, Extended yResolution) {
    // Forgotten before the move, as FieldText would otherwise go on showing the typed text in
    // place of the new position.
    typed_.erase(Element(row));
    points_.MovePoint(row, x, y, xResolution, yResolution);
}

void TPointListModel::AppendPoints(std::span<const TInterpolation1DimModel::TPointText> points) {
    if (!points.empty()) points_.AddPoints(points);
}

void TPointListModel::ReplacePoints(std::span<const TInterpolation1DimModel::TPointText> points) {
    // An empty list is passed on, unlike in AppendPoints: appending nothing needs no call, but
    // replacing with nothing is a request of its own.
    points_.AddPoints(points, true);
}

void TPointListModel::MethodChanged() {
    // Without points the last row would be -1, which gives no valid index to announce.
    if (points_.PointCount() > 0)
        emit dataChanged(index(0, ColumnD), index(points_.PointCount() - 1, ColumnD));
}

QString TPointListModel::TypedProblemsText() const {
    // Few rows hold typed texts: the whole list is walked only when one of
    // them is not a number.
    std::unordered_set<const XML::TElement*> bad;
    for (const auto& [element, texts] : typed_)
        if (NotANumber(texts.first) || NotANumber(texts.second)) bad.insert(element);
    if (bad.empty()) return {};
    // typed_ has no order, so the rows are walked to find the first bad one in list order.
    for (int row = 0; row < points_.PointCount(); ++row) {
        const auto typed = typed_.find(Element(row));
        if (!bad.contains(Element(row)) || typed == typed_.end()) continue;
        QStringList clauses;
        for (const auto& [name, text] : {std::pair{"x", typed->second.first}, {"y", typed->second.second}})
            if (NotANumber(text)) clauses << QStringLiteral("%1 %2 is not a number").arg(name, Quoted(text));
        // The clauses go in last because they hold typed text: a "%1" in it would be taken as a
        // placeholder by a later arg. With x "abc" and y empty in row 2 the result is: Point 3: x
        // "abc" is not a number; the point takes no part.
        QString message = QStringLiteral("Point %1: %2; the point takes no part.")
                              .arg(row + 1)
                              .arg(clauses.join(QStringLiteral(" and ")));
        if (bad.size() > 1)
            message += QStringLiteral(" %1 more points hold texts that are not numbers.").arg(bad.size() - 1);
        return message;
    }
    return {};
}
