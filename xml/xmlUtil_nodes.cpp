// The XML node model: nodes, elements with their attribute slots, texts and
// comments, change flags passed up to the root, observers, the recorder of
// an undo history, and the message sink. Every walk whose depth follows the
// input (search, text collection, cloning, resetting and destruction) keeps
// its own stack on the heap.
#include "xml/xmlUtil.h"

#include "xml/xmlUtil_detail.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <unordered_map>

namespace XML {

using detail::CutName;
using detail::UpperCase;

namespace {

// Holds the tree that the XML unit works on and keeps its links, change flags, observers and undo
// recorder in step. An edit first tells the recorder found at the root, except that an insertion
// is reported afterwards, then alters the node and ends in SetChanges, which carries "changed
// below" upwards and tells the observers on the way. Parents own their children through unique
// pointers, and parent_ and observedAbove_ are plain back links that insertion and removal must
// renew. Copying builds detached trees directly and so bypasses recorder and observers.
TMessageSink& CurrentSink() {
    // Constructed on first use, so it is ready even when another unit shows a message during its
    // static initialisation.
    static TMessageSink sink;
    return sink;
}

// Documents with a recorder installed, so that changes in every other tree
// skip the walk to their root.
std::atomic<int> RecordingDocuments{0};

IChangeRecorder* RecorderOf(TNode& node) {
    // The counter only decides whether the walk to the root is worth making; the recorder itself
    // is read from the document. A tree whose root is no TDocument has none.
    if (RecordingDocuments.load(std::memory_order_relaxed) == 0) return nullptr;
    TDocument* document = DocumentOf(node);
    return document ? document->Recorder() : nullptr;
}

// Pre-order walk over the descendants of root (document order). visit returns
// false to stop; the walk then returns false as well.
template <class Visit> bool WalkDescendants(const TElement& root, Visit&& visit) {
    // Each entry pairs an element with the index of its next child. The root itself is not passed
    // to visit.
    std::vector<std::pair<const TElement*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        if (next == element->ChildCount()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before anything is pushed, because emplace_back below may reallocate
        // the stack and leave both references dangling. They must not be used after that.
        const TNode* child = element->Child(next++);
        if (!visit(*child)) return false;
        const TElement* childElement = child->AsElement();
        if (childElement && childElement->ChildCount() > 0) stack.emplace_back(childElement, 0);
    }
    return true;
}

// Up to this many slots a scan is as quick as a lookup and needs no index.
constexpr std::size_t IndexedSlots = 16;

} // namespace

// An element's attribute slots by name.
struct TAttributeIndex {
    // Takes string views too, so that a lookup needs no copy of the name.
    struct THash {
        using is_transparent = void;
        // Equal text hashes alike as std::string and as std::string_view, which lets a view find a
        // stored string.
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    // Maps a name to its slot number in attributes_. Whatever moves slots makes these numbers
    // stale and must be followed by IndexAttributes.
    std::unordered_map<std::string, std::size_t, THash, std::equal_to<>> Slots;
};

// ---------------------------------------------------------------------------
// Message sink

TMessageSink SetMessageSink(TMessageSink sink) {
    // The old sink is handed back so that a caller can put it in place again later.
    TMessageSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

void ShowMessage(const std::string& message) {
    if (CurrentSink())
        CurrentSink()(message);
    else
        std::cerr << message << '\n';
}

// ---------------------------------------------------------------------------
// TNode

TNode::TNode() : TNode(nkNode) {}

// The kind must fit the class being built: AsElement, AsText and AsComment cast on its word alone.
TNode::TNode(int kind) : kind_(kind) {}

// By now the derived parts, such as children, attributes and lines, are already destroyed. An
// observer can use the pointer to recognise the node but must not read its content.
TNode::~TNode() {
    NotifyObservers(this, TObserveEvent::freed, nullptr);
}

// Goes from this node to the root in a loop. Each step settles one node's flags, tells its
// observers and derives the parent's new value from the result.
void TNode::SetChanges(TChanges value) {
    TNode* node = this;
    for (;;) {
        // For an element, "changed below" comes back here while some child still has flags, so the
        // value stored may differ from the one asked for.
        value = node->AdjustChanges(value);
        const bool unchanged = value == node->changes_;
        node->changes_ = value;
        node->NotifyObservers(node, TObserveEvent::changed, nullptr);
        TElement* parent = node->parent_;
        if (!parent) return;
        // A node whose flags were set before and stay set has "changed below"
        // on every ancestor already, so the rest of the walk would change no
        // flag; only the observers up there still hear of it. This keeps an
        // edit O(1) on average instead of O(depth). An unchanged empty node
        // does not end the walk: an ancestor may still drop "changed below".
        if (unchanged && value != 0 && node != this) {
            node->NotifyObservedAncestors();
            return;
        }
        // A parent gains "changed below" from a changed child and is asked to drop it for a clear
        // one. With two changed children of which one is reset, AdjustChanges keeps the flag for
        // the other.
        value = value != 0 ? TChanges(parent->changes_ | chChangedBelow)
                           : TChanges(parent->changes_ & ~chChangedBelow);
        node = parent;
    }
}

void TNode::ResetChanges() {
    // Cleared before the parent is told, because AdjustChanges looks at the flags of the children
    // and would otherwise keep "changed below".
    changes_ = 0;
    if (parent_) parent_->SetChanges(parent_->changes_ & ~chChangedBelow);
}

// Makes an empty node of the same class. CloneTree casts the result by the kind of the original,
// so a derived class must override this with its own type.
std::unique_ptr<TNode> TNode::Create() const {
    return std::make_unique<TNode>();
}

std::unique_ptr<TNode> TNode::Clone() const {
    return TElement::CloneTree(*this);
}

TNode& TNode::Clone(TNode& target) const {
    // Goes through SetChanges so that the ancestors of the target learn of the flags too.
    // Overriding versions call this last, since copying content sets flags of its own.
    target.SetChanges(changes_);
    return target;
}

TElement* TNode::AsElement() {
    return kind_ == nkElement ? static_cast<TElement*>(this) : nullptr;
}
const TElement* TNode::AsElement() const {
    return kind_ == nkElement ? static_cast<const TElement*>(this) : nullptr;
}
TText* TNode::AsText() {
    // A comment counts as a text here. Code that wants texts alone must compare Kind() with
    // nkText, as TextLines does.
    return kind_ == nkText || kind_ == nkComment ? static_cast<TText*>(this) : nullptr;
}
const TText* TNode::AsText() const {
    return kind_ == nkText || kind_ == nkComment ? static_cast<const TText*>(this) : nullptr;
}
TComment* TNode::AsComment() {
    return kind_ == nkComment ? static_cast<TComment*>(this) : nullptr;
}
const TComment* TNode::AsComment() const {
    return kind_ == nkComment ? static_cast<const TComment*>(this) : nullptr;
}

void TNode::AttachObserver(IObserver* observer) {
    if (!observer) return;
    // Read before the observer is added. Only the first observer changes the links below; with
    // further ones the children already point here.
    const bool wasObserved = Observed();
    observers_.Add(observer);
    if (TElement* element = AsElement(); element && !wasObserved)
        for (const auto& child : element->children_)
            SetObservedAbove(*child, element);
}

void TNode::DetachObserver(IObserver* observer) {
    // While other observers remain, the links of the subtree stay right and nothing more is to be
    // done.
    if (!observer || !observers_.Remove(observer) || Observed()) return;
    if (TElement* element = AsElement())
        for (const auto& child : element->children_)
            SetObservedAbove(*child, observedAbove_);
}

// Each link leads to the nearest observed ancestor, so the loop jumps from one observed element to
// the next and passes over the others.
void TNode::NotifyObservedAncestors() {
    for (TElement* ancestor = observedAbove_; ancestor; ancestor = ancestor->observedAbove_)
        ancestor->NotifyObservers(ancestor, TObserveEvent::changed, nullptr);
}

void TNode::SetObservedAbove(TNode& root, TElement* ancestor) {
    // Below an observed node everything points to it (or further down) and
    // stays so.
    std::vector<TNode*> pending{&root};
    while (!pending.empty()) {
        TNode* node = pending.back();
        pending.pop_back();
        // Set even when the node is observed itself, since the link names an ancestor and never
        // the node. Only the descent stops at such a node.
        node->observedAbove_ = ancestor;
        if (TElement* element = node->AsElement(); element && !element->Observed())
            for (const auto& child : element->children_)
                pending.push_back(child.get());
    }
}

void TNode::NotifyObservers(TNode* sender, TObserveEvent event, void* data) {
    // An element being torn down reports nothing but its end, so observers are not told of changes
    // in a half-emptied tree.
    if (destroying_ && event != TObserveEvent::freed) return;
    // By index: an observer may detach itself (or others) while being told.
    for (std::size_t slot = 0; slot < observers_.Count(); ++slot)
        if (IObserver* observer = observers_[slot]) observer->ObservedChanged(sender, event, data);
}

// ---------------------------------------------------------------------------
// TElement

TElement::TElement(std::string_view name) : TNode(nkElement) {
    SetName(name);
}

TElement::~TElement() {
    destroying_ = true;
    // Tear the subtree down bottom-up from an explicit stack: the last child's
    // subtree goes first, every element after its children, and no destructor
    // ever finds children left to recurse into.
    std::vector<std::unique_ptr<TNode>> pending;
    for (auto& child : children_) {
        // The back link goes first, so that no node on the stack points to a parent that is being
        // destroyed.
        child->parent_ = nullptr;
        pending.push_back(std::move(child));
    }
    children_.clear();
    while (!pending.empty()) {
        TElement* element = pending.back()->AsElement();
        // An element with children stays on the stack while its last child is put on top of it. It
        // comes up again until it is empty and is destroyed then, so the depth of the calls does
        // not grow with the depth of the tree.
        if (element && !element->children_.empty()) {
            element->destroying_ = true;
            std::unique_ptr<TNode> child = std::move(element->children_.back());
            element->children_.pop_back();
            child->parent_ = nullptr;
            pending.push_back(std::move(child));
        } else {
            pending.pop_back();
        }
    }
}

// Names are cut to MaxNameLength and stored with ASCII letters in upper case. Searches compare
// exactly, so they must use the upper-case form.
void TElement::SetName(std::string_view name) {
    name_ = UpperCase(CutName(name));
}

TNode* TElement::InsertChild(std::unique_ptr<TNode> node, TNode* successor) {
    if (!node || node->parent_) return nullptr;
    TNode* inserted = node.get();
    // Only a successor that is a child is looked for: appending never scans.
    auto position = children_.end();
    // A successor from elsewhere, or none, means the end of the list. After this check the search
    // always finds its child.
    if (successor && successor->parent_ == this)
        position = std::find_if(children_.begin(), children_.end(),
                                [successor](const auto& child) { return child.get() == successor; });
    // The insertion may reallocate: the index is taken from its own result.
    const auto at = children_.insert(position, std::move(node));
    const auto index = static_cast<std::size_t>(at - children_.begin());
    inserted->parent_ = this;
    // The new subtree gets its nearest observed ancestor: this element if it is observed,
    // otherwise the one this element points to.
    if (TElement* observed = Observed() ? this : observedAbove_) SetObservedAbove(*inserted, observed);
    // Unchanged nodes can be inserted without marking the parent; a node that arrives with flags
    // makes it "changed below".
    if (inserted->changes_ != 0) SetChanges(changes_ | chChangedBelow);
    // Told after the insertion, whereas removal is announced beforehand. In both cases the
    // recorder finds the child at the given index.
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->ChildInserted(*this, index);
    return inserted;
}

TNode* TElement::InsertChild(TNode* node, TNode* successor) {
    // Moves a node that already belongs to a parent. A root or detached node has no owner here to
    // take it from and is refused.
    if (!node || !node->parent_) return nullptr;
    // A node moved below itself would leave the tree as a cycle.
    for (const TElement* ancestor = this; ancestor; ancestor = ancestor->parent_)
        if (ancestor == node) return nullptr;
    // From here the node has no parent. If it was named as its own successor, the check in the
    // other InsertChild fails and the node goes to the end.
    std::unique_ptr<TNode> owned = node->parent_->RemoveChild(node);
    // Marked while detached, so the flag travels no further yet; the insertion then sees it and
    // marks the new parent.
    owned->SetChanges(owned->changes_ | chMoved);
    return InsertChild(std::move(owned), successor);
}

std::unique_ptr<TNode> TElement::RemoveChild(TNode* node) {
    // Searches from the back. The test compares before it decrements, so the unsigned index ends
    // the loop at 0 without wrapping into use.
    for (std::size_t index = children_.size(); index-- > 0;)
        if (children_[index].get() == node) return DeleteChild(index);
    return nullptr;
}

std::unique_ptr<TNode> TElement::DeleteChild(std::size_t index) {
    if (index >= children_.size()) return nullptr;
    // Must come before the move, while the child and its place can still be read.
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->ChildRemoving(*this, index);
    std::unique_ptr<TNode> removed = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    removed->parent_ = nullptr;
    // Without an observed ancestor no node of the subtree points outside it, and the walk can be
    // spared. Links to observed elements within the subtree stay.
    if (removed->observedAbove_) SetObservedAbove(*removed, nullptr);
    // Removing a child marked chCreated leaves no chChildRemoved behind. It only asks to drop
    // "changed below", which AdjustChanges keeps if another child has changes; the removed one is
    // no longer among them.
    if (removed->changes_ & chCreated)
        SetChanges(changes_ & ~chChangedBelow);
    else
        SetChanges(changes_ | chChildRemoved);
    return removed;
}

void TElement::ClearChildren() {
    IChangeRecorder* recorder = RecorderOf(*this);
    while (!children_.empty()) {
        // Taking the last child each time keeps the indexes of the others valid for the recorder
        // and avoids shifting the list.
        if (recorder) recorder->ChildRemoving(*this, children_.size() - 1);
        std::unique_ptr<TNode> child = std::move(children_.back());
        children_.pop_back();
        child->parent_ = nullptr;
        // Children marked chCreated and nodes of the plain kind nkNode go without leaving
        // chChildRemoved.
        if (!(child->changes_ & chCreated) && child->kind_ != nkNode) SetChanges(changes_ | chChildRemoved);
        child.reset();
    }
    // With no children left, AdjustChanges finds nothing that would hold the flag.
    SetChanges(changes_ & ~chChangedBelow);
}

// Returns attributes_.Count() for an unknown name, which callers test with "slot < Count()". The
// name must already be cut and must not be empty, since free slots carry an empty name.
std::size_t TElement::AttributeSlot(std::string_view name) const {
    if (attributeIndex_) {
        const auto found = attributeIndex_->Slots.find(name);
        return found == attributeIndex_->Slots.end() ? attributes_.Count() : found->second;
    }
    for (std::size_t slot = 0; slot < attributes_.Count(); ++slot)
        if (attributes_[slot].Name == name) return slot;
    return attributes_.Count();
}

// Adds without looking for a duplicate, so the caller must know that the name is absent. It sets
// no flag and tells no recorder, which CloneTree relies on.
void TElement::AddAttribute(TAttribute attribute) {
    std::string name = attribute.Name;
    const std::size_t slot = attributes_.Add(attribute);
    if (attributeIndex_)
        attributeIndex_->Slots.emplace(std::move(name), slot);
    else if (attributes_.Count() > IndexedSlots)
        IndexAttributes();
}

void TElement::IndexAttributes() {
    // With IndexedSlots at 16, the index appears with the 17th slot and goes again when compaction
    // brings the count back to 16 or fewer.
    if (attributes_.Count() <= IndexedSlots) {
        attributeIndex_.reset();
        return;
    }
    if (!attributeIndex_) attributeIndex_ = std::make_unique<TAttributeIndex>();
    // Built from scratch because compaction may have given every attribute a new slot.
    attributeIndex_->Slots.clear();
    for (std::size_t slot = 0; slot < attributes_.Count(); ++slot)
        if (!attributes_.IsFree(slot)) attributeIndex_->Slots.emplace(attributes_[slot].Name, slot);
}

std::string TElement::GetAttribute(std::string_view name) const {
    // Stored names were cut in the same way, so a name that is too long still finds its attribute.
    const std::string_view wanted = CutName(name);
    if (wanted.empty()) return {};
    const std::size_t slot = AttributeSlot(wanted);
    return slot < attributes_.Count() ? attributes_[slot].Value : std::string();
}

// Tells a missing attribute from an empty one, which GetAttribute cannot. The pointer leads into
// the element's own storage, so it must not be kept across a change of the attributes.
const std::string* TElement::FindAttribute(std::string_view name) const {
    const std::string_view wanted = CutName(name);
    if (wanted.empty()) return nullptr;
    const std::size_t slot = AttributeSlot(wanted);
    return slot < attributes_.Count() ? &attributes_[slot].Value : nullptr;
}

void TElement::SetAttribute(std::string_view name, std::string_view value) {
    // An empty value removes the attribute instead of storing it empty.
    StoreAttribute(name, value.empty() ? nullptr : &value);
}

// Only a null pointer removes here; an empty string is stored as an empty value. This lets a
// caller bring back exactly what was there, which SetAttribute could not.
void TElement::RestoreAttribute(std::string_view name, const std::string* value) {
    if (!value) {
        StoreAttribute(name, nullptr);
        return;
    }
    const std::string_view text = *value;
    StoreAttribute(name, &text);
}

void TElement::ReplaceAttributes(const TAttributes& attributes) {
    attributes_ = attributes;
    // The new list has its own slot numbers, so an index of the old one would mislead lookups.
    IndexAttributes();
    SetChanges(changes_ | chModified);
}

// Compares sorted name and value pairs, so neither order nor free slots matter: a=1, b=2 equals
// b=2, a=1. The views point into the two lists and live only during the call.
bool SameAttributes(const TAttributes& first, const TAttributes& second) {
    const auto pairs = [](const TAttributes& attributes) {
        std::vector<std::pair<std::string_view, std::string_view>> list;
        for (const TAttribute& attribute : attributes.Items())
            if (!attribute.Name.empty()) list.emplace_back(attribute.Name, attribute.Value);
        std::sort(list.begin(), list.end());
        return list;
    };
    return pairs(first) == pairs(second);
}

void TElement::StoreAttribute(std::string_view name, const std::string_view* value) {
    const std::string_view key = CutName(name);
    if (key.empty()) return;
    const std::size_t slot = AttributeSlot(key);
    if (!value) {
        if (slot < attributes_.Count())
            if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->AttributeChanging(*this, key);
        // Removing an absent name still compacts the slots when that is due.
        const bool compacted =
            slot == attributes_.Count() ? attributes_.RemoveAbsent() : attributes_.RemoveAt(slot);
        // Compaction moves slots, so the whole index is rebuilt. Otherwise only the entry of the
        // removed name goes, and the other numbers stay valid.
        if (compacted)
            IndexAttributes();
        else if (attributeIndex_ && slot < attributes_.Count())
            attributeIndex_->Slots.erase(attributeIndex_->Slots.find(key));
        return;
    }
    if (slot < attributes_.Count()) {
        // Writing the value that is already there leaves no undo step, no flag and no notice.
        if (attributes_[slot].Value == *value) return;
        // Comes before the replacement so that the recorder can still read the old value. The
        // replacement keeps the slot, so the index needs no update.
        if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->AttributeChanging(*this, key);
        attributes_.Replace(slot, TAttribute{std::string(key), std::string(*value)});
        SetChanges(changes_ | chModified);
        return;
    }
    // Told for a new name as well, while the attribute is still absent, so that an undo can remove
    // it again.
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->AttributeChanging(*this, key);
    AddAttribute(TAttribute{std::string(key), std::string(*value)});
    SetChanges(changes_ | chModified);
}

TElement* TElement::FindElement(std::string_view name, int index) const {
    const TElement* found = nullptr;
    // Counts down the matches to pass over: with index 1 the first match is skipped and the second
    // returned.
    int toSkip = index;
    WalkDescendants(*this, [&](const TNode& node) {
        const TElement* element = node.AsElement();
        if (!element) return true;
        // A negative index switches from the element's name to its "id" attribute and returns the
        // first match in document order.
        const bool matches = index >= 0 ? element->name_ == name : element->GetAttribute("id") == name;
        if (!matches) return true;
        if (index >= 0 && toSkip-- > 0) return true;
        found = element;
        return false;
    });
    return const_cast<TElement*>(found);
}

std::vector<std::string> TElement::TextLines(bool trim) const {
    std::vector<std::string> result;
    WalkDescendants(*this, [&](const TNode& node) {
        // Leaves out comments, which AsText would accept.
        if (node.Kind() != nkText) return true;
        for (const std::string& line : node.AsText()->Lines()) {
            if (!trim) {
                result.push_back(line);
                continue;
            }
            // Trims spaces and line ends but not tabs. A line made up of the trimmed characters
            // alone is dropped; "  ab " has its first kept character at 2 and its last at 3, which
            // gives two characters.
            const auto first = line.find_first_not_of(" \r\n");
            if (first != std::string::npos)
                result.push_back(line.substr(first, line.find_last_not_of(" \r\n") - first + 1));
        }
        return true;
    });
    return result;
}

// Every line ends in CR LF, the last one included; no text gives an empty string.
std::string TElement::TextContent() const {
    std::string result;
    for (const std::string& line : TextLines(true)) {
        result += line;
        result += "\r\n";
    }
    return result;
}

void TElement::SetTextContent(std::string_view text) {
    // The old children go before the text is checked, so an illegal character further down leaves
    // the element empty.
    ClearChildren();
    // Starts with one line, so an empty text still yields a text node with a single empty line.
    std::vector<std::string> lines(1);
    // The text ends at a NUL character; runs of ordinary characters are
    // appended at once (a 2D table's text may be megabytes long).
    text = text.substr(0, text.find('\0'));
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 128 upwards compare as such where char is signed.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte != '<' && byte != '>' && byte < 128 && byte != '\r' && byte != '\n') continue;
        lines.back().append(text.substr(run, i - run));
        run = i + 1;
        if (byte == '<' || byte == '>' || byte >= 128) {
            ShowMessage("Illegal Character for TextContent: #" + std::to_string(byte) + "!");
            return;
        }
        // Only CR starts a line, and LF is dropped: "a\r\nb" gives two lines, while "a\nb" gives
        // the single line "ab".
        if (byte == '\r') lines.emplace_back();
    }
    // Appends what follows the last special character; the loop copies a run only when it meets
    // one.
    if (run < text.size()) lines.back().append(text.substr(run));
    AddChild(std::make_unique<TText>(std::move(lines)));
}

void TElement::ResetChanges() {
    // Node by node in document order: an element is cleared on the way down,
    // tells its observers once its children are done, and every node cleared
    // tells its parent. Only the first of these calls can change a flag (the
    // ancestors of this element); the subtree is already clear wherever the
    // later ones pass, so they just reach the observers.
    bool settled = false;
    auto tellParent = [&settled](TElement& parent) {
        if (settled) {
            parent.NotifyObservers(&parent, TObserveEvent::changed, nullptr);
            parent.NotifyObservedAncestors();
            return;
        }
        parent.SetChanges(parent.changes_ & ~chChangedBelow);
        settled = true;
    };
    changes_ = 0;
    std::vector<std::pair<TElement*, std::size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        TElement* element = stack.back().first;
        // Advanced before a child is pushed, because the push may move the stack's entries.
        const std::size_t next = stack.back().second++;
        if (next < element->children_.size()) {
            TNode* child = element->children_[next].get();
            child->changes_ = 0;
            if (TElement* childElement = child->AsElement())
                stack.emplace_back(childElement, 0);
            else
                tellParent(*element);
            continue;
        }
        stack.pop_back();
        element->NotifyObservers(element, TObserveEvent::changed, nullptr);
        // Cleared once more, since an observer told just before may have set flags again.
        element->changes_ = 0;
        if (!stack.empty()) tellParent(*stack.back().first);
    }
    // Needed for an element without children as well, for which tellParent is never called.
    if (parent_) parent_->SetChanges(parent_->changes_ & ~chChangedBelow);
}

