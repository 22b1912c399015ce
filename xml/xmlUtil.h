// xmlUtil: the collection file's own small XML tree (elements, attributes, text,
// comments; no namespaces, CDATA or declarations), its writer and its reader.
// Every node carries change flags that propagate to its ancestors, elements and
// comments remember the file's line breaks (layout flags), and attributes keep
// the slot order of a reusing slot array. Single-threaded: use one tree from one
// thread only. Strings are byte strings, UTF-8 expected; nothing is validated.
// No operation recurses along the depth of the tree, so deeply nested input
// cannot exhaust the stack.
//
// Usage:
//   XML::TDocument doc;
//   doc.ReadLines(lines);          // throws Exception on "More elements where
//                                  // closed than created!", keeps what was read
//   doc.ResetChanges();            // the file's state counts as unchanged
//   XML::TElement* tabs = doc.FindElement("GUITABS", 0);   // upper-case names
//   auto* tab = tabs->AddChild(std::make_unique<XML::TElement>("tinterpolation1dim"));
//   tab->SetAttribute("name", "1D interpolation");  // doc.Changes() != 0 now
//   std::unique_ptr<XML::TNode> gone = tabs->RemoveChild(tab);  // detached, owned
//   gone.reset();                                   // ...and destroyed
//   std::vector<std::string> out = doc.WriteLines(); // store each with CR LF
//
// Ownership: an element owns its children (std::unique_ptr). A detached node is
// owned by whoever holds the std::unique_ptr returned by RemoveChild/DeleteChild
// or made by the caller; InsertChild/AddChild take it over. Parent pointers and
// observers are non-owning.
//
// Messages meant for the user (the reader's syntax messages, the illegal
// character of SetTextContent) go to the message sink; the shell routes it to a
// message box. Without a sink they are written to standard error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace XML {

// ---------------------------------------------------------------------------
// Message sink

using TMessageSink = std::function<void(const std::string& message)>;

// Installs the receiver of user messages and returns the previous one. An empty
// sink restores the default (standard error).
TMessageSink SetMessageSink(TMessageSink sink);

// Hands one message to the current sink.
void ShowMessage(const std::string& message);

// ---------------------------------------------------------------------------
// Slot array that reuses freed slots. Free slots hold the empty value; Count()
// includes them and readers skip them. Adding fills the last free slot, else
// grows n -> n + n/3 + 1; removing either frees the slot or, when at least half
// of the slots are free, compacts to c + c/3 slots. Equality is T's operator==.
// The free slots are kept in a max-heap, so adding costs O(log n) however many
// slots there are. Adding or removing the empty value itself does nothing.

