/*
 * Shows the child elements of one XML element as a stacked, scrollable column of entry widgets and
 * edits both sides together. The entries form a doubly linked chain whose ends the list holds, and
 * each entry points to its element and its list. Loading and adding both go through CreateItem,
 * which finds the place in the chain from the element's place among its siblings and then links
 * the entry. Unlinking and linking carry the element along unless keepXml is set. After a change
 * to the chain, the entries from that point on are stacked again and told that their position
 * changed.
 */
#include "DataClasses.h"

#include "dialogs.h"
#include "exception.h"
#include "xmlUtil.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

// ---------------------------------------------------------------------------
// TDataItem

const QString DefaultDeleteConfirmation =
    QStringLiteral("Sind Sie sicher, dass Sie die diesen Datensatz löschen möchten?");

namespace {

constexpr int ItemMargin = 2;  // distance of the buttons to the entry's edges
constexpr int TitleLeft = 4;   // title label's distance to the left edge
constexpr int ListSpacing = 2; // distances inside a list panel
const QColor SelectedColour(0, 0, 255);

} // namespace

// The entry starts without parent widget, list or neighbours; LinkBetween supplies all of them.
TDataItem::TDataItem(XML::TElement* element) : Element(element) {
    TitleLabel = new QLabel(this);
    EditButton = new QPushButton(QStringLiteral("..."), this);
    DeleteButton = new QPushButton(QStringLiteral("-"), this);
    // Controls carry their field names, as components of a layout do.
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    EditButton->setObjectName(QStringLiteral("EditButton"));
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    TitleLabel->move(TitleLeft, ItemMargin);
    // An empty title still takes a line of text.
    resize(width(), std::max(TitleLabel->sizeHint().height(), TitleLabel->fontMetrics().height()) + 6);
    connect(EditButton, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
    ArrangeControls();
}

// The neighbours are joined before the followers are stacked and notified, so these already see
// their new index. The selection is cleared without a signal.
TDataItem::~TDataItem() {
    if (List) {
        // The list is destroying its entries, or the entry is destroyed
        // directly: take it out of the chain, leave the XML as it is.
        TDataClass* list = List;
        if (list->Selected == this) {
            list->Selected = nullptr;
            list->SelectedIndex = -1;
        }
        if (Prev)
            Prev->Next = Next;
        else
            list->First = Next;
        if (Next)
            Next->Prev = Prev;
        else
            list->Last = Prev;
        // The follower has to be remembered here because the next line clears the link, and both
        // the stacking and the notifications start from it.
        TDataItem* next = Next;
        Prev = Next = nullptr;
        List = nullptr;
        list->StackItems(next);
        for (TDataItem* item = next; item; item = item->Next)
            item->PositionChanged();
    }
    // A detached element (DetachedElement) goes with the entry; an element
    // still in the tree only when the entry owns it.
    if (OwnsElement && !DetachedElement && Element && Element->Parent())
        Element->Parent()->RemoveChild(Element).reset();
}

// Changes label and XML attribute together; Element must not be null.
void TDataItem::SetTitle(const QString& text) {
    TitleLabel->setText(text);
    TitleLabel->adjustSize();
    Element->SetAttribute("title", text.toStdString());
}

void TDataItem::Select() {
    if (!List || List->Selected == this) return;
    TDataClass* list = List;
    // With the index at -1, the Deselect call below stays silent, so switching from one entry to
    // another emits SelectionChanged once, after the new selection is complete.
    list->SelectedIndex = -1;
    if (list->Selected) list->Selected->Deselect();
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, SelectedColour);
    setPalette(colours);
    list->Selected = this;
    list->SelectedIndex = Index();
    emit list->SelectionChanged();
}

void TDataItem::Deselect() {
    // An empty palette drops the blue background and lets the parent's colours apply again.
    setPalette(QPalette());
    setAutoFillBackground(false);
    if (!List) return;
    TDataClass* list = List;
    if (list->Selected == this) list->Selected = nullptr;
    // The index doubles as a switch: Select sets it to -1 beforehand to suppress this signal,
    // while a direct call on the selected entry finds its real index and reports the change.
    if (list->SelectedIndex != -1) {
        list->SelectedIndex = -1;
        emit list->SelectionChanged();
    }
}

void TDataItem::DeleteClick() {
    DeleteItem();
}

