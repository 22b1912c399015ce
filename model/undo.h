// The undo history of a collection document: named steps of recorded document
// operations (attribute values, text lines, children put in and taken out),
// each undone by its inverse and redone again. Nodes are found again by their
// position in the tree, so a node destroyed after its removal comes back as an
// exact copy. Only changes made while a step is open are recorded; a change
// of the structure outside every step clears the history (positions could no
// longer be trusted), any other change outside a step only means that the
// saved state can no longer be reached. No widgets; user-interface thread only.
//
// Usage:
//   Undo::TUndoStack history;
//   history.Attach(&document);            // empty history, current state clean
//   { Undo::TStep step(element, "Move Point"); element->SetAttribute("x", "2"); }
//   history.UndoName();                   // "Move Point"
//   history.Undo();                       // x back as it was, document unchanged
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace XML {
class TDocument;
class TNode;
} // namespace XML

namespace Undo {

class TRecorder;

class TUndoStack {
public:
    TUndoStack();
    ~TUndoStack();
    TUndoStack(const TUndoStack&) = delete;
    TUndoStack& operator=(const TUndoStack&) = delete;

    // Records the changes of this document from now on (null: of none); the
    // history starts empty and the current state counts as the saved one.
    void Attach(XML::TDocument* document);
    XML::TDocument* Document() const;

    // Opens a step, or a nested one that belongs to the step already open.
    // A step with a merge key equal to that of the newest step, opened before
    // anything else happened (BreakMerge, Undo, another step, a save), joins
    // that step: the moves of one drag, the key strokes typed into one field.
    // Opening a step drops the steps that could be redone.
    void Begin(const std::string& name, const void* mergeKey = nullptr);
    // Closes the innermost open step. A step that recorded nothing leaves no
    // trace in the history.
    void End();
    bool StepOpen() const;
    // Ends merging: the next step opens a new entry whatever its key.
    void BreakMerge();

    bool CanUndo() const;
    bool CanRedo() const;
    // The name of the step Undo (Redo) would take back (do again); "" when none.
    std::string UndoName() const;
    std::string RedoName() const;
    // Take back or do again one step; nothing while a step is open. Return
    // the nodes whose attributes, lines or children changed (still alive;
    // those taken out of the tree are detached), after the document told its
    // observers of the attached ones ("updated": the views follow). Arriving
    // at the saved state clears the document's change flags; any other state
    // leaves them set.
    std::vector<XML::TNode*> Undo();
    std::vector<XML::TNode*> Redo();

    // The current state is the saved one (after a save or a load).
    void SetClean();
    // Whether the current state is the saved one as far as the history knows.
    bool IsClean() const;
    // Forgets every step; the saved state stays reachable only if current.
    void Clear();

    // Called whenever what Undo and Redo would do may have changed (a step
    // recorded, undone or redone, the history cleared, a save).
    void SetOnChange(std::function<void()> onChange);

    // Number of steps in the history and the position between them.
    std::size_t Count() const;
    std::size_t Index() const;

private:
    std::unique_ptr<TRecorder> recorder_;
};

// The history recording a node's document, or null.
TUndoStack* StackOf(XML::TNode* node);

// Keeps a step of the history of node's document open while it lives; does
// nothing for a node outside a document with a history.
class TStep {
public:
    TStep(XML::TNode* node, const std::string& name, const void* mergeKey = nullptr);
    ~TStep();
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;

private:
    TUndoStack* stack_;
};

} // namespace Undo
