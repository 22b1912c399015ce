#include "model/interpolation2dmodel.h"

#include "base/exception.h"
#include "base/numbertext.h"
#include "xml/xmlUtil.h"

#include "tests/model/tables.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <string>
#include <vector>

namespace {

using Model = TInterpolation2DimModel;
using MD2 = Model::MD2;

// x knots 0 and 1, y knots -1 and 0; values 0.5 at (0, 0), 0.25 at (1, 0),
// 0.125 at (0, -1) and 1 at (1, -1).
const std::string SmallTable = "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t1\r\n";

// Indices count knots in ascending order from 0, x first, without the header row or column. In
// SmallTable the cell in column 1, row 1 (x 0, y 0) is therefore At(0, 1), because y knot -1 sorts
// before 0.
MD2::TIndex At(int i, int j) {
    MD2::TIndex idx;
    idx[0] = i;
    idx[1] = j;
    return idx;
}

// Dimension 0 is x and 1 is y. The axis is returned as a copy, so it stays valid for comparison
// after the model changes.
std::vector<Extended> Axis(const Model& model, int d) {
    return model.Buffer().getGrid().axis[d];
}

// A model on its own element; `separator` is the user's decimal separator
// while the fixture lives.
struct TFixture {
    explicit TFixture(const std::string& stored = {}, std::string_view separator = ".")
        : saved(NumberText::UserSeparator()), model(&element) {
        NumberText::SetUserSeparator(separator);
        if (!stored.empty()) element.SetTextContent(stored);
    }
    ~TFixture() { NumberText::SetUserSeparator(saved); }
    std::string saved;
    XML::TElement element{"TINTERPOLATION2DIM"};
    Model model;
};

// ---------------------------------------------------------------------------
// Stored text

TEST(Model, LoadsTheStoredTableAndSavesItBackAfterAChange) {
    TFixture f(SmallTable);
    f.model.Load();
    // The # that starts the stored text is not part of the corner cell, which loads as empty.
    EXPECT_EQ(f.model.Table(), MakeTable(3, 3, {"", "0", "1", "0", "0.5", "0.25", "-1", "0.125", "1"}));
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{-1, 0}));
    const MD2::TBuffer& buffer = f.model.Buffer();
    // Rows run from y 0 down to -1, but y indices run upwards, so the first value row is read at
    // index 1 and the second at index 0.
    EXPECT_EQ(buffer.getValue(At(0, 1)), 0.5L);
    EXPECT_EQ(buffer.getValue(At(1, 1)), 0.25L);
    EXPECT_EQ(buffer.getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(buffer.getValue(At(1, 0)), 1.0L);
    ASSERT_TRUE(f.model.AxesRange());
    // The order is lowest x, highest x, lowest y, highest y. For a loaded table the range ends
    // exactly on the outer knots.
    EXPECT_EQ(*f.model.AxesRange(), (Model::TAxesRange{0, 1, -1, 0}));

    // Arguments are column, then row, counted with the headers: (2, 2) is the value at x 1, y -1.
    // The edit reaches the element without a separate save call.
    f.model.SetCell(2, 2, QStringLiteral("2"));
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t2\r\n");
}

// A pasted block: cells outside the value cells are skipped (here the header
// column and what lies beyond the last column), texts that are not numbers
// empty their cell, and the whole block costs one build and one stored text.
TEST(Model, ABlockOfCellsIsOneBuild) {
    TFixture f(SmallTable);
    f.model.Load();
    const std::uint64_t builds = f.model.Recomputation().Requests();
    EXPECT_TRUE(f.model.SetCells(0, 1, {{"9", "7", "8", "6"}, {"9", "x"}}));
    EXPECT_EQ(f.model.Recomputation().Requests(), builds + 1);
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t7\t8\r\n-1\t\t1\r\n");
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 1)), 7.0L);
    EXPECT_EQ(f.model.Buffer().getValue(At(1, 1)), 8.0L);
    // Nothing inside the value cells: nothing changes, nothing is built.
    EXPECT_FALSE(f.model.SetCells(3, 1, {{"5"}}));
    EXPECT_FALSE(f.model.SetCells(0, 0, {{"5", "5"}}));
    EXPECT_EQ(f.model.Recomputation().Requests(), builds + 1);
}