// Returns false only when the user declines; an empty DeleteConfirmation skips the question. The
// entry leaves the chain at once, but the widget lives until control returns to the event loop.
bool TDataItem::DeleteItem() {
    TDataClass* list = List;
    if (list && !list->DeleteConfirmation.isEmpty() &&
        Dialogs().Question(QStringLiteral("Löschen"), list->DeleteConfirmation, IDialogs::Buttons::YesNo) !=
            IDialogs::Answer::Yes)
        return false;
    TDataClass::Unlink(this, false);
    // Unlink does nothing for an entry without a list, so its element may still be in the tree;
    // this flag makes the destructor remove it there.
    OwnsElement = true;
    // The call can come from the entry's own delete button, whose click is still being handled, so
    // an immediate delete would destroy the sender.
    deleteLater();
    return true;
}

// Counts the predecessors on each call, so the result is zero-based and follows the chain without
// a stored number. Without a list it is -1.
int TDataItem::Index() const {
    if (!List) return -1;
    int index = 0;
    for (const TDataItem* item = Prev; item; item = item->Prev)
        ++index;
    return index;
}

// Square buttons at the right edge, filling the height less both margins. At 200 by 24 the side is
// 20, the delete button starts at 178 and the edit button at 156.
void TDataItem::ArrangeControls() {
    const int side = std::max(0, height() - 2 * ItemMargin);
    DeleteButton->setGeometry(width() - ItemMargin - side, ItemMargin, side, side);
    EditButton->setGeometry(DeleteButton->x() - ItemMargin - side, ItemMargin, side, side);
}

void TDataItem::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    ArrangeControls();
}

void TDataItem::mousePressEvent(QMouseEvent* event) {
    // Clicks on the title label reach the entry too (labels pass them on).
    Select();
    QFrame::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// TDataClass

TDataClass::TDataClass(QWidget* owner) : QFrame(owner), DeleteConfirmation(DefaultDeleteConfirmation) {
    TitleLabel = new QLabel(this);
    ItemBox = new QScrollArea(this);
    ItemBox->setWidgetResizable(false);
    ItemBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ItemBox->setWidget(new QWidget);
    ItemBox->widget()->resize(0, 0);
    ItemBox->viewport()->installEventFilter(this);
    AddButton = new QPushButton(QStringLiteral("+"), this);
    UpButton = new QPushButton(QStringLiteral("↑"), this);
    DownButton = new QPushButton(QStringLiteral("↓"), this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    ItemBox->setObjectName(QStringLiteral("ItemBox"));
    AddButton->setObjectName(QStringLiteral("AddButton"));
    UpButton->setObjectName(QStringLiteral("UpButton"));
    DownButton->setObjectName(QStringLiteral("DownButton"));
    for (QPushButton* button : {AddButton, UpButton, DownButton})
        button->resize(button->sizeHint());
    UpButton->hide();
    DownButton->hide();
    AddButton->setEnabled(false);
    connect(AddButton, &QPushButton::clicked, this, &TDataClass::AddClick);
    connect(UpButton, &QPushButton::clicked, this, &TDataClass::MoveUpClick);
    connect(DownButton, &QPushButton::clicked, this, &TDataClass::MoveDownClick);
    ArrangeControls();
}

// The entries must go while First, Last and the selection still exist, because their destructors
// write to them. Left to the base class's child cleanup, they would run after these members are
// gone.
TDataClass::~TDataClass() {
    DestroyItems();
}

void TDataClass::DestroyItems() {
    // From the end, so that no entry has followers left to notify.
    while (Last)
        delete Last;
}

void TDataClass::ArrangeControls() {
    TitleLabel->move(ListSpacing, ListSpacing);
    int itemBoxBottom = height() - 3;
    // The buttons take room at the bottom only while the add button is a child of this panel;
    // placed elsewhere, it leaves the entries the full height. At height 200 with a 24 high
    // button, the button starts at 174 and the entries end at 172.
    if (AddButton->parentWidget() == this) {
        AddButton->move(ListSpacing, height() - ListSpacing - AddButton->height());
        UpButton->move(AddButton->geometry().right() + 1 + ListSpacing,
                       height() - ListSpacing - UpButton->height());
        DownButton->move(UpButton->geometry().right() + 1 + ListSpacing,
                         height() - ListSpacing - DownButton->height());
        itemBoxBottom = AddButton->y() - ListSpacing;
    }
    const int top = TitleLabel->y() + TitleLabel->sizeHint().height() + ListSpacing;
    ItemBox->setGeometry(ListSpacing, top, std::max(0, width() - 2 * ListSpacing),
                         std::max(0, itemBoxBottom - top));
}

void TDataClass::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    ArrangeControls();
}

// The scroll area does not resize its content by itself, so the entries' width has to follow the
// viewport here. The event is passed on as usual.
bool TDataClass::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ItemBox->viewport() && event->type() == QEvent::Resize) StackItems(First);
    return QFrame::eventFilter(watched, event);
}

