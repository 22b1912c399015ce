// The node model: change flags and their propagation, the attribute slot
// order, search, text access, cloning and observers.
#include "tests/xml/xml_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace XML;

namespace {

// doc > A > (B > C, D), reset: every flag cleared.
class TFlagTree : public ::testing::Test {
protected:
    // AddChild takes ownership and returns a plain pointer to the node it stored. The reset has to
    // come last: every AddChild leaves chCreated on the new node and chChangedBelow above it, and
    // the tests count on starting from zero.
    void SetUp() override {
        a = doc.AddChild(std::make_unique<TElement>("A"));
        b = a->AddChild(std::make_unique<TElement>("B"));
        c = b->AddChild(std::make_unique<TElement>("C"));
        d = a->AddChild(std::make_unique<TElement>("D"));
        doc.ResetChanges();
    }
    // The document owns the tree, and the four pointers below only borrow from it. A test that
    // takes a node out must keep the returned unique_ptr for as long as it still uses the matching
    // pointer.
    TDocument doc;
    TElement* a = nullptr;
    TElement* b = nullptr;
    TElement* c = nullptr;
    TElement* d = nullptr;
};

TEST_F(TFlagTree, ResetClearsTheWholeTree) {
    for (const TNode* node :
         {static_cast<const TNode*>(&doc), static_cast<const TNode*>(a), static_cast<const TNode*>(b),
          static_cast<const TNode*>(c), static_cast<const TNode*>(d)})
        EXPECT_EQ(node->Changes(), 0);
}

// C gets only chChangedBelow, the same flag as the ancestors above it: gaining a child does not
// count as a modification of the parent itself. chCreated stays on the new node alone.
TEST_F(TFlagTree, NewElementMarksEveryAncestor) {
    TElement* e = c->AddChild(std::make_unique<TElement>("E"));
    EXPECT_EQ(e->Changes(), chCreated);
    EXPECT_EQ(c->Changes(), chChangedBelow);
    EXPECT_EQ(b->Changes(), chChangedBelow);
    EXPECT_EQ(a->Changes(), chChangedBelow);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
    doc.ResetChanges();
    EXPECT_EQ(e->Changes(), 0);
    EXPECT_EQ(doc.Changes(), 0);
}

// Removing a child that still carries chCreated does not set chChildRemoved. The parent drops
// chChangedBelow instead, and since no other child is changed the clearing runs up to the
// document.
TEST_F(TFlagTree, AddingAndRemovingANewElementLeavesNoTrace) {
    TElement* e = c->AddChild(std::make_unique<TElement>("E"));
    std::unique_ptr<TNode> removed = c->RemoveChild(e);
    ASSERT_EQ(removed.get(), e);
    EXPECT_EQ(removed->Parent(), nullptr);
    for (const TNode* node : {static_cast<const TNode*>(&doc), static_cast<const TNode*>(a),
                              static_cast<const TNode*>(b), static_cast<const TNode*>(c)})
        EXPECT_EQ(node->Changes(), 0);
}

// C lost its chCreated in the fixture's reset, so it counts as an old child and B must remember
// the loss with chChildRemoved. Above B the ancestors see only a change below them.
TEST_F(TFlagTree, RemovingAnOldChildMarksParentAndAncestors) {
    std::unique_ptr<TNode> removed = b->RemoveChild(c);
    EXPECT_EQ(b->Changes(), chChildRemoved);
    EXPECT_EQ(a->Changes(), chChangedBelow);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
    EXPECT_EQ(b->ChildCount(), 0u);
}

// Two branches under A are changed: D by an attribute, B's side by the new E. Taking E away clears
// B, but A looks at its remaining children before it gives up chChangedBelow and still finds D.
TEST_F(TFlagTree, ChangedBelowStaysWhileAnotherChildIsChanged) {
    d->SetAttribute("x", "1");
    TElement* e = c->AddChild(std::make_unique<TElement>("E"));
    // The returned owner is dropped at once, which destroys E, so the pointer e must not be used
    // after this.
    c->RemoveChild(e);
    EXPECT_EQ(b->Changes(), 0);
    EXPECT_EQ(a->Changes(), chChangedBelow) << "D is still modified";
    d->ResetChanges();
    EXPECT_EQ(a->Changes(), 0);
    EXPECT_EQ(doc.Changes(), 0);
}

// B keeps "changed below" after its only changed child (not created) went;
// clearing a text two levels below B still reaches B and takes the flag away.
TEST_F(TFlagTree, UnchangedEmptyAncestorsDoNotStopTheWalk) {
    TElement* w = b->AddChild(std::make_unique<TElement>("W"));
    TElement* x = w->AddChild(std::make_unique<TElement>("X"));
    TText* text = x->AddChild(std::make_unique<TText>(std::vector<std::string>{"t"}));
    doc.ResetChanges();
    // This marks C and gives B chChangedBelow. Removing C then only adds chChildRemoved to B;
    // chChangedBelow is not worked out again at that moment, which is why both flags are expected
    // although B's remaining child W is unchanged.
    c->SetAttribute("a", "1");
    std::unique_ptr<TNode> removed = b->RemoveChild(c);
    ASSERT_EQ(b->Changes(), chChangedBelow | chChildRemoved);
    // X and W are already at 0, so a walk that stopped at the first ancestor with nothing to
    // change would leave B's flag behind. A keeps chChangedBelow, because B still has
    // chChildRemoved.
    text->ResetChanges();
    EXPECT_EQ(x->Changes(), 0);
    EXPECT_EQ(w->Changes(), 0);
    EXPECT_EQ(b->Changes(), chChildRemoved);
    EXPECT_EQ(a->Changes(), chChangedBelow);
}

// An empty value means removal, and an empty name stores nothing. Only a stored value that is new
// or different sets chModified. The final count of 0 shows both that x is gone and that the
// nameless attribute was not added.
TEST_F(TFlagTree, SetAttributeFlags) {
    b->SetAttribute("x", "");
    EXPECT_EQ(b->Changes(), 0) << "removing a missing attribute";
    b->SetAttribute("x", "1");
    EXPECT_EQ(b->Changes(), chModified);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
    doc.ResetChanges();
    b->SetAttribute("x", "1");
    EXPECT_EQ(b->Changes(), 0) << "storing the value already there";
    b->SetAttribute("x", "");
    EXPECT_EQ(b->GetAttribute("x"), "");
    EXPECT_EQ(b->Changes(), 0) << "removing an attribute changes no flag";
    b->SetAttribute("", "1");
    EXPECT_EQ(AttributeList(*b).size(), 0u);
}

TEST_F(TFlagTree, TextLineChangesMarkTheTextModified) {
    TText* text = c->AddChild(std::make_unique<TText>(std::vector<std::string>{"x"}));
    doc.ResetChanges();
    text->AddLine("y");
    EXPECT_EQ(text->Changes(), chModified);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
}

// The overload taking a plain pointer moves a node that is already in the tree. C leaves B as an
// old child, hence chChildRemoved there, and goes in before D, so A's children become B, C, D.
TEST_F(TFlagTree, MovingANodeFlagsItAndItsOldParent) {
    TNode* moved = a->InsertChild(c, d);
    ASSERT_EQ(moved, c);
    EXPECT_EQ(c->Parent(), a);
    ASSERT_EQ(a->ChildCount(), 3u);
    EXPECT_EQ(a->Child(1), c);
    EXPECT_EQ(c->Changes(), chMoved);
    EXPECT_EQ(b->Changes(), chChildRemoved);
    EXPECT_EQ(a->Changes(), chChangedBelow);
}

// A successor that is not a child of A is treated like no successor: E lands at index 2, behind B
// and D. With the real child B as successor, F becomes the first child.
TEST_F(TFlagTree, InsertBeforeAMissingSuccessorAppends) {
    TElement outside("X");
    a->InsertChild(std::make_unique<TElement>("E"), &outside);
    EXPECT_EQ(static_cast<TElement*>(a->Child(2))->Name(), "E");
    a->InsertChild(std::make_unique<TElement>("F"), b);
    EXPECT_EQ(static_cast<TElement*>(a->FirstChild())->Name(), "F");
}

// A is an ancestor of C, so the move would make a cycle cut off from the document. The refusal has
// to come before anything is detached, as the unchanged parent and flags show.
TEST_F(TFlagTree, MovingANodeBelowItselfIsRefused) {
    EXPECT_EQ(c->InsertChild(a, nullptr), nullptr);
    EXPECT_EQ(a->Parent(), &doc);
    EXPECT_EQ(doc.Changes(), 0);
}

TEST_F(TFlagTree, DeleteChildPastTheEndDoesNothing) {
    EXPECT_EQ(a->DeleteChild(2), nullptr);
    EXPECT_EQ(a->ChildCount(), 2u);
    EXPECT_EQ(doc.Changes(), 0);
}

TEST_F(TFlagTree, ClearChildrenOfOldAndNewChildren) {
    c->AddChild(std::make_unique<TElement>("E"));
    c->ClearChildren();
    EXPECT_EQ(c->Changes(), 0) << "only a created child was destroyed";
    EXPECT_EQ(doc.Changes(), 0);
    // This destroys B, C and D, so only a and doc may be used from here on. B and D were old
    // children, which is why chChildRemoved appears now and did not for the created E.
    a->ClearChildren();
    EXPECT_EQ(a->Changes(), chChildRemoved);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
}

TEST(FastArray, SlotReuseGrowthAndCompaction) {
    TFastArray<int> slots(0);
    // A full array of n slots grows by n/3 + 1 in integer division: 0 to 1, 1 to 2, 2 to 3, 3 to
    // 5, 5 to 7, 7 to 10. The repeated counts are additions that filled a free slot.
    const std::size_t expectedCounts[] = {1, 2, 3, 5, 5, 7, 7, 10, 10, 10};
    for (int value = 1; value <= 10; ++value) {
        slots.Add(value);
        EXPECT_EQ(slots.Count(), expectedCounts[value - 1]) << "after adding " << value;
    }
    // Free slots are filled from the end. Adding 8 grows 7 slots to 10 and puts it in slot 7; 9
    // then takes the last slot, 9, and 10 takes the remaining slot, 8. Hence 10 stands before 9.
    EXPECT_EQ(slots.Items(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 9}));
    EXPECT_EQ(slots.FreeCount(), 0u);
    for (int value = 1; value <= 6; ++value)
        EXPECT_TRUE(slots.Remove(value));
    // The sixth removal saw only five free slots when it began, one short of 10/2 + 1 = 6, so the
    // array keeps its ten slots. The test for compaction uses the count from before the removal.
    EXPECT_EQ(slots.FreeCount(), 6u);
    EXPECT_EQ(slots.Count(), 10u) << "no compaction while fewer than half + 1 slots are free";
    EXPECT_TRUE(slots.Remove(7)); // 6 >= 10/2 + 1: compacts to 3 + 3/3 slots
    EXPECT_EQ(slots.Items(), (std::vector<int>{8, 10, 9, 0}));
    EXPECT_EQ(slots.FreeCount(), 1u);
    EXPECT_FALSE(slots.Remove(42));
    slots.Add(11);
    EXPECT_EQ(slots.Items(), (std::vector<int>{8, 10, 9, 11}));
}