// A table written elsewhere with its headers out of order: every value stays
// at the point its headers name (x 3 1 2 and y -1 above 0 here).
TEST(Model, HeadersOutOfOrderKeepEveryCellWithItsHeaders) {
    const std::string stored = "#\t3\t1\t2\r\n-1\t31\t11\t21\r\n0\t30\t10\t20\r\n";
    TFixture f(stored);
    f.model.Load();
    EXPECT_TRUE(f.model.HeadersReordered());
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{1, 2, 3}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{-1, 0}));
    const MD2::TBuffer& buffer = f.model.Buffer();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // The value at (x, y) is 10 x + (y == -1 ? 1 : 0).
            const Extended expected = 10 * (i + 1) + (j == 0 ? 1 : 0);
            EXPECT_EQ(buffer.getValue(At(i, j)), expected) << "at x = " << i + 1 << ", y = " << j - 1;
        }
    // The spline goes through them too: at (1, 0) the file holds 10.
    ASSERT_NE(f.model.Derivation(), nullptr);
    EXPECT_EQ(f.model.Derivation()->f(MD2d{1, 0}), 10.0L);
    EXPECT_EQ(f.model.Table(),
              MakeTable(4, 3, {"", "1", "2", "3", "0", "10", "20", "30", "-1", "11", "21", "31"}));
    ASSERT_TRUE(f.model.AxesRange());
    EXPECT_EQ(*f.model.AxesRange(), (Model::TAxesRange{1, 3, -1, 0}));
    // Loading saves nothing; the next change writes the table in order.
    EXPECT_EQ(f.element.TextContent(), stored);
    f.model.SetCell(1, 1, QStringLiteral("12"));
    EXPECT_EQ(f.element.TextContent(), "#\t1\t2\t3\r\n0\t12\t20\t30\r\n-1\t11\t21\t31\r\n");

    TFixture ordered(SmallTable);
    ordered.model.Load();
    EXPECT_FALSE(ordered.model.HeadersReordered());
}

// Two columns (rows) under one number cannot both be grid lines: the table
// is refused with the header named, and nothing changes.
struct TDuplicateCase {
    const char* Name;
    std::string Stored;
    std::string Message;
};

class DuplicateHeader : public testing::TestWithParam<TDuplicateCase> {};

TEST_P(DuplicateHeader, IsRefusedNamingTheHeader) {
    TFixture f(SmallTable);
    f.model.Load();
    const TTable table = f.model.Table();
    const std::vector<Extended> values = f.model.Buffer().getValues();
    f.element.SetTextContent(GetParam().Stored);
    try {
        f.model.Load();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), GetParam().Message);
    }
    EXPECT_EQ(f.model.Table(), table);
    EXPECT_EQ(f.model.Buffer().getValues(), values);
    EXPECT_EQ(f.element.TextContent(), GetParam().Stored);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DuplicateHeader,
    testing::Values(
        TDuplicateCase{"x", "#\t1\t2\t2\r\n0\t10\t20\t21\r\n",
                       "The x header \"2\" is given twice: two columns cannot share one grid line!"},
        // Found also when the headers are out of order.
        TDuplicateCase{"xOutOfOrder", "#\t1\t0\t1\r\n0\t10\t0\t11\r\n",
                       "The x header \"1\" is given twice: two columns cannot share one grid line!"},
        TDuplicateCase{"y", "#\t0\t1\r\n-1\t1\t2\r\n0\t3\t4\r\n-1\t5\t6\r\n",
                       "The y header \"-1\" is given twice: two rows cannot share one grid line!"}),
    [](const testing::TestParamInfo<TDuplicateCase>& info) { return std::string(info.param.Name); });

// Adding a column beyond 2^64 would give the last header again.
TEST(Model, AColumnOrRowThatWouldRepeatAHeaderIsNotAdded) {
    TFixture f("#\t0\t1E30\r\n0\t1\t2\r\n-1E30\t3\t4\r\n");
    f.model.Load();
    const TTable table = f.model.Table();
    EXPECT_THROW(f.model.AddX(), Exception);
    EXPECT_THROW(f.model.AddY(), Exception);
    EXPECT_EQ(f.model.Table(), table);
}

// A table with fewer cells than its header row promises: what a file cut
// off inside its table leaves.
TEST(Model, BadHeaderRaisesTheConversionErrorAndChangesNothing) {
    TFixture f(SmallTable);
    f.model.Load();
    // Copies of the good state are taken first, since a failed load has to leave both the table
    // and the buffer as they were.
    const TTable table = f.model.Table();
    const std::vector<Extended> values = f.model.Buffer().getValues();
    const std::string bad = "#\t0\tabc\r\n0\t1\t2\r\n";
    f.element.SetTextContent(bad);
    try {
        f.model.Load();
        // FAIL() returns from the test, so the comparisons after the catch block run only when the
        // exception was thrown.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is an invalid float");
    }
    EXPECT_EQ(f.model.Table(), table);
    EXPECT_EQ(f.model.Buffer().getValues(), values);
    // The failed load does not write the old table over the text it could not read.
    EXPECT_EQ(f.element.TextContent(), bad);
}