template <class T> class TFastArray {
public:
    explicit TFastArray(T empty = T()) : empty_(std::move(empty)) {}

    // Returns the slot that received the value (Count() for the empty value).
    std::size_t Add(const T& value) {
        if (value == empty_) return items_.size();
        if (!freeSlots_.empty()) {
            std::pop_heap(freeSlots_.begin(), freeSlots_.end());
            const std::size_t slot = freeSlots_.back();
            freeSlots_.pop_back();
            items_[slot] = value;
            return slot;
        }
        const std::size_t oldCount = items_.size();
        items_.resize(oldCount + oldCount / 3 + 1, empty_);
        items_[oldCount] = value;
        for (std::size_t slot = oldCount + 1; slot < items_.size(); ++slot)
            PushFree(slot);
        return oldCount;
    }

    // Returns whether the value was found. Without compaction only the first
    // slot equal to the value is freed; a compacting walk frees every one.
    bool Remove(const T& value) {
        if (value == empty_) return false;
        if (!Compacting()) {
            const auto found = std::find(items_.begin(), items_.end(), value);
            if (found == items_.end()) return false;
            FreeSlot(static_cast<std::size_t>(found - items_.begin()));
            return true;
        }
        return Compact(value);
    }

    // Removes the value in slot as Remove does when no other slot holds an
    // equal value. Returns whether the slots were compacted (values moved).
    bool RemoveAt(std::size_t slot) {
        if (items_[slot] == empty_) return false;
        if (!Compacting()) {
            FreeSlot(slot);
            return false;
        }
        const T value = items_[slot];
        Compact(value);
        return true;
    }

    // What Remove does for a value that no slot holds: it compacts when due.
    // Returns whether the slots were compacted.
    bool RemoveAbsent() {
        if (!Compacting()) return false;
        Compact(empty_);
        return true;
    }

    // Stores value in an occupied slot; value must be equal (==) to the one it
    // replaces, so that the slot stays occupied.
    void Replace(std::size_t slot, T value) { items_[slot] = std::move(value); }

    std::size_t Count() const { return items_.size(); }
    std::size_t FreeCount() const { return freeSlots_.size(); }
    const T& Empty() const { return empty_; }
    bool IsFree(std::size_t slot) const { return items_[slot] == empty_; }
    const T& operator[](std::size_t slot) const { return items_[slot]; }
    const std::vector<T>& Items() const { return items_; }

private:
    bool Compacting() const { return freeSlots_.size() >= items_.size() / 2 + 1; }

    void PushFree(std::size_t slot) {
        freeSlots_.push_back(slot);
        std::push_heap(freeSlots_.begin(), freeSlots_.end());
    }

    void FreeSlot(std::size_t slot) {
        items_[slot] = empty_;
        PushFree(slot);
    }

    // Frees every slot equal to value and moves the others down in order.
    bool Compact(const T& value) {
        bool found = false;
        std::size_t kept = 0;
        for (std::size_t slot = 0; slot < items_.size(); ++slot) {
            if (items_[slot] == value) {
                items_[slot] = empty_;
                found = true;
            } else if (!(items_[slot] == empty_)) {
                if (slot != kept) {
                    items_[kept] = std::move(items_[slot]);
                    items_[slot] = empty_;
                }
                ++kept;
            }
        }
        items_.resize(kept + kept / 3, empty_);
        freeSlots_.clear();
        for (std::size_t slot = kept; slot < items_.size(); ++slot)
            PushFree(slot);
        return found;
    }

    std::vector<T> items_;
    // Exactly the slots that hold the empty value; the largest on top.
    std::vector<std::size_t> freeSlots_;
    T empty_;
};

// ---------------------------------------------------------------------------
// Flags and kinds

using TChanges = std::uint8_t;
inline constexpr TChanges chChangedBelow = 1; // some child has non-empty Changes
inline constexpr TChanges chModified = 2;     // attribute added/changed, text lines modified
inline constexpr TChanges chCreated = 4;      // created after the last reset
inline constexpr TChanges chChildRemoved = 8; // a child that was not created was removed
inline constexpr TChanges chMoved = 16;       // taken out of another list by an insertion

using TLayout = std::uint8_t;
inline constexpr TLayout loStartTagNewLine = 1; // the start tag (comment) begins a new line
inline constexpr TLayout loAfterStartTag = 2;   // a new line follows the start tag
inline constexpr TLayout loEndTagNewLine = 4;   // the end tag begins a new line
inline constexpr TLayout loAfterEndTag = 8;     // a new line follows the end tag (comment)

inline constexpr int nkNode = 0;
inline constexpr int nkElement = 1; // also the document
inline constexpr int nkText = 3;
inline constexpr int nkComment = 4;

// Longest element or attribute name; longer names are cut.
inline constexpr std::size_t MaxNameLength = 255;

class TNode;
class TElement;
class TText;
class TComment;
class TDocument;
struct TAttributeIndex;

// ---------------------------------------------------------------------------
// Observers

// An observer of a node hears "changed" each time SetChanges runs on that node
// or on a descendant (every call is passed up to the root, whether or not a
// flag changes on the way) and when an element it watches is reset; "freed"
// when the node is destroyed (an element being destroyed reports nothing
// else). An observer of a document also hears "updated" once after content
// was changed in one go from outside the views that show it (an undo step
// taken back or done again; TDocument::Updated): its data is the
// std::vector<TNode*> of the nodes whose attributes, lines or children
// changed, so that each view can bring itself up to date once.
enum class TObserveEvent { changed, freed, updated };

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void ObservedChanged(TNode* sender, TObserveEvent event, void* data) = 0;
};

// ---------------------------------------------------------------------------
// Change recorder

