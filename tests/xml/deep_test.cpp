// A collection file is outside input: 200 000 nested start tags must not
// exhaust the stack in any operation whose work follows the depth of the tree.
#include "tests/xml/xml_test_support.h"

#include <gtest/gtest.h>

using namespace XML;

namespace {

constexpr std::size_t Depth = 200000;

// The innermost element of a chain of single children, and the chain's length.
std::pair<TElement*, std::size_t> Deepest(TElement& root) {
    TElement* element = &root;
    std::size_t levels = 0;
    while (element->ChildCount() > 0 && element->FirstChild()->Kind() == nkElement) {
        element = element->FirstChild()->AsElement();
        ++levels;
    }
    return {element, levels};
}

// The size of the written text, which must grow linearly with the depth.
std::size_t TextSize(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size();
    return size;
}

TEST(DeepNesting, StartTagsOnOneLine) {
    TCapturedMessages captured;
    std::string line;
    line.reserve(Depth * 3 + 1);
    for (std::size_t level = 0; level < Depth; ++level)
        line += "<a>";
    line += "x";
    TDocument doc;
    doc.ReadLines({line});
    auto [deepest, levels] = Deepest(doc);
    ASSERT_EQ(levels, Depth);
    EXPECT_EQ(doc.FindElement("B", 0), nullptr);
    EXPECT_EQ(doc.FindElement("A", static_cast<int>(Depth) - 1), deepest);
    EXPECT_EQ(doc.FindElement("missing", -1), nullptr);
    EXPECT_EQ(doc.TextLines(true), std::vector<std::string>{"x"});

    doc.ResetChanges();
    EXPECT_EQ(doc.Changes(), 0);
    EXPECT_EQ(deepest->Changes(), 0);
    deepest->SetAttribute("k", "v");
    EXPECT_EQ(doc.Changes(), chChangedBelow) << "the change reached the top";
    deepest->ResetChanges();
    EXPECT_EQ(doc.Changes(), 0) << "and was taken back all the way";

    std::unique_ptr<TNode> copy = doc.Clone();
    EXPECT_EQ(Deepest(*copy->AsElement()).second, Depth);
    copy.reset();

    EXPECT_LT(TextSize(doc.WriteLines()), Depth * 8);

    // Cut the chain in the middle and destroy the detached half.
    TElement* middle = doc.FindElement("A", static_cast<int>(Depth / 2));
    std::unique_ptr<TNode> half = middle->Parent()->RemoveChild(middle);
    EXPECT_EQ(doc.Changes(), chChangedBelow);
    half.reset();
    EXPECT_EQ(Deepest(doc).second, Depth / 2);
    EXPECT_TRUE(captured.Messages.empty());
}

class TCountingObserver : public IObserver {
public:
    void ObservedChanged(TNode*, TObserveEvent event, void*) override {
        Count += event == TObserveEvent::changed;
    }
    std::size_t Count = 0;
};

// The document is observed, as the main window does: every change deep down
// still reaches its observer in a constant number of steps.
TEST(DeepNesting, StartTagsOnTheirOwnLinesWrittenAndReadBack) {
    TCapturedMessages captured;
    TCountingObserver observer;
    std::vector<std::string> lines(Depth, "<a>");
    lines.push_back("x");
    auto doc = std::make_unique<TDocument>();
    doc->AttachObserver(&observer);
    doc->ReadLines(lines);
    EXPECT_GT(observer.Count, Depth) << "each element added, the text and its byte";
    // The elements are left open; written, they are closed on the last line,
    // whose line end then follows the outermost end tag.
    EXPECT_EQ(doc->FindElement("A", 0)->Layout(), loAfterStartTag | loAfterEndTag);
    lines = doc->WriteLines();
    EXPECT_LT(TextSize(lines), Depth * (MaxIndent + 8)) << "indentation stops growing";
    doc->ReadLines(lines);
    EXPECT_EQ(Deepest(*doc).second, Depth);
    EXPECT_EQ(doc->TextLines(true), std::vector<std::string>{"x"});

    TElement* middle = doc->FindElement("A", static_cast<int>(Depth / 2));
    TCountingObserver inner;
    middle->AttachObserver(&inner);
    observer.Count = 0;
    doc->ResetChanges();
    EXPECT_EQ(observer.Count, Depth + 2)
        << "every node of the tree told the document once, and the document itself";
    EXPECT_EQ(inner.Count, Depth / 2 + 1);
    Deepest(*doc).first->SetAttribute("k", "v");
    EXPECT_EQ(observer.Count, Depth + 3);
    middle->DetachObserver(&inner);
    doc->DetachObserver(&observer);
    doc.reset();
    EXPECT_TRUE(captured.Messages.empty());
}

TEST(DeepNesting, BuiltInMemoryAndCleared) {
    auto root = std::make_unique<TElement>("ROOT");
    TElement* element = root.get();
    for (std::size_t level = 0; level < Depth; ++level)
        element = element->AddChild(std::make_unique<TElement>("E"));
    root->ResetChanges();
    root->FirstChild()->AsElement()->ClearChildren();
    EXPECT_EQ(root->Changes(), chChangedBelow);
    EXPECT_EQ(root->FirstChild()->Changes(), chChildRemoved);
}

} // namespace
