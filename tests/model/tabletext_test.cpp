// The stored form of the 2D table: every cell, quoted, empty or broken over
// lines, comes back from its text; any line break ends a record; a text cut
// short in its table is told by the first short row.
#include "model/tabletext.h"

#include "tests/model/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A whole stored table: x knots 0 and 1, y knots -1 and 0.
const std::string SmallTable = "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t1\r\n";

TEST(TableText, RoundTripsEveryCellIncludingQuotedAndEmptyOnes) {
    const TTable table = MakeTable(3, 4,
                                   {"", "a b", "\"q\"",         // blank and quotes inside
                                    " lead", "", "tab\there",   // leading blank, empty cell, TAB
                                    "cr\r\nlf", "x\"", "plain", // a line break inside a cell
                                    "", "", ""});               // a row of empty cells
    const std::string text = TableText(table);
    EXPECT_EQ(text, "\t\"a b\"\t\"\"\"q\"\"\"\r\n"
                    "\" lead\"\t\t\"tab\there\"\r\n"
                    "\"cr\r\nlf\"\t\"x\"\"\"\tplain\r\n"
                    "\t\t\r\n");
    EXPECT_EQ(ParseTableText(text), table);
}

TEST(TableText, SingleEmptyCellRowsAndBareLineFeeds) {
    // A row of one empty cell is two quotes (the text store drops empty
    // lines); a bare LF inside a cell becomes CR.
    const TTable column = MakeTable(1, 3, {"", "1", ""});
    EXPECT_EQ(TableText(column), "\"\"\r\n1\r\n\"\"\r\n");
    EXPECT_EQ(ParseTableText(TableText(column)), column);
    EXPECT_EQ(TableText(MakeTable(2, 1, {"a\nb", "c"})), "\"a\rb\"\tc\r\n");
}

TEST(TableText, ParsesAnyLineBreakSkipsLeadingBlanksAndPadsShortRecords) {
    const TTable table = ParseTableText("\t0\t1\n  0\t\"5\"\r-1\r\n\r\n");
    EXPECT_EQ(table, MakeTable(3, 4, {"", "0", "1", "0", "5", "", "-1", "", "", "", "", ""}));
    EXPECT_EQ(ParseTableText(""), TTable());
}

TEST(MissingCells, NamesTheFirstShortRow) {
    EXPECT_EQ(MissingCells(SmallTable), "");
    EXPECT_EQ(MissingCells("#\t0\t1\r\n0\t\t\r\n"), ""); // empty cells are cells
    EXPECT_EQ(MissingCells(""), "");
    EXPECT_EQ(MissingCells("#"), "");
    EXPECT_EQ(MissingCells("#\t0\t1\t2\r\n0\t1\t2\t3\r\n-1\t4\r\n"),
              "the table is cut short: the row headed \"-1\" holds 1 of 3 values");
    EXPECT_EQ(MissingCells("#\t0\t1\r\n0\r\n"),
              "the table is cut short: the row headed \"0\" holds 0 of 2 values");
}

} // namespace