std::unique_ptr<TNode> TElement::Create() const {
    return std::make_unique<TElement>();
}

TNode& TElement::Clone(TNode& target) const {
    TElement* copy = target.AsElement();
    // A target that is no element can take over the flags alone.
    if (!copy) return TNode::Clone(target);
    // Copies first, then insertion: the target may be this element itself.
    std::vector<std::unique_ptr<TNode>> copies;
    copies.reserve(children_.size());
    for (const auto& child : children_)
        copies.push_back(CloneTree(*child));
    // The copies are added to what the target already holds; its own children and attributes are
    // not cleared.
    for (auto& childCopy : copies)
        copy->AddChild(std::move(childCopy));
    for (const TAttribute& attribute : attributes_.Items())
        if (!attribute.Name.empty()) copy->SetAttribute(attribute.Name, attribute.Value);
    // Comes last because adding children and attributes has set flags on the copy. "Changed below"
    // stays if a copied child has changes.
    copy->SetChanges(changes_);
    return target;
}

TChanges TElement::AdjustChanges(TChanges value) const {
    // The children are scanned only when a set flag is about to be dropped, so ordinary edits do
    // not pay for it.
    if ((changes_ & chChangedBelow) && !(value & chChangedBelow)) {
        const bool childChanged = std::any_of(children_.begin(), children_.end(),
                                              [](const auto& child) { return child->changes_ != 0; });
        if (childChanged) value |= chChangedBelow;
    }
    return value;
}

