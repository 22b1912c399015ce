// The writer and the character-reference functions.
#include "tests/xml/xml_test_support.h"

#include "base/exception.h"

#include <gtest/gtest.h>

#include <random>

using namespace XML;

namespace {

using TLines = std::vector<std::string>;

// The input has no indentation; the writer adds one blank for each level. C has no flag of its own
// and gets its line from B's loAfterEndTag. A's loAfterEndTag gives the fifth, empty line, which
// stands for the line end at the end of the file.
TEST(Writer, FourLineExampleGivesFiveLines) {
    auto doc = ReadDocument({"<A>", "<B>x</B>", "<C>y</C>", "</A>"});
    EXPECT_EQ(doc->WriteLines(), (TLines{"<A>", " <B>x</B>", " <C>y</C>", "</A>", ""}));
}

// New elements have no layout flags, so nothing breaks the line, not even between the two
// top-level elements, and no empty last line follows. The names given in lower case are written in
// upper case.
TEST(Writer, ElementBuiltInMemoryStaysOnOneLine) {
    TDocument doc;
    TElement* tabs = doc.AddChild(std::make_unique<TElement>("guitabs"));
    TElement* tab = tabs->AddChild(std::make_unique<TElement>("tinterpolation2dim"));
    tab->SetAttribute("name", "2D interpolation");
    tab->SetTextContent("#1");
    doc.AddChild(std::make_unique<TElement>("name"));
    EXPECT_EQ(
        doc.WriteLines(),
        TLines{"<GUITABS><TINTERPOLATION2DIM name=\"2D interpolation\">#1</TINTERPOLATION2DIM></GUITABS>"
               "<NAME></NAME>"});
}

TEST(Writer, AttributesInSlotOrderAndEncoded) {
    TDocument doc;
    TElement* e = doc.AddChild(std::make_unique<TElement>("E"));
    e->SetAttribute("name", "1.5");
    e->SetAttribute("gone", "x");
    e->SetAttribute("q", "say \"hi\"\t");
    // An empty value removes the attribute and frees its slot, which is why "last" is written
    // before "q" although it was set later.
    e->SetAttribute("gone", "");
    e->SetAttribute("last", "a<b&c>");
    // Slots: name, (freed), q; "last" reuses the freed slot.
    EXPECT_EQ(doc.WriteLines(),
              TLines{"<E name=\"1.5\" last=\"a&#60;b&#38;c&#62;\" q=\"say &#34;hi&#34;&#9;\"></E>"});
    // Reading decodes the references again, so the quotes and the tab return as plain characters.
    auto back = ReadDocument(doc.WriteLines());
    EXPECT_EQ(back->FindElement("E", 0)->GetAttribute("q"), "say \"hi\"\t");
}

TEST(Writer, TextOfTwoLinesUnderABrokenStartTag) {
    TDocument doc;
    TElement* outer = doc.AddChild(std::make_unique<TElement>("O"));
    TElement* inner = outer->AddChild(std::make_unique<TElement>("I"));
    inner->SetLayout(loAfterStartTag);
    inner->AddChild(std::make_unique<TText>(TLines{"first", "second"}));
    outer->SetLayout(loAfterStartTag | loEndTagNewLine);
    EXPECT_EQ(doc.WriteLines(), (TLines{"<O>", " <I>", "  first", "second</I>", "</O>"}));
}

// Without flags a comment stays on the current line and its lines are joined, "a" and "b" to "ab".
// With both flags it starts on a new line, keeps its own line break and is followed by one. A
// comment without lines still gets its delimiters.
TEST(Writer, Comments) {
    TDocument doc;
    TElement* e = doc.AddChild(std::make_unique<TElement>("E"));
    e->AddChild(std::make_unique<TComment>(TLines{" one "}));
    auto* twoJoined = e->AddChild(std::make_unique<TComment>(TLines{"a", "b"}));
    auto* twoBroken = e->AddChild(std::make_unique<TComment>(TLines{"c", "d"}));
    twoBroken->SetLayout(loStartTagNewLine | loAfterEndTag);
    e->AddChild(std::make_unique<TComment>());
    ASSERT_EQ(twoJoined->Layout(), 0);
    EXPECT_EQ(doc.WriteLines(), (TLines{"<E><! one ><!ab>", "<!c", "d>", "<!></E>"}));
}

// Each level gives one line for its start tag and one for its end tag, so the innermost pair is on
// lines depth - 1 and depth. The indentation equals the level until it reaches MaxIndent and then
// stays there. The size of 2 * depth also shows that loStartTagNewLine puts no empty line before
// the first element.
TEST(Writer, IndentationStopsGrowingAtMaxIndent) {
    TDocument doc;
    TElement* element = &doc;
    const std::size_t depth = MaxIndent + 20;
    for (std::size_t level = 0; level < depth; ++level) {
        element = element->AddChild(std::make_unique<TElement>("L"));
        element->SetLayout(loStartTagNewLine | loEndTagNewLine);
    }
    const TLines lines = doc.WriteLines();
    ASSERT_EQ(lines.size(), 2 * depth);
    EXPECT_EQ(lines[MaxIndent - 1], std::string(MaxIndent - 1, ' ') + "<L>");
    EXPECT_EQ(lines[depth - 1], std::string(MaxIndent, ' ') + "<L>");
    EXPECT_EQ(lines[depth], std::string(MaxIndent, ' ') + "</L>");
    EXPECT_EQ(lines.back(), "</L>");
}

struct TCodingCase {
    const char* name;
    std::string input;
    std::string expected;
};

// The test framework accepts only letters, digits and underscores here, and each name once per
// table.
std::string CaseName(const ::testing::TestParamInfo<TCodingCase>& info) {
    return info.param.name;
}

class UTF8ToHTMLCases : public ::testing::TestWithParam<TCodingCase> {};

TEST_P(UTF8ToHTMLCases, Encodes) {
    EXPECT_EQ(UTF8ToHTML(GetParam().input), GetParam().expected);
}

// A valid sequence becomes one decimal reference: E2 82 AC is 0x20AC, so 8364. In an invalid,
// overlong or cut-off sequence each byte is encoded by its own value, so a Latin-1 E4 gives 228.
// An encoded surrogate counts as valid. The bytes in TruncatedBeforeAscii are split into two
// literals because the A would otherwise be read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Values, UTF8ToHTMLCases,
    ::testing::Values(TCodingCase{"Plain", "Az 09 ~!", "Az 09 ~!"}, TCodingCase{"LessThan", "a<b", "a&#60;b"},
                      TCodingCase{"Markup", ">&\"'", "&#62;&#38;&#34;'"}, TCodingCase{"Tab", "\t", "&#9;"},
                      TCodingCase{"CrLf", "\r\n", "&#13;&#10;"}, TCodingCase{"Delete", "\x7F", "&#127;"},
                      TCodingCase{"Umlaut", "\xC3\xA4", "&#228;"},
                      TCodingCase{"Euro", "\xE2\x82\xAC", "&#8364;"},
                      TCodingCase{"FourBytes", "\xF0\x9F\x98\x80", "&#128512;"},
                      TCodingCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "&#1114111;"},
                      TCodingCase{"Latin1Byte", "\xE4x", "&#228;x"},
                      TCodingCase{"StrayContinuation", "\x80\xBF", "&#128;&#191;"},
                      TCodingCase{"OverlongTwoBytes", "\xC0\x80", "&#192;&#128;"},
                      TCodingCase{"OverlongThreeBytes", "\xE0\x80\xAF", "&#224;&#128;&#175;"},
                      TCodingCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", "&#240;&#143;&#191;&#191;"},
                      TCodingCase{"AboveUnicode", "\xF4\x90\x80\x80", "&#244;&#144;&#128;&#128;"},
                      TCodingCase{"InvalidLead", "\xF8\x88\x80\x80\x80", "&#248;&#136;&#128;&#128;&#128;"},
                      TCodingCase{"TruncatedAtEnd", "a\xE2\x82", "a&#226;&#130;"},
                      TCodingCase{"TruncatedBeforeAscii",
                                  "\xF0\x9F\x98"
                                  "A",
                                  "&#240;&#159;&#152;A"},
                      TCodingCase{"LoneLeadAtEnd", "\xC3", "&#195;"},
                      TCodingCase{"EncodedSurrogate", "\xED\xA0\x80", "&#55296;"},
                      TCodingCase{"StopsAtNul", std::string("a\0<", 3), "a"}),
    CaseName);

