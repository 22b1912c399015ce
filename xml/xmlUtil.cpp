// The XML unit: node model with change propagation, writer, reader and the
// character-reference functions. Every walk whose depth follows the input
// (search, text collection, cloning, writing, resetting and destruction) keeps
// its own stack on the heap.
#include "xmlUtil.h"

#include "exception.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <unordered_map>

namespace XML {

namespace {

TMessageSink& CurrentSink() {
    static TMessageSink sink;
    return sink;
}

// Documents with a recorder installed, so that changes in every other tree
// skip the walk to their root.
std::atomic<int> RecordingDocuments{0};

IChangeRecorder* RecorderOf(TNode& node) {
    if (RecordingDocuments.load(std::memory_order_relaxed) == 0) return nullptr;
    TDocument* document = DocumentOf(node);
    return document ? document->Recorder() : nullptr;
}

std::string_view CutName(std::string_view name) {
    return name.substr(0, std::min(name.size(), MaxNameLength));
}

char RaiseAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), RaiseAscii);
    return result;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks that separate the parts of a tag; a line end counts as one.
bool IsTagSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Pre-order walk over the descendants of root (document order). visit returns
// false to stop; the walk then returns false as well.
template <class Visit> bool WalkDescendants(const TElement& root, Visit&& visit) {
    std::vector<std::pair<const TElement*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [element, next] = stack.back();
        if (next == element->ChildCount()) {
            stack.pop_back();
            continue;
        }
        const TNode* child = element->Child(next++);
        if (!visit(*child)) return false;
        const TElement* childElement = child->AsElement();
        if (childElement && childElement->ChildCount() > 0) stack.emplace_back(childElement, 0);
    }
    return true;
}

// The layout flags of an element or comment; null for other nodes.
TLayout LayoutOf(const TNode* node) {
    if (const TElement* element = node->AsElement()) return element->Layout();
    if (const TComment* comment = node->AsComment()) return comment->Layout();
    return 0;
}

void SetLayoutOf(TNode* node, TLayout layout) {
    if (TElement* element = node->AsElement())
        element->SetLayout(layout);
    else if (TComment* comment = node->AsComment())
        comment->SetLayout(layout);
}

bool HasLayout(const TNode* node) {
    return node->Kind() == nkElement || node->Kind() == nkComment;
}

// Up to this many slots a scan is as quick as a lookup and needs no index.
constexpr std::size_t IndexedSlots = 16;

} // namespace

// An element's attribute slots by name.
struct TAttributeIndex {
    // Takes string views too, so that a lookup needs no copy of the name.
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, std::size_t, THash, std::equal_to<>> Slots;
};

// ---------------------------------------------------------------------------
// Message sink

TMessageSink SetMessageSink(TMessageSink sink) {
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

TNode::TNode(int kind) : kind_(kind) {}

TNode::~TNode() {
    NotifyObservers(this, TObserveEvent::freed, nullptr);
}

void TNode::SetChanges(TChanges value) {
    TNode* node = this;
    for (;;) {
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
        value = value != 0 ? TChanges(parent->changes_ | chChangedBelow)
                           : TChanges(parent->changes_ & ~chChangedBelow);
        node = parent;
    }
}

void TNode::ResetChanges() {
    changes_ = 0;
    if (parent_) parent_->SetChanges(parent_->changes_ & ~chChangedBelow);
}

std::unique_ptr<TNode> TNode::Create() const {
    return std::make_unique<TNode>();
}

std::unique_ptr<TNode> TNode::Clone() const {
    return TElement::CloneTree(*this);
}

TNode& TNode::Clone(TNode& target) const {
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
    const bool wasObserved = Observed();
    observers_.Add(observer);
    if (TElement* element = AsElement(); element && !wasObserved)
        for (const auto& child : element->children_)
            SetObservedAbove(*child, element);
}

void TNode::DetachObserver(IObserver* observer) {
    if (!observer || !observers_.Remove(observer) || Observed()) return;
    if (TElement* element = AsElement())
        for (const auto& child : element->children_)
            SetObservedAbove(*child, observedAbove_);
}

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
        node->observedAbove_ = ancestor;
        if (TElement* element = node->AsElement(); element && !element->Observed())
            for (const auto& child : element->children_)
                pending.push_back(child.get());
    }
}