TEST(Model, AStoredTextOfOneCharacterGivesAnEmptyTable) {
    // A lone # is the corner mark with no cells after it and has to behave like no text at all: no
    // knots and no axes range.
    for (const std::string stored : {"", "#"}) {
        TFixture f(stored);
        f.model.Load();
        EXPECT_EQ(f.model.Table(), TTable()) << stored;
        EXPECT_EQ(f.model.Buffer().getGrid().count(0), 0) << stored;
        EXPECT_FALSE(f.model.AxesRange()) << stored;
    }
}

// ---------------------------------------------------------------------------
// Numbers and locales

TEST(Model, ATableWrittenWithADecimalCommaReadsBackAndIsSavedWithAFullStop) {
    TFixture f("#\t0\t1,5\r\n0,25\t0,125\t3\r\n", ",");
    f.model.Load();
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1.5L}));
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(f.model.DisplayText(2, 0), QStringLiteral("1,5"));
    f.model.SetCell(2, 1, QStringLiteral("0,75"));
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1.5\r\n0.25\t0.125\t0.75\r\n");
}

TEST(Model, AFullStopTableReadsUnderACommaLocale) {
    TFixture f(SmallTable, ",");
    f.model.Load();
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(f.model.DisplayText(1, 2), QStringLiteral("0,125"));
}

// A stored number keeps every digit it has (not the 15 a typed one gets),
// and only its decimal comma becomes a full stop when the table is saved.
TEST(Model, StoredNumbersKeepTheirDigits) {
    TFixture f("#\t0\t1\r\n0\t0.12345678901234567891\t1,5e-3\r\n");
    f.model.Load();
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.12345678901234567891L);
    EXPECT_EQ(f.model.Buffer().getValue(At(1, 0)), 1.5e-3L);
    EXPECT_EQ(f.model.CellText(1, 1), "0.12345678901234567891");
    EXPECT_EQ(f.model.CellText(2, 1), "1.5e-3");
    f.model.AddY();
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t0.12345678901234567891\t1.5e-3\r\n-1\t\t\r\n");
}

// A value cell that holds text but no number counts as 0, keeps its text
// through saves of other changes, and is reported until the user changes it.
TEST(Model, AStoredCellWithoutANumberIsKeptAndReported) {
    TFixture f("#\t0\t1,5\r\n0\tabc\t2\r\n-1\t3\tn.a.\r\n", ",");
    f.model.Load();
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 1)), 0.0L);
    EXPECT_EQ(f.model.Buffer().getValue(At(1, 0)), 0.0L);
    EXPECT_EQ(f.model.DisplayText(1, 1), QStringLiteral("abc"));
    EXPECT_EQ(f.model.DisplayText(2, 2), QStringLiteral("n.a.")); // not a number: shown as it is
    const std::vector<Model::TStoredProblem> problems = f.model.StoredProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].Row, 1);
    EXPECT_EQ(problems[0].Text.toStdString(), "Cell x=0, y=0: \"abc\" is not a number; it counts as 0.");
    EXPECT_EQ(problems[1].Row, 2);
    EXPECT_EQ(problems[1].Text.toStdString(), "Cell x=1,5, y=-1: \"n.a.\" is not a number; it counts as 0.");
    EXPECT_EQ(f.model.StoredProblemsText(),
              problems[0].Text + " 1 more cells hold stored text that is not a number.");
    f.model.SetCell(2, 1, QStringLiteral("4"));
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1.5\r\n0\tabc\t4\r\n-1\t3\tn.a.\r\n");
    // What the user types over it is the user's.
    f.model.SetCell(1, 1, QStringLiteral("x"));
    EXPECT_EQ(f.model.CellText(1, 1), "");
    ASSERT_EQ(f.model.StoredProblems().size(), 1u);
    f.model.SetCell(2, 2, QStringLiteral("0,5"));
    EXPECT_TRUE(f.model.StoredProblems().empty());
    EXPECT_EQ(f.model.StoredProblemsText(), QString());
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1.5\r\n0\t\t4\r\n-1\t3\t0.5\r\n");
}

