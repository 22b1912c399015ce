// Points from CSV text: the accepted shapes (header or none, separators,
// decimal separators, quotes, blank lines), every kind of bad row with its
// line number, and the 1D samples read back as the points they were written
// from, bit for bit.
#include "model/interpolation1dmodel.h"
#include "model/numberformat.h"
#include "model/pointimport.h"
#include "model/sampling.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "x|y|d" of each point.
std::vector<std::string> Rows(const TPointImport& result) {
    std::vector<std::string> rows;
    // X and Y are joined as text and not as parsed numbers, so the comparison sees the spelling:
    // 1e3 stays "1e3" and would not match "1000".
    for (const auto& point : result.Points)
        rows.push_back(point.X + "|" + point.Y + "|" + std::to_string(point.D));
    return rows;
}

// One accepted text with the points expected from it. The points keep the digits of the file, but
// their decimal separator becomes a full stop: "0,5;1,25" is expected as "0.5|1.25|0".
struct TGoodCase {
    const char* name;
    const char* separator; // the user's decimal separator
    const char* text;
    // Written as Rows() writes them, with d as 0 where the text has no column for it.
    std::vector<std::string> points;
};

class GoodCsvTest : public testing::TestWithParam<TGoodCase> {};

TEST_P(GoodCsvTest, ReadsEveryPointInFileOrder) {
    const TGoodCase& row = GetParam();
    const TPointImport result = ReadPointsCsv(row.text, row.separator);
    // Checked along with the points, so a message about a row fails the case even if the points
    // agree.
    EXPECT_EQ(result.Errors, QStringList());
    EXPECT_EQ(Rows(result), row.points);
}

// Without a header a third column is d. With one, d is found by its name in either letter case and
// other columns are skipped: "x,y,note,D" over "1,2,a,3" gives d=3, while "x,f,f',f''" names no d,
// so its nan fields do no harm and d is 0. A full stop is still read as decimal for a user of
// commas, as in "-3;4.5".
INSTANTIATE_TEST_SUITE_P(
    Shapes, GoodCsvTest,
    testing::Values(
        TGoodCase{"twoColumns", ".", "0,1\n1,0\n2,1\n", {"0|1|0", "1|0|0", "2|1|0"}},
        TGoodCase{"threeColumns", ".", "0,1,0\n1,0,2\n", {"0|1|0", "1|0|2"}},
        TGoodCase{"headerWithD", ".", "x,y,d\n0.5,1e3,1\n", {"0.5|1e3|1"}},
        TGoodCase{"headerNamesDAnywhere", ".", "x,y,note,D\n1,2,a,3\n", {"1|2|3"}},
        TGoodCase{"sampleHeaderIgnoresDerivatives", ".", "x,f,f',f''\n-1,2,nan,nan\n", {"-1|2|0"}},
        TGoodCase{"crlfBlankLinesAndBlanks", ".", "\r\n 1 , 2 \r\n\r\n3,4\r\n", {"1|2|0", "3|4|0"}},
        TGoodCase{"byteOrderMarkAndQuotes", ".", "\xEF\xBB\xBF\"x\",\"y\"\n\"1\",\"-2\"", {"1|-2|0"}},
        TGoodCase{"semicolonsWithCommaDecimals", ",", "x;y\n0,5;1,25\n-3;4.5\n", {"0.5|1.25|0", "-3|4.5|0"}},
        // A comma where it cannot separate fields is a decimal one in any locale.
        TGoodCase{"semicolonsWithCommaDecimalsForAFullStopUser", ".", "0,5;1,25\n", {"0.5|1.25|0"}},
        TGoodCase{"tabsWithCommaDecimals", ".", "x\ty\n-0,9\t2\n", {"-0.9|2|0"}},
        TGoodCase{"theUsersOwnSeparator", "\u066B", "1\u066B5;2\n", {"1.5|2|0"}},
        TGoodCase{"tabs", ".", "1\t2\t1\n", {"1|2|1"}}, TGoodCase{"noFinalNewline", ".", "1,2", {"1|2|0"}}),
    [](const testing::TestParamInfo<TGoodCase>& info) { return std::string(info.param.name); });

struct TBadCase {
    const char* name;
    const char* text;
    // One message for each bad row, in file order; a row with two bad fields joins both complaints
    // with a semicolon.
    QStringList errors;
};

class BadCsvTest : public testing::TestWithParam<TBadCase> {};