void TNode::NotifyObservers(TNode* sender, TObserveEvent event, void* data) {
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
        child->parent_ = nullptr;
        pending.push_back(std::move(child));
    }
    children_.clear();
    while (!pending.empty()) {
        TElement* element = pending.back()->AsElement();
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

void TElement::SetName(std::string_view name) {
    name_ = UpperCase(CutName(name));
}

TNode* TElement::InsertChild(std::unique_ptr<TNode> node, TNode* successor) {
    if (!node || node->parent_) return nullptr;
    TNode* inserted = node.get();
    // Only a successor that is a child is looked for: appending never scans.
    auto position = children_.end();
    if (successor && successor->parent_ == this)
        position = std::find_if(children_.begin(), children_.end(),
                                [successor](const auto& child) { return child.get() == successor; });
    // The insertion may reallocate: the index is taken from its own result.
    const auto at = children_.insert(position, std::move(node));
    const auto index = static_cast<std::size_t>(at - children_.begin());
    inserted->parent_ = this;
    if (TElement* observed = Observed() ? this : observedAbove_) SetObservedAbove(*inserted, observed);
    if (inserted->changes_ != 0) SetChanges(changes_ | chChangedBelow);
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->ChildInserted(*this, index);
    return inserted;
}

TNode* TElement::InsertChild(TNode* node, TNode* successor) {
    if (!node || !node->parent_) return nullptr;
    // A node moved below itself would leave the tree as a cycle.
    for (const TElement* ancestor = this; ancestor; ancestor = ancestor->parent_)
        if (ancestor == node) return nullptr;
    std::unique_ptr<TNode> owned = node->parent_->RemoveChild(node);
    owned->SetChanges(owned->changes_ | chMoved);
    return InsertChild(std::move(owned), successor);
}

std::unique_ptr<TNode> TElement::RemoveChild(TNode* node) {
    for (std::size_t index = children_.size(); index-- > 0;)
        if (children_[index].get() == node) return DeleteChild(index);
    return nullptr;
}

std::unique_ptr<TNode> TElement::DeleteChild(std::size_t index) {
    if (index >= children_.size()) return nullptr;
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->ChildRemoving(*this, index);
    std::unique_ptr<TNode> removed = std::move(children_[index]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    removed->parent_ = nullptr;
    if (removed->observedAbove_) SetObservedAbove(*removed, nullptr);
    if (removed->changes_ & chCreated)
        SetChanges(changes_ & ~chChangedBelow);
    else
        SetChanges(changes_ | chChildRemoved);
    return removed;
}

void TElement::ClearChildren() {
    IChangeRecorder* recorder = RecorderOf(*this);
    while (!children_.empty()) {
        if (recorder) recorder->ChildRemoving(*this, children_.size() - 1);
        std::unique_ptr<TNode> child = std::move(children_.back());
        children_.pop_back();
        child->parent_ = nullptr;
        if (!(child->changes_ & chCreated) && child->kind_ != nkNode) SetChanges(changes_ | chChildRemoved);
        child.reset();
    }
    SetChanges(changes_ & ~chChangedBelow);
}

std::size_t TElement::AttributeSlot(std::string_view name) const {
    if (attributeIndex_) {
        const auto found = attributeIndex_->Slots.find(name);
        return found == attributeIndex_->Slots.end() ? attributes_.Count() : found->second;
    }
    for (std::size_t slot = 0; slot < attributes_.Count(); ++slot)
        if (attributes_[slot].Name == name) return slot;
    return attributes_.Count();
}

void TElement::AddAttribute(TAttribute attribute) {
    std::string name = attribute.Name;
    const std::size_t slot = attributes_.Add(attribute);
    if (attributeIndex_)
        attributeIndex_->Slots.emplace(std::move(name), slot);
    else if (attributes_.Count() > IndexedSlots)
        IndexAttributes();
}

void TElement::IndexAttributes() {
    if (attributes_.Count() <= IndexedSlots) {
        attributeIndex_.reset();
        return;
    }
    if (!attributeIndex_) attributeIndex_ = std::make_unique<TAttributeIndex>();
    attributeIndex_->Slots.clear();
    for (std::size_t slot = 0; slot < attributes_.Count(); ++slot)
        if (!attributes_.IsFree(slot)) attributeIndex_->Slots.emplace(attributes_[slot].Name, slot);
}

std::string TElement::GetAttribute(std::string_view name) const {
    const std::string_view wanted = CutName(name);
    if (wanted.empty()) return {};
    const std::size_t slot = AttributeSlot(wanted);
    return slot < attributes_.Count() ? attributes_[slot].Value : std::string();
}

const std::string* TElement::FindAttribute(std::string_view name) const {
    const std::string_view wanted = CutName(name);
    if (wanted.empty()) return nullptr;
    const std::size_t slot = AttributeSlot(wanted);
    return slot < attributes_.Count() ? &attributes_[slot].Value : nullptr;
}

void TElement::SetAttribute(std::string_view name, std::string_view value) {
    StoreAttribute(name, value.empty() ? nullptr : &value);
}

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
    IndexAttributes();
    SetChanges(changes_ | chModified);
}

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
        if (compacted)
            IndexAttributes();
        else if (attributeIndex_ && slot < attributes_.Count())
            attributeIndex_->Slots.erase(attributeIndex_->Slots.find(key));
        return;
    }
    if (slot < attributes_.Count()) {
        if (attributes_[slot].Value == *value) return;
        if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->AttributeChanging(*this, key);
        attributes_.Replace(slot, TAttribute{std::string(key), std::string(*value)});
        SetChanges(changes_ | chModified);
        return;
    }
    if (IChangeRecorder* recorder = RecorderOf(*this)) recorder->AttributeChanging(*this, key);
    AddAttribute(TAttribute{std::string(key), std::string(*value)});
    SetChanges(changes_ | chModified);
}

TElement* TElement::FindElement(std::string_view name, int index) const {
    const TElement* found = nullptr;
    int toSkip = index;
    WalkDescendants(*this, [&](const TNode& node) {
        const TElement* element = node.AsElement();
        if (!element) return true;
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
        if (node.Kind() != nkText) return true;
        for (const std::string& line : node.AsText()->Lines()) {
            if (!trim) {
                result.push_back(line);
                continue;
            }
            const auto first = line.find_first_not_of(" \r\n");
            if (first != std::string::npos)
                result.push_back(line.substr(first, line.find_last_not_of(" \r\n") - first + 1));
        }
        return true;
    });
    return result;
}

std::string TElement::TextContent() const {
    std::string result;
    for (const std::string& line : TextLines(true)) {
        result += line;
        result += "\r\n";
    }
    return result;
}