// ---------------------------------------------------------------------------
// Editing

TEST(Model, NewTableAddYReportsTheEmptyAxisThenAddXGivesOnePoint) {
    TFixture f;
    int changes = 0;
    QObject::connect(&f.model, &Model::Changed, [&] { ++changes; });
    try {
        f.model.AddY();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "One grid dimension is empty!");
    }
    // The exception comes after the edit, not instead of it: the table has its new row and one
    // change was signalled, but nothing was saved because a grid without x knots is incomplete.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.model.Table(), MakeTable(1, 2, {"", "0"}));
    EXPECT_EQ(f.element.TextContent(), "");
    f.model.AddX();
    // The added column supplies the first x knot, 0, and an empty value cell. That cell counts as
    // 0 in the buffer but stays empty in the table and in the saved text.
    EXPECT_EQ(f.model.Table(), MakeTable(2, 2, {"", "0", "0", ""}));
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{0}));
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.0L);
    EXPECT_EQ(f.element.TextContent(), "#\t0\r\n0\t\r\n");
}

TEST(Model, AddAndDeleteColumnsAndRows) {
    TFixture f("#\t1.5\t2.5\r\n0\t1\t2\r\n-1\t3\t4\r\n");
    f.model.Load();
    f.model.AddX();
    f.model.AddY();
    // A new column continues one above the last x header, 2.5 + 1 = 3.5, and a new row one below
    // the last y header, -1 - 1 = -2. Their value cells start empty.
    EXPECT_EQ(f.model.CellText(3, 0), "3.5");
    EXPECT_EQ(f.model.CellText(0, 3), "-2");
    EXPECT_EQ(f.model.CellText(3, 3), "");
    EXPECT_EQ(f.model.Buffer().getValues().size(), 9u);

    // Index 0 is the header column and cannot be deleted. After AddY() the table has four rows, 0
    // to 3, so row 4 is out of range.
    EXPECT_FALSE(f.model.DelX(0));
    EXPECT_FALSE(f.model.DelY(4));
    EXPECT_TRUE(f.model.DelX(1));
    EXPECT_TRUE(f.model.DelY(1));
    // Deleting column 1 and row 1 drops x 1.5 and y 0. Of the loaded values only the 4 at x 2.5, y
    // -1 is left; the other three cells come from the added row and column.
    EXPECT_EQ(f.model.Table(), MakeTable(3, 3, {"", "2.5", "3.5", "-1", "4", "", "-2", "", ""}));
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{2.5L, 3.5L}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{-2, -1}));
    EXPECT_EQ(f.element.TextContent(), "#\t2.5\t3.5\r\n-1\t4\t\r\n-2\t\t\r\n");
}

TEST(Model, LettersInAValueCellStoreZeroAndEmptyTheCell) {
    TFixture f(SmallTable);
    f.model.Load();
    // Text that is not a number is still an accepted edit, so the call returns true; it clears the
    // cell instead of keeping the letters. Only header cells are refused, as the last call shows.
    EXPECT_TRUE(f.model.SetCell(1, 1, QStringLiteral("abc")));
    EXPECT_EQ(f.model.CellText(1, 1), "");
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 1)), 0.0L);
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t\t0.25\r\n-1\t0.125\t1\r\n");
    EXPECT_FALSE(f.model.SetCell(1, 0, QStringLiteral("7"))); // header
    EXPECT_EQ(f.model.CellText(1, 0), "0");
}

// ---------------------------------------------------------------------------
// Random buffer

struct TSizeCase {
    const char* text;
    bool ok;
    // Compared only when the text is expected to parse; refused cases carry zeros as fillers.
    int columns, rows;
};

class GridSize : public testing::TestWithParam<TSizeCase> {};

// Checks the parser on its own. In "3x4x5" the 3 stands before the first x and the 5 after the
// last, and the 4 is ignored. A negative count such as -2 still parses; it is GenRandom that
// refuses sizes below 1.
TEST_P(GridSize, ColumnsBeforeTheFirstXRowsAfterTheLast) {
    const TSizeCase& c = GetParam();
    const auto size = Model::ParseGridSize(QString::fromLatin1(c.text));
    // Has to be an ASSERT: going on with an empty result would dereference an optional without a
    // value.
    ASSERT_EQ(size.has_value(), c.ok);
    if (c.ok) {
        EXPECT_EQ(size->Columns, c.columns);
        EXPECT_EQ(size->Rows, c.rows);
    }
}