// Hears every content change of the document it is installed on (see
// TDocument::SetRecorder), for an undo history: an attribute and the lines of a
// text are reported before they change and a child before it is taken out (all
// still as they were), a child after it was put in. A move is a removal
// followed by an insertion. Names, layout and change flags are not reported.
// Changes the recorder itself makes are reported too.
class IChangeRecorder {
public:
    virtual ~IChangeRecorder() = default;
    virtual void AttributeChanging(TElement& element, std::string_view name) = 0;
    virtual void LinesChanging(TText& text) = 0;
    virtual void ChildInserted(TElement& parent, std::size_t index) = 0;
    virtual void ChildRemoving(TElement& parent, std::size_t index) = 0;
};

// ---------------------------------------------------------------------------
// Nodes

class TNode {
public:
    TNode();
    virtual ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    int Kind() const { return kind_; }
    // The 1-based line of the file on which the reader found the node's start
    // (an element's "<", a text's first character); 0 for a node made by the
    // program. Not content: copies and changes leave it alone.
    int SourceLine() const { return sourceLine_; }
    TElement* Parent() const { return parent_; }
    TChanges Changes() const { return changes_; }
    bool Destroying() const { return destroying_; }

    // Stores the flags, tells the observers and updates "changed below" of the
    // ancestors; the observers of every ancestor hear "changed" too, nearest
    // first. Above an ancestor whose flags were set and stay as they were no
    // flag can change, so from there on only observed ancestors are visited.
    void SetChanges(TChanges value);
    // Clears the flags (of the whole subtree for an element) and updates the
    // ancestors. Every node of the subtree tells its parent as it is cleared,
    // so observers hear of each one; a text or plain node does not tell its
    // own observers.
    virtual void ResetChanges();

    // A new node of the same class, as made by its plain constructor.
    virtual std::unique_ptr<TNode> Create() const;
    // A copy of this node (and of its subtree) of the same class; element
    // layout flags are not copied.
    std::unique_ptr<TNode> Clone() const;
    // Copies this node into target, which should be of the same class, and
    // returns it.
    virtual TNode& Clone(TNode& target) const;

    TElement* AsElement();
    const TElement* AsElement() const;
    TText* AsText(); // text nodes and comments
    const TText* AsText() const;
    TComment* AsComment();
    const TComment* AsComment() const;

    void AttachObserver(IObserver* observer);
    void DetachObserver(IObserver* observer);
    void NotifyObservers(TNode* sender, TObserveEvent event, void* data);

protected:
    explicit TNode(int kind);
    // Element override: keeps "changed below" while a child is still changed.
    virtual TChanges AdjustChanges(TChanges value) const { return value; }

private:
    friend class TElement;
    friend class TText;
    friend class TReader;
    bool Observed() const { return observers_.Count() > observers_.FreeCount(); }
    // Whether an observer of this node or of an ancestor would hear a change.
    bool Listened() const { return observedAbove_ || Observed(); }
    // "changed" for the observers of every ancestor, nearest first.
    void NotifyObservedAncestors();
    // Points root and its descendants up to the next observed node at
    // ancestor.
    static void SetObservedAbove(TNode& root, TElement* ancestor);

    int kind_;
    int sourceLine_ = 0;
    TElement* parent_ = nullptr;
    TChanges changes_ = chCreated;
    bool destroying_ = false;
    TFastArray<IObserver*> observers_{nullptr};
    // The nearest ancestor with an observer, so that a change can reach the
    // observers above without walking every level of a deep tree.
    TElement* observedAbove_ = nullptr;
};

struct TAttribute {
    std::string Name;
    std::string Value;
    // Attributes are equal when their names are; values are not compared.
    bool operator==(const TAttribute& other) const { return Name == other.Name; }
};

using TAttributes = TFastArray<TAttribute>;

// Whether two attribute arrays hold the same names with the same values,
// whatever their slots.
bool SameAttributes(const TAttributes& first, const TAttributes& second);
using TChildNodes = std::vector<std::unique_ptr<TNode>>;

class TElement : public TNode {
public:
    explicit TElement(std::string_view name = {});
    ~TElement() override;

    const std::string& Name() const { return name_; }
    // Stores the name with a-z raised to A-Z, cut to 255 bytes.
    void SetName(std::string_view name);
    TLayout Layout() const { return layout_; }
    void SetLayout(TLayout layout) { layout_ = layout; }

