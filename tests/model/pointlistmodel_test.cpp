// The table of a 1D tab's fixed points: rows in step with the POINT elements
// (add, type, delete, drag, import) on lists of 10^5 points, typed texts kept
// but applied only when both are numbers, and which cells take edits.
#include "base/exception.h"
#include "model/numberformat.h"
#include "model/pointlistmodel.h"
#include "xml/xmlUtil.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <string>
#include <utility>
#include <vector>

namespace {

using TMethod = TInterpolation1DimModel::TMethod;
// The digit separators do not matter to std::to_string, which writes 100000 plain.
constexpr int LargeCount = 100'000;

// The row heard of a list as (first, last) pairs.
struct TRowSignals {
    // Both ends are inclusive, as in Qt's signals: a single row n shows up as (n, n).
    std::vector<std::pair<int, int>> Inserted, Removed, Changed;
    int Resets = 0;

    // The lambdas capture `this` and are connected without a context object, so they stay
    // connected until the list goes. Keep the recorder in the same scope as the list and do not
    // copy it: a copy would hear nothing.
    explicit TRowSignals(TPointListModel& list) {
        QObject::connect(
            &list, &QAbstractItemModel::rowsInserted,
            [this](const QModelIndex&, int first, int last) { Inserted.emplace_back(first, last); });
        QObject::connect(
            &list, &QAbstractItemModel::rowsRemoved,
            [this](const QModelIndex&, int first, int last) { Removed.emplace_back(first, last); });
        // Only rows are recorded; the changed columns and roles are dropped, so tests cannot check
        // those here.
        QObject::connect(&list, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                             Changed.emplace_back(topLeft.row(), bottomRight.row());
                         });
        QObject::connect(&list, &QAbstractItemModel::modelReset, [this] { ++Resets; });
    }
};

class TPointListTest : public testing::Test {
protected:
    // Cells are typed and shown with a stop in these tests, so the shared format is set before
    // each one.
    void SetUp() override { TakeNumberFormat(QLocale::c()); }

    // The returned element belongs to the fixture's document. Calling Tab again reads new content
    // into that same document, so do not go on using pointers from an earlier call.
    XML::TElement* Tab(const std::string& points) {
        document.ReadLines(
            {"<GUITABS><TINTERPOLATION1DIM><POINTS>" + points + "</POINTS></TINTERPOLATION1DIM></GUITABS>"});
        document.ResetChanges();
        return document.FindElement("TINTERPOLATION1DIM", 0);
    }

    // A tab element with `count` points (i, i mod 7).
    XML::TElement* LargeTab(int count) {
        std::string points;
        for (int i = 0; i < count; ++i)
            points +=
                "<POINT x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i % 7) + "\" d=\"0\"></POINT>";
        return Tab(points);
    }

    // Reads the XML element, not the list, so a table that shows one thing and stores another is
    // noticed.
    static std::string Attributes(const XML::TElement& point) {
        return point.GetAttribute("x") + "|" + point.GetAttribute("y") + "|" + point.GetAttribute("d");
    }

    // data() without a role asks for the display role, the text a view would paint.
    static QString Text(const TPointListModel& list, int row, int column) {
        return list.index(row, column).data().toString();
    }

    static bool Invalid(const TPointListModel& list, int row, int column) {
        return list.index(row, column).data(TPointListModel::InvalidRole).toBool();
    }

    // As a fixture member it outlives the models and lists that are locals of the test bodies and
    // work on its elements.
    XML::TDocument document;
};

TEST_F(TPointListTest, RowsAreThePointElementsInOrder) {
    XML::TElement* tab =
        Tab(R"(<POINT x="0" y="1" d="0"></POINT>text<!--c--><POINT x="2.5" y="-1" d="3"></POINT>)");
    TInterpolation1DimModel points(tab, {TMethod::Polynomial});
    TPointListModel list(points);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.columnCount(), int(TPointListModel::ColumnCount));
    EXPECT_EQ(list.Element(1), tab->FindElement("POINTS", 0)->FindElement("POINT", 1));
    EXPECT_EQ(Text(list, 1, TPointListModel::ColumnX), "2.5");
    EXPECT_EQ(Text(list, 1, TPointListModel::ColumnY), "-1");
    EXPECT_EQ(list.index(1, TPointListModel::ColumnD).data().toInt(), 3);
    EXPECT_EQ(Text(list, 0, TPointListModel::ColumnDelete), "-");
    EXPECT_EQ(points.Row(list.Element(1)), 1);
    EXPECT_EQ(points.Row(tab), -1);
}