// Places `from` and its followers below the entry before it, keeping each height; earlier entries
// are not touched. With null nothing is moved, but the content size is still recomputed, which
// shrinks it after the last entry is removed.
void TDataClass::StackItems(TDataItem* from) {
    const int width = ItemBox->viewport()->width();
    int top = from && from->Prev ? from->Prev->y() + from->Prev->height() : 0;
    for (TDataItem* item = from; item; item = item->Next) {
        item->setGeometry(0, top, width, item->height());
        // A hidden entry gets its resize event only when shown.
        if (!item->isVisible()) item->ArrangeControls();
        top += item->height();
    }
    const int total = Last ? Last->y() + Last->height() : 0;
    ItemBox->widget()->resize(width, total);
}

// A tag registered twice keeps its first class, since CreateItem stops at the first match.
void TDataClass::RegisterItemClass(const std::string& tagName, TDataItemClass itemClass) {
    ItemClasses.push_back({tagName, itemClass});
}

// Old entries are destroyed before the element is exchanged. Null leaves an empty list with adding
// disabled. Loading keeps the XML order, and children that are not elements get no entry.
void TDataClass::SetElement(XML::TElement* element) {
    DestroyItems();
    Element = element;
    AddButton->setEnabled(false);
    if (!element) return;
    AddButton->setEnabled(true);
    const std::string title = element->GetAttribute("title");
    TitleLabel->setText(QString::fromStdString(title));
    TitleLabel->adjustSize();
    element->SetAttribute("title", title);
    ArrangeControls();
    // Entries are made one by one; an unknown tag stops here with its error.
    for (std::size_t i = 0; i < element->ChildCount(); ++i)
        if (XML::TElement* child = element->Child(i)->AsElement()) CreateItem(child, true);
}

// An element without a parent is taken over by the tree, so the caller must not own it any more;
// one under another parent is moved here. The tag must be registered, otherwise this throws.
TDataItem* TDataClass::CreateItem(XML::TElement* element, bool keepXml) {
    if (!element->Parent())
        Element->AddChild(std::unique_ptr<XML::TNode>(element));
    else if (element->Parent() != Element)
        Element->AddChild(static_cast<XML::TNode*>(element));
    // Walk the children and the entries backwards together: every child that
    // belongs to the current entry moves the entry one back, so the entry
    // reached at `element` is the last one whose element stands before it.
    TDataItem* predecessor = Last;
    // Example: children a, x, b with entries for a and b, and x is new. The walk starts at entry
    // b, meets child b and steps back to a, then stops at x, so x is linked after a.
    for (std::size_t i = Element->ChildCount(); i-- > 0 && predecessor;) {
        XML::TNode* child = Element->Child(i);
        if (child == element) break;
        if (child == predecessor->Element) predecessor = predecessor->Prev;
    }
    const TTagnameListItem* registered = nullptr;
    for (const TTagnameListItem& entry : ItemClasses)
        if (entry.TagName == element->Name()) {
            registered = &entry;
            break;
        }
    if (!registered)
        throw Exception("There is no known Class to create item for tag name \"" + element->Name() + "\"!");
    TDataItem* item = registered->ItemClass(element);
    if (predecessor)
        LinkAfter(item, predecessor, keepXml);
    else
        LinkFirst(item, keepXml);
    return item;
}

int TDataClass::ItemCount() const {
    return Last ? Last->Index() + 1 : 0;
}

// Takes the entry out of its list, if it has one. Unless keepXml, the element leaves the tree and
// the entry owns it in DetachedElement until LinkBetween puts it back or the entry is destroyed.
void TDataClass::Unlink(TDataItem* item, bool keepXml) {
    TDataClass* list = item->List;
    if (!list) return;
    if (!keepXml) item->DetachedElement = list->Element->RemoveChild(item->Element);
    TDataItem* next = item->Next;
    if (item->Prev)
        item->Prev->Next = next;
    else
        list->First = next;
    if (next)
        next->Prev = item->Prev;
    else
        list->Last = item->Prev;
    item->Prev = item->Next = nullptr;
    list->StackItems(next);
    if (list->Selected == item) {
        list->Selected = nullptr;
        list->SelectedIndex = -1;
    }
    item->List = nullptr;
    item->hide();
    // List is already null here, so the entry sees index -1.
    item->PositionChanged();
    for (TDataItem* follower = next; follower; follower = follower->Next)
        follower->PositionChanged();
}

