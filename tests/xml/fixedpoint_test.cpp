// Saving changes nothing that was not touched: a file the program wrote reads
// back and writes again byte for byte, for the sample collections and for a
// corpus of damaged files (fuzz seeds and small broken files under corpus/).
#include "tests/xml/xml_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

using namespace XML;

namespace {

using TLines = std::vector<std::string>;
namespace fs = std::filesystem;

struct TFixture {
    fs::path Path;
    // Already in the form the program writes: the first save reproduces it.
    // (The samples were written by hand: they lack the last empty line.)
    bool Written;
};

void PrintTo(const TFixture& fixture, std::ostream* out) {
    *out << fixture.Path.string();
}

std::vector<TFixture> Fixtures() {
    std::vector<TFixture> result;
    auto addFolder = [&result](const fs::path& folder, bool written) {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths)
            result.push_back({path, written});
    };
    addFolder(QUOVARA_EXAMPLES_DIR, false);
    addFolder(fs::path(QUOVARA_XML_TEST_DIR) / "fuzz_seeds", false);
    addFolder(fs::path(QUOVARA_XML_TEST_DIR) / "corpus", false);
    result.push_back({fs::path(QUOVARA_XML_TEST_DIR) / "corpus" / "comment-after-blank-line.xml", true});
    return result;
}

std::string FixtureName(const ::testing::TestParamInfo<TFixture>& info) {
    std::string name = info.param.Path.parent_path().filename().string() + "_" +
                       info.param.Path.stem().string() + (info.param.Written ? "_AsWritten" : "");
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

TLines WriteRead(const TLines& lines, TDocument& document) {
    ReadTolerantly(document, lines);
    return document.WriteLines();
}

class FixedPoint : public ::testing::TestWithParam<TFixture> {};

TEST_P(FixedPoint, WrittenFileReadsAndWritesBackUnchanged) {
    TCapturedMessages captured;
    std::ifstream file(GetParam().Path, std::ios::binary);
    ASSERT_TRUE(file) << GetParam().Path;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const TLines original = SplitLines(bytes);

    TDocument opened;
    const TLines saved = WriteRead(original, opened);
    if (GetParam().Written) {
        EXPECT_EQ(saved, original) << "the first save changed the file";
    }
    TDocument reopened;
    const TLines savedAgain = WriteRead(saved, reopened);
    EXPECT_EQ(savedAgain, saved) << "a written file changed on the next save";
    TDocument third;
    EXPECT_EQ(WriteRead(savedAgain, third), savedAgain);
    const std::optional<std::string> difference = TreeDifference(reopened, third);
    EXPECT_FALSE(difference) << *difference;
}

INSTANTIATE_TEST_SUITE_P(ExamplesAndCorpus, FixedPoint, ::testing::ValuesIn(Fixtures()), FixtureName);

// The comment's continuation lines keep their own text, however often saved.
TEST(FixedPoint, MultiLineCommentAfterABlankLineKeepsItsLines) {
    TCapturedMessages captured;
    const TLines written{"<A>", " <B></B>", " ", " <!first", "second", "  third>", "</A>", ""};
    TLines lines{"<A>", " <B></B>", "", " <!first", "second", "  third>", "</A>"};
    for (int save = 0; save < 3; ++save) {
        TDocument document;
        lines = WriteRead(lines, document);
        const TComment* comment = document.FindElement("A", 0)->Child(1)->AsComment();
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->Lines(), (TLines{"first", "second", "  third"})) << "save " << save;
        EXPECT_EQ(comment->Layout(), loStartTagNewLine);
        EXPECT_EQ(lines, written) << "save " << save;
    }
}

// Added one by one, the tenth attribute would take a free slot before the
// ninth, and each save would swap the two.
TEST(FixedPoint, ManyAttributesKeepTheirFileOrder) {
    std::string tag = "<E";
    for (char name = 'a'; name <= 'l'; ++name)
        tag += std::string(" ") + name + "=\"" + name + "\"";
    const TLines file{tag + "></E>", ""};
    TLines lines = file;
    for (int save = 0; save < 2; ++save) {
        TDocument document;
        lines = WriteRead(lines, document);
        EXPECT_EQ(lines, file) << "save " << save;
    }
}

} // namespace