void TElement::SetTextContent(std::string_view text) {
    ClearChildren();
    std::vector<std::string> lines(1);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) break;
        if (byte == '<' || byte == '>' || byte >= 128) {
            ShowMessage("Illegal Character for TextContent: #" + std::to_string(byte) + "!");
            return;
        }
        if (byte == '\r')
            lines.emplace_back();
        else if (byte != '\n')
            lines.back() += c;
    }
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
        element->changes_ = 0;
        if (!stack.empty()) tellParent(*stack.back().first);
    }
    if (parent_) parent_->SetChanges(parent_->changes_ & ~chChangedBelow);
}

std::unique_ptr<TNode> TElement::Create() const {
    return std::make_unique<TElement>();
}

TNode& TElement::Clone(TNode& target) const {
    TElement* copy = target.AsElement();
    if (!copy) return TNode::Clone(target);
    // Copies first, then insertion: the target may be this element itself.
    std::vector<std::unique_ptr<TNode>> copies;
    copies.reserve(children_.size());
    for (const auto& child : children_)
        copies.push_back(CloneTree(*child));
    for (auto& childCopy : copies)
        copy->AddChild(std::move(childCopy));
    for (const TAttribute& attribute : attributes_.Items())
        if (!attribute.Name.empty()) copy->SetAttribute(attribute.Name, attribute.Value);
    copy->SetChanges(changes_);
    return target;
}