    const TChildNodes& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    TNode* Child(std::size_t index) const { return children_[index].get(); }
    TNode* FirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }

    // Takes over a detached node and puts it just before successor (at the end
    // when successor is null or not a child). Returns the inserted node.
    TNode* InsertChild(std::unique_ptr<TNode> node, TNode* successor);
    // Moves a node that is a child of some element (this one included) to just
    // before successor; it gets "moved". A node without parent, this element
    // itself or one of its ancestors is left where it is and null is returned.
    TNode* InsertChild(TNode* node, TNode* successor);
    TNode* AddChild(std::unique_ptr<TNode> node) { return InsertChild(std::move(node), nullptr); }
    TNode* AddChild(TNode* node) { return InsertChild(node, nullptr); }
    template <class T> T* AddChild(std::unique_ptr<T> node) {
        T* raw = node.get();
        InsertChild(std::unique_ptr<TNode>(std::move(node)), nullptr);
        return raw;
    }
    template <class T> T* InsertChild(std::unique_ptr<T> node, TNode* successor) {
        T* raw = node.get();
        InsertChild(std::unique_ptr<TNode>(std::move(node)), successor);
        return raw;
    }

    // Takes the node out of the list and hands it to the caller: keep the
    // result to re-insert it, drop it to destroy the node. Null when the node
    // is not a child.
    std::unique_ptr<TNode> RemoveChild(TNode* node);
    // The same for the child at index; null for an index at or past the count.
    std::unique_ptr<TNode> DeleteChild(std::size_t index);
    // Destroys all children.
    void ClearChildren();

    const TAttributes& Attributes() const { return attributes_; }
    // The value of the attribute with exactly this name, or "".
    std::string GetAttribute(std::string_view name) const;
    // The value of the attribute, or null when there is none (an attribute
    // read as name="" is present with an empty value).
    const std::string* FindAttribute(std::string_view name) const;
    // Adds or changes an attribute ("modified" when the value differs) or, for
    // an empty value, removes it (no flag changes). An empty name does nothing.
    void SetAttribute(std::string_view name, std::string_view value);
    // As SetAttribute, but null removes and an empty value is kept as one:
    // puts back what FindAttribute gave.
    void RestoreAttribute(std::string_view name, const std::string* value);
    // Puts back a copy of Attributes() taken earlier, slots and all, so that
    // the attributes are written in their earlier order ("modified"). Meant
    // for the undo history: the recorder does not hear of it.
    void ReplaceAttributes(const TAttributes& attributes);

    // Depth-first search in document order among the descendant elements.
    // index >= 0: the index-th element named exactly name (stored names are
    // upper case). index < 0: the first element whose attribute "id" is name.
    TElement* FindElement(std::string_view name, int index) const;
    // The lines of all text nodes of the subtree (comments skipped). With trim,
    // spaces, CR and LF are stripped from both ends and empty lines dropped.
    std::vector<std::string> TextLines(bool trim) const;
    // TextLines(true), every line followed by CR LF.
    std::string TextContent() const;
    // Replaces all children by one text node; CR starts a new line, LF is
    // dropped, the text ends at a NUL. '<', '>' or a byte >= 128 shows
    // "Illegal Character for TextContent: #<value>!" and leaves no children.
    void SetTextContent(std::string_view text);

    void ResetChanges() override;
    std::unique_ptr<TNode> Create() const override;
    using TNode::Clone;
    TNode& Clone(TNode& target) const override;

protected:
    TChanges AdjustChanges(TChanges value) const override;

private:
    friend class TNode;
    friend class TDocument;
    // A copy of a subtree built without recursion; the copies' flags follow
    // what cloning node by node would give.
    static std::unique_ptr<TNode> CloneTree(const TNode& source);
    // The slot of the attribute with exactly this name, or the slot count.
    std::size_t AttributeSlot(std::string_view name) const;
    void AddAttribute(TAttribute attribute);
    void IndexAttributes();
    void StoreAttribute(std::string_view name, const std::string_view* value);
    std::string name_;
    TAttributes attributes_{TAttribute{}};
    // Name -> slot, kept only for elements with many attribute slots.
    std::unique_ptr<TAttributeIndex> attributeIndex_;
    TLayout layout_ = 0;
    TChildNodes children_;
};