std::unique_ptr<TNode> TElement::CloneTree(const TNode& source) {
    // Copies one node without its children; the flags are set afterwards.
    auto copyNode = [](const TNode& original) {
        std::unique_ptr<TNode> copy = original.Create();
        if (const TElement* element = original.AsElement()) {
            TElement* elementCopy = copy->AsElement();
            elementCopy->name_ = element->name_;
            for (const TAttribute& attribute : element->attributes_.Items())
                if (!attribute.Name.empty()) elementCopy->AddAttribute(attribute);
        } else if (const TText* text = original.AsText()) {
            copy->AsText()->SetLines(text->Lines());
            if (const TComment* comment = original.AsComment())
                copy->AsComment()->SetLayout(comment->Layout());
        }
        // Written directly after the content, as SetLines has just marked the copy as modified.
        // The copy has no parent yet, so nobody needs telling.
        copy->changes_ = original.changes_;
        return copy;
    };

    std::unique_ptr<TNode> root = copyNode(source);
    const TElement* sourceRoot = source.AsElement();
    if (!sourceRoot) return root;
    struct TFrame {
        const TElement* original;
        TElement* copy;
        std::size_t next;
    };
    std::vector<TFrame> stack{{sourceRoot, root->AsElement(), 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next < frame.original->children_.size()) {
            const TNode& child = *frame.original->children_[frame.next++];
            std::unique_ptr<TNode> childCopy = copyNode(child);
            // Linked by hand instead of through AddChild, which would set flags and look for a
            // recorder for every node.
            childCopy->parent_ = frame.copy;
            // Taken before the copy is moved into the list. The node stays at its address on the
            // heap, so the pointer remains good.
            TElement* childElement = childCopy->AsElement();
            frame.copy->children_.push_back(std::move(childCopy));
            // The last use of frame in this round: the push may reallocate the stack and
            // invalidate the reference.
            if (childElement) stack.push_back({child.AsElement(), childElement, 0});
            continue;
        }
        // All children are final: an element that received changed children
        // keeps "changed below", as inserting them one by one would leave it.
        TElement* copy = frame.copy;
        if (std::any_of(copy->children_.begin(), copy->children_.end(),
                        [](const auto& child) { return child->changes_ != 0; }))
            copy->changes_ |= chChangedBelow;
        stack.pop_back();
    }
    return root;
}

