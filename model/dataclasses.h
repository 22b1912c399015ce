// DataClasses: a list of entries kept in step with the element children of one
// XML element, the list element. Entry i belongs to the i-th element child;
// text and comments among the children stay and are ignored. Every child is
// of the list's one entry kind, named NewItemTagName: a child of another name
// makes SetElement raise. Changes made through the list (CreateItem,
// DeleteItem, ReplaceItems) change the element at once; Compare, RemoveItems
// and InsertItems bring the entries in line with changes that others made (an
// undo step). TDataItem is the entry type, with a field `XML::TElement*
// Element`. No widgets; single-threaded.
#pragma once

#include "base/exception.h"
#include "xml/xmlUtil.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

template <class TDataItem> class TDataClass {
public:
    // Where the element children differ from the entries: the entries
    // [First, RemovedEnd) have no child any more, the children [First,
    // InsertedEnd) have no entry yet; the entries before and after keep their
    // children (whose attributes may have changed).
    struct TDifference {
        std::size_t First = 0;
        std::size_t RemovedEnd = 0;
        std::size_t InsertedEnd = 0;
        bool Removes() const { return RemovedEnd > First; }
        bool Inserts() const { return InsertedEnd > First; }
    };

    explicit TDataClass(std::string newItemTagName) : newItemTagName_(std::move(newItemTagName)) {}

    // Replaces all entries by make(child) for the element children of
    // `element`, in order. Raises "There is no known Class to create item for
    // tag name "X"!" for a child named otherwise; the list is empty then.
    template <class Make> void SetElement(XML::TElement* element, Make make) {
        items_.clear();
        element_ = element;
        items_.reserve(element->ChildCount());
        for (XML::TElement* child : ElementChildren()) {
            if (child->Name() != newItemTagName_) {
                items_.clear();
                throw Exception("There is no known Class to create item for tag name \"" + child->Name() +
                                "\"!");
            }
            items_.push_back(make(child));
        }
    }

    XML::TElement* Element() const { return element_; }
    const std::string& NewItemTagName() const { return newItemTagName_; }
    std::size_t ItemCount() const { return items_.size(); }
    TDataItem& operator[](std::size_t index) { return items_[index]; }
    const TDataItem& operator[](std::size_t index) const { return items_[index]; }
    const std::vector<TDataItem>& Items() const { return items_; }
    // The position of the entry of an element, -1 when none (linear).
    int Index(const XML::TElement* element) const {
        for (std::size_t index = 0; index < items_.size(); ++index)
            if (items_[index].Element == element) return int(index);
        return -1;
    }

    // Appends a new element named NewItemTagName to the list element and its
    // entry make(element); returns the entry's position.
    template <class Make> std::size_t CreateItem(Make make) {
        XML::TElement* element = element_->AddChild(std::make_unique<XML::TElement>(newItemTagName_));
        items_.push_back(make(element));
        return items_.size() - 1;
    }
    // Takes the element of entry `index` out of the list element, destroying
    // it, and forgets the entry.
    void DeleteItem(std::size_t index) {
        XML::TElement* element = items_[index].Element;
        items_.erase(items_.begin() + std::ptrdiff_t(index));
        element_->RemoveChild(element); // destroys it
    }
    // Destroys every element child and forgets every entry; other children of
    // the list element stay. From the back, so that each removal shifts only
    // the text after it.
    void ClearItems() {
        for (std::size_t index = element_->ChildCount(); index-- > 0;)
            if (element_->Child(index)->Kind() == XML::nkElement) element_->DeleteChild(index);
        items_.clear();
    }

    // The difference between the entries and the element children now.
    TDifference Compare() const {
        const std::vector<XML::TElement*> children = ElementChildren();
        TDifference difference;
        std::size_t& first = difference.First;
        while (first < items_.size() && first < children.size() && items_[first].Element == children[first])
            ++first;
        std::size_t same = 0; // entries at the end whose children are the same
        while (same < items_.size() - first && same < children.size() - first &&
               items_[items_.size() - 1 - same].Element == children[children.size() - 1 - same])
            ++same;
        difference.RemovedEnd = items_.size() - same;
        difference.InsertedEnd = children.size() - same;
        return difference;
    }
    // The two halves of following a difference: forget the entries that lost
    // their children, then make entries for the children that came.
    void RemoveItems(const TDifference& difference) {
        items_.erase(items_.begin() + std::ptrdiff_t(difference.First),
                     items_.begin() + std::ptrdiff_t(difference.RemovedEnd));
    }
    template <class Make> void InsertItems(const TDifference& difference, Make make) {
        const std::vector<XML::TElement*> children = ElementChildren();
        std::vector<TDataItem> made;
        made.reserve(difference.InsertedEnd - difference.First);
        for (std::size_t index = difference.First; index < difference.InsertedEnd; ++index)
            made.push_back(make(children[index]));
        items_.insert(items_.begin() + std::ptrdiff_t(difference.First),
                      std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    }

private:
    std::vector<XML::TElement*> ElementChildren() const {
        std::vector<XML::TElement*> children;
        children.reserve(element_->ChildCount());
        for (std::size_t index = 0; index < element_->ChildCount(); ++index)
            if (XML::TElement* child = element_->Child(index)->AsElement()) children.push_back(child);
        return children;
    }

    std::string newItemTagName_;
    XML::TElement* element_ = nullptr;
    std::vector<TDataItem> items_;
};