class TText : public TNode {
public:
    // Tells its text node that the line list changed; the node adds "modified".
    class TTextChangeObs {
    public:
        explicit TTextChangeObs(TText& text) : text_(text) {}
        void LinesChanged();

    private:
        TText& text_;
    };

    TText();
    explicit TText(std::vector<std::string> lines);
    ~TText() override;

    const std::vector<std::string>& Lines() const { return lines_; }
    // Every change of the lines marks the node "modified".
    void SetLines(std::vector<std::string> lines);
    void AddLine(std::string line);
    void SetLine(std::size_t index, std::string line);
    void DeleteLine(std::size_t index);
    void ClearLines();

    // Set by the reader when the text lost a trailing blank line.
    bool EndedWithBlankLine = false;

    std::unique_ptr<TNode> Create() const override;
    using TNode::Clone;
    TNode& Clone(TNode& target) const override;

protected:
    TText(int kind, std::vector<std::string> lines);

private:
    friend class TReader;
    // Tells the document's recorder before the lines change.
    void LinesChanging();
    std::vector<std::string> lines_;
    std::unique_ptr<TTextChangeObs> observer_;
};

class TComment : public TText {
public:
    TComment();
    explicit TComment(std::vector<std::string> lines);

    // Uses loStartTagNewLine and loAfterEndTag only.
    TLayout Layout() const { return layout_; }
    void SetLayout(TLayout layout) { layout_ = layout; }

    std::unique_ptr<TNode> Create() const override;
    using TText::Clone;
    TNode& Clone(TNode& target) const override;

private:
    TLayout layout_ = 0;
};

class TDocument : public TElement {
public:
    TDocument();
    ~TDocument() override;

    // Installs the recorder of content changes (null removes it); the
    // document does not own it. Reading a file with a recorder installed
    // reports every node read.
    void SetRecorder(IChangeRecorder* recorder);
    IChangeRecorder* Recorder() const { return recorder_; }

    // Empties the document and fills it from the lines of a collection file.
    // Syntax errors go to the message sink and reading goes on; an end tag
    // that would close the document throws Exception("More elements where
    // closed than created!") and leaves what was read so far. Every node read
    // carries "created": call ResetChanges afterwards. Returns where the input
    // ended unfinished, inside a tag, a comment or an element still open
    // ("the input ends before the end tag of B"): such input is incomplete,
    // what it held is in the document. Empty for input that ended between
    // nodes at the top level.
    std::string ReadLines(const std::vector<std::string>& lines);
    // The document as lines without line-break characters; the document itself
    // gives no tag. Indentation is one space per level, at most MaxIndent.
    std::vector<std::string> WriteLines() const;
    // Tells the document's observers "updated" with the nodes whose content
    // changed (none of them detached from the document).
    void Updated(const std::vector<TNode*>& touched);

    std::unique_ptr<TNode> Create() const override;

private:
    IChangeRecorder* recorder_ = nullptr;
};

// The document a node belongs to (its root, when that is a document), or null.
TDocument* DocumentOf(TNode& node);
// Whether `node` is `ancestor` or lies below it.
bool IsWithin(const TNode& node, const TNode& ancestor);

// A copy of a node and its subtree that is written back exactly as the
// original: unlike Clone it keeps the layout flags. Built without recursion.
std::unique_ptr<TNode> ExactCopy(const TNode& node);

// Indentation of the writer stops growing here, so that the size of the
// written text stays proportional to the tree however deep it is.
inline constexpr std::size_t MaxIndent = 100;

// ---------------------------------------------------------------------------
// Character references

// Makes a value safe for a double-quoted attribute: code points 32..126 except
// < > & " stay, every other one becomes "&#<decimal>;". Bytes that do not start
// a well-formed UTF-8 sequence (overlong or truncated ones included) each stand
// for the code point of their own value. Stops at a NUL byte.
std::string UTF8ToHTML(std::string_view text);
// Replaces "&#x<hex>;", "&#<decimal>;" (at most U+10FFFF) and "&<name>;" from
// the entity table by their UTF-8 bytes; everything else is copied unchanged.
std::string HTMLToUTF8(std::string_view text);

// The start-up check of HTMLToUTF8 against a fixed text; throws
// Exception("HTMLToUTF8 give wrong result!") when it fails.
void SelfCheck();

} // namespace XML