// ---------------------------------------------------------------------------
// TText and TComment

void TText::TTextChangeObs::LinesChanged() {
    text_.SetChanges(text_.Changes() | chModified);
}

TText::TText() : TText(nkText, {}) {}

TText::TText(std::vector<std::string> lines) : TText(nkText, std::move(lines)) {}

// Stores the lines without LinesChanged, so a new text starts out without chModified.
TText::TText(int kind, std::vector<std::string> lines)
    : TNode(kind), lines_(std::move(lines)), observer_(std::make_unique<TTextChangeObs>(*this)) {}

TText::~TText() = default;

// Must run before each edit of lines_, so that the recorder can still read the old lines;
// LinesChanged follows the edit and sets the flag.
void TText::LinesChanging() {
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->LinesChanging(*this);
}

void TText::SetLines(std::vector<std::string> lines) {
    LinesChanging();
    lines_ = std::move(lines);
    observer_->LinesChanged();
}

void TText::AddLine(std::string line) {
    LinesChanging();
    lines_.push_back(std::move(line));
    observer_->LinesChanged();
}

void TText::SetLine(std::size_t index, std::string line) {
    // An index beyond the end does nothing at all: no undo step, no flag, no notice.
    if (index >= lines_.size()) return;
    LinesChanging();
    lines_[index] = std::move(line);
    observer_->LinesChanged();
}

