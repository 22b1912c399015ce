// The undo history on a bare document: every kind of recorded operation taken
// back and done again to the exact written text, steps nested and merged, the
// saved state, and changes made behind the history's back.
#include "model/undo.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

const TLines Source{
    "<GUITABS>",
    " <TINTERPOLATION1DIM name=\"One\">",
    "  <POINTS title=\"p\">",
    "   <POINT x=\"1\" y=\"2\" d=\"0\"></POINT>",
    "   <POINT x=\"3\" y=\"4\" d=\"0\"></POINT>",
    "   <POINT x=\"5\" y=\"6\" d=\"0\"></POINT>",
    "  </POINTS>",
    "  <!-- a remark -->",
    "  <TABLE>#1 2",
    "3 4</TABLE>",
    " </TINTERPOLATION1DIM>",
    "</GUITABS>",
};

// Looked up afresh on each call, because an undo or redo may have put a different object in the
// place of a destroyed one. The result is dereferenced unchecked, so the element must be in the
// document.
XML::TElement& Tab(XML::TDocument& document) {
    return *document.FindElement("TINTERPOLATION1DIM", 0);
}

XML::TElement& Points(XML::TDocument& document) {
    return *document.FindElement("POINTS", 0);
}

// The index is the present position among the children of POINTS, so the same number means another
// point once an earlier one is deleted or inserted.
XML::TElement& Point(XML::TDocument& document, std::size_t index) {
    return *Points(document).Child(index)->AsElement();
}

// Each test gets a freshly read document with a history attached to it. The history is declared
// after the document and so is destroyed before it.
class UndoTest : public testing::Test {
protected:
    void SetUp() override {
        // Reading and clearing the flags come before the attaching, so that loading is no step and
        // the state attached counts as the saved one, with no changes. The text is compared in its
        // written form, not with Source, so differences of layout between the two do not matter.
        document.ReadLines(Source);
        document.ResetChanges();
        history.Attach(&document);
        original = Text();
    }
    // Runs an edit inside one step of the history.
    void Step(const std::string& name, const std::function<void()>& edit) {
        // The step needs a name of its own to stay open while the edit runs; a temporary would be
        // closed before the edit began. It is given the document, and the history is found through
        // that.
        Undo::TStep step(&document, name);
        edit();
    }
    TLines Text() const { return document.WriteLines(); }

    XML::TDocument document;
    Undo::TUndoStack history;
    TLines original; // the document as written before any edit
};

// ---------------------------------------------------------------------------
// Each kind of operation: undone to the original text, redone to the edited one.

struct TEditCase {
    // Also the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* Name;
    // Takes the document as an argument because the table is built before any fixture exists;
    // nodes are looked up when the edit runs.
    std::function<void(XML::TDocument&)> Edit;
};

class UndoOperation : public UndoTest, public testing::WithParamInterface<TEditCase> {};

TEST_P(UndoOperation, UndoRestoresAndRedoRepeatsTheExactText) {
    // The whole edit is one step, however many changes it makes, so a single undo must bring back
    // the original text.
    Step("Edit", [&] { GetParam().Edit(document); });
    const TLines edited = Text();
    // An edit without effect would let the comparisons after undo and redo pass without testing
    // anything.
    ASSERT_NE(edited, original) << "the edit changed nothing";
    ASSERT_TRUE(history.CanUndo());
    EXPECT_EQ(history.UndoName(), "Edit");

    history.Undo();
    EXPECT_EQ(Text(), original);
    EXPECT_EQ(document.Changes(), 0) << "back at the state attached as saved";
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.RedoName(), "Edit");

    history.Redo();
    EXPECT_EQ(Text(), edited);
    EXPECT_NE(document.Changes(), 0);
    // A second undo shows that the redo left the step ready to be taken back again.
    history.Undo();
    EXPECT_EQ(Text(), original);
}