// The slot array as its rules read, by linear scans: the reference for the
// indexed array and for the attributes of an element.
template <class T> class TSlotModel {
public:
    // The given value marks a free slot, so it must not be added as an ordinary value: the slot
    // would still look free while FreeCount had been lowered.
    explicit TSlotModel(T empty) : Empty(std::move(empty)) {}

    void Add(const T& value) {
        if (FreeCount > 0) {
            // Scanning from the back is what gives the slot order the tests expect: the last free
            // slot is reused first.
            for (std::size_t slot = Items.size(); slot-- > 0;) {
                if (Items[slot] == Empty) {
                    Items[slot] = value;
                    --FreeCount;
                    return;
                }
            }
        }
        // The old size is kept because the new value goes into the first slot of the grown part,
        // directly behind the old ones. The oldCount/3 slots after it stay free, so 7 slots become
        // 10 with 2 free.
        const std::size_t oldCount = Items.size();
        Items.resize(oldCount + oldCount / 3 + 1, Empty);
        Items[oldCount] = value;
        FreeCount = Items.size() - oldCount - 1;
    }

    // Clears the first match and stops there, unless enough slots were already free on entry; then
    // it rebuilds the array without gaps. The rebuild drops every copy of the value, not just one,
    // and it happens even when the value is missing and the result is false.
    bool Remove(const T& value) {
        const bool compact = FreeCount >= Items.size() / 2 + 1;
        bool found = false;
        std::vector<T> kept;
        for (T& item : Items) {
            if (item == value) {
                item = Empty;
                found = true;
                if (!compact) {
                    ++FreeCount;
                    return true;
                }
            }
            if (!(item == Empty)) kept.push_back(item);
        }
        if (compact) {
            const std::size_t keptCount = kept.size();
            // The slack here is a third without the extra slot that Add gives: 3 kept values get 1
            // free slot, while 1 or 2 kept values get none, so the next Add has to grow the array.
            kept.resize(keptCount + keptCount / 3, Empty);
            Items = std::move(kept);
            FreeCount = Items.size() - keptCount;
        }
        return found;
    }

    // The pointer leads into Items and is good only until the next Add or Remove, either of which
    // may move or replace the slots. Searching for Empty would return a free slot.
    T* Find(const T& value) {
        for (T& item : Items)
            if (item == value) return &item;
        return nullptr;
    }

    std::vector<T> Items;
    std::size_t FreeCount = 0;
    T Empty;
};