void TText::DeleteLine(std::size_t index) {
    if (index >= lines_.size()) return;
    LinesChanging();
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    observer_->LinesChanged();
}

void TText::ClearLines() {
    LinesChanging();
    lines_.clear();
    observer_->LinesChanged();
}

std::unique_ptr<TNode> TText::Create() const {
    return std::make_unique<TText>();
}

TNode& TText::Clone(TNode& target) const {
    // SetLines marks the target as modified, and TNode::Clone then replaces that with the flags of
    // the source.
    if (TText* copy = target.AsText()) copy->SetLines(lines_);
    return TNode::Clone(target);
}

TComment::TComment() : TText(nkComment, {}) {}

TComment::TComment(std::vector<std::string> lines) : TText(nkComment, std::move(lines)) {}

std::unique_ptr<TNode> TComment::Create() const {
    return std::make_unique<TComment>();
}

TNode& TComment::Clone(TNode& target) const {
    if (TComment* copy = target.AsComment()) copy->SetLayout(layout_);
    return TText::Clone(target);
}

TDocument::TDocument() = default;

TDocument::~TDocument() {
    // Takes the document off the count. A leftover count would make every later edit in any tree
    // walk to its root.
    SetRecorder(nullptr);
}

void TDocument::SetRecorder(IChangeRecorder* recorder) {
    // Counts only the change between none and some; exchanging one recorder for another leaves the
    // number alone.
    if ((recorder_ != nullptr) != (recorder != nullptr))
        RecordingDocuments.fetch_add(recorder ? 1 : -1, std::memory_order_relaxed);
    recorder_ = recorder;
}