// The d cells take edits under the polynomial only; the delete cell never.
TEST_F(TPointListTest, WhichCellsTakeEdits) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="1" d="1"></POINT>)");
    for (const TMethod method : {TMethod::Linear, TMethod::CubicSpline, TMethod::Polynomial}) {
        TInterpolation1DimModel points(tab, {method});
        TPointListModel list(points);
        const bool polynomial = method == TMethod::Polynomial;
        EXPECT_TRUE(list.flags(list.index(0, TPointListModel::ColumnX)) & Qt::ItemIsEditable);
        EXPECT_TRUE(list.flags(list.index(0, TPointListModel::ColumnY)) & Qt::ItemIsEditable);
        EXPECT_EQ(bool(list.flags(list.index(0, TPointListModel::ColumnD)) & Qt::ItemIsEditable), polynomial);
        EXPECT_EQ(bool(list.flags(list.index(0, TPointListModel::ColumnD)) & Qt::ItemIsEnabled), polynomial);
        EXPECT_FALSE(list.flags(list.index(0, TPointListModel::ColumnDelete)) & Qt::ItemIsEditable);
        EXPECT_EQ(list.setData(list.index(0, TPointListModel::ColumnD), 0), polynomial);
        EXPECT_FALSE(list.setData(list.index(0, TPointListModel::ColumnDelete), "x"));
    }
}

struct TTypingCase {
    const char* name;
    int column;
    const char* text;
    bool invalid;
    const char* attributes; // of the element afterwards
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from TPointListTest.
class TypingTest : public TPointListTest, public testing::WithParamInterface<TTypingCase> {};

// A typed text is shown as typed; the element takes both fields only when
// both are numbers.
TEST_P(TypingTest, ShownAsTypedAppliedWhenBothAreNumbers) {
    const TTypingCase& row = GetParam();
    XML::TElement* tab = Tab(R"(<POINT x="0" y="1" d="0"></POINT><POINT x="2" y="0" d="0"></POINT>)");
    TInterpolation1DimModel points(tab, {TMethod::Linear});
    TPointListModel list(points);
    const TRowSignals heard(list);
    EXPECT_TRUE(list.setData(list.index(0, row.column), QString::fromUtf8(row.text)));
    EXPECT_EQ(Text(list, 0, row.column), QString::fromUtf8(row.text));
    EXPECT_EQ(Invalid(list, 0, row.column), row.invalid);
    EXPECT_FALSE(Invalid(list, 0, 1 - row.column));
    EXPECT_EQ(Attributes(*list.Element(0)), row.attributes);
    EXPECT_EQ(points.Point(points.Row(list.Element(0))).Valid, !row.invalid);
    // Only the edited row changed.
    ASSERT_FALSE(heard.Changed.empty());
    for (const auto& [first, last] : heard.Changed) {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 0);
    }
}

// The cell keeps " -3e2 " with its blanks, while the element gets "-3e2": trimmed, but not
// rewritten as -300. In the invalid rows the element keeps its old "0|1|0".
INSTANTIATE_TEST_SUITE_P(
    Fields, TypingTest,
    testing::Values(TTypingCase{"xNumber", TPointListModel::ColumnX, "0.5", false, "0.5|1|0"},
                    TTypingCase{"yNumber", TPointListModel::ColumnY, " -3e2 ", false, "0|-3e2|0"},
                    TTypingCase{"xLetters", TPointListModel::ColumnX, "0ab", true, "0|1|0"},
                    TTypingCase{"yEmpty", TPointListModel::ColumnY, "", true, "0|1|0"},
                    TTypingCase{"xTwoSeparators", TPointListModel::ColumnX, "1.2.3", true, "0|1|0"}),
    [](const testing::TestParamInfo<TTypingCase>& info) { return std::string(info.param.name); });