// Both arrays get the same operations, and all slots are compared after each step, so a difference
// shows at the step that caused it. The fixed seed makes a failure repeatable.
TEST(FastArray, RandomAddsAndRemovesMatchTheScanningModel) {
    std::mt19937 random(31337);
    TFastArray<int> slots(0);
    TSlotModel<int> model(0);
    for (int step = 0; step < 20000; ++step) {
        // Phases of mostly adding and mostly removing, so that the array
        // grows past a hundred slots and compacts again.
        const bool adding = (step / 500) % 2 == 0 ? random() % 4 != 0 : random() % 4 == 0;
        // Values start at 1 because 0 marks a free slot. With 300 values and thousands of
        // additions duplicates are common, which exercises the difference between removing one
        // copy and dropping all of them while compacting.
        const int value = 1 + static_cast<int>(random() % 300);
        if (adding) {
            slots.Add(value);
            model.Add(value);
        } else {
            ASSERT_EQ(slots.Remove(value), model.Remove(value)) << "step " << step;
        }
        ASSERT_EQ(slots.Items(), model.Items) << "step " << step;
        ASSERT_EQ(slots.FreeCount(), model.FreeCount) << "step " << step;
    }
}

// Runs an element's attributes against the scanning model. It checks not only which attributes
// exist but the slot each one occupies, since the slots decide the order in which attributes come
// out.
TEST(Attributes, RandomEditsMatchTheScanningModel) {
    std::mt19937 random(4242);
    TElement element("E");
    TSlotModel<TAttribute> model(TAttribute{});
    for (int step = 0; step < 20000; ++step) {
        // Many names, so that the element holds far more than a handful of
        // attributes; removals come in phases so that slots are compacted.
        const std::string name = "n" + std::to_string(random() % 120);
        const bool removing = (step / 700) % 2 == 1 && random() % 3 != 0;
        // Only three different values are used, so an edit often stores the value already there,
        // which must leave the element unmodified. The empty string asks for a removal.
        const std::string value = removing ? "" : std::to_string(random() % 3);
        // Clearing the flags before the edit makes the check of Changes further down speak about
        // this one step.
        element.ResetChanges();
        element.SetAttribute(name, value);
        bool modified = false;
        if (value.empty()) {
            model.Remove(TAttribute{name, {}});
        } else if (TAttribute* stored = model.Find(TAttribute{name, {}})) {
            modified = stored->Value != value;
            stored->Value = value;
        } else {
            model.Add(TAttribute{name, value});
            modified = true;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + name + "=\"" + value + "\"");
        ASSERT_EQ(element.Attributes().Count(), model.Items.size());
        // Free slots are compared as well: a removed attribute must leave both name and value
        // empty, as the model does by storing its empty item.
        for (std::size_t slot = 0; slot < model.Items.size(); ++slot) {
            ASSERT_EQ(element.Attributes()[slot].Name, model.Items[slot].Name) << "slot " << slot;
            ASSERT_EQ(element.Attributes()[slot].Value, model.Items[slot].Value) << "slot " << slot;
        }
        ASSERT_EQ(element.Attributes().FreeCount(), model.FreeCount);
        ASSERT_EQ(element.Changes() == chModified, modified);
        const std::string probe = "n" + std::to_string(random() % 120);
        const TAttribute* expected = model.Find(TAttribute{probe, {}});
        ASSERT_EQ(element.GetAttribute(probe), expected ? expected->Value : "") << probe;
    }
}