// Where an edit calls reset() on what RemoveChild or DeleteChild returns, the node is destroyed at
// once, so undo cannot count on the old object being there.
const TEditCase EditCases[] = {
    {"ChangeValue", [](XML::TDocument& d) { Point(d, 1).SetAttribute("x", "3.25"); }},
    {"AddAttribute", [](XML::TDocument& d) { Tab(d).SetAttribute("method", "2"); }},
    {"RemoveAttribute", [](XML::TDocument& d) { Point(d, 0).SetAttribute("y", ""); }},
    {"EmptyValue",
     [](XML::TDocument& d) {
         // SetAttribute with an empty text takes the attribute away, so an attribute that is
         // present but empty has to be made with RestoreAttribute and a pointer to an empty
         // string.
         const std::string empty;
         Tab(d).RestoreAttribute("blank", &empty);
     }},
    {"EmptyValueFilledThenRemoved",
     [](XML::TDocument& d) {
         // The attribute goes from absent to empty to "full" in one step. Undo must end at absent,
         // not at empty, and must put the removed name back as well.
         const std::string empty;
         Tab(d).RestoreAttribute("blank", &empty);
         Tab(d).SetAttribute("blank", "full");
         Tab(d).SetAttribute("name", "");
     }},
    {"ManyValuesOfOneAttribute",
     [](XML::TDocument& d) {
         // The x goes from "5" through "0", "1" and so on to "49"; undo must return to "5" and
         // redo to "49", not to a value between.
         for (int move = 0; move < 50; ++move)
             Point(d, 2).SetAttribute("x", std::to_string(move));
     }},
    {"AppendElementWithAttributes",
     [](XML::TDocument& d) {
         // The attributes are set after the element has joined the tree, so they are changes of
         // their own in the step, and redo has to restore them along with the element.
         auto* point = Points(d).AddChild(std::make_unique<XML::TElement>("POINT"));
         point->SetAttribute("x", "7");
         point->SetAttribute("y", "8");
     }},
    {"AppendManyThroughReallocations",
     [](XML::TDocument& d) {
         // POINTS grows from 3 to 43 children, with an attribute set after each insertion, so what
         // is recorded must hold while the list of children grows.
         for (int point = 0; point < 40; ++point)
             Points(d)
                 .AddChild(std::make_unique<XML::TElement>("POINT"))
                 ->SetAttribute("x", std::to_string(point));
     }},
    {"InsertFirst",
     [](XML::TDocument& d) {
         Points(d).InsertChild(std::make_unique<XML::TElement>("POINT"), Points(d).FirstChild());
     }},
    {"DeleteAndDestroyMiddle", [](XML::TDocument& d) { Points(d).RemoveChild(&Point(d, 1)).reset(); }},
    {"DeleteSubtree", [](XML::TDocument& d) { d.FindElement("GUITABS", 0)->DeleteChild(0).reset(); }},
    {"MoveLastToFront",
     [](XML::TDocument& d) { Points(d).InsertChild(&Point(d, 2), Points(d).FirstChild()); }},
    {"MoveToAnotherParent", [](XML::TDocument& d) { Tab(d).AddChild(&Point(d, 0)); }},
    {"ReplaceTextContent", [](XML::TDocument& d) { d.FindElement("TABLE", 0)->SetTextContent("#5 6\r7 8"); }},
    {"ChangeOneLine",
     [](XML::TDocument& d) { d.FindElement("TABLE", 0)->FirstChild()->AsText()->SetLine(1, "9 9"); }},
    {"ChangeComment", [](XML::TDocument& d) { Tab(d).Child(1)->AsText()->AddLine("more"); }},
    {"ClearChildren", [](XML::TDocument& d) { Points(d).ClearChildren(); }},
    {"EditThenDeleteTheSameElement",
     [](XML::TDocument& d) {
         // Both edits address point 0 but hit different elements: x="100" goes to the first point,
         // and after its deletion x="200" goes to the one that had x="3". Undo must therefore run
         // backwards: 200 to 3, the deleted point put back, then 100 to 1.
         Point(d, 0).SetAttribute("x", "100");
         Points(d).DeleteChild(0).reset();
         Point(d, 0).SetAttribute("x", "200");
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, UndoOperation, testing::ValuesIn(EditCases),
                         [](const testing::TestParamInfo<TEditCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Steps

TEST_F(UndoTest, NestedStepsFormOneStepNamedByTheOutermost) {
    // Begin and End are called directly here, so that edits can be made before, inside and after
    // the nested step while the outer one stays open.
    history.Begin("Random Buffer");
    Point(document, 0).SetAttribute("x", "10");
    Step("Add Point", [&] { Points(document).AddChild(std::make_unique<XML::TElement>("POINT")); });
    EXPECT_TRUE(history.StepOpen());
    EXPECT_FALSE(history.CanUndo()) << "nothing is undone while a step is open";
    EXPECT_TRUE(history.Undo().empty());
    // The nested step has ended, but the outer one has not, so this change still belongs to
    // "Random Buffer".
    Point(document, 1).SetAttribute("y", "20");
    history.End();

    EXPECT_EQ(history.Count(), 1u);
    EXPECT_EQ(history.UndoName(), "Random Buffer");
    history.Undo();
    EXPECT_EQ(Text(), original);
}

TEST_F(UndoTest, StepsAreUndoneOneByOneAcrossDestroyedNodes) {
    // The second step destroys the element the first one changed: undoing both
    // must find the re-inserted copy by its position.
    Step("Move Point", [&] { Point(document, 1).SetAttribute("x", "3.5"); });
    const TLines moved = Text();
    Step("Delete Point", [&] { Points(document).RemoveChild(&Point(document, 1)).reset(); });
    const TLines deleted = Text();
    Step("Add Point", [&] {
        Points(document).AddChild(std::make_unique<XML::TElement>("POINT"))->SetAttribute("x", "9");
    });
    const TLines added = Text();

    // Each pair is the step about to be undone and the text expected after it, which is the text
    // from before that step was made.
    const std::vector<std::pair<std::string, TLines>> back{
        {"Add Point", deleted}, {"Delete Point", moved}, {"Move Point", original}};
    for (const auto& [name, text] : back) {
        EXPECT_EQ(history.UndoName(), name);
        history.Undo();
        EXPECT_EQ(Text(), text) << "after undoing " << name;
    }
    for (const TLines& text : {moved, deleted, added}) {
        history.Redo();
        EXPECT_EQ(Text(), text);
    }
    EXPECT_FALSE(history.CanRedo());
}

TEST_F(UndoTest, UndoReportsTheChangedNodes) {
    // An attribute change is reported as the element itself, a deleted child as its parent. Point
    // 0 stays in the tree throughout, so its address can be compared after the undo.
    Step("Edit", [&] {
        Point(document, 0).SetAttribute("x", "0.5");
        Points(document).DeleteChild(2).reset();
    });
    const std::vector<XML::TNode*> touched = history.Undo();
    EXPECT_NE(std::find(touched.begin(), touched.end(), &Point(document, 0)), touched.end());
    EXPECT_NE(std::find(touched.begin(), touched.end(), &Points(document)), touched.end());
}

TEST_F(UndoTest, ANewEditDropsTheRedoBranchButAnEmptyStepDoesNot) {
    Step("First", [&] { Point(document, 0).SetAttribute("x", "11"); });
    Step("Second", [&] { Point(document, 0).SetAttribute("x", "12"); });
    history.Undo();
    // The undo has brought x back to "11", so writing "11" records nothing, and a step that ends
    // empty must leave "Second" to be redone.
    Step("Nothing", [&] { Point(document, 0).SetAttribute("x", "11"); }); // same value: no change
    EXPECT_EQ(history.RedoName(), "Second");

    Step("Third", [&] { Point(document, 1).SetAttribute("x", "13"); });
    EXPECT_FALSE(history.CanRedo());
    // "Third" takes the place of the undone "Second", which leaves "First" and "Third".
    EXPECT_EQ(history.Count(), 2u);
    EXPECT_EQ(history.UndoName(), "Third");
    history.Undo();
    history.Undo();
    EXPECT_EQ(Text(), original);
}

TEST_F(UndoTest, StepsWithOneMergeKeyJoinUntilMergingBreaks) {
    // Its address serves as the merge key; the value is not used.
    int field = 0;
    for (const char* text : {"1", "12", "123"}) {
        Undo::TStep step(&document, "Edit Point", &field);
        Point(document, 0).SetAttribute("x", text);
    }
    EXPECT_EQ(history.Count(), 1u);
    // The next step has the same name and key, so without this it would join the one before, and
    // the count would stay 1.
    history.BreakMerge();
    {
        Undo::TStep step(&document, "Edit Point", &field);
        Point(document, 0).SetAttribute("x", "1234");
    }
    EXPECT_EQ(history.Count(), 2u);
    history.Undo();
    // The first undo stops at the last text of the merged step; the second takes "1", "12" and
    // "123" back together.
    EXPECT_EQ(Point(document, 0).GetAttribute("x"), "123");
    history.Undo();
    EXPECT_EQ(Text(), original);
}

// ---------------------------------------------------------------------------
// The saved state

TEST_F(UndoTest, ReachingTheSavedStateClearsTheChangeFlags) {
    Step("One", [&] { Points(document).AddChild(std::make_unique<XML::TElement>("POINT")); });
    // A save takes both calls: one clears the flags in the document, the other marks the present
    // place in the history as the saved one.
    document.ResetChanges(); // saved here
    history.SetClean();
    Step("Two", [&] { Points(document).DeleteChild(0).reset(); });
    EXPECT_FALSE(history.IsClean());

    history.Undo();
    EXPECT_TRUE(history.IsClean());
    EXPECT_EQ(document.Changes(), 0);
    history.Undo();
    // Only a created node was taken out: no flag of the element records it,
    // yet the tree is not the saved one.
    EXPECT_NE(document.Changes(), 0);
    history.Redo();
    EXPECT_EQ(document.Changes(), 0);
    history.Redo();
    EXPECT_NE(document.Changes(), 0);
}

TEST_F(UndoTest, AChangeOutsideStepsMakesTheSavedStateUnreachable) {
    Step("Edit", [&] { Point(document, 0).SetAttribute("x", "21"); });
    Tab(document).SetAttribute("view", "0 1 0 1"); // not recorded
    history.Undo();
    EXPECT_EQ(Point(document, 0).GetAttribute("x"), "1");
    EXPECT_EQ(Tab(document).GetAttribute("view"), "0 1 0 1") << "the unrecorded change stays";
    // The history is back at the place it was attached at, but the view was not there then, so
    // this place no longer stands for the saved text.
    EXPECT_FALSE(history.IsClean());
    EXPECT_NE(document.Changes(), 0);
    history.Redo();
    EXPECT_EQ(Point(document, 0).GetAttribute("x"), "21");
}

// A view stored at a save is no step; taken away at a later save (the view
// was the fitted one then) and stored again after the redo, it must land
// where it stood, so the redone edit is written as before.
TEST_F(UndoTest, RedoKeepsTheAttributeOrderAroundChangesOutsideSteps) {
    // This reference may be kept across undo and redo because the test changes attributes alone
    // and the element is not replaced.
    XML::TElement& tab = Tab(document);
    Step("Boundary", [&] { tab.SetAttribute("dx", "1"); });
    tab.SetAttribute("view", "0 1 0 1"); // a save
    const TLines edited = Text();
    ASSERT_EQ(edited[1], " <TINTERPOLATION1DIM name=\"One\" dx=\"1\" view=\"0 1 0 1\">");
    // The attributes after name go from "dx view" to "view", then to none, to "dx" with the redo,
    // and to "dx view" again with the last save.
    history.Undo();
    tab.SetAttribute("view", {}); // a save of the fitted view
    history.Redo();
    tab.SetAttribute("view", "0 1 0 1"); // the save after the redo
    EXPECT_EQ(Text(), edited);
}

TEST_F(UndoTest, AStructuralChangeOutsideStepsClearsTheHistory) {
    Step("Edit", [&] { Point(document, 2).SetAttribute("x", "22"); });
    // The point changed at position 2 now stands at position 1, so undoing by position would miss
    // it. An attribute set outside a step moves no node and leaves the steps usable.
    Points(document).DeleteChild(0).reset(); // positions recorded above no longer hold
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_TRUE(history.Undo().empty());
}

// The views over a document follow an undo or redo through the document:
// its observers hear "updated" once per step, with the nodes that changed
// (the element of an attribute, the parent of a child put in or taken out),
// after the tree is complete again.
TEST_F(UndoTest, EachUndoAndRedoTellsTheDocumentsObserversOnceWhatChanged) {
    struct TListener : XML::IObserver {
        std::vector<std::vector<XML::TNode*>> updates;
        std::vector<std::string> xs; // the point's x as each update found it
        XML::TDocument* document = nullptr;
        void ObservedChanged(XML::TNode*, XML::TObserveEvent event, void* data) override {
            // The data is read as a list of nodes for this event alone, so the others must be left
            // before the cast.
            if (event != XML::TObserveEvent::updated) return;
            updates.push_back(*static_cast<std::vector<XML::TNode*>*>(data));
            // Read during the call, so the value shows whether the tree was already changed when
            // the observer was told.
            xs.push_back(Point(*document, 0).GetAttribute("x"));
        }
    } listener;
    listener.document = &document;
    Step("Edit", [&] {
        Point(document, 0).SetAttribute("x", "24");
        Point(document, 0).SetAttribute("y", "25");
    });
    Step("Delete", [&] { Points(document).DeleteChild(1).reset(); });
    // Attached after both edits, so that the updates collected come from the two undos and the
    // redo.
    document.AttachObserver(&listener);
    history.Undo();
    history.Undo();
    history.Redo();
    // The listener is a local and goes before the fixture's document, which must not be left with
    // a pointer to it.
    document.DetachObserver(&listener);
    ASSERT_EQ(listener.updates.size(), 3u);
    XML::TElement* points = &Points(document);
    EXPECT_EQ(listener.updates[0], std::vector<XML::TNode*>{points});
    // The step set x and y of one point, and the list names that point once for each change,
    // without merging the two.
    EXPECT_EQ(listener.updates[1], (std::vector<XML::TNode*>{&Point(document, 0), &Point(document, 0)}));
    EXPECT_EQ(listener.xs, (std::vector<std::string>{"24", "1", "24"}));
    EXPECT_TRUE(XML::IsWithin(Point(document, 0), document));
    EXPECT_FALSE(XML::IsWithin(document, Point(document, 0)));
}

TEST_F(UndoTest, AttachingStartsAnEmptyHistoryAndADestroyedDocumentIsLetGo) {
    Step("Edit", [&] { Point(document, 2).SetAttribute("x", "23"); });
    auto other = std::make_unique<XML::TDocument>();
    // Attaching elsewhere drops the recorded step and lets go of the first document, whose nodes
    // then have no history to be found.
    history.Attach(other.get());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(Undo::StackOf(&Point(document, 0)), nullptr);
    EXPECT_EQ(Undo::StackOf(other.get()), &history);
    // The history outlives this document, so it must drop its pointer when the document is
    // destroyed.
    other.reset();
    EXPECT_EQ(history.Document(), nullptr);
    Undo::TStep step(&document, "Unrecorded"); // no history: does nothing
}

} // namespace
