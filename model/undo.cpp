#include "model/undo.h"

#include "xml/xmlUtil.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace Undo {

namespace {

// Child indices from the document down to a node.
using TPath = std::vector<std::size_t>;

enum class TKind { Attribute, Lines, Insert, Remove };

// One recorded operation. Path leads to the element or text for Attribute and
// Lines, to the parent for Insert and Remove. Detached holds the child while
// it is out of the tree: for Insert after the undo, for Remove (as an exact
// copy, since the caller may destroy the original) while the removal stands.
struct TOperation {
    TKind Kind = TKind::Attribute;
    TPath Path;
    std::size_t Index = 0;
    std::string Name;
    std::optional<std::string> Before;
    std::optional<std::string> After;
    // All attributes of the element before and after the change: put back
    // whole when the values match, so that the slot order comes back too.
    XML::TAttributes AllBefore{XML::TAttribute{}};
    XML::TAttributes AllAfter{XML::TAttribute{}};
    std::vector<std::string> LinesBefore;
    std::vector<std::string> LinesAfter;
    std::unique_ptr<XML::TNode> Detached;
};

struct TStepRecord {
    std::string Name;
    const void* MergeKey = nullptr;
    std::vector<TOperation> Operations;
};

// Raised inside the recorder when a recorded position no longer fits the tree.
struct TLostPosition {};

std::optional<std::string> Copy(const std::string* value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

const std::string* Pointer(const std::optional<std::string>& value) {
    return value ? &*value : nullptr;
}

} // namespace

class TRecorder : public XML::IChangeRecorder, public XML::IObserver {
public:
    explicit TRecorder(TUndoStack& owner) : Owner(owner) {}
    ~TRecorder() override {
        OnChange = nullptr;
        Attach(nullptr);
    }

    TUndoStack& Owner;
    XML::TDocument* Document = nullptr;
    std::vector<TStepRecord> Steps;
    std::size_t Done = 0;                 // steps in effect: Steps[0, Done)
    std::optional<std::size_t> CleanDone; // Done of the saved state, if reachable
    int Depth = 0;                        // nesting of open steps
    TStepRecord Open;                     // the step being recorded
    bool Mergeable = false;               // the newest step may take a merge
    bool Applying = false;                // Undo or Redo is changing the tree
    std::function<void()> OnChange;
    // Operations of the open step already holding the state before the first
    // change of an attribute or a text since the last structural change.
    std::map<std::pair<const XML::TNode*, std::string>, std::size_t> Attributes;
    std::map<const XML::TNode*, std::size_t> Lines;

    void Attach(XML::TDocument* document) {
        if (Document) {
            Document->SetRecorder(nullptr);
            Document->DetachObserver(this);
        }
        Document = document;
        Depth = 0;
        Open = {};
        Forget();
        CleanDone = 0;
        if (Document) {
            Document->SetRecorder(this);
            Document->AttachObserver(this);
        }
    }

    void Forget() {
        CleanDone = CleanDone == Done ? std::optional<std::size_t>(0) : std::nullopt;
        Steps.clear();
        Done = 0;
        Open.Operations.clear();
        Mergeable = false;
        Attributes.clear();
        Lines.clear();
        Notify();
    }

    void Notify() const {
        if (OnChange) OnChange();
    }

    // ---- IObserver: the document going away ----
    void ObservedChanged(XML::TNode* sender, XML::TObserveEvent event, void* /*data*/) override {
        if (event == XML::TObserveEvent::freed && sender == Document) {
            Document = nullptr;
            Depth = 0;
            Open = {};
            Forget();
        }
    }

    // ---- IChangeRecorder ----
    void AttributeChanging(XML::TElement& element, std::string_view name) override {
        if (!Recording(false)) return;
        auto key = std::make_pair(static_cast<const XML::TNode*>(&element), std::string(name));
        if (Attributes.count(key)) return;
        TOperation operation;
        operation.Kind = TKind::Attribute;
        operation.Path = PathOf(element);
        operation.Name = key.second;
        operation.Before = Copy(element.FindAttribute(name));
        operation.AllBefore = element.Attributes();
        Attributes.emplace(std::move(key), Open.Operations.size());
        Open.Operations.push_back(std::move(operation));
    }