TEST(Attributes, TenAttributesComeOutInSlotOrder) {
    TElement element("E");
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"})
        element.SetAttribute(name, std::string("v") + name);
    EXPECT_EQ(AttributeList(element), (std::vector<std::string>{"A=vA", "B=vB", "C=vC", "D=vD", "E=vE",
                                                                "F=vF", "G=vG", "H=vH", "J=vJ", "I=vI"}));
    EXPECT_EQ(element.GetAttribute("I"), "vI");
    EXPECT_EQ(element.GetAttribute("i"), "") << "attribute names are case-sensitive";
}

TEST(Names, UpperCasedAndCutTo255Bytes) {
    const std::string longName(300, 'q');
    TElement element(longName);
    EXPECT_EQ(element.Name(), std::string(255, 'Q'));
    element.SetName("t\xC3\xA4g-1");
    EXPECT_EQ(element.Name(), "T\xC3\xA4G-1") << "only a-z are raised";
    // Attribute names share the limit of 255 bytes but keep their case, unlike element names.
    element.SetAttribute(longName, "1");
    EXPECT_EQ(AttributeList(element), std::vector<std::string>{std::string(255, 'q') + "=1"});
}

TEST(FindElement, NamesIndicesAndIds) {
    // The reader stores element names in upper case, while FindElement compares them exactly as
    // given. That is why GUITABS is found and guitabs is not, although the source text is in lower
    // case.
    auto doc = ReadDocument({"<guitabs><a id=\"B\"><b><b id=\"x\"></b></b></a><b></b></guitabs>"});
    TElement* tabs = doc->FindElement("GUITABS", 0);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(doc->FindElement("guitabs", 0), nullptr);
    EXPECT_EQ(tabs->FindElement("GUITABS", 0), nullptr) << "never the element searched from";
    // Document order, a matching element searched inside before its siblings.
    TElement* b0 = doc->FindElement("B", 0);
    // Index 1 is the B nested in the first B, and index 2 is the sibling of A, because the search
    // goes into a match before it moves on.
    TElement* b1 = doc->FindElement("B", 1);
    TElement* b2 = doc->FindElement("B", 2);
    ASSERT_TRUE(b0 && b1 && b2);
    EXPECT_EQ(b1->Parent(), b0);
    EXPECT_EQ(b1->GetAttribute("id"), "x");
    EXPECT_EQ(b2->Parent(), tabs);
    EXPECT_EQ(doc->FindElement("B", 3), nullptr);
    // Negative index: the attribute "id", never the tag name.
    EXPECT_EQ(doc->FindElement("x", -1), b1);
    EXPECT_EQ(doc->FindElement("B", -1)->Name(), "A");
    EXPECT_EQ(doc->FindElement("GUITABS", -1), nullptr);
}