// `predecessor` must be in a list and must not be `item` itself. Its list is the target, which
// need not be the one this is called on.
void TDataClass::LinkAfter(TDataItem* item, TDataItem* predecessor, bool keepXml) {
    TDataClass* oldList = item->List;
    Unlink(item, keepXml);
    TDataClass* list = predecessor->List;
    // The successor is read only after unlinking; had `item` stood right behind `predecessor`, it
    // would otherwise be named as its own successor.
    list->LinkBetween(item, predecessor, oldList, keepXml,
                      predecessor->Next ? predecessor->Next->Element : nullptr);
}

void TDataClass::LinkFirst(TDataItem* item, bool keepXml) {
    TDataClass* oldList = item->List;
    Unlink(item, keepXml);
    LinkBetween(item, nullptr, oldList, keepXml, nullptr);
}

// Puts `item` after `predecessor` (first when none) in this list; unless
// keepXml, its element goes before `successorElement` (or, for the first
// place, before the list element's first child of any kind).
void TDataClass::LinkBetween(TDataItem* item, TDataItem* predecessor, TDataClass* oldList, bool keepXml,
                             XML::TElement* successorElement) {
    if (!keepXml) {
        XML::TNode* successorNode = predecessor ? successorElement : Element->FirstChild();
        if (item->DetachedElement)
            Element->InsertChild(std::move(item->DetachedElement), successorNode);
        else if (item->Element != successorNode)
            Element->InsertChild(item->Element, successorNode);
    }
    TDataItem* successor = predecessor ? predecessor->Next : First;
    item->Prev = predecessor;
    item->Next = successor;
    if (predecessor)
        predecessor->Next = item;
    else
        First = item;
    if (successor)
        successor->Prev = item;
    else
        Last = item;
    item->List = this;
    // Setting a parent hides a widget in Qt, so the entry is shown again below, once it has its
    // place.
    item->setParent(ItemBox->widget());
    StackItems(item);
    item->show();
    item->PositionChanged();
    for (TDataItem* entry = Last; entry; entry = entry->Prev) {
        entry->PositionChanged();
        if (entry == item) break;
    }
    // A newly created entry had no list before, so it is notified too.
    if (oldList != this) item->ListChanged();
}

void TDataClass::Exchange(TDataItem* first, TDataItem* second) {
    if (!first || !second || first->Next != second) throw Exception("I1 and I2 not in series!");
    // The entry stays in this list: unlinking and linking it again is no
    // change of list, so ListChanged is not repeated.
    Unlink(first, false);
    // Example: in A, B, C exchanging A and B first leaves B, C; A then goes behind B, with its
    // element before C's.
    LinkBetween(first, second, this, false, second->Next ? second->Next->Element : nullptr);
}

void TDataClass::AddClick() {
    if (!Element) return;
    auto created = std::make_unique<XML::TElement>(NewItemTagName);
    XML::TElement* element = created.get();
    if (InsertBeforeSelected && Selected)
        Element->InsertChild(std::move(created), Selected->Element);
    else
        Element->AddChild(std::move(created));
    // The position comes from the XML: with B selected in A, B and InsertBeforeSelected set, the
    // new element stands before B, so CreateItem links the entry after A.
    CreateItem(element, false);
}

// Swaps the entry with its predecessor by rewiring both in place, without Unlink, so the selection
// survives. Null or the first entry changes nothing.
void TDataClass::MoveUp(TDataItem* item) {
    TDataItem* predecessor = item ? item->Prev : nullptr;
    if (!predecessor) return;
    Element->InsertChild(item->Element, predecessor->Element);
    TDataItem* before = predecessor->Prev;
    TDataItem* after = item->Next;
    item->Prev = before;
    item->Next = predecessor;
    predecessor->Prev = item;
    predecessor->Next = after;
    if (before)
        before->Next = item;
    else
        First = item;
    if (after)
        after->Prev = predecessor;
    else
        Last = predecessor;
    // The moved entry now precedes the other, so stacking from it repositions both.
    StackItems(item);
    item->PositionChanged();
    predecessor->PositionChanged();
    item->PositionChanged();
}

void TDataClass::MoveUpClick() {
    TDataItem* selected = Selected;
    if (!selected) return;
    MoveUp(selected);
    // The same entry stays selected, so only its stored index is refreshed and no signal is sent.
    SelectedIndex = selected->Index();
}

void TDataClass::MoveDownClick() {
    TDataItem* selected = Selected;
    if (!selected) return;
    // Moving down is moving the follower up; for the last entry this passes null, which MoveUp
    // ignores.
    MoveUp(selected->Next);
    SelectedIndex = selected->Index();
}