    void LinesChanging(XML::TText& text) override {
        if (!Recording(false) || Lines.count(&text)) return;
        TOperation operation;
        operation.Kind = TKind::Lines;
        operation.Path = PathOf(text);
        operation.LinesBefore = text.Lines();
        Lines.emplace(&text, Open.Operations.size());
        Open.Operations.push_back(std::move(operation));
    }

    void ChildInserted(XML::TElement& parent, std::size_t index) override {
        if (!Recording(true)) return;
        TOperation operation;
        operation.Kind = TKind::Insert;
        operation.Path = PathOf(parent);
        operation.Index = index;
        Open.Operations.push_back(std::move(operation));
    }

    void ChildRemoving(XML::TElement& parent, std::size_t index) override {
        if (!Recording(true)) return;
        TOperation operation;
        operation.Kind = TKind::Remove;
        operation.Path = PathOf(parent);
        operation.Index = index;
        operation.Detached = XML::ExactCopy(*parent.Child(index));
        Open.Operations.push_back(std::move(operation));
    }

    // Whether to record a change now. A change outside every step ends
    // merging and makes the saved state unreachable; one of the structure
    // also clears the history. Positions change with the structure, so the
    // operations noted per node start afresh after it.
    bool Recording(bool structural) {
        if (Applying) return false;
        if (Depth == 0) {
            Mergeable = false;
            CleanDone.reset();
            if (structural) Forget();
            return false;
        }
        if (structural) {
            Attributes.clear();
            Lines.clear();
        }
        return true;
    }

    TPath PathOf(const XML::TNode& node) const {
        TPath path;
        for (const XML::TNode* current = &node; current->Parent(); current = current->Parent()) {
            // From the back: a step that appends many children (an import)
            // changes each new one right after adding it.
            const XML::TChildNodes& siblings = current->Parent()->Children();
            std::size_t index = siblings.size() - 1;
            while (siblings[index].get() != current)
                --index;
            path.push_back(index);
        }
        return {path.rbegin(), path.rend()};
    }

    XML::TNode& Resolve(const TPath& path) const {
        XML::TNode* node = Document;
        for (const std::size_t index : path) {
            XML::TElement* element = node->AsElement();
            if (!element || index >= element->ChildCount()) throw TLostPosition();
            node = element->Child(index);
        }
        return *node;
    }

    XML::TElement& ResolveElement(const TPath& path) const {
        XML::TElement* element = Resolve(path).AsElement();
        if (!element) throw TLostPosition();
        return *element;
    }

    XML::TText& ResolveText(const TPath& path) const {
        XML::TText* text = Resolve(path).AsText();
        if (!text) throw TLostPosition();
        return *text;
    }

    // Values are put back by name, so that a change made outside the history
    // survives; then the slots are arranged as recorded, which is the order
    // the writer follows. An element that holds exactly the recorded values
    // gets the recorded slots. One that differs by a change made outside the
    // history (a view stored at a save) keeps the recorded slots of the
    // others: a recorded attribute gone now leaves its slot free, and one
    // the record does not hold follows in its present order. Without this an
    // undone and redone edit would write the attributes in another order.
    static void KeepOrder(XML::TElement& element, const XML::TAttributes& recorded) {
        if (XML::SameAttributes(element.Attributes(), recorded)) {
            element.ReplaceAttributes(recorded);
            return;
        }
        XML::TAttributes arranged = recorded;
        std::vector<std::string> gone;
        for (const XML::TAttribute& attribute : recorded.Items())
            if (!attribute.Name.empty() && !element.FindAttribute(attribute.Name))
                gone.push_back(attribute.Name);
        for (const std::string& name : gone)
            arranged.Remove(XML::TAttribute{name, {}});
        for (std::size_t slot = 0; slot < arranged.Count(); ++slot)
            if (!arranged.IsFree(slot))
                arranged.Replace(
                    slot, XML::TAttribute{arranged[slot].Name, *element.FindAttribute(arranged[slot].Name)});
        for (const XML::TAttribute& attribute : element.Attributes().Items())
            if (!attribute.Name.empty() && std::find(recorded.Items().begin(), recorded.Items().end(),
                                                     attribute) == recorded.Items().end())
                arranged.Add(attribute);
        element.ReplaceAttributes(arranged);
    }