// With true, lines are trimmed, the carriage return included, and blank ones are left out; with
// false they come back untouched. Both forms go through nested elements and skip comments.
// TextContent joins the trimmed lines and ends each with CR LF.
TEST(Text, TextLinesAndTextContent) {
    TElement root("R");
    root.AddChild(std::make_unique<TText>(std::vector<std::string>{"5", "   ", "  a b \r"}));
    TElement* inner = root.AddChild(std::make_unique<TElement>("I"));
    inner->AddChild(std::make_unique<TComment>(std::vector<std::string>{"comment"}));
    inner->AddChild(std::make_unique<TText>(std::vector<std::string>{"", "c"}));
    EXPECT_EQ(root.TextLines(true), (std::vector<std::string>{"5", "a b", "c"}));
    EXPECT_EQ(root.TextLines(false), (std::vector<std::string>{"5", "   ", "  a b \r", "", "c"}));
    EXPECT_EQ(root.TextContent(), "5\r\na b\r\nc\r\n");
}

TEST(Text, SetTextContentSplitsLines) {
    TElement element("E");
    element.AddChild(std::make_unique<TElement>("OLD"));
    // The explicit length is needed to carry the NUL into the string, since a plain literal would
    // end there. Everything from the NUL on is dropped, and the line end just before it leaves an
    // empty last line that TextContent then omits.
    element.SetTextContent(std::string("#1\t2\r\n3 4\r\n\0ignored", 18));
    ASSERT_EQ(element.ChildCount(), 1u);
    ASSERT_EQ(element.Child(0)->Kind(), nkText);
    EXPECT_EQ(element.Child(0)->AsText()->Lines(), (std::vector<std::string>{"#1\t2", "3 4", ""}));
    EXPECT_EQ(element.TextContent(), "#1\t2\r\n3 4\r\n");
}

// One rejected text. The name becomes the suffix of the test's name, so it has to be alphanumeric
// and unique. The message gives the first offending byte in decimal: '<' is 60, '>' is 62, and the
// two-byte umlaut is reported by its lead byte 0xC3, 195.
struct TIllegalCase {
    const char* name;
    std::string text;
    std::string message;
};

class IllegalTextContent : public ::testing::TestWithParam<TIllegalCase> {};