TChanges TElement::AdjustChanges(TChanges value) const {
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
            childCopy->parent_ = frame.copy;
            TElement* childElement = childCopy->AsElement();
            frame.copy->children_.push_back(std::move(childCopy));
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

TText::TText(int kind, std::vector<std::string> lines)
    : TNode(kind), lines_(std::move(lines)), observer_(std::make_unique<TTextChangeObs>(*this)) {}

TText::~TText() = default;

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

// ---------------------------------------------------------------------------
// Writer

namespace {

class TLineWriter {
public:
    std::vector<std::string> Lines;

    void Add(std::string line) { Lines.push_back(std::move(line)); }
    void Join(std::string_view piece) {
        if (Lines.empty()) Lines.emplace_back();
        Lines.back() += piece;
    }
    void AddPadded(std::size_t indent, std::string_view piece) {
        std::string line(std::min(indent, MaxIndent), ' ');
        line += piece;
        Add(std::move(line));
    }

    void WriteStartTag(const TElement& element, std::size_t indent) {
        std::string tag = "<" + element.Name();
        for (const TAttribute& attribute : element.Attributes().Items()) {
            if (attribute.Name.empty()) continue;
            tag += ' ';
            tag += attribute.Name;
            tag += "=\"";
            tag += UTF8ToHTML(attribute.Value);
            tag += '"';
        }
        tag += '>';
        if ((element.Layout() & loStartTagNewLine) || Lines.empty())
            AddPadded(indent, tag);
        else
            Join(tag);
        if (element.Layout() & loAfterStartTag) AddPadded(indent + 1, {});
    }

    void WriteEndTag(const TElement& element, std::size_t indent) {
        const std::string tag = "</" + element.Name() + ">";
        if (element.Layout() & loEndTagNewLine)
            AddPadded(indent, tag);
        else
            Join(tag);
        if (element.Layout() & loAfterEndTag) AddPadded(indent, {});
    }

    // Text is written raw; only its first line continues the current line.
    // A text that ends the document leaves out a last empty line: the
    // file's last line end brings it back when the file is read.
    void WriteText(const TText& text, bool endsDocument) {
        std::size_t count = text.Lines().size();
        if (endsDocument && count > 1 && text.Lines().back().empty()) --count;
        for (std::size_t index = 0; index < count; ++index) {
            if (index == 0 && !Lines.empty())
                Join(text.Lines()[index]);
            else
                Add(text.Lines()[index]);
        }
    }

    void WriteComment(const TComment& comment, std::size_t indent) {
        // A comment without lines is still written, as "<!>", so it survives.
        static const std::vector<std::string> noLines(1);
        const std::vector<std::string>& lines = comment.Lines().empty() ? noLines : comment.Lines();
        for (std::size_t index = 0; index < lines.size(); ++index) {
            std::string piece = index == 0 ? "<!" : "";
            piece += lines[index];
            if (index + 1 == lines.size()) piece += '>';
            // A continuation line is written as it is: padding it would add
            // to the comment's own text and so grow with every save.
            const bool newLine = (comment.Layout() & loStartTagNewLine) || Lines.empty();
            if (newLine && index > 0)
                Add(std::move(piece));
            else if (newLine)
                AddPadded(indent, piece);
            else
                Join(piece);
        }
        if (comment.Layout() & loAfterEndTag) AddPadded(indent, {});
    }
};

} // namespace

std::vector<std::string> TDocument::WriteLines() const {
    TLineWriter writer;
    struct TFrame {
        const TElement* element;
        std::size_t next;
        std::size_t indent;      // of the element's own tags
        std::size_t childIndent; // of its children
    };
    std::vector<TFrame> stack{{this, 0, 0, 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.next == frame.element->ChildCount()) {
            if (frame.element != this) writer.WriteEndTag(*frame.element, frame.indent);
            stack.pop_back();
            continue;
        }
        const TNode* child = frame.element->Child(frame.next++);
        const std::size_t indent = frame.childIndent;
        switch (child->Kind()) {
        case nkElement: {
            const TElement& element = *child->AsElement();
            writer.WriteStartTag(element, indent);
            const bool indented = element.Layout() & (loAfterStartTag | loEndTagNewLine);
            stack.push_back({&element, 0, indent, indented ? indent + 1 : indent});
            break;
        }
        case nkText:
            writer.WriteText(*child->AsText(), stack.size() == 1 && frame.next == ChildCount());
            break;
        case nkComment:
            writer.WriteComment(*child->AsComment(), indent);
            break;
        default:
            break;
        }
    }
    return std::move(writer.Lines);
}

// ---------------------------------------------------------------------------
// Reader

// One reading of a document from lines: a character state machine (friend of
// TText so that it fills the lines of the node being read without marking it
// once per byte).
class TReader {
public:
    TReader(TDocument& document, const std::vector<std::string>& lines)
        : lines_(lines), current_(&document), document_(&document) {}

    // Reads everything, then settles what the input left open (Finish).
    // Returns where the input ended unfinished; empty when it ended between
    // nodes at the top level.
    std::string Run();

private:
    // The reader shows at most this many syntax messages per file, so that a
    // damaged file cannot bury the user under message boxes.
    static constexpr int MaxMessages = 20;
    static constexpr int EndOfInput = -1;

    enum class TState { between, text, afterLessThan, tagName, inTag, value, endTag, comment };

    void Scan();
    void Finish(bool lineEndTaken);
    std::string Unfinished() const;

    int Next();
    void Message(const std::string& text);
    std::string Position() const;
    void LineBreak();
    void TrailingLineCheck();
    void MoveLineBreakToEndTag();
    void CloseElement();
    void SettleAttributeOrder();
    void Modified(TText& text);

    const std::vector<std::string>& lines_;
    std::size_t line_ = 0;
    std::size_t column_ = 1;
    // The line of the last '<', 1-based: where the element it opens starts.
    int tagLine_ = 0;
    int messages_ = 0;

    TState state_ = TState::between;
    TElement* current_;
    TElement* const document_;
    TText* text_ = nullptr;
    TComment* comment_ = nullptr;
    std::string name_;
    std::string value_;
    bool blankLine_ = false;
    // Names of the attributes the current start tag added, in file order.
    std::vector<std::string> tagNames_;
};

int TReader::Next() {
    while (line_ < lines_.size()) {
        const std::string& line = lines_[line_];
        if (column_ <= line.size()) {
            const auto byte = static_cast<unsigned char>(line[column_ - 1]);
            ++column_;
            if (byte == '\n') continue;
            return byte;
        }
        ++line_;
        column_ = 1;
        return '\r';
    }
    return EndOfInput;
}

std::string TReader::Position() const {
    return "(Zeile " + std::to_string(line_) + ", Spalte " + std::to_string(column_) + ")!";
}

void TReader::Message(const std::string& text) {
    if (messages_++ < MaxMessages) ShowMessage(text);
}

// Every change of the lines marks the text; once it is marked, a further
// change alters no flag and matters only to observers.
void TReader::Modified(TText& text) {
    if (!(text.Changes() & chModified) || text.Listened()) text.SetChanges(text.Changes() | chModified);
}

void TReader::LineBreak() {
    if (current_->ChildCount() == 0) {
        current_->SetLayout(current_->Layout() | loAfterStartTag);
        return;
    }
    TNode* last = current_->Child(current_->ChildCount() - 1);
    if (!HasLayout(last)) return;
    if (LayoutOf(last) & loAfterEndTag) blankLine_ = true;
    SetLayoutOf(last, LayoutOf(last) | loAfterEndTag);
}

void TReader::TrailingLineCheck() {
    std::vector<std::string>& lines = text_->lines_;
    const bool blank = !lines.empty() && std::all_of(lines.back().begin(), lines.back().end(), IsBlank);
    if (blank) {
        lines.pop_back();
        Modified(*text_);
    }
    text_->EndedWithBlankLine = blank;
}

// Added one by one, ten or more attributes do not land in their file order
// (a new one takes the last free slot), and the written file would list them
// in another order each time it is saved. When the tag only added attributes,
// they are placed again so that the slot order is the file order.
void TReader::SettleAttributeOrder() {
    const std::size_t count = tagNames_.size();
    const TAttributes& attributes = current_->Attributes();
    if (count < 10 || attributes.Count() - attributes.FreeCount() != count) return;
    std::vector<std::string> values;
    values.reserve(count);
    for (const std::string& name : tagNames_)
        values.push_back(current_->GetAttribute(name));
    for (const std::string& name : tagNames_)
        current_->SetAttribute(name, {});
    // Where the k-th addition to the emptied slots lands.
    TAttributes probe = attributes;
    std::vector<std::size_t> slotOfAddition(count);
    for (std::size_t k = 0; k < count; ++k)
        slotOfAddition[k] = probe.Add(TAttribute{std::to_string(k), "v"});
    std::vector<std::size_t> occupied = slotOfAddition;
    std::sort(occupied.begin(), occupied.end());
    // The k-th addition takes the attribute whose place in the file is the
    // rank of the slot it lands in.
    for (std::size_t k = 0; k < count; ++k) {
        const auto rank = static_cast<std::size_t>(
            std::lower_bound(occupied.begin(), occupied.end(), slotOfAddition[k]) - occupied.begin());
        current_->SetAttribute(tagNames_[rank], values[rank]);
    }
}

// A line break after the last child becomes the current element's end tag
// beginning a new line.
void TReader::MoveLineBreakToEndTag() {
    if (current_->ChildCount() == 0) return;
    TNode* last = current_->Child(current_->ChildCount() - 1);
    if (HasLayout(last) && (LayoutOf(last) & loAfterEndTag)) {
        current_->SetLayout(current_->Layout() | loEndTagNewLine);
        SetLayoutOf(last, LayoutOf(last) & ~loAfterEndTag);
    }
}

void TReader::CloseElement() {
    if (UpperCase(name_) != current_->Name())
        Message("End-Tag \"</" + current_->Name() + ">\" erwartet, aber \"</" + name_ + ">\" gefunden " +
                Position());
    MoveLineBreakToEndTag();
    if (!current_->Parent()) throw Exception("More elements where closed than created!");
    current_ = current_->Parent();
}

std::string TReader::Run() {
    try {
        Scan();
    } catch (const Exception&) {
        Finish(false);
        throw;
    }
    std::string unfinished = Unfinished();
    // Only in this state did the input's last line end reach the top level.
    Finish(state_ == TState::between && current_ == document_);
    return unfinished;
}

// A file cut off (a full disk, a copy broken off) ends inside a tag or with
// elements still open; a file the writer made never does.
std::string TReader::Unfinished() const {
    switch (state_) {
    case TState::afterLessThan:
    case TState::tagName:
    case TState::inTag:
        return "the input ends inside a start tag";
    case TState::value:
        return "the input ends inside an attribute value";
    case TState::endTag:
        return "the input ends inside an end tag";
    case TState::comment:
        return "the input ends inside a comment";
    case TState::between:
    case TState::text:
        break;
    }
    if (current_ == document_) return {};
    return "the input ends before the end tag of " +
           (current_->Name().empty() ? "an element" : current_->Name());
}

// The writer closes whatever the input left open, and the written file ends
// with a line end that marks its last top-level node when it is read. The
// tree is brought to that shape here, so that a file the program wrote reads
// back to the very tree it was written from and every later save repeats it
// byte for byte. Input that ended at the top level between nodes is left as
// read.
void TReader::Finish(bool lineEndTaken) {
    if (lineEndTaken) return;
    if (state_ == TState::inTag || state_ == TState::value) SettleAttributeOrder();
    // A text inside an open element is followed by its end tag when written
    // (the check may have run already, at a '<' that the input ended after).
    if (text_ && current_ != document_) {
        if (state_ == TState::text) TrailingLineCheck();
        if (text_->EndedWithBlankLine) current_->SetLayout(current_->Layout() | loEndTagNewLine);
    }
    while (current_ != document_) {
        MoveLineBreakToEndTag();
        current_ = current_->Parent();
    }
    if (document_->ChildCount() == 0) return;
    TNode* last = document_->Child(document_->ChildCount() - 1);
    if (HasLayout(last)) SetLayoutOf(last, LayoutOf(last) | loAfterEndTag);
}

void TReader::Scan() {
    TState& state = state_;
    int c = Next();
    while (c != EndOfInput) {
        switch (state) {
        case TState::between:
            if (c == '<') {
                tagLine_ = int(line_) + 1;
                c = Next();
                state = TState::afterLessThan;
            } else if (c == '\r') {
                LineBreak();
                c = Next();
            } else if (c == ' ' || c == '\t') {
                c = Next();
            } else {
                text_ = current_->AddChild(std::make_unique<TText>(std::vector<std::string>(1)));
                text_->sourceLine_ = int(line_) + 1;
                state = TState::text;
            }
            break;
        case TState::text:
            if (c == '<') {
                TrailingLineCheck();
                state = TState::between;
                break;
            }
            if (c == '\r')
                text_->lines_.emplace_back();
            else
                text_->lines_.back() += static_cast<char>(c);
            Modified(*text_);
            c = Next();
            break;
        case TState::afterLessThan:
            if (IsTagSpace(c) || c == '>') {
                // Blanks or a line end between '<' and the name, and an empty
                // tag, which is dropped, keep what the text before told about
                // the line: the file is written without them, and what
                // follows must still begin the same line then.
                if (c == '>') state = TState::between;
                c = Next();
                break;
            }
            if (c == '!') {
                auto comment = std::make_unique<TComment>(std::vector<std::string>(1));
                // As for a start tag: a text that lost a blank last line
                // ended just before this comment's own line.
                if (blankLine_ || (text_ && text_->EndedWithBlankLine)) comment->SetLayout(loStartTagNewLine);
                comment_ = current_->AddChild(std::move(comment));
                c = Next();
                state = TState::comment;
            } else if (c == '/') {
                c = Next();
                name_.clear();
                if (text_ && text_->EndedWithBlankLine)
                    current_->SetLayout(current_->Layout() | loEndTagNewLine);
                state = TState::endTag;
            } else {
                name_.clear();
                tagNames_.clear();
                auto element = std::make_unique<TElement>();
                element->sourceLine_ = tagLine_;
                if ((text_ && text_->EndedWithBlankLine) || blankLine_) element->SetLayout(loStartTagNewLine);
                current_ = current_->AddChild(std::move(element));
                state = TState::tagName;
            }
            text_ = nullptr;
            blankLine_ = false;
            break;
        case TState::tagName:
            if (IsTagSpace(c)) {
                current_->SetName(name_);
                name_.clear();
                c = Next();
                state = TState::inTag;
            } else if (c == '>') {
                current_->SetName(name_);
                c = Next();
                state = TState::between;
            } else {
                name_ += static_cast<char>(c);
                c = Next();
            }
            break;
        case TState::inTag:
            if (IsTagSpace(c)) {
                c = Next();
            } else if (c == '>') {
                SettleAttributeOrder();
                c = Next();
                state = TState::between;
            } else if (c == '=' && !name_.empty()) {
                c = Next();
                if (c != '"') {
                    const std::string found =
                        c == EndOfInput ? std::string() : std::string(1, static_cast<char>(c));
                    Message("\" erwartet, aber " + found + " found " + Position());
                }
                value_.clear();
                c = Next();
                state = TState::value;
            } else if (c == '=' || c == '"') {
                Message("Ungültiges Zeichen entdeckt " + Position());
                c = Next();
            } else {
                name_ += static_cast<char>(c);
                c = Next();
            }
            break;
        case TState::value:
            if (c == '"') {
                // The writer's encoding ends a value at a NUL byte, so the
                // value read ends there too: it must read back as written.
                std::string decoded = HTMLToUTF8(value_);
                decoded.resize(std::min(decoded.size(), decoded.find('\0')));
                if (!decoded.empty()) tagNames_.push_back(std::string(CutName(name_)));
                current_->SetAttribute(name_, decoded);
                name_.clear();
                state = TState::inTag;
            } else {
                value_ += static_cast<char>(c);
            }
            c = Next();
            break;
        case TState::endTag:
            if (c == '>') {
                CloseElement();
                state = TState::between;
            } else if (!IsTagSpace(c)) {
                name_ += static_cast<char>(c);
            }
            c = Next();
            break;
        case TState::comment:
            if (c == '>')
                state = TState::between;
            else if (c == '\r')
                comment_->lines_.emplace_back();
            else
                comment_->lines_.back() += static_cast<char>(c);
            if (c != '>') Modified(*comment_);
            c = Next();
            break;
        }
    }
}

TDocument::TDocument() = default;

TDocument::~TDocument() {
    SetRecorder(nullptr);
}

void TDocument::SetRecorder(IChangeRecorder* recorder) {
    if ((recorder_ != nullptr) != (recorder != nullptr))
        RecordingDocuments.fetch_add(recorder ? 1 : -1, std::memory_order_relaxed);
    recorder_ = recorder;
}

TDocument* DocumentOf(TNode& node) {
    TNode* root = &node;
    while (root->Parent())
        root = root->Parent();
    return dynamic_cast<TDocument*>(root);
}

bool IsWithin(const TNode& node, const TNode& ancestor) {
    for (const TNode* at = &node; at; at = at->Parent())
        if (at == &ancestor) return true;
    return false;
}

void TDocument::Updated(const std::vector<TNode*>& touched) {
    NotifyObservers(this, TObserveEvent::updated, const_cast<std::vector<TNode*>*>(&touched));
}

std::unique_ptr<TNode> ExactCopy(const TNode& node) {
    std::unique_ptr<TNode> copy = node.Clone();
    std::vector<std::pair<const TNode*, TNode*>> pending{{&node, copy.get()}};
    while (!pending.empty()) {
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

std::string TDocument::ReadLines(const std::vector<std::string>& lines) {
    ClearChildren();
    SetLayout(0);
    return TReader(*this, lines).Run();
}

std::unique_ptr<TNode> TDocument::Create() const {
    return std::make_unique<TDocument>();
}

// ---------------------------------------------------------------------------
// Character references

namespace {

struct TEntity {
    std::string_view Name; // lower case
    std::uint16_t Small;   // for the name written in lower case
    std::uint16_t Capital; // for a name with an upper-case letter; 0: none
};

// HTML 4.01's character entities plus apos, names that differ only in case
// folded into one row, and five additional names; sorted by name.
constexpr std::array<TEntity, 194> Entities{{
    {"aacute", 0x00E1, 0x00C1},      {"acirc", 0x00E2, 0x00C2},    {"acute", 0x00B4, 0x0000},
    {"add", 0x002B, 0x0000},         {"aelig", 0x00E6, 0x00C6},    {"agrave", 0x00E0, 0x00C0},
    {"alefsym", 0x2135, 0x0000},     {"alpha", 0x03B1, 0x0391},    {"amp", 0x0026, 0x0000},
    {"and", 0x2227, 0x0000},         {"ang", 0x2220, 0x0000},      {"apos", 0x0027, 0x0000},
    {"aring", 0x00E5, 0x00C5},       {"asymp", 0x2248, 0x0000},    {"atilde", 0x00E3, 0x00C3},
    {"auml", 0x00E4, 0x00C4},        {"bdquo", 0x201E, 0x0000},    {"beta", 0x03B2, 0x0392},
    {"brvbar", 0x00A6, 0x0000},      {"bull", 0x2022, 0x0000},     {"cap", 0x2229, 0x0000},
    {"ccedil", 0x00E7, 0x00C7},      {"cedil", 0x00B8, 0x0000},    {"cent", 0x00A2, 0x0000},
    {"chi", 0x03C7, 0x03A7},         {"circ", 0x02C6, 0x0000},     {"clubs", 0x2663, 0x0000},
    {"cong", 0x2245, 0x0000},        {"copy", 0x00A9, 0x0000},     {"crarr", 0x21B5, 0x0000},
    {"cup", 0x222A, 0x0000},         {"curren", 0x00A4, 0x0000},   {"dagger", 0x2020, 0x2021},
    {"darr", 0x2193, 0x21D3},        {"deg", 0x00B0, 0x0000},      {"delta", 0x03B4, 0x0394},
    {"diams", 0x2666, 0x0000},       {"divide", 0x00F7, 0x0000},   {"eacute", 0x00E9, 0x00C9},
    {"ecirc", 0x00EA, 0x00CA},       {"egrave", 0x00E8, 0x00C8},   {"empty", 0x2205, 0x0000},
    {"emsp", 0x2003, 0x0000},        {"ensp", 0x2002, 0x0000},     {"epsilon", 0x03B5, 0x0395},
    {"equal", 0x003D, 0x0000},       {"equiv", 0x2261, 0x0000},    {"eta", 0x03B7, 0x0397},
    {"eth", 0x00F0, 0x00D0},         {"euml", 0x00EB, 0x00CB},     {"euro", 0x20AC, 0x0000},
    {"exclamation", 0x0021, 0x0000}, {"exist", 0x2203, 0x0000},    {"fnof", 0x0192, 0x0000},
    {"forall", 0x2200, 0x0000},      {"frac12", 0x00BD, 0x0000},   {"frac14", 0x00BC, 0x0000},
    {"frac34", 0x00BE, 0x0000},      {"frasl", 0x2044, 0x0000},    {"gamma", 0x03B3, 0x0393},
    {"ge", 0x2265, 0x0000},          {"gt", 0x003E, 0x0000},       {"harr", 0x2194, 0x21D4},
    {"hearts", 0x2665, 0x0000},      {"hellip", 0x2026, 0x0000},   {"horbar", 0x2015, 0x0000},
    {"iacute", 0x00ED, 0x00CD},      {"icirc", 0x00EE, 0x00CE},    {"iexcl", 0x00A1, 0x0000},
    {"igrave", 0x00EC, 0x00CC},      {"image", 0x2111, 0x0000},    {"infin", 0x221E, 0x0000},
    {"int", 0x222B, 0x0000},         {"iota", 0x03B9, 0x0399},     {"iquest", 0x00BF, 0x0000},
    {"isin", 0x2208, 0x0000},        {"iuml", 0x00EF, 0x00CF},     {"kappa", 0x03BA, 0x039A},
    {"lambda", 0x03BB, 0x039B},      {"lang", 0x2329, 0x0000},     {"laquo", 0x00AB, 0x0000},
    {"larr", 0x2190, 0x21D0},        {"lceil", 0x2308, 0x0000},    {"ldquo", 0x201C, 0x0000},
    {"le", 0x2264, 0x0000},          {"lfloor", 0x230A, 0x0000},   {"lowast", 0x2217, 0x0000},
    {"loz", 0x25CA, 0x0000},         {"lrm", 0x200E, 0x0000},      {"lsaquo", 0x2039, 0x0000},
    {"lsquo", 0x2018, 0x0000},       {"lt", 0x003C, 0x0000},       {"macr", 0x00AF, 0x0000},
    {"mdash", 0x2014, 0x0000},       {"micro", 0x00B5, 0x0000},    {"middot", 0x00B7, 0x0000},
    {"minus", 0x2212, 0x0000},       {"mu", 0x03BC, 0x039C},       {"nabla", 0x2207, 0x0000},
    {"nbsp", 0x00A0, 0x0000},        {"ndash", 0x2013, 0x0000},    {"ne", 0x2260, 0x0000},
    {"ni", 0x220B, 0x0000},          {"not", 0x00AC, 0x0000},      {"notin", 0x2209, 0x0000},
    {"nsub", 0x2284, 0x0000},        {"ntilde", 0x00F1, 0x00D1},   {"nu", 0x03BD, 0x039D},
    {"oacute", 0x00F3, 0x00D3},      {"ocirc", 0x00F4, 0x00D4},    {"oelig", 0x0153, 0x0152},
    {"ograve", 0x00F2, 0x00D2},      {"oline", 0x203E, 0x0000},    {"omega", 0x03C9, 0x03A9},
    {"omicron", 0x03BF, 0x039F},     {"oplus", 0x2295, 0x0000},    {"or", 0x2228, 0x0000},
    {"ordf", 0x00AA, 0x0000},        {"ordm", 0x00BA, 0x0000},     {"oslash", 0x00F8, 0x00D8},
    {"otilde", 0x00F5, 0x00D5},      {"otimes", 0x2297, 0x0000},   {"ouml", 0x00F6, 0x00D6},
    {"para", 0x00B6, 0x0000},        {"part", 0x2202, 0x0000},     {"percent", 0x0025, 0x0000},
    {"permil", 0x2030, 0x0000},      {"perp", 0x22A5, 0x0000},     {"phi", 0x03C6, 0x03A6},
    {"pi", 0x03C0, 0x03A0},          {"piv", 0x03D6, 0x0000},      {"plusmn", 0x00B1, 0x0000},
    {"pound", 0x00A3, 0x0000},       {"prime", 0x2032, 0x2033},    {"prod", 0x220F, 0x0000},
    {"prop", 0x221D, 0x0000},        {"psi", 0x03C8, 0x03A8},      {"quot", 0x0022, 0x0000},
    {"radic", 0x221A, 0x0000},       {"rang", 0x232A, 0x0000},     {"raquo", 0x00BB, 0x0000},
    {"rarr", 0x2192, 0x21D2},        {"rceil", 0x2309, 0x0000},    {"rdquo", 0x201D, 0x0000},
    {"real", 0x211C, 0x0000},        {"reg", 0x00AE, 0x0000},      {"rfloor", 0x230B, 0x0000},
    {"rho", 0x03C1, 0x03A1},         {"rlm", 0x200F, 0x0000},      {"rsaquo", 0x203A, 0x0000},
    {"rsquo", 0x2019, 0x0000},       {"sbquo", 0x201A, 0x0000},    {"scaron", 0x0161, 0x0160},
    {"sdot", 0x22C5, 0x0000},        {"sect", 0x00A7, 0x0000},     {"shy", 0x00AD, 0x0000},
    {"sigma", 0x03C3, 0x03A3},       {"sigmaf", 0x03C2, 0x0000},   {"sim", 0x223C, 0x0000},
    {"spades", 0x2660, 0x0000},      {"sub", 0x2282, 0x0000},      {"sube", 0x2286, 0x0000},
    {"sum", 0x2211, 0x0000},         {"sup", 0x2283, 0x0000},      {"sup1", 0x00B9, 0x0000},
    {"sup2", 0x00B2, 0x0000},        {"sup3", 0x00B3, 0x0000},     {"supe", 0x2287, 0x0000},
    {"szlig", 0x00DF, 0x0000},       {"tau", 0x03C4, 0x03A4},      {"there4", 0x2234, 0x0000},
    {"theta", 0x03B8, 0x0398},       {"thetasym", 0x03D1, 0x0000}, {"thinsp", 0x2009, 0x0000},
    {"thorn", 0x00FE, 0x00DE},       {"tilde", 0x02DC, 0x0000},    {"times", 0x00D7, 0x0000},
    {"trade", 0x2122, 0x0000},       {"uacute", 0x00FA, 0x00DA},   {"uarr", 0x2191, 0x21D1},
    {"ucirc", 0x00FB, 0x00DB},       {"ugrave", 0x00F9, 0x00D9},   {"uml", 0x00A8, 0x0000},
    {"upsih", 0x03D2, 0x0000},       {"upsilon", 0x03C5, 0x03A5},  {"uuml", 0x00FC, 0x00DC},
    {"weierp", 0x2118, 0x0000},      {"xi", 0x03BE, 0x039E},       {"yacute", 0x00FD, 0x00DD},
    {"yen", 0x00A5, 0x0000},         {"yuml", 0x00FF, 0x0178},     {"zeta", 0x03B6, 0x0396},
    {"zwj", 0x200D, 0x0000},         {"zwnj", 0x200C, 0x0000},
}};

constexpr std::size_t MaxEntityName = 11;
constexpr std::uint32_t MaxCodePoint = 0x10FFFF;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAsciiAlnum(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void AppendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Digits in the given base from text[start]; the value saturates above
// MaxCodePoint. Returns the end of the digits.
std::size_t ParseNumber(std::string_view text, std::size_t start, int base, std::uint32_t& value) {
    value = 0;
    std::size_t pos = start;
    for (; pos < text.size(); ++pos) {
        const int digit = base == 16 ? HexValue(text[pos]) : (IsDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0) break;
        value = std::min<std::uint32_t>(value * base + digit, MaxCodePoint + 1);
    }
    return pos;
}

// The code point of the reference that starts with the '&' at text[start], and
// its length; false when no reference starts there.
bool ParseReference(std::string_view text, std::size_t start, std::uint32_t& codePoint, std::size_t& length) {
    std::size_t pos = start + 1;
    if (pos < text.size() && text[pos] == '#') {
        ++pos;
        const bool hex = pos < text.size() && text[pos] == 'x';
        if (hex) ++pos;
        const std::size_t end = ParseNumber(text, pos, hex ? 16 : 10, codePoint);
        if (end == pos || end >= text.size() || text[end] != ';' || codePoint > MaxCodePoint) return false;
        length = end + 1 - start;
        return true;
    }
    std::size_t end = pos;
    while (end < text.size() && IsAsciiAlnum(text[end]))
        ++end;
    if (end == pos || end >= text.size() || text[end] != ';' || end - pos > MaxEntityName) return false;
    const std::string_view written = text.substr(pos, end - pos);
    std::string lower(written);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto row =
        std::lower_bound(Entities.begin(), Entities.end(), lower,
                         [](const TEntity& entity, const std::string& name) { return entity.Name < name; });
    if (row == Entities.end() || row->Name != lower) return false;
    const bool capital = lower != written;
    codePoint = capital ? row->Capital : row->Small;
    if (codePoint == 0) return false;
    length = end + 1 - start;
    return true;
}

// The code point of the well-formed UTF-8 sequence at text[start] and its
// length; false for an invalid lead byte, a missing continuation byte (also at
// the end of the text), an overlong form or a value above U+10FFFF. Encoded
// surrogates are accepted so that any value HTMLToUTF8 produces comes back.
bool DecodeUTF8(std::string_view text, std::size_t start, std::uint32_t& codePoint, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[start]);
    std::uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (text.size() - start < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[start + k]);
        if ((next & 0xC0) != 0x80) return false;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return codePoint >= minimum && codePoint <= MaxCodePoint;
}

} // namespace

std::string UTF8ToHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] != '\0') {
        const auto byte = static_cast<unsigned char>(text[pos]);
        std::uint32_t codePoint = byte;
        std::size_t length = 1;
        if (byte >= 0x80 && !DecodeUTF8(text, pos, codePoint, length)) {
            codePoint = byte;
            length = 1;
        }
        pos += length;
        if (codePoint >= 32 && codePoint <= 126 && codePoint != '<' && codePoint != '>' && codePoint != '&' &&
            codePoint != '"') {
            out += static_cast<char>(codePoint);
        } else {
            out += "&#";
            out += std::to_string(codePoint);
            out += ';';
        }
    }
    return out;
}

std::string HTMLToUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t codePoint = 0;
        std::size_t length = 0;
        if (text[pos] == '&' && ParseReference(text, pos, codePoint, length)) {
            AppendUTF8(out, codePoint);
            pos += length;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

void SelfCheck() {
    const std::string_view input =
        "hallo 123 &#34; &auml;&ouml;&uuml;&szlig; &#x263B; &Auml;&darr;&dArr; &bla;bla "
        "&blablablablabla&#9787; ;; &#x;";
    const std::string_view expected = "hallo 123 \" äöüß ☻ Ä↓⇓ &bla;bla &blablablablabla☻ ;; &#x;";
    if (HTMLToUTF8(input) != expected) throw Exception("HTMLToUTF8 give wrong result!");
}

} // namespace XML
