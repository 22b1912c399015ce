// The entries of a data list in step with the element children of its list
// element: only the one tag name is taken, changes made through the list
// change the element, and changes others made are found as one run of rows
// that went and one that came, whatever they were.
#include "model/dataclasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TEntry {
    XML::TElement* Element = nullptr;
};

TEntry Make(XML::TElement* element) {
    return {element};
}

// A list element with n POINT children (and a text between them).
struct TList {
    explicit TList(int n) {
        for (int i = 0; i < n; ++i) {
            element.AddChild(std::make_unique<XML::TElement>("POINT"))->SetAttribute("i", std::to_string(i));
            if (i == 0) element.AddChild(std::make_unique<XML::TText>(std::vector<std::string>{"note"}));
        }
        list.SetElement(&element, Make);
    }
    XML::TElement& Child(std::size_t i) const {
        std::size_t seen = 0;
        for (const auto& child : element.Children())
            if (child->AsElement() && seen++ == i) return *child->AsElement();
        throw Exception("no such child");
    }
    XML::TElement element{"POINTS"};
    TDataClass<TEntry> list{"POINT"};
};

TEST(DataClass, EntriesForTheElementChildrenOfItsOneKind) {
    TList f(3);
    ASSERT_EQ(f.list.ItemCount(), 3u);
    EXPECT_EQ(f.list[2].Element, &f.Child(2));
    EXPECT_EQ(f.list.Index(&f.Child(1)), 1);
    EXPECT_EQ(f.list.Index(&f.element), -1);
    f.element.AddChild(std::make_unique<XML::TElement>("X"));
    TDataClass<TEntry> other("POINT");
    EXPECT_THROW(other.SetElement(&f.element, Make), Exception);
    EXPECT_EQ(other.ItemCount(), 0u);
}

TEST(DataClass, ChangesThroughTheListChangeTheElement) {
    TList f(2);
    EXPECT_EQ(f.list.CreateItem(Make), 2u);
    EXPECT_EQ(f.element.ChildCount(), 4u);
    EXPECT_EQ(f.list[2].Element->Name(), "POINT");
    f.list.DeleteItem(0);
    EXPECT_EQ(f.list.ItemCount(), 2u);
    EXPECT_EQ(f.Child(0).GetAttribute("i"), "1");
    f.list.ClearItems();
    EXPECT_EQ(f.list.ItemCount(), 0u);
    ASSERT_EQ(f.element.ChildCount(), 1u); // the text stays
    EXPECT_EQ(f.element.Child(0)->Kind(), XML::nkText);
}

// Rows [First, RemovedEnd) went, children [First, InsertedEnd) came; the
// entries then are the children again.
TEST(DataClass, ChangesMadeByOthersAreOneRunOfRowsThatWentAndOneThatCame) {
    const struct {
        const char* name;
        void (*change)(TList&);
        std::size_t first, removedEnd, insertedEnd;
    } cases[] = {
        {"nothing", [](TList&) {}, 5, 5, 5},
        {"one put in",
         [](TList& f) { f.element.InsertChild(std::make_unique<XML::TElement>("POINT"), &f.Child(2)); }, 2, 2,
         3},
        {"one taken out", [](TList& f) { f.element.RemoveChild(&f.Child(3)); }, 3, 4, 3},
        {"the last taken out", [](TList& f) { f.element.RemoveChild(&f.Child(4)); }, 4, 5, 4},
        {"all replaced",
         [](TList& f) {
             while (f.element.ChildCount() > 0)
                 f.element.DeleteChild(0);
             for (int i = 0; i < 2; ++i)
                 f.element.AddChild(std::make_unique<XML::TElement>("POINT"));
         },
         0, 5, 2},
        {"one moved", [](TList& f) { f.element.InsertChild(&f.Child(4), &f.Child(1)); }, 1, 5, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TList f(5);
        row.change(f);
        const auto difference = f.list.Compare();
        EXPECT_EQ(difference.First, row.first);
        EXPECT_EQ(difference.RemovedEnd, row.removedEnd);
        EXPECT_EQ(difference.InsertedEnd, row.insertedEnd);
        f.list.RemoveItems(difference);
        f.list.InsertItems(difference, Make);
        std::size_t children = 0;
        for (const auto& child : f.element.Children())
            if (XML::TElement* element = child->AsElement()) {
                ASSERT_LT(children, f.list.ItemCount());
                EXPECT_EQ(f.list[children++].Element, element);
            }
        EXPECT_EQ(children, f.list.ItemCount());
    }
}

} // namespace
