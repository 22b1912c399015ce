#include "interpolation2dmodel.h"

#include "exception.h"
#include "xmlUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Model = TInterpolation2DimModel;
using MD2 = Model::MD2;

// x knots 0 and 1, y knots -1 and 0; values 0.5 at (0, 0), 0.25 at (1, 0),
// 0.125 at (0, -1) and 1 at (1, -1).
const std::string SmallTable = "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t1\r\n";

MD2::TIndex At(int i, int j) {
    MD2::TIndex idx;
    idx[0] = i;
    idx[1] = j;
    return idx;
}

TTable MakeTable(int cols, int rows, std::vector<std::string> cells) {
    TTable table;
    table.ColCount = cols;
    table.RowCount = rows;
    table.Cells = std::move(cells);
    return table;
}

std::vector<Extended> Axis(const Model& model, int d) {
    return model.Buffer().getGrid().axis[d];
}

// A model on its own element; `separator` is the user's decimal separator.
struct TFixture {
    explicit TFixture(const std::string& stored = {}, const QString& separator = QStringLiteral("."))
        : model(&element, separator) {
        if (!stored.empty()) element.SetTextContent(stored);
    }
    XML::TElement element{"TINTERPOLATION2DIM"};
    Model model;
};

// ---------------------------------------------------------------------------
// Stored text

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

TEST(Model, LoadsTheStoredTableAndSavesItBackAfterAChange) {
    TFixture f(SmallTable);
    f.model.Load();
    EXPECT_EQ(f.model.Table(), MakeTable(3, 3, {"", "0", "1", "0", "0.5", "0.25", "-1", "0.125", "1"}));
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{-1, 0}));
    const MD2::TBuffer& buffer = f.model.Buffer();
    EXPECT_EQ(buffer.getValue(At(0, 1)), 0.5L);
    EXPECT_EQ(buffer.getValue(At(1, 1)), 0.25L);
    EXPECT_EQ(buffer.getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(buffer.getValue(At(1, 0)), 1.0L);
    ASSERT_TRUE(f.model.AxesRange());
    EXPECT_EQ(*f.model.AxesRange(), (Model::TAxesRange{0, 1, -1, 0}));

    f.model.SetCell(2, 2, QStringLiteral("2"));
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1\r\n0\t0.5\t0.25\r\n-1\t0.125\t2\r\n");
}

TEST(Model, ReadsValuesByPositionAgainstTheSortedKnots) {
    TFixture f("#\t1\t0\r\n0\t5\t7\r\n");
    f.model.Load();
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1}));
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 5.0L);
    EXPECT_EQ(f.model.Buffer().getValue(At(1, 0)), 7.0L);
}

TEST(Model, BadHeaderRaisesTheConversionErrorAndChangesNothing) {
    TFixture f(SmallTable);
    f.model.Load();
    const TTable table = f.model.Table();
    const std::vector<Extended> values = f.model.Buffer().getValues();
    const std::string bad = "#\t0\tabc\r\n0\t1\t2\r\n";
    f.element.SetTextContent(bad);
    try {
        f.model.Load();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is an invalid float");
    }
    EXPECT_EQ(f.model.Table(), table);
    EXPECT_EQ(f.model.Buffer().getValues(), values);
    EXPECT_EQ(f.element.TextContent(), bad);
}

TEST(Model, AStoredTextOfOneCharacterGivesAnEmptyTable) {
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
    TFixture f("#\t0\t1,5\r\n0,25\t0,125\t3\r\n", QStringLiteral(","));
    f.model.Load();
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1.5L}));
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(f.model.DisplayText(2, 0), QStringLiteral("1,5"));
    f.model.SetCell(2, 1, QStringLiteral("0,75"));
    EXPECT_EQ(f.element.TextContent(), "#\t0\t1.5\r\n0.25\t0.125\t0.75\r\n");
}

TEST(Model, AFullStopTableReadsUnderACommaLocale) {
    TFixture f(SmallTable, QStringLiteral(","));
    f.model.Load();
    EXPECT_EQ(f.model.Buffer().getValue(At(0, 0)), 0.125L);
    EXPECT_EQ(f.model.DisplayText(1, 2), QStringLiteral("0,125"));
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
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.model.Table(), MakeTable(1, 2, {"", "0"}));
    EXPECT_EQ(f.element.TextContent(), "");
    f.model.AddX();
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
    EXPECT_EQ(f.model.CellText(3, 0), "3.5");
    EXPECT_EQ(f.model.CellText(0, 3), "-2");
    EXPECT_EQ(f.model.CellText(3, 3), "");
    EXPECT_EQ(f.model.Buffer().getValues().size(), 9u);

    EXPECT_FALSE(f.model.DelX(0));
    EXPECT_FALSE(f.model.DelY(4));
    EXPECT_TRUE(f.model.DelX(1));
    EXPECT_TRUE(f.model.DelY(1));
    EXPECT_EQ(f.model.Table(), MakeTable(3, 3, {"", "2.5", "3.5", "-1", "4", "", "-2", "", ""}));
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{2.5L, 3.5L}));
    EXPECT_EQ(Axis(f.model, 1), (std::vector<Extended>{-2, -1}));
    EXPECT_EQ(f.element.TextContent(), "#\t2.5\t3.5\r\n-1\t4\t\r\n-2\t\t\r\n");
}