// 10^5 rows: adding, typing into, dragging and deleting single rows keeps
// rows and elements in step and tells views about that row only.
TEST_F(TPointListTest, LargeListStaysInStepWithItsElements) {
    XML::TElement* tab = LargeTab(LargeCount);
    // Linear pieces meet their points exactly at every magnitude.
    TInterpolation1DimModel points(tab, {TMethod::Linear});
    TPointListModel list(points);
    XML::TElement* pointsElement = points.PointsElement();
    ASSERT_EQ(list.rowCount(), LargeCount);
    points.WaitForResult(); // 10^5 points build on the worker
    EXPECT_EQ(points.ErrorText(), QString());

    const TRowSignals heard(list);

    // Add: an empty row at the end, light red, not in the fit.
    const int added = list.AddRow();
    EXPECT_EQ(added, LargeCount);
    ASSERT_EQ(heard.Inserted, (std::vector<std::pair<int, int>>{{LargeCount, LargeCount}}));
    EXPECT_EQ(list.Element(added), pointsElement->Child(std::size_t(LargeCount)));
    EXPECT_TRUE(Invalid(list, added, TPointListModel::ColumnX));
    EXPECT_FALSE(points.Point(points.Row(list.Element(added))).Valid);
    list.setData(list.index(added, TPointListModel::ColumnX), "100000.5");
    list.setData(list.index(added, TPointListModel::ColumnY), "3");
    EXPECT_EQ(Attributes(*list.Element(added)), "100000.5|3|0");
    points.WaitForResult();
    EXPECT_EQ(points.F()->f(100000.5L), 3.0L);

    // Edit a row in the middle.
    const int middle = LargeCount / 2;
    const std::size_t changes = heard.Changed.size();
    list.setData(list.index(middle, TPointListModel::ColumnY), "-7");
    for (std::size_t i = changes; i < heard.Changed.size(); ++i)
        EXPECT_EQ(heard.Changed[i], std::pair(middle, middle));
    EXPECT_EQ(Attributes(*pointsElement->Child(std::size_t(middle))->AsElement()),
              std::to_string(middle) + "|-7|0");
    points.WaitForResult();
    EXPECT_EQ(points.F()->f(Extended(middle)), -7.0L);

    // Drag another: stored with the decimals its pixel resolves.
    list.MovePoint(middle + 1, 50001.0312L, 2.4961L, 0.01L, 0.01L);
    EXPECT_EQ(Attributes(*list.Element(middle + 1)), "50001.03|2.5|0");
    EXPECT_EQ(Text(list, middle + 1, TPointListModel::ColumnX), "50001.03");

    // Delete the middle row: its element goes, the neighbours close up.
    XML::TElement* before = list.Element(middle - 1);
    XML::TElement* after = list.Element(middle + 1);
    list.RemoveRow(middle);
    EXPECT_EQ(heard.Removed, (std::vector<std::pair<int, int>>{{middle, middle}}));
    EXPECT_EQ(list.rowCount(), LargeCount);
    EXPECT_EQ(pointsElement->ChildCount(), std::size_t(LargeCount));
    EXPECT_EQ(list.Element(middle - 1), before);
    EXPECT_EQ(list.Element(middle), after);
    EXPECT_EQ(pointsElement->Child(std::size_t(middle)), after);
    EXPECT_EQ(points.Points().size(), std::size_t(LargeCount));
    EXPECT_EQ(heard.Resets, 0);
}

// Imported points: appended as new rows, or replacing all rows (a reset).
TEST_F(TPointListTest, ImportAppendsOrReplacesRows) {
    XML::TElement* tab = Tab(R"(<POINT x="0" y="1" d="0"></POINT>)");
    TInterpolation1DimModel points(tab, {TMethod::Linear});
    TPointListModel list(points);
    list.setData(list.index(0, TPointListModel::ColumnX), "zero");
    const TRowSignals heard(list);
    const std::vector<TInterpolation1DimModel::TPointText> imported = {{"1", "2", 0}, {"3", "4", 1}};
    list.AppendPoints(imported);
    EXPECT_EQ(heard.Inserted, (std::vector<std::pair<int, int>>{{1, 2}}));
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(Text(list, 0, TPointListModel::ColumnX), "zero"); // typed text stays
    EXPECT_EQ(Attributes(*list.Element(2)), "3|4|1");
    list.ReplacePoints(imported);
    EXPECT_EQ(heard.Resets, 1);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(points.PointsElement()->ChildCount(), 2u);
    EXPECT_EQ(Text(list, 0, TPointListModel::ColumnX), "1");
    EXPECT_FALSE(Invalid(list, 0, TPointListModel::ColumnX));
}

} // namespace