    static void Insert(XML::TElement& parent, std::size_t index, std::unique_ptr<XML::TNode>& node) {
        if (!node || index > parent.ChildCount()) throw TLostPosition();
        parent.InsertChild(std::move(node), index < parent.ChildCount() ? parent.Child(index) : nullptr);
    }

    static void Take(XML::TElement& parent, std::size_t index, std::unique_ptr<XML::TNode>& node) {
        if (index >= parent.ChildCount()) throw TLostPosition();
        node = parent.DeleteChild(index);
    }

    XML::TNode* Reverse(TOperation& operation) {
        switch (operation.Kind) {
        case TKind::Attribute: {
            XML::TElement& element = ResolveElement(operation.Path);
            operation.After = Copy(element.FindAttribute(operation.Name));
            operation.AllAfter = element.Attributes();
            element.RestoreAttribute(operation.Name, Pointer(operation.Before));
            KeepOrder(element, operation.AllBefore);
            return &element;
        }
        case TKind::Lines: {
            XML::TText& text = ResolveText(operation.Path);
            operation.LinesAfter = text.Lines();
            text.SetLines(operation.LinesBefore);
            return &text;
        }
        case TKind::Insert: {
            XML::TElement& parent = ResolveElement(operation.Path);
            Take(parent, operation.Index, operation.Detached);
            return &parent;
        }
        case TKind::Remove: {
            XML::TElement& parent = ResolveElement(operation.Path);
            Insert(parent, operation.Index, operation.Detached);
            return &parent;
        }
        }
        return nullptr;
    }

    XML::TNode* Repeat(TOperation& operation) {
        switch (operation.Kind) {
        case TKind::Attribute: {
            XML::TElement& element = ResolveElement(operation.Path);
            element.RestoreAttribute(operation.Name, Pointer(operation.After));
            KeepOrder(element, operation.AllAfter);
            return &element;
        }
        case TKind::Lines: {
            XML::TText& text = ResolveText(operation.Path);
            text.SetLines(operation.LinesAfter);
            return &text;
        }
        case TKind::Insert: {
            XML::TElement& parent = ResolveElement(operation.Path);
            Insert(parent, operation.Index, operation.Detached);
            return &parent;
        }
        case TKind::Remove: {
            XML::TElement& parent = ResolveElement(operation.Path);
            Take(parent, operation.Index, operation.Detached);
            return &parent;
        }
        }
        return nullptr;
    }