// The refused cases are a capital X, no separator, no column count, and a number too large for a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(Cases, GridSize,
                         testing::Values(TSizeCase{"10x10", true, 10, 10}, TSizeCase{" 3 x 4 ", true, 3, 4},
                                         TSizeCase{"3x4x5", true, 3, 5}, TSizeCase{"-2x3", true, -2, 3},
                                         TSizeCase{"10X10", false, 0, 0}, TSizeCase{"10", false, 0, 0},
                                         TSizeCase{"x5", false, 0, 0},
                                         TSizeCase{"99999999999x1", false, 0, 0}));

// A random buffer of 300 x 300 (values in thousandths): the spline takes
// every stored value at its grid point (cells in powers of the absolute
// coordinates missed them by 4e-3), and the check after the build is silent.
TEST(Model, TheSplineOfALargeRandomBufferHitsItsValues) {
    TFixture f;
    f.model.GenRandom({300, 300}, 2027);
    f.model.WaitForResult();
    EXPECT_EQ(f.model.ErrorText().toStdString(), "");
    ASSERT_NE(f.model.Derivation(), nullptr);
    const auto& grid = f.model.Buffer().getGrid();
    const auto& values = f.model.Buffer().getValues();
    for (std::size_t j = 0; j < 300; j += 7)
        for (std::size_t i = 0; i < 300; i += 13) {
            const Extended expected = values[i + 300 * j];
            const Extended got = f.model.Derivation()->spline->f(MD2d{grid.axis[0][i], grid.axis[1][j]});
            EXPECT_LE(std::fabs(got - expected), 4 * std::numeric_limits<Extended>::epsilon())
                << "at " << i << ", " << j << ": " << double(got) << " for " << double(expected);
        }
}