// The old child must be gone even though the new text is refused, and exactly one message may
// appear.
TEST_P(IllegalTextContent, ShowsTheByteAndLeavesNoChildren) {
    TCapturedMessages captured;
    TElement element("E");
    element.AddChild(std::make_unique<TText>(std::vector<std::string>{"old"}));
    element.SetTextContent(GetParam().text);
    EXPECT_EQ(element.ChildCount(), 0u);
    EXPECT_EQ(captured.Messages, std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, IllegalTextContent,
    ::testing::Values(TIllegalCase{"LessThan", "a<b", "Illegal Character for TextContent: #60!"},
                      TIllegalCase{"GreaterThan", "a\rb>", "Illegal Character for TextContent: #62!"},
                      TIllegalCase{"Umlaut", "\xC3\xA4", "Illegal Character for TextContent: #195!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clone, CopiesContentAndFlagsButNotElementLayout) {
    auto doc = ReadDocument({"<A x=\"1\" y=\"2\">", "<B>t</B><!c>", "</A>"});
    TElement* a = doc->FindElement("A", 0);
    // Removing x before the reset leaves an attribute list from which only y may reach the copy.
    a->SetAttribute("x", "");
    doc->ResetChanges();
    doc->FindElement("B", 0)->SetAttribute("z", "3");
    // Guards the later check: a layout of 0 on the clone proves something only if the source has a
    // different one.
    ASSERT_NE(a->Layout(), 0);

    std::unique_ptr<TNode> copy = a->Clone();
    TElement* clone = copy->AsElement();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Parent(), nullptr);
    EXPECT_EQ(clone->Name(), "A");
    EXPECT_EQ(AttributeList(*clone), std::vector<std::string>{"y=2"});
    EXPECT_EQ(clone->Layout(), 0);
    // The flags are taken over from the source, so the copy is not marked chCreated although it is
    // a new object. The comment further down also keeps its layout, while the element's is reset.
    EXPECT_EQ(clone->Changes(), chChangedBelow);
    ASSERT_EQ(clone->ChildCount(), 2u);
    TElement* b = clone->Child(0)->AsElement();
    EXPECT_EQ(b->Changes(), chModified);
    EXPECT_EQ(b->TextContent(), "t\r\n");
    const TComment* comment = clone->Child(1)->AsComment();
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Lines(), std::vector<std::string>{"c"});
    EXPECT_EQ(comment->Layout(), doc->FindElement("A", 0)->Child(1)->AsComment()->Layout());

    b->SetAttribute("z", "changed");
    EXPECT_EQ(doc->FindElement("B", 0)->GetAttribute("z"), "3") << "the copy is independent";
}

TEST(Clone, IntoATargetAppendsAndPropagates) {
    TDocument doc;
    TElement* target = doc.AddChild(std::make_unique<TElement>("T"));
    doc.ResetChanges();
    TElement source("S");
    source.AddChild(std::make_unique<TElement>("C"));
    // Only the contents go into the target, which keeps its own name. The target had just been
    // reset, so its chCreated comes from this call; the source carries the same two flags, being
    // new and holding a new child.
    source.Clone(*target);
    EXPECT_EQ(target->Name(), "T");
    ASSERT_EQ(target->ChildCount(), 1u);
    EXPECT_EQ(target->Changes(), chCreated | chChangedBelow);
    EXPECT_EQ(doc.Changes(), chChangedBelow);

    // Source and target are the same node here, so the copying must not pick up the children it is
    // appending, or it would not end with two.
    target->Clone(*target); // into itself: its children once more
    ASSERT_EQ(target->ChildCount(), 2u);
    EXPECT_EQ(target->Child(1)->AsElement()->Name(), "C");
}

// Keeps sender and event in order of arrival. A sender may be destroyed later, so the stored
// pointers are for comparison only and must not be followed.
class TRecordingObserver : public IObserver {
public:
    void ObservedChanged(TNode* sender, TObserveEvent event, void*) override {
        Events.emplace_back(sender, event);
    }
    std::vector<std::pair<TNode*, TObserveEvent>> Events;
};

// The reader marks a text once per byte it adds; an observer of the document
// hears each of them, as it hears the emptying and every node added.
TEST(Observers, ReadingTellsTheDocumentOfEveryChange) {
    TRecordingObserver observer;
    TDocument doc;
    doc.AttachObserver(&observer);
    doc.ReadLines({"<A>xy", "</A>"});
    // Emptied, A added, the text added, x, y, a line end and the trailing
    // blank line deleted.
    EXPECT_EQ(observer.Events.size(), 7u);
    // The sender is the node the observer is attached to, not the node that changed, so even
    // changes in the text arrive under the document's address.
    for (const auto& [sender, event] : observer.Events)
        EXPECT_TRUE(sender == &doc && event == TObserveEvent::changed);
    doc.DetachObserver(&observer);
}

// A node-by-node model of the change flags, recursive as the rules read: every
// SetChanges walks to the root and every node on the way tells its observers.
// Random edits on a small tree must leave the same flags and the same
// sequence of "changed" events as the tree itself.
struct TModelNode {
    int Kind = nkElement;
    // The matching node in the tested tree, not owned. It serves as the link for edits and as the
    // identity recorded in events.
    TNode* Real = nullptr;
    TModelNode* Parent = nullptr;
    std::vector<std::unique_ptr<TModelNode>> Children;
    TChanges Changes = chCreated;
    bool Observed = false;
};

class TFlagModel {
public:
    std::vector<TNode*> Events;

    // Sets the flags, reports, then calls itself for the parent, so events run from the node up to
    // the root. Dropping chChangedBelow is only a request: if an element has it and any child
    // still has flags, it is put back. A value that already contains the bit is stored unchecked,
    // even with no changed child.
    void SetChanges(TModelNode& node, TChanges value) {
        if (node.Kind == nkElement && (node.Changes & chChangedBelow) && !(value & chChangedBelow))
            for (const auto& child : node.Children)
                if (child->Changes != 0) value |= chChangedBelow;
        node.Changes = value;
        if (node.Observed) Events.push_back(node.Real);
        if (TModelNode* parent = node.Parent)
            SetChanges(*parent, value != 0 ? TChanges(parent->Changes | chChangedBelow)
                                           : TChanges(parent->Changes & ~chChangedBelow));
    }

    // Children are cleared before the element reports itself, and each child's reset walks up to
    // the root on its own, so an observed ancestor hears once per node below it. A text or plain
    // node reports no event for its own reset.
    void ResetChanges(TModelNode& node) {
        node.Changes = 0;
        if (node.Kind == nkElement) {
            for (const auto& child : node.Children)
                ResetChanges(*child);
            if (node.Observed) Events.push_back(node.Real);
            node.Changes = 0;
        }
        if (node.Parent) SetChanges(*node.Parent, node.Parent->Changes & ~chChangedBelow);
    }

    void Insert(TModelNode& element, std::unique_ptr<TModelNode> node, std::size_t position) {
        node->Parent = &element;
        TModelNode& inserted =
            **element.Children.insert(element.Children.begin() + position, std::move(node));
        if (inserted.Changes != 0) SetChanges(element, element.Changes | chChangedBelow);
    }

    // The node is out of the list before the flags are set, so it no longer counts when the parent
    // checks its children. A created child leaves without chChildRemoved; any other child sets it
    // and leaves chChangedBelow as it stood. The caller receives the detached subtree.
    std::unique_ptr<TModelNode> Delete(TModelNode& element, std::size_t index) {
        std::unique_ptr<TModelNode> removed = std::move(element.Children[index]);
        element.Children.erase(element.Children.begin() + index);
        removed->Parent = nullptr;
        if (removed->Changes & chCreated)
            SetChanges(element, element.Changes & ~chChangedBelow);
        else
            SetChanges(element, element.Changes | chChildRemoved);
        return removed;
    }

    void Clear(TModelNode& element) {
        for (std::size_t index = element.Children.size(); index-- > 0;) {
            element.Children[index]->Parent = nullptr;
            // Plain nodes are left out here, unlike in Delete, which marks the parent for them
            // too. Each old element, text or comment triggers its own walk to the root and so its
            // own events.
            if (!(element.Children[index]->Changes & chCreated) && element.Children[index]->Kind != nkNode)
                SetChanges(element, element.Changes | chChildRemoved);
        }
        // The list must be empty before the last SetChanges, otherwise a changed child would put
        // chChangedBelow back. That call also reports an event when the element had no children.
        element.Children.clear();
        SetChanges(element, element.Changes & ~chChangedBelow);
    }
};

class TModelObserver : public IObserver {
public:
    void ObservedChanged(TNode* sender, TObserveEvent event, void*) override {
        // Destroying an observed node sends a freed event. The model has no counterpart for it, so
        // only changes are recorded.
        if (event == TObserveEvent::changed) Events.push_back(sender);
    }
    std::vector<TNode*> Events;
};

void CollectModel(TModelNode& node, std::vector<TModelNode*>& nodes) {
    nodes.push_back(&node);
    for (const auto& child : node.Children)
        CollectModel(*child, nodes);
}

// A node counts as contained in itself, so a move of an element into itself is ruled out together
// with moves into its descendants.
bool Contains(const TModelNode& root, const TModelNode& node) {
    for (const TModelNode* up = &node; up; up = up->Parent)
        if (up == &root) return true;
    return false;
}

// The node must have a parent that lists it: the loop has no upper bound and ends only on a match.
std::size_t IndexInParent(const TModelNode& node) {
    const auto& siblings = node.Parent->Children;
    for (std::size_t index = 0;; ++index)
        if (siblings[index].get() == &node) return index;
}

// A failed ASSERT leaves only the current call of this recursion, so the caller has to check for
// failure itself before it goes on.
void ExpectSameTree(const TModelNode& model, const TNode& real) {
    ASSERT_EQ(model.Real, &real);
    EXPECT_EQ(int(model.Changes), int(real.Changes())) << "kind " << model.Kind;
    if (const TElement* element = real.AsElement()) {
        ASSERT_EQ(model.Children.size(), element->ChildCount());
        for (std::size_t index = 0; index < element->ChildCount(); ++index)
            ExpectSameTree(*model.Children[index], *element->Child(index));
    }
}

TEST(Propagation, MatchesTheNodeByNodeModel) {
    std::mt19937 random(977);
    // The count must be at least 1, since count - 1 would wrap around at 0. The lists passed in
    // hold at least the root, and the positions add 1 to the size.
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    TModelObserver observer;
    TFlagModel model;
    TDocument doc;
    TModelNode root;
    root.Real = &doc;
    int counter = 0;

    for (int step = 0; step < 3000; ++step) {
        std::vector<TModelNode*> nodes;
        CollectModel(root, nodes);
        std::vector<TModelNode*> elements;
        for (TModelNode* node : nodes)
            if (node->Kind == nkElement) elements.push_back(node);
        TModelNode& node = *nodes[pick(nodes.size())];
        TModelNode& element = *elements[pick(elements.size())];
        // Above 40 nodes only operations 4 to 8 are drawn, none of which adds a node, so the tree
        // cannot pass 41.
        const std::size_t operation = nodes.size() > 40 ? 4 + pick(5) : pick(9);
        SCOPED_TRACE("step " + std::to_string(step) + ", operation " + std::to_string(operation));
        switch (operation) {
        case 0:
        case 1: { // a new element, text or plain node
            auto added = std::make_unique<TModelNode>();
            const int kind = static_cast<int>(pick(3));
            std::unique_ptr<TNode> real = kind == 0   ? std::make_unique<TElement>("E")
                                          : kind == 1 ? std::unique_ptr<TNode>(std::make_unique<TText>())
                                                      : std::make_unique<TNode>();
            added->Kind = real->Kind();
            added->Real = real.get();
            const std::size_t position = pick(element.Children.size() + 1);
            TNode* successor =
                position < element.Children.size() ? element.Children[position]->Real : nullptr;
            element.Real->AsElement()->InsertChild(std::move(real), successor);
            model.Insert(element, std::move(added), position);
            break;
        }
        case 2: // an edit of the node itself
            if (TText* text = node.Real->AsText()) {
                text->AddLine("x");
            } else if (TElement* edited = node.Real->AsElement()) {
                // The rising counter makes each value new. Storing an equal value would set no
                // flag, while the model sets chModified unconditionally.
                edited->SetAttribute("a", std::to_string(++counter));
            } else {
                node.Real->SetChanges(node.Changes | chModified);
            }
            model.SetChanges(node, node.Changes | chModified);
            break;
        case 3: { // observers come and go
            node.Observed = !node.Observed;
            if (node.Observed)
                node.Real->AttachObserver(&observer);
            else
                node.Real->DetachObserver(&observer);
            break;
        }
        case 4: { // a move before a sibling or to the end of another element
            // The root cannot be moved, and neither can a node go into its own subtree; such draws
            // are skipped on both sides.
            if (!node.Parent || Contains(node, element)) break;
            const std::size_t position = pick(element.Children.size() + 1);
            TModelNode* successor =
                position < element.Children.size() ? element.Children[position].get() : nullptr;
            // A node cannot stand before itself, so this case becomes a move to the end. The model
            // needs it too: once deleted, the node has no parent in which its index could be
            // looked up.
            if (successor == &node) successor = nullptr;
            element.Real->AsElement()->InsertChild(node.Real, successor ? successor->Real : nullptr);
            std::unique_ptr<TModelNode> moved = model.Delete(*node.Parent, IndexInParent(node));
            model.SetChanges(*moved, moved->Changes | chMoved);
            // The index is looked up after the deletion because a move within one element shifts
            // it: with children n and s, moving n before s must insert at 0, though s stood at 1.
            const std::size_t index = successor ? IndexInParent(*successor) : element.Children.size();
            model.Insert(element, std::move(moved), index);
            break;
        }
        case 5: // a removed node is destroyed
            if (!node.Parent) break;
            // The returned owner is discarded, which destroys the real node, so node.Real is only
            // a stale address from here on.
            node.Parent->Real->AsElement()->RemoveChild(node.Real);
            model.Delete(*node.Parent, IndexInParent(node));
            break;
        case 6:
            if (pick(4) != 0) break;
            element.Real->AsElement()->ClearChildren();
            model.Clear(element);
            break;
        case 7:
            node.Real->ResetChanges();
            model.ResetChanges(node);
            break;
        case 8: { // any value at all
            // Five bits in any combination, including states that ordinary edits do not produce,
            // such as chChangedBelow with no changed child. Tree and model must treat these alike
            // too.
            const auto value = static_cast<TChanges>(pick(32));
            node.Real->SetChanges(value);
            model.SetChanges(node, value);
            break;
        }
        }
        ExpectSameTree(root, doc);
        ASSERT_EQ(model.Events, observer.Events);
        // The comparison reports flag differences without stopping the test, so this return ends
        // it at the first bad step instead of letting later steps repeat the failure.
        if (HasFailure()) return;
    }
}

TEST(Observers, ChangedAndFreed) {
    TRecordingObserver observer;
    TRecordingObserver detached;
    auto element = std::make_unique<TElement>("E");
    TNode* node = element.get();
    element->AttachObserver(&observer);
    element->AttachObserver(&detached);
    element->DetachObserver(&detached);
    element->SetAttribute("a", "1");
    element.reset();
    using E = TObserveEvent;
    // The element is already destroyed, and node is compared only as an address. The detached
    // observer must have heard neither the change nor the destruction.
    EXPECT_EQ(observer.Events, (std::vector<std::pair<TNode*, E>>{{node, E::changed}, {node, E::freed}}));
    EXPECT_TRUE(detached.Events.empty());
}

} // namespace