TEST(Model, LettersInAValueCellStoreZeroAndEmptyTheCell) {
    TFixture f(SmallTable);
    f.model.Load();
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
    int columns, rows;
};

class GridSize : public testing::TestWithParam<TSizeCase> {};

TEST_P(GridSize, ColumnsBeforeTheFirstXRowsAfterTheLast) {
    const TSizeCase& c = GetParam();
    const auto size = Model::ParseGridSize(QString::fromLatin1(c.text));
    ASSERT_EQ(size.has_value(), c.ok);
    if (c.ok) {
        EXPECT_EQ(size->Columns, c.columns);
        EXPECT_EQ(size->Rows, c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GridSize,
                         testing::Values(TSizeCase{"10x10", true, 10, 10}, TSizeCase{" 3 x 4 ", true, 3, 4},
                                         TSizeCase{"3x4x5", true, 3, 5}, TSizeCase{"-2x3", true, -2, 3},
                                         TSizeCase{"10X10", false, 0, 0}, TSizeCase{"10", false, 0, 0},
                                         TSizeCase{"x5", false, 0, 0},
                                         TSizeCase{"99999999999x1", false, 0, 0}));

TEST(Model, Random3x4HasItsAxesAndValuesInThousandths) {
    TFixture f;
    f.model.GenRandom({3, 4}, 7);
    EXPECT_EQ(f.model.ColCount(), 4);
    EXPECT_EQ(f.model.RowCount(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.model.CellText(i + 1, 0), std::to_string(i));
    const char* ys[] = {"0", "-1", "-2", "-3"};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(f.model.CellText(0, j + 1), ys[j]);
    for (const Extended v : f.model.Buffer().getValues()) {
        const Extended k = std::round(v * 1000);
        EXPECT_EQ(v, k / 1000) << double(v);
        EXPECT_TRUE(k >= 0 && k <= 999) << double(v);
    }
    ASSERT_TRUE(f.model.AxesRange());
    EXPECT_EQ(*f.model.AxesRange(), (Model::TAxesRange{-0.5L, 2.5L, -3.5L, 0.5L}));
    EXPECT_EQ(f.element.TextContent(), "#" + TableText(f.model.Table()));
}

TEST(Model, RandomSizesThatCannotBeBuiltAreRefusedAndChangeNothing) {
    TFixture f(SmallTable);
    f.model.Load();
    const TTable table = f.model.Table();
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
    f.model.MoveKnot(0, 2, 2 + 1.0L / 3); // a knot with more digits than stored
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
        f.model.SetBoundary(boundary);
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
    EXPECT_THROW(f.model.SetBoundary(3), Exception);
}

TEST(Model, DerivationOrdersReachTheWrapper) {
    TFixture f("#\t0\t1\t2\r\n1\t0\t2\t4\r\n0\t0\t2\t4\r\n"); // f = 2x
    f.model.Load();
    f.model.SetDerivation(1, 0);
    EXPECT_NEAR(double(f.model.Derivation()->f(MD2d{0.5L, 0.5L})), 2.0, 1e-15);
    f.model.SetDerivation(0, 1);
    EXPECT_NEAR(double(f.model.Derivation()->f(MD2d{0.5L, 0.5L})), 0.0, 1e-15);
}

TEST(Model, AMovedGridLineNeverReachesItsNeighbourAndTheStoredTextFollows) {
    TFixture f;
    f.model.GenRandom({3, 2}, 5);
    EXPECT_FALSE(f.model.MoveKnot(0, 1, 2));   // onto the right neighbour
    EXPECT_FALSE(f.model.MoveKnot(0, 1, 0));   // onto the left one
    EXPECT_FALSE(f.model.MoveKnot(1, 0, 0.5)); // past the upper one
    EXPECT_EQ(Axis(f.model, 0), (std::vector<Extended>{0, 1, 2}));
    EXPECT_TRUE(f.model.MoveKnot(0, 1, 1.25L));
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

} // namespace