class HTMLToUTF8Cases : public ::testing::TestWithParam<TCodingCase> {};

TEST_P(HTMLToUTF8Cases, Decodes) {
    EXPECT_EQ(HTMLToUTF8(GetParam().input), GetParam().expected);
}

// What cannot be decoded stays as it is, character for character. The limit is 1114111, or
// 0x10FFFF; one more is left alone. Case matters in names where it tells two characters apart, as
// in darr and dArr, yet AUML is accepted for the capital letter while AMP is not. A lone ampersand
// does not swallow the reference after it.
INSTANTIATE_TEST_SUITE_P(
    Values, HTMLToUTF8Cases,
    ::testing::Values(
        TCodingCase{"Decimal", "&#65;", "A"}, TCodingCase{"Hex", "&#x41;&#x263b;", "A\xE2\x98\xBB"},
        TCodingCase{"UpperX", "&#X41;", "&#X41;"}, TCodingCase{"EmptyHex", "&#x;", "&#x;"},
        TCodingCase{"EmptyDecimal", "&#;", "&#;"}, TCodingCase{"NoSemicolon", "&#65 &amp", "&#65 &amp"},
        TCodingCase{"HighestCodePoint", "&#1114111;", "\xF4\x8F\xBF\xBF"},
        TCodingCase{"AboveUnicode", "&#1114112;", "&#1114112;"},
        TCodingCase{"HexAboveUnicode", "&#x110000;", "&#x110000;"},
        TCodingCase{"HugeNumber", "&#99999999999999999999999;", "&#99999999999999999999999;"},
        TCodingCase{"TwoBytes", "&#228;", "\xC3\xA4"}, TCodingCase{"ThreeBytes", "&#8364;", "\xE2\x82\xAC"},
        TCodingCase{"Nul", "a&#0;b", std::string("a\0b", 3)},
        TCodingCase{"Amp", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"}, TCodingCase{"AmpUpper", "&AMP;", "&AMP;"},
        TCodingCase{"Auml", "&auml;&Auml;&AUML;", "\xC3\xA4\xC3\x84\xC3\x84"},
        TCodingCase{"Arrows", "&darr;&dArr;", "\xE2\x86\x93\xE2\x87\x93"},
        TCodingCase{"Zeta", "&zeta;&Zeta;", "\xCE\xB6\xCE\x96"},
        TCodingCase{"Pairs", "&oelig;&OElig;&prime;&Prime;&yuml;&Yuml;",
                    "\xC5\x93\xC5\x92\xE2\x80\xB2\xE2\x80\xB3\xC3\xBF\xC5\xB8"},
        TCodingCase{"DigitsInName", "&sup2;&frac34;&Sup2;", "\xC2\xB2\xC2\xBE&Sup2;"},
        TCodingCase{"ExtraRows", "&add;&equal;&exclamation;&horbar;&percent;", "+=!\xE2\x80\x95%"},
        TCodingCase{"Prefix", "&a;", "&a;"}, TCodingCase{"Unknown", "&bla;", "&bla;"},
        TCodingCase{"TooLong", "&exclamations;", "&exclamations;"}, TCodingCase{"AtTheEnd", "x&amp;", "x&"},
        TCodingCase{"LoneAmpersands", "&&amp;&", "&&&"},
        TCodingCase{"Nbsp", "&nbsp;&thetasym;", "\xC2\xA0\xCF\x91"}),
    CaseName);

TEST(SelfCheck, Holds) {
    EXPECT_NO_THROW(SelfCheck());
    // The long unknown name has no semicolon and is broken off by the next ampersand; it stays as
    // text, and the reference right behind it is still decoded.
    EXPECT_EQ(HTMLToUTF8("hallo 123 &#34; &auml;&ouml;&uuml;&szlig; &#x263B; &Auml;&darr;&dArr; &bla;bla "
                         "&blablablablabla&#9787; ;; &#x;"),
              "hallo 123 \" \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xE2\x98\xBB \xC3\x84\xE2\x86\x93\xE2\x87\x93 "
              "&bla;bla "
              "&blablablablabla\xE2\x98\xBB ;; &#x;");
}

// Builds the bytes with the decoder itself, so the tests below rely on the decoding table above.
// The code point may be at most 0x10FFFF; beyond that the reference text itself would come back.
std::string EncodeUTF8(std::uint32_t codePoint) {
    return HTMLToUTF8("&#" + std::to_string(codePoint) + ";");
}

// Every code point survives the way from a value to an attribute and back.
TEST(CharacterReferences, EveryCodePointRoundTrips) {
    // Starts at 1 because encoding stops at a NUL. Below 0x3000 each code point is tried, above it
    // every 61st to keep the run short, which also lands on some surrogates.
    for (std::uint32_t codePoint = 1; codePoint <= 0x10FFFF; codePoint += (codePoint < 0x3000 ? 1 : 61)) {
        const std::string value = EncodeUTF8(codePoint);
        const std::string encoded = UTF8ToHTML(value);
        ASSERT_EQ(HTMLToUTF8(encoded), value) << "code point " << codePoint << " encoded as " << encoded;
        // A reference is longer than the character it stands for: 128 takes six characters and
        // decodes to two bytes.
        ASSERT_LE(HTMLToUTF8(encoded).size(), encoded.size());
    }
}

TEST(CharacterReferences, RandomValuesRoundTrip) {
    // A fixed seed repeats the same values from run to run with one standard library.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::uint32_t> pick(1, 0x10FFFF);
    std::uniform_int_distribution<int> ascii(1, 127);
    // Odd rounds join code points from the whole range, even rounds plain ASCII with control
    // characters and markup. Twelve in a row test that neighbours do not run together, such as an
    // ampersand followed by characters that look like a reference.
    for (int round = 0; round < 2000; ++round) {
        std::string value;
        for (int k = 0; k < 12; ++k)
            value += round % 2 ? EncodeUTF8(pick(random)) : std::string(1, static_cast<char>(ascii(random)));
        ASSERT_EQ(HTMLToUTF8(UTF8ToHTML(value)), value);
    }
}

} // namespace