// Every bad row is named with its line; nothing at all is taken then.
TEST_P(BadCsvTest, ReportsEveryBadRowAndTakesNothing) {
    const TBadCase& row = GetParam();
    const TPointImport result = ReadPointsCsv(row.text, ".");
    EXPECT_EQ(result.Errors, row.errors);
    EXPECT_TRUE(result.Points.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadCsvTest,
    testing::Values(
        TBadCase{"xNotANumber", "0,1\nabc,2\n", {"Line 2: x is not a number: \"abc\"."}},
        TBadCase{"yNotANumber", "x,y\n\n1,\n", {"Line 3: y is not a number: \"\"."}},
        TBadCase{"bothNotNumbers",
                 "1,1\n1..5,inf\n",
                 {"Line 2: x is not a number: \"1..5\"; y is not a number: \"inf\"."}},
        TBadCase{"nanIsNoNumber", "1,nan\n", {"Line 1: y is not a number: \"nan\"."}},
        TBadCase{"dNotAnOrder",
                 "1,1,2.5\n2,2,101\n3,3,-1\n",
                 {"Line 1: d is not a whole number from 0 to 100: \"2.5\".",
                  "Line 2: d is not a whole number from 0 to 100: \"101\".",
                  "Line 3: d is not a whole number from 0 to 100: \"-1\"."}},
        TBadCase{
            "tooFewColumns", "1,2\n3\n", {"Line 2: expected the columns x, y and optionally d, found 1."}},
        TBadCase{"tooManyColumns",
                 "1,2\n3,4,5,6\n",
                 {"Line 2: expected the columns x, y and optionally d, found 4."}},
        TBadCase{"headerColumnCount", "x,y,d\n1,2\n", {"Line 2: expected 3 columns, found 2."}},
        TBadCase{"headerTooShort", "points\n1,2\n", {"Line 1: the header needs the columns x and y."}},
        TBadCase{"empty", "", {"The file holds no points."}},
        TBadCase{"headerOnly", "x,y\n\n", {"The file holds no points."}},
        TBadCase{"goodRowsAroundABadOne", "1,1\n2,2\n3,x\n4,4\n", {"Line 3: y is not a number: \"x\"."}}),
    [](const testing::TestParamInfo<TBadCase>& info) { return std::string(info.param.name); });

// What the command line and the window export as samples reads back as the
// sampled points: x and f bit for bit (21 digits carry every bit).
TEST(PointImportTest, SamplesReadBackAsTheirPoints) {
    // The number format is program-wide, so it is fixed here and does not depend on what ran
    // before.
    TakeNumberFormat(QLocale::c());
    XML::TDocument document;
    document.ReadLines({R"(<GUITABS><TINTERPOLATION1DIM><POINTS><POINT x="0" y="1" d="0"></POINT>)"
                        R"(<POINT x="1" y="0.3" d="0"></POINT><POINT x="2.5" y="-1" d="0"></POINT>)"
                        "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
    // The model gets a pointer into the document, which is declared first and so outlives it.
    TInterpolation1DimModel sampled(document.FindElement("TINTERPOLATION1DIM", 0));
    constexpr int Count = 37;
    std::ostringstream csv;
    // The range runs past the outer points 0 and 2.5, so values beyond both ends make the round
    // trip too.
    Sampling::WriteCsv(csv, sampled, -0.3L, 2.9L, Count);

    const TPointImport result = ReadPointsCsv(csv.str());
    ASSERT_EQ(result.Errors, QStringList());
    XML::TDocument target;
    target.ReadLines({"<GUITABS><TINTERPOLATION1DIM></TINTERPOLATION1DIM></GUITABS>"});
    TInterpolation1DimModel imported(target.FindElement("TINTERPOLATION1DIM", 0));
    // The points go in as text and come back as numbers through X() and Y(), so the model's own
    // parsing is part of the round trip.
    imported.AddPoints(result.Points);
    const std::vector<TInterpolation1DimModel::TPoint> points = imported.Points();
    // Stops the test on a lost or extra row, before the loop indexes the points by i.
    ASSERT_EQ(points.size(), std::size_t(Count));
    for (int i = 0; i < Count; ++i) {
        // Uses the same ends and count as the export, so point i must be the sample of row i.
        const Extended x = Sampling::Position(-0.3L, 2.9L, Count, i);
        const Extended y = sampled.F()->f(x);
        const Extended readX = points[std::size_t(i)].X();
        const Extended readY = points[std::size_t(i)].Y();
        // An 80-bit extended value fills 10 bytes; the rest of the object is padding with no
        // defined content, so comparing its full size could fail for equal values. Comparing bytes
        // also tells -0 from 0, which == does not.
        EXPECT_EQ(std::memcmp(&readX, &x, 10), 0) << "x of row " << i;
        EXPECT_EQ(std::memcmp(&readY, &y, 10), 0) << "y of row " << i;
        EXPECT_TRUE(points[std::size_t(i)].Valid);
    }
    EXPECT_EQ(imported.ErrorText(), QString());
}

} // namespace