// Walks to the root on each call, so the cost grows with the depth. The result is null when the
// root is no document, as in a detached subtree.
TDocument* DocumentOf(TNode& node) {
    TNode* root = &node;
    while (root->Parent())
        root = root->Parent();
    return dynamic_cast<TDocument*>(root);
}

// A node counts as within itself.
bool IsWithin(const TNode& node, const TNode& ancestor) {
    for (const TNode* at = &node; at; at = at->Parent())
        if (at == &ancestor) return true;
    return false;
}

void TDocument::Updated(const std::vector<TNode*>& touched) {
    // The cast only fits the list into the untyped data pointer. Observers must treat it as a
    // constant std::vector<TNode*>.
    NotifyObservers(this, TObserveEvent::updated, const_cast<std::vector<TNode*>*>(&touched));
}

// Clone leaves out the layout of elements, and this adds it. The two trees are walked in pairs by
// child index, which works because the copy keeps the number and order of the children.
std::unique_ptr<TNode> ExactCopy(const TNode& node) {
    std::unique_ptr<TNode> copy = node.Clone();
    std::vector<std::pair<const TNode*, TNode*>> pending{{&node, copy.get()}};
    while (!pending.empty()) {
        // Copied out of the entry, because pop_back destroys it and later pushes may move the
        // rest.
        const auto [source, target] = pending.back();
        pending.pop_back();
        if (const TElement* from = source->AsElement()) {
            TElement* to = target->AsElement();
            to->SetLayout(from->Layout());
            for (std::size_t index = 0; index < from->ChildCount(); ++index)
                pending.emplace_back(from->Child(index), to->Child(index));
        } else if (const TComment* from = source->AsComment()) {
            target->AsComment()->SetLayout(from->Layout());
        }
    }
    return copy;
}
std::unique_ptr<TNode> TDocument::Create() const {
    // Lets the copy of a document be a document again. The recorder is not passed on to it.
    return std::make_unique<TDocument>();
}

} // namespace XML