TEST(Model, Random3x4HasItsAxesAndValuesInThousandths) {
    TFixture f;
    f.model.GenRandom({3, 4}, 7);
    // One more than the requested 3 columns and 4 rows, because the headers are counted too.
    EXPECT_EQ(f.model.ColCount(), 4);
    EXPECT_EQ(f.model.RowCount(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.model.CellText(i + 1, 0), std::to_string(i));
    const char* ys[] = {"0", "-1", "-2", "-3"};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(f.model.CellText(0, j + 1), ys[j]);
    // Exact equality is intended: a value has to be the very number that dividing a whole number
    // from 0 to 999 by 1000 gives, so writing it with three decimals loses nothing.
    for (const Extended v : f.model.Buffer().getValues()) {
        const Extended k = std::round(v * 1000);
        EXPECT_EQ(v, k / 1000) << double(v);
        EXPECT_TRUE(k >= 0 && k <= 999) << double(v);
    }
    ASSERT_TRUE(f.model.AxesRange());
    // For a generated table the range reaches half a step past the outer knots: x knots 0 to 2
    // give -0.5 to 2.5, and y knots -3 to 0 give -3.5 to 0.5.
    EXPECT_EQ(*f.model.AxesRange(), (Model::TAxesRange{-0.5L, 2.5L, -3.5L, 0.5L}));
    // The empty corner cell is written as nothing, so putting # in front of the table text gives
    // the stored form.
    EXPECT_EQ(f.element.TextContent(), "#" + TableText(f.model.Table()));
}

TEST(Model, RandomSizesThatCannotBeBuiltAreRefusedAndChangeNothing) {
    TFixture f(SmallTable);
    f.model.Load();
    const TTable table = f.model.Table();
    // The first size asks for 10^10 values, more than a 32-bit product can hold; the second asks
    // for 4,002,000. The last two have a count below 1.
    for (const Model::TGridSize size : {Model::TGridSize{100000, 100000}, Model::TGridSize{2001, 2000},
                                        Model::TGridSize{0, 5}, Model::TGridSize{5, -1}}) {
        EXPECT_THROW(f.model.GenRandom(size, 1), Exception) << size.Columns << " x " << size.Rows;
        EXPECT_EQ(f.model.Table(), table);
        EXPECT_EQ(f.model.Buffer().getValues().size(), 4u);
        EXPECT_EQ(f.element.TextContent(), SmallTable);
    }
}

TEST(Model, SaveAndReloadReproduceTheTableCellForCell) {
    TFixture f;
    f.model.GenRandom({6, 5}, 11);
    f.model.Knots().setKnot(0, 2, 2 + 1.0L / 3); // a knot with more digits than stored
    f.model.KnotsMoved();
    TFixture reloaded(f.element.TextContent());
    reloaded.model.Load();
    EXPECT_EQ(reloaded.model.Table(), f.model.Table());
    EXPECT_EQ(reloaded.model.Buffer().getValues(), f.model.Buffer().getValues());
}

// ---------------------------------------------------------------------------
// Spline and grid lines

TEST(Model, TheSplineTakesTheBufferValuesAtEveryGridPoint) {
    TFixture f;
    f.model.GenRandom({5, 4}, 3);
    const Spline::TBoundary codes[] = {Spline::bcNatural, Spline::bcHermite, Spline::bcNotAKnot};
    for (const int boundary : {0, 1, 2}) {
        f.model.SetSettings({Boundaries2D()[std::size_t(boundary)].Boundary});
        const Model::TDerivationPaint* derivation = f.model.Derivation();
        ASSERT_NE(derivation, nullptr);
        EXPECT_EQ(derivation->spline->boundary, codes[boundary]);
        const MD2::TGrid& grid = f.model.Buffer().getGrid();
        // The cell polynomials are in absolute coordinates: terms up to
        // |x|^3 |y|^3 = 4^3 3^3 times the values cancel, so a knot value
        // (below 1) is met to about 1e-15; 1e-13 leaves room, while a wrong
        // value is off by 0.001 at least.
        for (int j = 0; j < grid.count(1); ++j)
            for (int i = 0; i < grid.count(0); ++i) {
                const MD2d p{grid.get(0, i), grid.get(1, j)};
                const Extended expected = f.model.Buffer().getValue(At(i, j));
                const Extended got = f.model.Derivation()->f(p);
                EXPECT_LE(std::fabs(got - expected), 1e-13L)
                    << "boundary " << boundary << " at " << i << ", " << j << ": " << double(got) << " vs "
                    << double(expected);
            }
    }
    // The periodic boundary is no choice of the 2D tab.
    EXPECT_THROW(f.model.SetSettings({Spline::bcPeriodic}), Exception);
}

TEST(Model, DerivationOrdersReachTheWrapper) {
    TFixture f("#\t0\t1\t2\r\n1\t0\t2\t4\r\n0\t0\t2\t4\r\n"); // f = 2x
    f.model.Load();
    f.model.SetSettings({f.model.Settings().Boundary, 1, 0});
    EXPECT_NEAR(double(f.model.Derivation()->f(MD2d{0.5L, 0.5L})), 2.0, 1e-15);
    f.model.SetSettings({f.model.Settings().Boundary, 0, 1});
    EXPECT_NEAR(double(f.model.Derivation()->f(MD2d{0.5L, 0.5L})), 0.0, 1e-15);
}

// The overlay keeps a dragged grid line between its neighbours (its own
// tests); the model's table, spline and stored text follow every step.
TEST(Model, AMovedGridLineIsFollowedByTableSplineAndStoredText) {
    TFixture f;
    f.model.GenRandom({3, 2}, 5);
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1, 2}));
    f.model.Knots().setKnot(0, 1, 1.25L);
    f.model.KnotsMoved();
    EXPECT_EQ(f.model.CellText(2, 0), "1.25");
    EXPECT_EQ(f.model.Derivation()->spline->getKnots().axis[0], (std::vector<Extended>{0, 1.25L, 2}));
    EXPECT_EQ(f.element.TextContent(), "#" + TableText(f.model.Table()));

    // An overlay moves knots in place and then reports the step; the table
    // mirrors the buffer again, so an emptied cell shows its 0.
    f.model.SetCell(1, 1, QStringLiteral("abc"));
    f.model.Knots().setKnot(1, 0, -0.5L);
    f.model.KnotsMoved();
    EXPECT_EQ(f.model.CellText(0, 2), "-0.5");
    EXPECT_EQ(f.model.CellText(1, 1), "0");
    EXPECT_EQ(f.element.TextContent(), "#" + TableText(f.model.Table()));
}

// ---------------------------------------------------------------------------
// Spline builds on the worker

// The 80 bits of a value (the padding bytes of the x87 format excluded).
std::string Bits(Extended value) {
    // Comparing bytes is stricter than ==, which treats 0 and -0 as equal. The fixed 10 relies on
    // Extended being the x87 format.
    unsigned char bytes[sizeof(Extended)] = {};
    std::memcpy(bytes, &value, 10);
    return std::string(reinterpret_cast<char*>(bytes), 10);
}