    // Applies one step backwards or forwards. A position that no longer fits
    // (the tree was changed behind the history's back) ends the history; what
    // was applied stays, and the document counts as changed.
    std::vector<XML::TNode*> Apply(bool backwards) {
        std::vector<XML::TNode*> touched;
        if (!Document || Depth > 0 || (backwards ? Done == 0 : Done == Steps.size())) return touched;
        Mergeable = false;
        Applying = true;
        try {
            std::vector<TOperation>& operations = Steps[backwards ? Done - 1 : Done].Operations;
            if (backwards)
                for (auto operation = operations.rbegin(); operation != operations.rend(); ++operation)
                    touched.push_back(Reverse(*operation));
            else
                for (TOperation& operation : operations)
                    touched.push_back(Repeat(operation));
            backwards ? --Done : ++Done;
        } catch (const TLostPosition&) {
            CleanDone.reset();
            Forget();
        }
        Applying = false;
        if (CleanDone == Done)
            Document->ResetChanges();
        else if (Document->Changes() == 0)
            // Taking out a node made since the last save leaves no flag, yet
            // the tree differs from the saved one.
            Document->SetChanges(XML::chModified);
        // The views over the document follow what changed, once per step.
        std::vector<XML::TNode*> attached;
        for (XML::TNode* node : touched)
            if (node && XML::IsWithin(*node, *Document)) attached.push_back(node);
        Document->Updated(attached);
        Notify();
        return touched;
    }
};

// ---------------------------------------------------------------------------
// TUndoStack

TUndoStack::TUndoStack() : recorder_(std::make_unique<TRecorder>(*this)) {}

TUndoStack::~TUndoStack() = default;

void TUndoStack::Attach(XML::TDocument* document) {
    recorder_->Attach(document);
}

XML::TDocument* TUndoStack::Document() const {
    return recorder_->Document;
}

void TUndoStack::Begin(const std::string& name, const void* mergeKey) {
    TRecorder& r = *recorder_;
    if (r.Depth++ > 0) return;
    // Only the newest step, still in effect and not the saved state, merges.
    const bool merge = r.Mergeable && mergeKey && r.Done == r.Steps.size() && r.Done > 0 &&
                       r.Steps.back().MergeKey == mergeKey && r.Steps.back().Name == name &&
                       r.CleanDone != r.Done;
    if (merge) {
        r.Open = std::move(r.Steps.back());
        r.Steps.pop_back();
        --r.Done;
    } else {
        r.Open = TStepRecord{name, mergeKey, {}};
        r.Attributes.clear();
        r.Lines.clear();
    }
}

void TUndoStack::End() {
    TRecorder& r = *recorder_;
    if (r.Depth == 0 || --r.Depth > 0) return;
    if (r.Open.Operations.empty()) {
        r.Open = {};
        return;
    }
    // A new edit: what could be redone is gone.
    if (r.Done < r.Steps.size()) {
        if (r.CleanDone && *r.CleanDone > r.Done) r.CleanDone.reset();
        r.Steps.erase(r.Steps.begin() + static_cast<std::ptrdiff_t>(r.Done), r.Steps.end());
    }
    r.Mergeable = r.Open.MergeKey != nullptr;
    r.Steps.push_back(std::move(r.Open));
    r.Open = {};
    r.Done = r.Steps.size();
    r.Notify();
}

bool TUndoStack::StepOpen() const {
    return recorder_->Depth > 0;
}

void TUndoStack::BreakMerge() {
    recorder_->Mergeable = false;
}

bool TUndoStack::CanUndo() const {
    return recorder_->Depth == 0 && recorder_->Done > 0;
}

bool TUndoStack::CanRedo() const {
    return recorder_->Depth == 0 && recorder_->Done < recorder_->Steps.size();
}

std::string TUndoStack::UndoName() const {
    return CanUndo() ? recorder_->Steps[recorder_->Done - 1].Name : std::string();
}

std::string TUndoStack::RedoName() const {
    return CanRedo() ? recorder_->Steps[recorder_->Done].Name : std::string();
}

std::vector<XML::TNode*> TUndoStack::Undo() {
    return recorder_->Apply(true);
}

std::vector<XML::TNode*> TUndoStack::Redo() {
    return recorder_->Apply(false);
}

void TUndoStack::SetClean() {
    recorder_->CleanDone = recorder_->Done;
    recorder_->Mergeable = false;
    recorder_->Notify();
}

void TUndoStack::SetOnChange(std::function<void()> onChange) {
    recorder_->OnChange = std::move(onChange);
}

bool TUndoStack::IsClean() const {
    return recorder_->CleanDone == recorder_->Done;
}

void TUndoStack::Clear() {
    recorder_->Forget();
}

std::size_t TUndoStack::Count() const {
    return recorder_->Steps.size();
}

std::size_t TUndoStack::Index() const {
    return recorder_->Done;
}

// ---------------------------------------------------------------------------

TUndoStack* StackOf(XML::TNode* node) {
    if (!node) return nullptr;
    XML::TDocument* document = XML::DocumentOf(*node);
    auto* recorder = document ? dynamic_cast<TRecorder*>(document->Recorder()) : nullptr;
    return recorder ? &recorder->Owner : nullptr;
}

TStep::TStep(XML::TNode* node, const std::string& name, const void* mergeKey) : stack_(StackOf(node)) {
    if (stack_) stack_->Begin(name, mergeKey);
}

TStep::~TStep() {
    if (stack_) stack_->End();
}

} // namespace Undo
