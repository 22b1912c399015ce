#include "datalists/PointList.h"

#include "model/pointlistmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

const QColor FieldWhite(255, 255, 255);
const QColor FieldLightRed(255, 170, 170); // a field whose text is not a number
constexpr int OrderColumnWidth = 64;       // room for "100" and the spin buttons

bool IsInvalid(const QModelIndex& index) {
    return index.data(TPointListModel::InvalidRole).toBool();
}

// Only the enabled looks: a disabled field keeps the style's grey.
void SetFieldColour(QWidget* editor, bool invalid) {
    QPalette colours = editor->palette();
    const QColor colour = invalid ? FieldLightRed : FieldWhite;
    colours.setColor(QPalette::Active, QPalette::Base, colour);
    colours.setColor(QPalette::Inactive, QPalette::Base, colour);
    editor->setPalette(colours);
}

} // namespace

// Paints the cells, makes the one editor and hands every keystroke of it to
// the model at once (as the fields of a form do), and turns a click on the
// delete cell into OnDelete.
class TPointListDelegate : public QStyledItemDelegate {
public:
    explicit TPointListDelegate(TPointListView* view) : QStyledItemDelegate(view), view_(view) {}

    // The editor made last and its cell (the view has one open at most).
    mutable QPointer<QWidget> Editor;
    // A persistent index follows its cell when rows are inserted or removed above it and turns
    // invalid when its row goes, so comparing it with a fresh index stays meaningful. Both members
    // are mutable because createEditor, which sets them, is const.
    mutable QPersistentModelIndex EditorIndex;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        QWidget* editor = nullptr;
        switch (index.column()) {
        case TPointListModel::ColumnX:
        case TPointListModel::ColumnY: {
            auto* edit = new QLineEdit(parent);
            edit->setObjectName(index.column() == TPointListModel::ColumnX ? QStringLiteral("XEdit")
                                                                           : QStringLiteral("YEdit"));
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { Commit(edit); });
            edit->installEventFilter(const_cast<TPointListDelegate*>(this));
            editor = edit;
            break;
        }
        case TPointListModel::ColumnD: {
            auto* spin = new QSpinBox(parent);
            spin->setObjectName(QStringLiteral("DEdit"));
            spin->setRange(0, TInterpolation1DimModel::MaxDerivation);
            spin->setSingleStep(1);
            connect(spin, &QSpinBox::valueChanged, this, [this, spin] { Commit(spin); });
            editor = spin;
            break;
        }
        default:
            return nullptr;
        }
        editor->setAutoFillBackground(true);
        Editor = editor;
        EditorIndex = index;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Only a different value: rewriting the text would move the cursor
        // while the user types.
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            if (edit->text() != text) {
                // textChanged also fires for text set by code; unblocked, it would commit the text
                // just read from the model straight back to it.
                const QSignalBlocker block(edit);
                edit->setText(text);
            }
            SetFieldColour(edit, IsInvalid(index));
        } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            const int value = index.data(Qt::EditRole).toInt();
            if (spin->value() != value) {
                const QSignalBlocker block(spin);
                spin->setValue(value);
            }
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // The view commits once more when an editor closes. A text the model already returns
            // is not set again, so that last commit causes no second recalculation.
            if (edit->text() != index.data(Qt::EditRole).toString()) model->setData(index, edit->text());
            // Asked after setData, so that the colour belongs to the text just handed over and not
            // to the one before it.
            SetFieldColour(edit, IsInvalid(index));
        } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            if (spin->value() != index.data(Qt::EditRole).toInt()) model->setData(index, spin->value());
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == TPointListModel::ColumnDelete) {
            PaintButton(painter, option);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Acts on the release, and only for the left button with the pointer still inside the
        // cell; every other event goes on to the base class.
        if (index.column() == TPointListModel::ColumnDelete && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
                // The view refers to the cell through persistent indexes
                // only, so the row may go while it handles the release.
                if (view_->OnDelete) view_->OnDelete(index.row());
                // The row may be gone by now, so index must not be used after the call.
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

protected:
    // Rows pasted into a field (a text with a tab or a line break) become
    // rows of the list, not the field's text.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = QGuiApplication::clipboard()->text();
            if (key->matches(QKeySequence::Paste) &&
                (text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')))) {
                event->accept();
                if (event->type() == QEvent::KeyPress) view_->PasteRows();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

    // The base fills the options from the index, the background included:
    // a cell whose text is not a number gets its light red only after that.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (IsInvalid(index)) option->backgroundBrush = FieldLightRed;
    }

private:
    // createEditor is const, yet its editors report every change.
    void Commit(QWidget* editor) const { emit const_cast<TPointListDelegate*>(this)->commitData(editor); }

    // Only a picture of a button, drawn by the style. It is one pixel smaller than the cell on
    // each side, while editorEvent accepts clicks in the whole cell: a cell of 24 by 24 pixels
    // shows a button of 22 by 22.
    void PaintButton(QPainter* painter, const QStyleOptionViewItem& option) const {
        QStyleOptionButton button;
        button.rect = option.rect.adjusted(1, 1, -1, -1);
        button.text = QStringLiteral("-");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

    TPointListView* view_;
};

TPointListView::TPointListView(QWidget* parent)
    : QTableView(parent), delegate_(new TPointListDelegate(this)) {
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Shift and Ctrl with a click select several rows (for Delete).
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setTabKeyNavigation(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row equally high: no row is measured, so a long list costs
    // nothing until it is painted.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
}

TPointListView::~TPointListView() = default;

// The model is held by a plain pointer and has to outlive its use by the view.
void TPointListView::SetPointModel(TPointListModel* model) {
    model_ = model;
    setModel(model);
    // The header gets its sections from the model, so the settings for single columns must follow
    // setModel.
    QHeaderView* header = horizontalHeader();
    // The two stretched columns share what the fixed ones leave: at a width of 300 and a row
    // height of 24, each gets (300 - 64 - 24) / 2 = 106 pixels.
    header->setSectionResizeMode(TPointListModel::ColumnX, QHeaderView::Stretch);
    header->setSectionResizeMode(TPointListModel::ColumnY, QHeaderView::Stretch);
    header->setSectionResizeMode(TPointListModel::ColumnD, QHeaderView::Fixed);
    header->setSectionResizeMode(TPointListModel::ColumnDelete, QHeaderView::Fixed);
    header->resizeSection(TPointListModel::ColumnD, OrderColumnWidth);
    // A square button, as high as a row.
    header->resizeSection(TPointListModel::ColumnDelete, verticalHeader()->defaultSectionSize());
}

QWidget* TPointListView::EditField(int row, int column) {
    if (!model_) return nullptr;
    const QModelIndex index = model_->index(row, column);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable)) return nullptr;
    scrollTo(index);
    setCurrentIndex(index);
    // Making the cell current may have opened its editor already through the CurrentChanged
    // trigger; edit is called only when it has not.
    if (!(delegate_->Editor && delegate_->EditorIndex == index)) edit(index);
    return delegate_->Editor && delegate_->EditorIndex == index ? delegate_->Editor.data() : nullptr;
}

QWidget* TPointListView::OpenEditor() const {
    // A closed editor is deleted later by the event loop, so the pointer alone can still be set
    // when nothing is being edited; the view's state decides.
    return state() == EditingState ? delegate_->Editor.data() : nullptr;
}

QRect TPointListView::DeleteButtonRect(int row) const {
    return model_ ? visualRect(model_->index(row, TPointListModel::ColumnDelete)) : QRect();
}

std::vector<int> TPointListView::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TPointListView::CopyRows() const {
    QString text;
    for (const int row : SelectedRows()) {
        QStringList fields;
        for (const int column :
             {TPointListModel::ColumnX, TPointListModel::ColumnY, TPointListModel::ColumnD})
            fields << model_->index(row, column).data().toString();
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

bool TPointListView::PasteRows() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty() || !OnPasteRows) return false;
    OnPasteRows(text);
    return true;
}

void TPointListView::keyPressEvent(QKeyEvent* event) {
    if (state() != EditingState && model_) {
        if (event->matches(QKeySequence::Copy)) {
            CopyRows();
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Paste) && PasteRows()) {
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && state() != EditingState) {
        const std::vector<int> rows = SelectedRows();
        if (!rows.empty() && OnDeleteRows) {
            OnDeleteRows(rows);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Numbers the cells row by row and steps through the numbers until an editable one turns up. With
// 4 columns, row 2, column 1 is cell 9; MoveNext tries 10, then 11, then 12, which is column 0 of
// row 3.
QModelIndex TPointListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action != MoveNext && action != MovePrevious) || !model_)
        return QTableView::moveCursor(action, modifiers);
    const QModelIndex current = currentIndex();
    const int columns = TPointListModel::ColumnCount;
    const long long cells = (long long)model_->rowCount() * columns;
    const int step = action == MoveNext ? 1 : -1;
    // Without a current cell, MoveNext starts at cell 0, while MovePrevious starts at -2, skips
    // the loop and returns the invalid index.
    long long cell = current.isValid() ? (long long)current.row() * columns + current.column() : -1;
    // At most three steps: x is always editable.
    for (cell += step; cell >= 0 && cell < cells; cell += step) {
        const QModelIndex index = model_->index(int(cell / columns), int(cell % columns));
        if (index.flags() & Qt::ItemIsEditable) return index;
    }
    return current; // at either end the cursor stays
}
