// Visual lists whose entries stay in step with the element children of one XML
// element: every add, delete and move made through a list changes the XML at
// once, so the document's change flags are the list's unsaved-changes state.
// User-interface thread only.
#pragma once

#include <QFrame>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace XML {
class TElement;
class TNode;
} // namespace XML

// ---------------------------------------------------------------------------
// Data items and lists

class TDataClass;
class TDataItem;

// Class reference of an entry class: creates an entry for an element.
using TDataItemClass = TDataItem* (*)(XML::TElement* element);

// The class reference of entry class T (constructible from an element).
template <class T> TDataItemClass DataItemClass() {
    return [](XML::TElement* element) -> TDataItem* { return new T(element); };
}

// One registered entry class: made for elements named `TagName` (upper case,
// compared byte for byte).
struct TTagnameListItem {
    std::string TagName;
    TDataItemClass ItemClass = nullptr;
};

// One entry: a panel bound to one element, with a title and the buttons "..."
// and "-". It refers to its element; it destroys it only when OwnsElement is
// set, which happens when the user deletes the entry.
class TDataItem : public QFrame {
    Q_OBJECT

public:
    bool OwnsElement = false;
    TDataItem* Prev = nullptr;
    TDataItem* Next = nullptr;
    TDataClass* List = nullptr;
    XML::TElement* Element;
    QPushButton* DeleteButton;
    QPushButton* EditButton;
    QLabel* TitleLabel;

    // Holds the element while a linking operation (or the user's deletion)
    // has taken it out of the tree.
    std::unique_ptr<XML::TNode> DetachedElement;

    // Creation for an element; entry classes construct their own controls in
    // their constructors, after this one has run.
    explicit TDataItem(XML::TElement* element);
    ~TDataItem() override;

    // Shows the text and stores it as the attribute "title" of Element.
    virtual void SetTitle(const QString& text);
    // The entry's position in its list may have changed.
    virtual void PositionChanged() {}
    // The entry was linked into a list other than the one it was in before.
    virtual void ListChanged() {}
    virtual void Select();
    virtual void Deselect();
    virtual void EditClick() {}
    // Handler of DeleteButton: deletes the entry (see DeleteItem).
    virtual void DeleteClick();

    // 0-based position, -1 when in no list.
    int Index() const;

protected:
    friend class TDataClass;
    // The deletion by the user: asks DeleteConfirmation (if any), takes the
    // element out of the list element, and destroys entry and element after
    // the running event. False when the user answered No.
    bool DeleteItem();
    // Places the title and the two buttons; entry classes add their rows.
    virtual void ArrangeControls();
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A list: a panel with a title, a scrolling area of stacked entries, the add
// button "+" and the hidden move buttons. Which entry class is made for a
// child element is decided by the child's name through ItemClasses.
class TDataClass : public QFrame {
    Q_OBJECT

public:
    QLabel* TitleLabel;
    std::vector<TTagnameListItem> ItemClasses;
    TDataItem* First = nullptr;
    TDataItem* Last = nullptr;
    XML::TElement* Element = nullptr;
    TDataItem* Selected = nullptr;
    int SelectedIndex = -1;
    QScrollArea* ItemBox;
    QPushButton* AddButton;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QString DeleteConfirmation;

    bool InsertBeforeSelected = false;
    std::string NewItemTagName;

    explicit TDataClass(QWidget* owner);
    // Destroys all entries; their elements stay in the document.
    ~TDataClass() override;

    void RegisterItemClass(const std::string& tagName, TDataItemClass itemClass);
    // Replaces all entries by entries for the element children of `element`.
    // Raises Exception for a child whose name no entry class claims.
    void SetElement(XML::TElement* element);
    // Makes and links the entry for a child element of Element (adding it
    // there first when it is not one; an element without parent is taken over). With keepXml the element
    // order is taken as it is; otherwise the element is moved to the entry's place.
    TDataItem* CreateItem(XML::TElement* element, bool keepXml);
    int ItemCount() const;
    // Swaps an entry with the one right after it.
    virtual void Exchange(TDataItem* first, TDataItem* second);

    void AddClick();
    void MoveUpClick();
    void MoveDownClick();

    // Chain operations; they keep the chain, the stacking of the panels and,
    // unless keepXml, the order of the elements in step.
    // Unlink and LinkAfter work on the lists the entries are in.
    static void Unlink(TDataItem* item, bool keepXml);
    static void LinkAfter(TDataItem* item, TDataItem* predecessor, bool keepXml);
    void LinkFirst(TDataItem* item, bool keepXml);

    // Restacks the entry panels from `from` on (none: only the box's extent).
    void StackItems(TDataItem* from);

signals:
    // The selected entry changed (once per selection, also during Select).
    void SelectionChanged();

protected:
    virtual void ArrangeControls();
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TDataItem;
    void DestroyItems();
    void MoveUp(TDataItem* item);
    void LinkBetween(TDataItem* item, TDataItem* predecessor, TDataClass* oldList, bool keepXml,
                     XML::TElement* successorElement);
};

// The default question asked before an entry is deleted.
extern const QString DefaultDeleteConfirmation;