// Every partial derivative at grid points and between them, as bits.
std::vector<std::string> Surface(const Spline::TBicubicC2& spline, const MD2::TGrid& grid) {
    std::vector<std::string> bits;
    for (std::uint8_t dx = 0; dx <= 3; ++dx)
        for (std::uint8_t dy = 0; dy <= 3; ++dy)
            for (int j = 0; j < grid.count(1); ++j)
                for (int i = 0; i < grid.count(0); ++i)
                    for (const Extended shift : {0.0L, 0.375L})
                        bits.push_back(
                            Bits(spline.derivative(dx, dy, grid.get(0, i) + shift, grid.get(1, j) - shift)));
    return bits;
}

std::vector<std::string> Surface(const Model& model) {
    return Surface(*model.Derivation()->spline, model.Buffer().getGrid());
}

// Holds the model's worker busy until released, so that a request made
// meanwhile waits in the queue.
struct THold {
    // Opened by the worker once it is inside the job. Without it, a request made straight after
    // construction might replace the job before it began.
    std::latch started{1};
    // Opened by the test. Until then the worker stays blocked, so waiting for a result before
    // opening it would never return.
    std::latch release{1};

    explicit THold(Model& model) {
        model.Recomputation().Submit(
            [this](TBuildControl&) -> TRecomputation::TCommit {
                started.count_down();
                release.wait();
                return {};
            },
            true);
        started.wait();
    }
};

TEST(ModelWorker, TheSplineBuiltOnTheWorkerIsBitForBitTheSynchronousOne) {
    for (const int boundary : {0, 1, 2}) {
        TFixture sync, async;
        sync.model.SetScheduling(TScheduling::Synchronous);
        async.model.SetScheduling(TScheduling::Asynchronous);
        sync.model.GenRandom({13, 9}, 21);
        async.model.GenRandom({13, 9}, 21);
        sync.model.SetSettings({Boundaries2D()[std::size_t(boundary)].Boundary});
        async.model.SetSettings({Boundaries2D()[std::size_t(boundary)].Boundary});
        EXPECT_TRUE(async.model.Computing());
        async.model.WaitForResult();
        EXPECT_FALSE(async.model.Computing());
        EXPECT_EQ(Surface(async.model), Surface(sync.model)) << "boundary " << boundary;
        EXPECT_EQ(async.element.TextContent(), sync.element.TextContent());
    }
}

// Builds fill the spline that the build before last showed (a spare of
// another shape, boundary or knots): after every step of a sequence, here
// and on the worker, the spline is bit for bit a new one built from the
// model's buffer.
TEST(ModelWorker, ABuildIntoASpareSplineIsBitForBitANewOne) {
    for (const TScheduling scheduling : {TScheduling::Synchronous, TScheduling::Asynchronous}) {
        TFixture f;
        f.model.SetScheduling(scheduling);
        f.model.GenRandom({9, 7}, 5);
        const std::vector<std::function<void()>> steps = {
            [&] { f.model.SetCell(2, 3, "4.5"); },
            [&] { f.model.AddX(); },
            [&] { f.model.SetSettings({Spline::bcNotAKnot}); },
            [&] {
                f.model.Knots().setKnot(0, 4, 3.25L);
                f.model.KnotsMoved();
            },
            [&] { f.model.DelY(2); },
            [&] { f.model.SetSettings({Spline::bcHermite}); },
            [&] { f.model.SetCell(1, 1, "-2"); },
        };
        for (std::size_t k = 0; k < steps.size(); ++k) {
            steps[k]();
            f.model.WaitForResult();
            Spline::TBicubicC2 fresh;
            fresh.boundary = f.model.Settings().Boundary;
            fresh.interpolate(f.model.Buffer(), f.model.Buffer().getGrid());
            EXPECT_EQ(Surface(f.model), Surface(fresh, f.model.Buffer().getGrid()))
                << "step " << k << (scheduling == TScheduling::Synchronous ? " here" : " on the worker");
        }
    }
}

