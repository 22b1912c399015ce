// The reader: layout bookkeeping, its quirks, its messages and the round trip
// through the writer.
#include "tests/xml/xml_test_support.h"

#include "base/exception.h"

#include <gtest/gtest.h>

#include <random>

using namespace XML;

namespace {

using TLines = std::vector<std::string>;

// The callers use the result without a check, so the child at index has to be an element:
// AsElement gives null for a text or a comment.
TElement* ElementAt(const TElement& parent, std::size_t index) {
    return parent.Child(index)->AsElement();
}

// A line break is kept as one flag on one tag. The break after A's start tag is loAfterStartTag of
// A and the one after B's end tag is loAfterEndTag of B. The one after C's end tag stands before
// A's end tag and becomes loEndTagNewLine of A, which is why C ends with 0.
TEST(Reader, FourLineExampleLayouts) {
    TCapturedMessages captured;
    auto doc = ReadDocument({"<A>", "<B>x</B>", "<C>y</C>", "</A>"});
    ASSERT_EQ(doc->ChildCount(), 1u);
    TElement* a = ElementAt(*doc, 0);
    ASSERT_EQ(a->ChildCount(), 2u);
    TElement* b = ElementAt(*a, 0);
    TElement* c = ElementAt(*a, 1);
    EXPECT_EQ(a->Layout(), loAfterStartTag | loEndTagNewLine | loAfterEndTag);
    EXPECT_EQ(b->Layout(), loAfterEndTag);
    EXPECT_EQ(c->Layout(), 0);
    EXPECT_EQ(b->Child(0)->AsText()->Lines(), TLines{"x"});
    EXPECT_EQ(c->Child(0)->AsText()->Lines(), TLines{"y"});
    EXPECT_TRUE(captured.Messages.empty());
    // Reading leaves the change flags set: the document reports changes below itself, and a text
    // that received lines counts as modified.
    EXPECT_EQ(doc->Changes(), chCreated | chChangedBelow);
    EXPECT_EQ(b->Child(0)->Changes(), chCreated | chModified);
}

// Each element and text knows the file line it starts on (an element at its
// '<', also when its name follows on the next line); nodes the program makes
// have none.
TEST(Reader, NodesKnowTheLineTheyStartOn) {
    auto doc =
        ReadDocument({"<A>", "  <B x=\"1\"", "     y=\"2\">text", "  more</B><C></C><", "D></D>", "</A>"});
    TElement* a = ElementAt(*doc, 0);
    ASSERT_EQ(a->ChildCount(), 3u);
    EXPECT_EQ(a->SourceLine(), 1);
    TElement* b = ElementAt(*a, 0);
    EXPECT_EQ(b->SourceLine(), 2);
    EXPECT_EQ(b->Child(0)->SourceLine(), 3);
    EXPECT_EQ(ElementAt(*a, 1)->SourceLine(), 4);
    EXPECT_EQ(ElementAt(*a, 2)->SourceLine(), 4);
    TElement made("E");
    EXPECT_EQ(made.SourceLine(), 0);
}

// Blanks alone between two tags make no text node, so B has C as its only child. Blanks that
// follow other characters belong to the text and are kept, as in "x ".
TEST(Reader, BlanksBetweenTagsAndTrailingBlanksOfText) {
    auto doc = ReadDocument({"<a>x <b> \t<c></c></b></a>"});
    TElement* a = doc->FindElement("A", 0);
    ASSERT_EQ(a->ChildCount(), 2u);
    EXPECT_EQ(a->Child(0)->AsText()->Lines(), TLines{"x "});
    EXPECT_EQ(doc->FindElement("B", 0)->ChildCount(), 1u);
}

// Every line end adds a line to a text, so a text followed by a tag on the next
// line (or by blanks before it) ends in a blank line, which is dropped.
TEST(Reader, TextEndingInABlankLine) {
    // C's text collects "z", "  ", "" and the two blanks before D. Only that last line is dropped,
    // and the break it stood for becomes loStartTagNewLine of D. After "w" the same happens before
    // an end tag, so there the break goes to C as loEndTagNewLine.
    auto doc = ReadDocument({"<A>x", "<B>y", "</B>", "<C>z", "  ", "", "  <D></D>w", " \t</C>", "</A>"});
    TElement* a = doc->FindElement("A", 0);
    TElement* b = doc->FindElement("B", 0);
    TElement* c = doc->FindElement("C", 0);
    TElement* d = doc->FindElement("D", 0);
    const TText* text = a->Child(0)->AsText();
    EXPECT_EQ(text->Lines(), TLines{"x"});
    EXPECT_TRUE(text->EndedWithBlankLine);
    EXPECT_EQ(b->Layout(), loStartTagNewLine | loEndTagNewLine | loAfterEndTag);
    EXPECT_EQ(b->Child(0)->AsText()->Lines(), TLines{"y"});
    EXPECT_EQ(c->Child(0)->AsText()->Lines(), (TLines{"z", "  ", ""})) << "only the last blank line goes";
    EXPECT_EQ(d->Layout(), loStartTagNewLine);
    EXPECT_EQ(c->Child(2)->AsText()->Lines(), TLines{"w"});
    EXPECT_EQ(c->Layout(), loEndTagNewLine) << "its 8 moved to A as 4";
    EXPECT_EQ(a->Layout(), loEndTagNewLine | loAfterEndTag) << "no line break right after <A>";
}

// The first line end after A is its loAfterEndTag, and the second, from the empty line, becomes
// loStartTagNewLine of B. Writing both gives the empty line back. The last "" in the output comes
// from B's loAfterEndTag, as the end of the last input line counts too.
TEST(Reader, BlankLineAfterAnElementMarksTheNextStartTag) {
    auto doc = ReadDocument({"<A></A>", "", "<B></B>"});
    EXPECT_EQ(doc->FindElement("A", 0)->Layout(), loAfterEndTag);
    EXPECT_EQ(doc->FindElement("B", 0)->Layout(), loStartTagNewLine | loAfterEndTag);
    EXPECT_EQ(doc->WriteLines(), (TLines{"<A></A>", "", "<B></B>", ""}));
}

struct TQuirk {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    TLines lines;
    // The tree as element names with their attributes and texts, see Describe.
    std::string tree;
    // The messages in the order they are raised; an empty list demands silence. Lines count from
    // 0, and the column is the character's index in its line plus 2: in <a x=y> the y has index 5
    // and is reported at column 7.
    TLines messages;
};

// A compact picture of a tree: elements as NAME[attr=value,...](children),
// texts as 'line|line', comments as !line|line.
std::string Describe(const TNode& node) {
    std::string result;
    if (const TElement* element = node.AsElement()) {
        // A node without a parent is taken for the document and gets no name, so a whole tree
        // starts with a bare bracket. An element that is not yet in a tree would lose its name in
        // the same way.
        if (node.Parent()) {
            result += element->Name();
            const TLines attributes = AttributeList(*element);
            if (!attributes.empty()) {
                result += '[';
                for (std::size_t k = 0; k < attributes.size(); ++k)
                    result += (k ? "," : "") + attributes[k];
                result += ']';
            }
        }
        // The brackets are written for an element without children as well, which tells an empty
        // element A() from a text.
        result += '(';
        for (std::size_t k = 0; k < element->ChildCount(); ++k)
            result += Describe(*element->Child(k));
        result += ')';
    } else if (const TText* text = node.AsText()) {
        // AsText also answers for comments, so only Kind tells the two apart. A comment gets no
        // closing mark: the lines "a" and "b" give !a|b.
        result += node.Kind() == nkComment ? "!" : "'";
        for (std::size_t k = 0; k < text->Lines().size(); ++k)
            result += (k ? "|" : "") + text->Lines()[k];
        result += node.Kind() == nkComment ? "" : "'";
    }
    return result;
}

class ReaderQuirks : public ::testing::TestWithParam<TQuirk> {};

// The capture has to exist before reading starts, or the messages would go elsewhere. Tree and
// messages are compared together, since a quirk may change the tree silently or raise a message
// and still build the usual tree.
TEST_P(ReaderQuirks, TreeAndMessages) {
    TCapturedMessages captured;
    auto doc = ReadDocument(GetParam().lines);
    EXPECT_EQ(Describe(*doc), GetParam().tree);
    EXPECT_EQ(captured.Messages, GetParam().messages);
}

// In SingleQuotes the apostrophe is reported but taken as the opening quote. The value then runs
// to the next double quote, giving 1' y= for x, and the closing quote after the 2 is reported as
// stray. A slash is an ordinary name character, so <a/> opens an element called A/ that takes B as
// its child. In EndsInsideATag the unfinished B is in the tree, but without its attribute. The
// strings with a NUL need explicit lengths, 17 and 13, because a plain literal would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderQuirks,
    ::testing::Values(
        TQuirk{"NamesAreUpperCased", {"<guitabs></GuiTabs>"}, "(GUITABS())", {}},
        TQuirk{"BlanksInsideAnEndTag", {"<ab></ a b >"}, "(AB())", {}},
        TQuirk{"EmptyElementTagStaysOpen", {"<a/><b></b>"}, "(A/(B()))", {}},
        TQuirk{"XmlDeclarationHoldsTheRest",
               {"<?xml version=\"1.0\"?>", "<r></r>"},
               "(?XML[version=1.0](R()))",
               {}},
        TQuirk{
            "CommentUpToTheFirstGreaterThan", {"<a><!-- note -->x --></a>"}, "(A(!-- note --'x -->'))", {}},
        TQuirk{"CommentOverTwoLines", {"<!a", "b>"}, "(!a|b)", {}},
        TQuirk{"AttributeWithoutValueIsDropped", {"<a b><c d></c></a>"}, "(A(C()))", {}},
        TQuirk{"BlanksDoNotEndAnAttributeName", {"<a b c=\"1\">"}, "(A[bc=1]())", {}},
        TQuirk{"EmptyValueAddsNothing", {"<a b=\"\" c=\"&amp;\">"}, "(A[c=&]())", {}},
        TQuirk{"ReferencesStayInText", {"<a x=\"&amp;&#9;\">&amp;</a>"}, "(A[x=&\t]('&amp;'))", {}},
        TQuirk{"LineBreakInsideAValue", {"<a x=\"1", "2\">"}, "(A[x=1\r2]())", {}},
        TQuirk{"LineFeedsInsideLinesAreSkipped", {"<a>x\ny</a>"}, "(A('xy'))", {}},
        TQuirk{"NulBytesAreKept",
               {std::string("<a>x\0y</a><b></b>", 17)},
               std::string("(A('x\0y')B())", 13),
               {}},
        TQuirk{"EmptyTagIsIgnored", {"<>x"}, "('x|')", {}},
        TQuirk{"EndsInsideATag", {"<a><b x=\"1"}, "(A(B()))", {}},
        TQuirk{"ValueWithoutQuotes",
               {"<a x=y>", "</a>"},
               "(A())",
               {"\" erwartet, aber y found (Zeile 0, Spalte 7)!"}},
        TQuirk{"SingleQuotes",
               {"<a x='1' y=\"2\">"},
               "(A[x=1' y=]())",
               {"\" erwartet, aber ' found (Zeile 0, Spalte 7)!",
                "Ungültiges Zeichen entdeckt (Zeile 0, Spalte 15)!"}},
        TQuirk{"EqualsWithoutName",
               {"<a", "=\"x\">"},
               "(A())",
               {"Ungültiges Zeichen entdeckt (Zeile 1, Spalte 2)!",
                "Ungültiges Zeichen entdeckt (Zeile 1, Spalte 3)!",
                "Ungültiges Zeichen entdeckt (Zeile 1, Spalte 5)!"}},
        TQuirk{"EndTagMismatch",
               {"<a><b>", "</c></a>"},
               "(A(B()))",
               {"End-Tag \"</B>\" erwartet, aber \"</c>\" gefunden (Zeile 1, Spalte 5)!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Input cut off (a full disk, a copy broken off) ends inside a tag, a
// comment or an open element: reading says where, without a message, and
// keeps what it read. Input that ends at the top level is whole.
struct TEndCase {
    const char* Name;
    TLines Lines;
    // What ReadLines returns; empty for input that ends at the top level.
    std::string Unfinished;
};

class ReaderEnd : public testing::TestWithParam<TEndCase> {};

// This calls ReadLines directly because the result under test is its return value. The capture
// shows that an unfinished end is reported through that value alone and not as a message too.
TEST_P(ReaderEnd, SaysWhereTheInputEndedUnfinished) {
    TCapturedMessages captured;
    TDocument document;
    EXPECT_EQ(document.ReadLines(GetParam().Lines), GetParam().Unfinished);
    EXPECT_TRUE(captured.Messages.empty());
}

// An unfinished tag, value or comment takes precedence over open elements: InAStartTag has A open
// as well, but only the start tag is named. With several open elements the innermost is named, so
// OpenElement gives B. Text after the last end tag is at the top level and leaves the input whole.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderEnd,
    testing::Values(TEndCase{"Whole", {"<A><B x=\"1\"></B></A>", ""}, ""},
                    TEndCase{"WholeWithTrailingText", {"<A></A>text"}, ""}, TEndCase{"Empty", {}, ""},
                    TEndCase{"OpenElement", {"<A><B>", "text"}, "the input ends before the end tag of B"},
                    TEndCase{"OpenOuterElement", {"<A><B></B>"}, "the input ends before the end tag of A"},
                    TEndCase{"InAStartTag", {"<A><B x=\"1\""}, "the input ends inside a start tag"},
                    TEndCase{"AfterALessThan", {"<A><"}, "the input ends inside a start tag"},
                    TEndCase{"InAValue", {"<A><B x=\"1"}, "the input ends inside an attribute value"},
                    TEndCase{"InAnEndTag", {"<A></A"}, "the input ends inside an end tag"},
                    TEndCase{"InAComment", {"<A></A><!-- note"}, "the input ends inside a comment"}),
    [](const testing::TestParamInfo<TEndCase>& info) { return std::string(info.param.Name); });

TEST(Reader, ExtraEndTagStopsReading) {
    TCapturedMessages captured;
    TDocument doc;
    // Content from before the call, to show that ReadLines discards it even when the reading fails
    // later.
    doc.AddChild(std::make_unique<TElement>("OLD"));
    // The surplus end tag first raises the usual mismatch message, with an empty expected name as
    // no element is open, and then the exception. The exception ends the reading, so C never
    // enters the tree, while A, closed before it, remains.
    try {
        doc.ReadLines({"<a></a></b><c></c>"});
        FAIL() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "More elements where closed than created!");
    }
    EXPECT_EQ(captured.Messages,
              TLines{"End-Tag \"</>\" erwartet, aber \"</b>\" gefunden (Zeile 0, Spalte 12)!"});
    EXPECT_EQ(Describe(doc), "(A())") << "what was read stays, the old content is gone";
}

TEST(Reader, AtMostTwentyMessagesPerReading) {
    TCapturedMessages captured;
    // Each of the 50 quotes is an error of its own. The first has index 3 and column 5, so the
    // twentieth is at column 24, which shows that the first twenty are kept and the later ones
    // dropped.
    auto doc = ReadDocument({"<a " + std::string(50, '"') + ">"});
    EXPECT_EQ(captured.Messages.size(), 20u);
    EXPECT_EQ(captured.Messages.back(), "Ungültiges Zeichen entdeckt (Zeile 0, Spalte 24)!");
}

// ---------------------------------------------------------------------------
// Round trip: a generated tree written, read, written and read again.

class TTreeGenerator {
public:
    // The seed makes a failing tree repeatable with the same build. Another standard library or
    // compiler may give other trees, as the distribution's algorithm and the order in which
    // arguments are evaluated are not fixed by the language.
    explicit TTreeGenerator(unsigned seed) : random_(seed) {}

    // Adds up to four random children and fills elements recursively. From depth 4 on the count is
    // 0, which ends the recursion. Two texts never follow each other, because nothing in the file
    // would separate them and they would be read back as one; a text drawn right after a text
    // becomes a comment instead.
    void Fill(TElement& element, int depth) {
        const int children = Uniform(0, depth > 3 ? 0 : 4);
        bool lastWasText = false;
        for (int k = 0; k < children; ++k) {
            const int kind = Uniform(0, 5);
            if (kind <= 2) {
                // Upper case only, since the reader turns names into upper case and the trees are
                // compared by name.
                auto child = std::make_unique<TElement>(Name("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", 1, 8));
                child->SetLayout(static_cast<TLayout>(Uniform(0, 15)));
                for (int a = Uniform(0, 4); a > 0; --a)
                    child->SetAttribute(Name("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 6),
                                        Value());
                Fill(*child, depth + 1);
                element.AddChild(std::move(child));
                lastWasText = false;
            } else if (kind <= 4 && !lastWasText) {
                // The first character is a letter because blanks at the start of a text could not
                // be told from the writer's indentation. There is no '<' in the alphabet, as text
                // is written unencoded and it would open a tag.
                TLines lines{Name("abcXYZ", 1, 1) + Name("abc 123\t&;=\"/!?#\xC3\xA4", 0, 10)};
                // The first draw only decides: if it holds a '<' the line is empty, otherwise up
                // to five characters of the second alphabet are used. This puts empty and blank
                // lines in the middle of texts, where they have to survive.
                for (int more = Uniform(0, 2); more > 0; --more)
                    lines.push_back(
                        Name(" \tabc<>&", 0, 6).find('<') == std::string::npos ? Name(" xyz", 0, 5) : "");
                // The last line holds at least one letter, since a blank last line would be
                // dropped on reading. The blanks around the letter have to come back.
                lines.push_back(Name(" \t", 0, 2) + Name("xyz", 1, 3) + Name(" \t", 0, 2));
                element.AddChild(std::make_unique<TText>(std::move(lines)));
                lastWasText = true;
            } else {
                // One line without '>', which would end the comment early. Several lines would be
                // joined in writing unless the layout breaks them.
                auto comment = std::make_unique<TComment>(TLines{Name(" -abc<\"&", 0, 10)});
                comment->SetLayout(
                    static_cast<TLayout>(Uniform(0, 1) * loStartTagNewLine | Uniform(0, 1) * loAfterEndTag));
                element.AddChild(std::move(comment));
                lastWasText = false;
            }
        }
    }

private:
    // Both ends are included, so an index needs size - 1 as its upper end.
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Picks single bytes, so the two bytes of a UTF-8 character in the alphabet can be torn apart.
    // Texts pass through reader and writer byte for byte and must stand that.
    std::string Name(std::string_view alphabet, int minLength, int maxLength) {
        std::string result;
        for (int k = Uniform(minLength, maxLength); k > 0; --k)
            result += alphabet[static_cast<std::size_t>(Uniform(0, static_cast<int>(alphabet.size()) - 1))];
        return result;
    }

    std::string Value() {
        static const TLines pieces{"1.5",
                                   " ",
                                   "\"",
                                   "<",
                                   ">",
                                   "&amp;",
                                   "&",
                                   "\t",
                                   "\r\n",
                                   "\xC3\xA4",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "x",
                                   "=",
                                   "'"};
        // The leading "v" keeps the value from being empty, because setting an empty value removes
        // the attribute. The pieces are whole characters, and "&amp;" has to come back as these
        // five characters, not as a single ampersand.
        std::string result = "v";
        for (int k = Uniform(0, 6); k > 0; --k)
            result += pieces[static_cast<std::size_t>(Uniform(0, static_cast<int>(pieces.size()) - 1))];
        return result;
    }

    std::mt19937 random_;
};

// Names, attributes, texts and comments (no layouts).
void ExpectSameContent(const TElement& expected, const TElement& actual) {
    // Layouts are left out because the random flags need not be those the reader assigns to the
    // same line breaks.
    EXPECT_EQ(Describe(expected), Describe(actual));
}

// Layout flags of every element, in document order.
std::vector<int> Layouts(const TDocument& doc) {
    std::vector<int> result;
    // The first index without an element ends the list, so the numbers have to run from 0 without
    // a gap.
    for (int index = 0;; ++index) {
        // Every element carries the attribute "n" with its position, see below.
        const TElement* element = doc.FindElement(std::to_string(index), -1);
        if (!element) return result;
        result.push_back(element->Layout());
    }
}

// Numbers an element before its descendants, with one counter shared by the whole recursion: A
// holding B, followed by C, gives 0, 1 and 2. Texts and comments are skipped, and the element
// passed in gets no number itself.
void Number(TElement& element, int& counter) {
    for (std::size_t k = 0; k < element.ChildCount(); ++k)
        if (TElement* child = element.Child(k)->AsElement()) {
            child->SetAttribute("id", std::to_string(counter++));
            Number(*child, counter);
        }
}

TEST(RoundTrip, GeneratedTreesReadBackUnchanged) {
    TCapturedMessages captured;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TDocument original;
        TTreeGenerator(seed).Fill(original, 0);
        // A text at the very end of the file gains an empty line from the
        // file's last line end, as nothing follows to trim it.
        if (original.ChildCount() > 0 && original.Child(original.ChildCount() - 1)->Kind() == nkText)
            original.AddChild(std::make_unique<TElement>("END"));
        // Numbering comes after END is added so that END is numbered too, and before writing so
        // that the numbers are in the file.
        int counter = 0;
        Number(original, counter);

        // The first pass checks content only. From then on the layouts come from the reader, so
        // they and the written lines have to stay the same in the next pass.
        const TLines written = original.WriteLines();
        auto first = ReadDocument(written);
        ExpectSameContent(original, *first);
        const TLines rewritten = first->WriteLines();
        auto second = ReadDocument(rewritten);
        ExpectSameContent(original, *second);
        EXPECT_EQ(Layouts(*first), Layouts(*second));
        EXPECT_EQ(rewritten, second->WriteLines());
    }
    EXPECT_TRUE(captured.Messages.empty());
}

// Layouts hold line breaks but no indentation, which the writer works out from the depth. The file
// therefore comes back exactly only because it is indented the writer's way, one blank per level,
// including the two blanks on the otherwise empty line.
TEST(RoundTrip, ReadLayoutsAreWrittenBack) {
    const TLines file{"<GUITABS>",
                      " <TINTERPOLATION1DIM name=\"1D interpolation\">",
                      "  <POINTS title=\"Points\"><POINT x=\"1\" y=\"2\" d=\"0\"></POINT>",
                      "   <POINT x=\"3\" y=\"4\" d=\"0\"></POINT>",
                      "  </POINTS>",
                      "  ",
                      "  <!comment>",
                      " </TINTERPOLATION1DIM>",
                      " <TINTERPOLATION2DIM name=\"2D\">#1\t2",
                      "3\t4",
                      " </TINTERPOLATION2DIM>",
                      "</GUITABS>",
                      ""};
    auto doc = ReadDocument(file);
    EXPECT_EQ(doc->WriteLines(), file);
}

} // namespace