TEST(ModelWorker, OfTwoRequestsOnlyTheNewestLands) {
    TFixture f(SmallTable), expected(SmallTable);
    f.model.Load();
    expected.model.Load();
    expected.model.SetCell(1, 1, "7");
    f.model.SetScheduling(TScheduling::Asynchronous);
    int changes = 0, landings = 0;
    QObject::connect(&f.model, &Model::Changed, [&changes] { ++changes; });
    QObject::connect(&f.model, &Model::SplineChanged, [&landings] { ++landings; });
    const std::vector<std::string> loaded = Surface(f.model);
    THold hold(f.model);
    f.model.SetCell(1, 1, "3");          // queued behind the held job ...
    f.model.SetCell(1, 1, "7");          // ... and replaced by this one
    EXPECT_EQ(changes, 2);               // the two edits, each at once
    EXPECT_EQ(Surface(f.model), loaded); // the spline of the loaded table meanwhile
    hold.release.count_down();
    f.model.WaitForResult();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(landings, 1); // one spline landed
    EXPECT_EQ(Surface(f.model), Surface(expected.model));
}

TEST(ModelWorker, ACancelledBuildCountsAsFailedTheSplineStaysAndTheTableIsSaved) {
    TFixture f(SmallTable);
    f.model.Load();
    const std::vector<std::string> loaded = Surface(f.model);
    f.model.SetScheduling(TScheduling::Asynchronous);
    THold hold(f.model);
    f.model.SetCell(2, 2, "9");
    f.model.CancelComputation(); // before the build starts
    hold.release.count_down();
    f.model.WaitForResult();
    EXPECT_EQ(f.model.ErrorText().toStdString(),
              "The spline computation was cancelled: the spline shows an earlier table.");
    EXPECT_EQ(Surface(f.model), loaded);
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t9\r\n");
    // The next build runs again.
    f.model.SetSettings({Spline::bcNotAKnot});
    f.model.WaitForResult();
    EXPECT_EQ(f.model.ErrorText().toStdString(), "");
    EXPECT_NEAR(double(f.model.Derivation()->f(MD2d{1, -1})), 9.0, 1e-15);
}

TEST(ModelWorker, ACancelFlagStopsTheBicubicBuildWithinABatch) {
    Model::MD2::TBuffer buffer;
    MD2::TGrid grid;
    for (int i = 0; i < 40; ++i) {
        grid.axis[0].push_back(i);
        grid.axis[1].push_back(-i);
    }
    // The y knots were added as 0, -1, ... -39, but a grid axis has to ascend.
    std::sort(grid.axis[1].begin(), grid.axis[1].end());
    buffer.setGrid(grid, true, 1);
    Spline::TBicubicC2 spline;
    TBuildControl control;
    spline.control = &control;
    spline.interpolate(buffer, buffer.getGrid());
    // The expected number of steps for a 40 by 40 grid is 40 + 80 + 1521 = 1641, the last term
    // being its 39 by 39 cells.
    EXPECT_EQ(control.total.load(), 40u + 2 * 40u + 39u * 39u);
    EXPECT_EQ(control.done.load(), control.total.load());
    // Set before the second run starts, so the build has to notice the flag by itself while it
    // works.
    control.cancel();
    try {
        spline.interpolate(buffer, buffer.getGrid());
        // Unlike FAIL(), this does not return, so the progress check below still runs.
        ADD_FAILURE() << "a cancelled build ran to its end";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), CancelledMessage);
    }
    // The first run left the counter at its total, so this also requires the second run to start
    // counting afresh.
    EXPECT_LT(control.done.load(), control.total.load());
}

struct TMissCase {
    const char* name;
    const char* stored;
};

class TSplineMiss : public testing::TestWithParam<TMissCase> {};

// The spline is checked at its grid points after each build. Knots one apart
// near 1e6 in x: cells in powers of the absolute x cancelled terms of 1e18
// times the values and missed the grid values by percents; written around
// their corners they hit them, and the check stays silent.
TEST_P(TSplineMiss, TheSplineHitsItsGridPointsWhereverTheyLie) {
    TFixture f(GetParam().stored);
    f.model.Load();
    f.model.WaitForResult();
    EXPECT_EQ(f.model.ErrorText().toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Grids, TSplineMiss,
    testing::Values(TMissCase{"near_zero", "#\t0\t1\t2\t3\r\n0\t0\t1\t0\t1\r\n-1\t1\t0\t1\t0\r\n"},
                    TMissCase{"far_from_zero",
                              "#\t1000000\t1000001\t1000002\t1000003\r\n0\t0\t1\t0\t1\r\n-1\t1\t0\t1\t0\r\n"},
                    TMissCase{"far_but_widely_spaced",
                              "#\t0\t1000000\t2000000\r\n0\t0\t1\t0\r\n-1\t1\t0\t1\r\n"}),
    [](const testing::TestParamInfo<TMissCase>& info) { return std::string(info.param.name); });

} // namespace
