// Grids, point buffers and the piecewise base class: flat indexing, buffer
// growth with empty points, the nearest-point rule, cell search, periodic wrap
// and piece ownership.
#include "numeric/multidim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <thread>

// Counts heap allocations made while `counting` is set, to show that
// evaluation allocates nothing.
namespace {
// The flag is atomic because the replaced operator new serves the whole program and may run on
// several threads at once.
std::atomic<bool> counting{false};
// The counter is not reset anywhere, so the check for exactly 0 holds only while the evaluation
// loop is the one place that raises the flag.
std::atomic<long> allocations{0};
} // namespace

// noinline keeps the compiler from pairing the inlined free() with new
// expressions (a false mismatched-new-delete warning).
[[gnu::noinline]] void* operator new(std::size_t size) {
    // A request for 0 bytes asks malloc for 1, since malloc(0) may return null while operator new
    // must return a usable pointer or throw. The count goes straight to the atomic; recording it
    // in a container would allocate and re-enter this function.
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free. Replacing just one side would mix two allocators.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;
using Grid1 = MD1::TGrid;
using Grid2 = MD2::TGrid;

// The order of the list does not matter, because insert places each knot on the axis and ignores
// one that is already there.
Grid1 grid1(std::initializer_list<Extended> knots) {
    Grid1 g;
    for (Extended x : knots)
        g.insert(0, x);
    return g;
}

// An empty list leaves that axis without knots, which the setGrid test uses to provoke its
// exception.
Grid2 grid2(std::initializer_list<Extended> xs, std::initializer_list<Extended> ys) {
    Grid2 g;
    for (Extended x : xs)
        g.insert(0, x);
    for (Extended y : ys)
        g.insert(1, y);
    return g;
}

// Knots 0 .. nx-1 along x and 0 .. ny-1 along y.
Grid2 lattice(int nx, int ny) {
    // A size of 0 skips the loop and leaves the axis empty; a size of 1 gives the single-knot axis
    // that the cell counts treat specially.
    Grid2 g;
    for (int i = 0; i < nx; ++i)
        g.insert(0, i);
    for (int j = 0; j < ny; ++j)
        g.insert(1, j);
    return g;
}

// The values are stored unchecked, so tests can build negative and too large indices on purpose.
MD2::TIndex index2(std::int32_t i, std::int32_t j) {
    MD2::TIndex idx;
    idx[0] = i;
    idx[1] = j;
    return idx;
}

// The 10 significant bytes of an x87 value as sign/exponent and significand.
struct Bits {
    std::uint16_t signExponent;
    std::uint64_t significand;
};
// Relies on the little-endian x87 layout: bytes 0 to 7 hold the significand, bytes 8 and 9 the
// sign and exponent. The padding after them has no defined content, so the value is not compared
// as a whole object.
Bits bitsOf(Extended v) {
    Bits b;
    std::memcpy(&b.significand, &v, 8);
    std::memcpy(&b.signExponent, reinterpret_cast<const char*>(&v) + 8, 2);
    return b;
}

// ---------------------------------------------------------------------------
// The empty-value marker

TEST(EmptyValue, HasTheDefaultQuietNaNBitPattern) {
    // The bits are compared because a NaN is unequal even to itself, so EXPECT_EQ on the values
    // could not succeed.
    const Bits b = bitsOf(emptyValue());
    EXPECT_EQ(b.signExponent, 0xFFFF) << "sign set, exponent all ones";
    EXPECT_EQ(b.significand, 0xC000000000000000ull) << "integer and quiet bits only";
    EXPECT_TRUE(std::isnan(emptyValue()));
    EXPECT_TRUE(isEmptyValue(emptyValue()));
    // Other NaNs are not the marker.
    EXPECT_FALSE(isEmptyValue(std::numeric_limits<Extended>::quiet_NaN()));
    // Negative infinity shares the marker's sign and exponent, 0xFFFF, and differs only in the
    // significand, so a test of the sign and exponent alone would wrongly accept it.
    EXPECT_FALSE(isEmptyValue(-std::numeric_limits<Extended>::infinity()));
}

// ---------------------------------------------------------------------------
// TGrid

struct InsertCase {
    const char* name;
    std::vector<Extended> inserts;
    // Runs parallel to inserts: results[i] is the answer expected from inserting inserts[i].
    std::vector<bool> results;
    std::vector<Extended> axis; // NaN entries are compared with isnan
};

class GridInsert : public testing::TestWithParam<InsertCase> {};

TEST_P(GridInsert, KeepsAxisAscendingAndReportsNewKnots) {
    const InsertCase& c = GetParam();
    Grid1 g;
    int changes = 0;
    g.onChange = [&] { ++changes; };
    // Adding the bool counts the successful insertions, so a rejected duplicate must leave both
    // counters alone. For 2, 1, 2, 1 both end at 2.
    int added = 0;
    for (std::size_t i = 0; i < c.inserts.size(); ++i) {
        const bool r = g.insert(0, c.inserts[i]);
        EXPECT_EQ(r, c.results[i]) << "insert #" << i;
        added += r;
    }
    EXPECT_EQ(changes, added) << "onChange once per added knot";
    ASSERT_EQ(g.count(0), static_cast<std::int32_t>(c.axis.size()));
    for (std::size_t i = 0; i < c.axis.size(); ++i) {
        if (std::isnan(c.axis[i]))
            EXPECT_TRUE(std::isnan(g.get(0, i))) << "knot " << i;
        else
            EXPECT_EQ(g.get(0, i), c.axis[i]) << "knot " << i;
    }
}

// The sign bit of this NaN is clear, so it is an ordinary NaN coordinate and not the empty-value
// marker.
const Extended NaN = std::numeric_limits<Extended>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, GridInsert,
    testing::Values(InsertCase{"Ascending", {1, 2, 3}, {true, true, true}, {1, 2, 3}},
                    InsertCase{"Descending", {3, 2, 1}, {true, true, true}, {1, 2, 3}},
                    InsertCase{"Duplicate", {2, 1, 2, 1}, {true, true, false, false}, {1, 2}},
                    InsertCase{"Middle", {0, 10, 5, 7}, {true, true, true, true}, {0, 5, 7, 10}},
                    // A NaN never equals a knot and goes to the end; as the search from
                    // the top stops at it, later knots are placed above it.
                    InsertCase{"NaNGoesToEndAndNeverEquals",
                               {1, NaN, 0, NaN},
                               {true, true, true, true},
                               {1, NaN, 0, NaN}}),
    [](const auto& info) { return info.param.name; });

TEST(Grid, CopiesAreDeepAndCarryNoOnChange) {
    Grid1 g = grid1({1, 2});
    int changes = 0;
    g.onChange = [&] { ++changes; };
    Grid1 copy = Grid1::copyGrid(g);
    EXPECT_FALSE(copy.onChange);
    // Had the copy shared its axis or taken over the callback, this insertion would show up as a
    // third knot in g or as a change counted by g's lambda.
    copy.insert(0, 3);
    EXPECT_EQ(g.count(0), 2) << "the copy shares no storage";
    EXPECT_EQ(changes, 0);

    // Assignment replaces the axes and keeps the target's own onChange.
    g = copy;
    EXPECT_EQ(g.count(0), 3);
    ASSERT_TRUE(g.onChange);
    // After the assignment g holds 1, 2, 3, so 4 is a new knot and must reach the callback that g
    // had before the assignment.
    g.insert(0, 4);
    EXPECT_EQ(changes, 1);

    g.setKnot(0, 0, 0.5L);
    EXPECT_EQ(g.get(0, 0), 0.5L);
    EXPECT_EQ(changes, 1) << "setKnot does not call onChange";

    // Unlike assignment, init drops the callback together with the knots, so a grid reused after
    // it needs its onChange set again.
    g.init();
    EXPECT_EQ(g.count(0), 0);
    EXPECT_FALSE(g.onChange);
}

// ---------------------------------------------------------------------------
// Flat indexing and cell counts

struct CellCountCase {
    const char* name;
    std::int32_t nx, ny;
    // Expected results of cellCount with the flag true and false. An axis of n knots contributes n
    // - 1 to both, except that a single knot counts as one cell with true and none with false: 1
    // by 5 gives 1 * 4 = 4 and 0 * 4 = 0.
    std::int64_t cells, points;
};

class CellCount : public testing::TestWithParam<CellCountCase> {};

TEST_P(CellCount, CountsCellsPerAxis) {
    const CellCountCase& c = GetParam();
    const Grid2 g = lattice(c.nx, c.ny);
    EXPECT_EQ(MD2::cellCount(g, true), c.cells);
    EXPECT_EQ(MD2::cellCount(g, false), c.points);
}

// An axis without knots must make both counts 0. Plain n - 1 factors would give -1 * -1 = 1 when
// both axes are empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellCount,
    testing::Values(CellCountCase{"OneByFive", 1, 5, 4, 0}, CellCountCase{"FiveByOne", 5, 1, 4, 0},
                    CellCountCase{"OneByOne", 1, 1, 1, 0}, CellCountCase{"ThreeByFour", 3, 4, 6, 6},
                    CellCountCase{"EmptyAxis", 0, 3, 0, 0}, CellCountCase{"BothEmpty", 0, 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

struct LinearIndexCase {
    const char* name;
    std::int32_t nx, ny, i, j;
    // Selects the stride: with true the index counts cells, nx - 1 per row, and with false it
    // counts points, nx per row.
    bool cells;
    std::int64_t expected;
};

class LinearIndex : public testing::TestWithParam<LinearIndexCase> {};

TEST_P(LinearIndex, XIndexRunsFastest) {
    const LinearIndexCase& c = GetParam();
    const Grid2 g = lattice(c.nx, c.ny);
    EXPECT_EQ(MD2::linearIndex(g, index2(c.i, c.j), c.cells), c.expected);
}

// On 4 by 3 knots, index (2, 1) is point 2 + 1 * 4 = 6 but cell 2 + 1 * 3 = 5. Each index is
// checked against its own axis and -1 reports a miss: x = 3 is a valid point there but past the
// last of the 3 cells. A single-knot axis has cell 0 only.
INSTANTIATE_TEST_SUITE_P(Cases, LinearIndex,
                         testing::Values(LinearIndexCase{"PointMode", 4, 3, 2, 1, false, 6},
                                         LinearIndexCase{"CellMode", 4, 3, 2, 1, true, 5},
                                         LinearIndexCase{"LastPoint", 4, 3, 3, 2, false, 11},
                                         LinearIndexCase{"CellPastEnd", 4, 3, 3, 0, true, -1},
                                         LinearIndexCase{"Negative", 4, 3, 0, -1, false, -1},
                                         LinearIndexCase{"SingleKnotAxisHasOneCell", 1, 3, 0, 1, true, 1},
                                         LinearIndexCase{"SingleKnotAxisCellOne", 1, 3, 1, 0, true, -1},
                                         LinearIndexCase{"EmptyAxis", 0, 3, 0, 0, true, -1}),
                         [](const auto& info) { return info.param.name; });

TEST(Multidimensional, CheckDimRaisesWrongDimension) {
    MD2d p{};
    const Extended three[3] = {1, 2, 3};
    EXPECT_EQ(MD2::dim(p), 2);
    EXPECT_EQ(MD1::dim(0.0L), 1);
    EXPECT_NO_THROW(MD2::checkDim(p, 2));
    try {
        // Three coordinates for a two-dimensional point must raise instead of dropping the third;
        // the span cut to two further down is accepted.
        MD2::setCoords(p, three);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong Dimension!");
    }
    Extended x = 0;
    EXPECT_THROW(MD1::checkDim(x, 2), Exception);
    MD2::setCoords(p, std::span<const Extended>(three, 2));
    EXPECT_EQ(MD2::coord(p, 0), 1);
    EXPECT_EQ(MD2::coord(p, 1), 2);
}

// ---------------------------------------------------------------------------
// TBuffer

TEST(Buffer1D, AddPointSortsKnotsAndReportsDuplicates) {
    // The values must move along with the knots: adding 3, 1, 2 takes them from {30} to {10, 30}
    // to {10, 20, 30}. A repeated x overwrites its value, and false tells the caller that the
    // point was already filled.
    MD1::TBuffer buf;
    EXPECT_EQ(buf.f(1), 0) << "an empty buffer evaluates to 0";
    EXPECT_TRUE(buf.addPoint(3, 30));
    EXPECT_TRUE(buf.addPoint(1, 10));
    EXPECT_TRUE(buf.addPoint(2, 20));
    EXPECT_EQ(buf.getGrid().axis[0], (std::vector<Extended>{1, 2, 3}));
    EXPECT_EQ(buf.getValues(), (std::vector<Extended>{10, 20, 30}));
    EXPECT_FALSE(buf.addPoint(2, 25)) << "x already a knot";
    EXPECT_EQ(buf.getValues(), (std::vector<Extended>{10, 25, 30}));
}

struct NearestCase {
    const char* name;
    std::vector<Extended> knots;
    Extended x;
    Extended expected; // the value stored at knot k is 100 + k
};

class BufferNearest : public testing::TestWithParam<NearestCase> {};

TEST_P(BufferNearest, TakesNearestKnotHalfWayUp) {
    const NearestCase& c = GetParam();
    MD1::TBuffer buf;
    // The points are first added with 0 and then numbered by index, so the value f returns names
    // the knot it chose. This needs the knots of a case to be listed in ascending order.
    for (Extended k : c.knots)
        buf.addPoint(k, 0);
    for (std::size_t i = 0; i < c.knots.size(); ++i) {
        MD1::TIndex idx;
        idx[0] = static_cast<std::int32_t>(i);
        buf.setValue(idx, 100 + static_cast<Extended>(i));
    }
    EXPECT_EQ(buf.f(c.x), c.expected);
}

// The boundary is the middle of the interval and belongs to the upper knot: between 2 and 4 it is
// 3, so x = 3 gives knot 3 and 103. The value 1.4375 is exact in binary and lies below 1.5, so it
// gives 101. Outside the knots the end values continue.
INSTANTIATE_TEST_SUITE_P(Cases, BufferNearest,
                         testing::Values(NearestCase{"HalfWayTakesUpper", {0, 1, 2, 4}, 1.5L, 102},
                                         NearestCase{"JustBelowHalfWay", {0, 1, 2, 4}, 1.4375L, 101},
                                         NearestCase{"HalfWayUnevenInterval", {0, 1, 2, 4}, 3, 103},
                                         NearestCase{"BelowFirst", {0, 1, 2, 4}, -7, 100},
                                         NearestCase{"AboveLast", {0, 1, 2, 4}, 9, 103},
                                         NearestCase{"NaNTakesLower", {0, 1}, NaN, 100},
                                         NearestCase{"OneKnotEverywhere", {5}, -1e30L, 100}),
                         [](const auto& info) { return info.param.name; });

TEST(Buffer2D, NewKnotsCreateEmptyPointsThatCanBeFilled) {
    MD2::TBuffer buf;
    EXPECT_TRUE(buf.addPoint({0, 0}, 1));
    // This point adds a column and a row at once, so the grid grows from 1 to 4 points and the two
    // corners nobody supplied must be marked empty.
    EXPECT_TRUE(buf.addPoint({1, 1}, 4));
    ASSERT_EQ(buf.getValues().size(), 4u);
    EXPECT_EQ(buf.getValue(index2(0, 0)), 1);
    EXPECT_EQ(buf.getValue(index2(1, 1)), 4);
    EXPECT_TRUE(isEmptyValue(buf.getValue(index2(1, 0))));
    EXPECT_TRUE(isEmptyValue(buf.getValue(index2(0, 1))));
    // The nearest grid point to (0.9, 0.1) is (1, 0), which is still empty. The buffer does not
    // look for a filled neighbour.
    EXPECT_TRUE(isEmptyValue(buf.f({0.9L, 0.1L}))) << "f hands out the marker";

    EXPECT_TRUE(buf.addPoint({1, 0}, 2)) << "fills an empty point";
    EXPECT_EQ(buf.getValues().size(), 4u) << "without growing the grid";
    EXPECT_EQ(buf.getValue(index2(1, 0)), 2);
    EXPECT_FALSE(buf.addPoint({1, 0}, 3));
    EXPECT_EQ(buf.getValue(index2(1, 0)), 3);
    EXPECT_EQ(buf.f({0.5L, 0.49L}), 3) << "half-way in x goes up, below half-way in y goes down";
}

// Random 2D points on a small lattice: every grid point holds the last value
// added there, or the marker when none was added, and addPoint's answer says
// whether the point was empty.
TEST(Buffer2D, GrowthKeepsEveryValueAtItsPoint) {
    // The fixed seed makes a failure repeatable. The 120 draws fall on 13 * 13 = 169 possible
    // places, so a full lattice must keep gaps, and repeated places exercise overwriting.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coordinate(-6, 6);
    MD2::TBuffer buf;
    std::map<std::pair<int, int>, Extended> expected;
    for (int n = 0; n < 120; ++n) {
        const int x = coordinate(rng), y = coordinate(rng);
        // Must be read before the map is updated on the next line, or every point would look
        // filled already.
        const bool wasEmpty = !expected.count({x, y});
        expected[{x, y}] = n;
        ASSERT_EQ(buf.addPoint({Extended(x), Extended(y)}, n), wasEmpty) << "point " << n;
    }
    const Grid2& g = buf.getGrid();
    ASSERT_EQ(buf.getValues().size(), static_cast<std::size_t>(g.count(0)) * g.count(1));
    for (std::int32_t j = 0; j < g.count(1); ++j)
        for (std::int32_t i = 0; i < g.count(0); ++i) {
            // The casts back to int are exact because every knot was inserted from an int.
            const auto it = expected.find({int(g.get(0, i)), int(g.get(1, j))});
            const Extended v = buf.getValue(index2(i, j));
            if (it == expected.end())
                EXPECT_TRUE(isEmptyValue(v)) << i << "," << j;
            else
                EXPECT_EQ(v, it->second) << i << "," << j;
        }
}

TEST(Buffer2D, SetGridKeepsFlatPositionsOrFills) {
    MD2::TBuffer buf;
    buf.setGrid(grid2({0, 1}, {0, 1}), true, 7);
    EXPECT_EQ(buf.getValues(), (std::vector<Extended>(4, 7)));
    buf.setValue(index2(1, 1), 9);
    // With the flag false the values keep their flat positions. The 9 stood at (1, 1), which is 1
    // + 1 * 2 = 3 in the old grid; in the new one position 3 is (0, 1). The two added values are
    // 0, not the 5 passed in, which only counts when filling.
    buf.setGrid(grid2({0, 1, 2}, {0, 1}), false, 5);
    EXPECT_EQ(buf.getValues(), (std::vector<Extended>{7, 7, 7, 9, 0, 0})) << "no re-mapping, new ones 0";

    // The buffer's own grid as the argument.
    buf.editGrid().setKnot(0, 2, 3);
    // The argument refers to the grid being replaced, so clearing the target before reading the
    // source would lose the knots. The changed knot 3 shows that the current axis survived.
    buf.setGrid(buf.getGrid(), false, 0);
    EXPECT_EQ(buf.getGrid().axis[0], (std::vector<Extended>{0, 1, 3}));
    EXPECT_EQ(buf.getValues().size(), 6u);

    try {
        // The failure is not rolled back: the values are cleared and the new grid is kept. The
        // buffer then evaluates to 0 like one that was never filled.
        buf.setGrid(grid2({0, 1}, {}), true, 1);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "One grid dimension is empty!");
    }
    EXPECT_TRUE(buf.getValues().empty());
    EXPECT_EQ(buf.getGrid().count(0), 2) << "the new grid stays in place";
    EXPECT_EQ(buf.f({0, 0}), 0);
}

struct OutsideCase {
    const char* name;
    std::int32_t i, j;
};

class BufferOutside : public testing::TestWithParam<OutsideCase> {};

// Each axis needs its own range check, as a flat position can look valid for a wrong index. In
// this 3 by 2 grid (3, 0) would be 3, the place of (0, 1), and (-1, 1) would be 2, the place of
// (2, 0).
TEST_P(BufferOutside, GetAndSetValueRaise) {
    MD2::TBuffer buf;
    buf.setGrid(grid2({0, 1, 2}, {0, 1}), true, 1);
    const auto idx = index2(GetParam().i, GetParam().j);
    // Pass 0 reads and pass 1 writes, so both accessors must reject the same index with the same
    // message.
    for (int op = 0; op < 2; ++op) {
        try {
            if (op == 0)
                buf.getValue(idx);
            else
                buf.setValue(idx, 5);
            FAIL() << "no exception, op " << op;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Grid index out of range!");
        }
    }
    EXPECT_EQ(buf.getValues(), (std::vector<Extended>(6, 1))) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferOutside,
                         testing::Values(OutsideCase{"XTooLarge", 3, 0}, OutsideCase{"YTooLarge", 0, 2},
                                         OutsideCase{"XNegative", -1, 1}, OutsideCase{"YNegative", 1, -1}),
                         [](const auto& info) { return info.param.name; });

// Knots inserted through editGrid() leave the values short: f answers
// "empty" instead of reading past them, and the next addPoint rebuilds.
TEST(Buffer1D, GridGrownBehindItsBackIsReadSafely) {
    MD1::TBuffer buf;
    buf.addPoint(0, 1);
    buf.addPoint(1, 2);
    // The grid now has three knots but the buffer only two values, so the nearest knot to 5 has
    // index 2, one past the stored values. Knots 0 and 1 keep their flat positions because 5 goes
    // on at the end.
    buf.editGrid().insert(0, 5);
    EXPECT_TRUE(isEmptyValue(buf.f(5)));
    EXPECT_EQ(buf.f(0), 1);
    // A point on an existing knot rebuilds the short values in flat order
    // instead of inserting a hole at no position.
    EXPECT_FALSE(buf.addPoint(1, 4));
    EXPECT_EQ(buf.getValues().size(), 3u);
    EXPECT_EQ(buf.f(0), 1);
    EXPECT_EQ(buf.f(1), 4);
    EXPECT_TRUE(buf.addPoint(7, 3));
    EXPECT_EQ(buf.getValues().size(), 4u);
    EXPECT_EQ(buf.f(7), 3);
}

TEST(Buffer1D, NaNCoordinateIsAppended) {
    MD1::TBuffer buf;
    buf.addPoint(1, 10);
    EXPECT_TRUE(buf.addPoint(NaN, 20));
    EXPECT_TRUE(buf.addPoint(NaN, 30)) << "a NaN never equals a knot";
    // The axis is now 1, NaN, NaN. The values are read by position, because a NaN argument cannot
    // pick out its knot by comparison.
    EXPECT_EQ(buf.getValues().size(), 3u);
    EXPECT_EQ(buf.getValues()[0], 10);
    EXPECT_EQ(buf.getValues()[2], 30);
}

TEST(Buffer, OffersIFunctionOnly) {
    MD2::TBuffer buf;
    // The buffer lives on the stack, so the interface pointers are only compared here and take no
    // ownership.
    EXPECT_EQ(Supports<MD2::IFunction>(&buf), static_cast<MD2::IFunction*>(&buf));
    EXPECT_EQ(Supports<MD2::IInterpolation>(&buf), nullptr);
    EXPECT_EQ(static_cast<MD2::IFunction&>(buf).getObject(), &buf);
}

// ---------------------------------------------------------------------------
// TGeneral, with probe pieces that report their cell and argument

int liveProbes = 0;

// The constructor and destructor keep liveProbes in balance, which lets a test see when a piece is
// freed. The counter is a plain int, so probes must be created and destroyed on one thread;
// evaluating them does not touch it.
template <class TX> class TProbe : public TObject, public virtual Multidimensional<TX, Extended>::IFunction {
public:
    explicit TProbe(int cell) : cell(cell) { ++liveProbes; }
    ~TProbe() override { --liveProbes; }
    // 1000 * cell + the first coordinate + 1/16 of the second.
    Extended f(const TX& x) const override {
        using MD = Multidimensional<TX, Extended>;
        Extended v = 1000 * cell + MD::coord(x, 0);
        // The plain if is compiled for one dimension too, where D - 1 names coordinate 0 instead
        // of one that does not exist. Dividing by 16 is exact in binary, so results can be
        // compared for equality.
        if (MD::D == 2) v += MD::coord(x, MD::D - 1) / 16;
        return v;
    }
    TObject* getObject() override { return this; }
    int cell;
};

template <class TX> class TProbeGeneral : public TGeneral<TX, Extended> {
public:
    using Base = TGeneral<TX, Extended>;
    // The order matters: update sizes the pieces from the knots, and only then is there a slot for
    // each probe. Assigning a probe frees the one a previous build left there. Without flags no
    // axis is periodic.
    void build(const typename Base::TGrid& grid, std::vector<bool> periodicFlags = {}) {
        this->setKnots(grid);
        this->update();
        int cell = 0;
        for (auto& piece : this->pieces)
            piece = std::make_unique<TProbe<TX>>(cell++);
        this->periodic = std::move(periodicFlags);
    }
    // Gives tests the live grid, so that a knot can be inserted without setKnots and the update it
    // triggers can be observed.
    typename Base::TGrid& knotsRef() { return this->knots; }
    // Leaves a null entry and keeps the number of pieces, so the cells after it keep their probes.
    void clearPiece(std::size_t i) { this->pieces[i].reset(); }
};

struct CellCase {
    const char* name;
    std::vector<Extended> knots;
    bool periodic;
    Extended x;
    Extended expected; // 1000 * cell + argument handed to the piece
};

class GeneralCell : public testing::TestWithParam<CellCase> {};

TEST_P(GeneralCell, FindsCellAndWrapsPeriodicArguments) {
    const CellCase& c = GetParam();
    TProbeGeneral<Extended> g;
    Grid1 grid;
    for (Extended k : c.knots)
        grid.insert(0, k);
    g.build(grid, {c.periodic});
    const Extended got = g.f(c.x);
    // The NaN case needs its own branch, since EXPECT_EQ fails for two NaNs.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(got)) << got;
    else
        EXPECT_EQ(got, c.expected) << "distance " << (got - c.expected);
}

// Adding 0.5 or 0.25 to this value is still exact in the 64-bit significand, so the expected
// remainders carry no rounding.
constexpr Extended Two40 = 1099511627776.0L; // 2^40: Floor's quotient beyond 32 bits

// Outside the knots the end cells are used and the argument is passed on unchanged. Periodic axes
// wrap first: for knots 0, 1, 3 the period is 3, so -0.5 becomes -0.5 - 3 * -1 = 2.5, which lies
// in cell 1 and gives 1002.5. The last knot wraps to the first, and a single knot has no period,
// so its argument stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralCell,
    testing::Values(CellCase{"LeftOfFirstUsesCell0", {0, 1, 3, 4}, false, -2, -2},
                    CellCase{"RightOfLastUsesLastCell", {0, 1, 3, 4}, false, 9, 2009},
                    CellCase{"AtInnerKnotUsesRightCell", {0, 1, 3, 4}, false, 1, 1001},
                    CellCase{"AtLastKnotUsesLastCell", {0, 1, 3, 4}, false, 4, 2004},
                    CellCase{"InsideCell", {0, 1, 3, 4}, false, 2.5L, 1002.5L},
                    CellCase{"OneKnotOneCell", {7}, false, -3, -3},
                    CellCase{"PeriodicAtLast", {0, 2}, true, 2, 0},
                    CellCase{"PeriodicTwoPeriods", {0, 2}, true, 4, 0},
                    CellCase{"PeriodicNegative", {0, 2}, true, -2, 0},
                    CellCase{"PeriodicInside", {0, 2}, true, 2.5L, 0.5L},
                    CellCase{"PeriodicSecondCell", {0, 1, 3}, true, -0.5L, 1002.5L},
                    CellCase{"PeriodicHugeQuotient", {0, 1}, true, Two40 + 0.5L, 0.5L},
                    CellCase{"PeriodicHugeNegativeQuotient", {0, 1}, true, -Two40 - 0.25L, 0.75L},
                    CellCase{"PeriodicHugeOffsetStart", {-1, 3}, true, 5 * Two40 + 2, 2},
                    CellCase{"PeriodicNaN", {0, 1}, true, NaN, NaN},
                    CellCase{"PeriodicOneKnotUnwrapped", {5}, true, 8, 8}),
    [](const auto& info) { return info.param.name; });

// Where the quotient fits, the wrap is x - period * Floor(q) to the bit.
TEST(General, PeriodicWrapKeepsExactFormula) {
    TProbeGeneral<Extended> g;
    // Neither end is exact in binary, so rounding takes part in the comparison. Two knots give
    // only cell 0, and the probe therefore returns the wrapped argument itself.
    const Extended first = -0.3L, last = 2.7L;
    g.build(grid1({first, last}), {true});
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> arg(-1e6, 1e6);
    for (int i = 0; i < 200; ++i) {
        const Extended x = arg(rng);
        // Keep this grouping: an algebraically equal form may round differently and fail the exact
        // comparison.
        const Extended expected = x - (last - first) * std::floor((x - first) / (last - first));
        ASSERT_EQ(g.f(x), expected) << "x = " << double(x);
    }
}

TEST(General, TwoDimensionalCellsAndPeriodicY) {
    TProbeGeneral<MD2d> g;
    // Four knots by three give 3 * 2 = 6 cells. The point (2.5, 5) lies in cell (2, 1), number 2 +
    // 3 * 1 = 5. Only y wraps, with period 8, while x = -1 and x = 7 use the end cells.
    g.build(grid2({0, 1, 2, 3}, {0, 4, 8}), {false, true});
    ASSERT_EQ(g.pieceCount(), 6u);
    // cell (ix, iy) is ix + 3 iy; the piece reports x + y/16
    EXPECT_EQ(g.f({2.5L, 5}), 1000 * 5 + 2.5L + 5.0L / 16);
    EXPECT_EQ(g.f({-1, 9}), 1000 * 0 + -1 + 1.0L / 16) << "y = 9 wraps to 1";
    EXPECT_EQ(g.f({7, 8}), 1000 * 2 + 7 + 0) << "y at the last knot wraps to the first";
    EXPECT_EQ(g.getPiece(index2(1, 1))->f({0, 0}), 4000);
    // There are only three cells along x. A flat position alone would be 3 and wrongly return the
    // piece of (0, 1).
    EXPECT_EQ(g.getPiece(index2(3, 0)), nullptr);
}

TEST(General, EmptyAndMissingPiecesGiveZero) {
    TProbeGeneral<Extended> g;
    EXPECT_EQ(g.f(1), 0);
    EXPECT_EQ(g.pieceCount(), 0u);
    // With no knots there is neither a first nor a last one to take a period from, so evaluation
    // must give 0 before it tries to wrap.
    g.build(Grid1(), {true});
    EXPECT_EQ(g.f(1), 0) << "a periodic axis without knots";
    g.build(grid1({0, 1, 2}));
    g.clearPiece(1);
    EXPECT_EQ(g.f(1.5L), 0);
    EXPECT_EQ(g.f(0.5L), 0.5L);
}

// Inserting a knot resizes the pieces at once (evaluation is const and never
// updates anything itself).
TEST(General, InsertingKnotsUpdatesAtOnceAndUpdateFreesSurplus) {
    // Other tests share the counter, so the checks use the difference from this starting value.
    const int before = liveProbes;
    {
        TProbeGeneral<Extended> g;
        g.build(grid1({0, 1, 2, 3}));
        EXPECT_EQ(liveProbes - before, 3);
        // Pieces are kept by index, not by interval: the three probes stay in slots 0 to 2 and a
        // null slot 3 is added at the end. That is why 3.5, now in cell 3, gives 0.
        g.knotsRef().insert(0, 1.5L);
        EXPECT_EQ(g.pieceCount(), 4u) << "sized by the insertion itself";
        const TProbeGeneral<Extended>& evaluated = g;
        EXPECT_EQ(evaluated.f(3.5L), 0) << "the new last cell has no piece yet";
        EXPECT_EQ(evaluated.f(0.5L), 0.5L) << "kept entries keep their objects";

        g.build(grid1({0, 1}));
        EXPECT_EQ(g.pieceCount(), 1u);
        EXPECT_EQ(liveProbes - before, 1) << "surplus pieces freed";
        EXPECT_EQ(Supports<MD1::IFunction>(&g), static_cast<MD1::IFunction*>(&g));
        EXPECT_EQ(Supports<MD1::IInterpolation>(&g), nullptr);
    }
    EXPECT_EQ(liveProbes, before) << "pieces freed with their owner";
}

// Evaluation of up-to-date objects allocates nothing and gives the same
// results when several threads evaluate at once.
TEST(General, ConcurrentEvaluationAllocatesNothing) {
    TProbeGeneral<MD2d> g;
    Grid2 grid;
    // The knots reach 49 in x and 98 in y, while the arguments run from -20 to 120, so wrapping in
    // x and both end cells in y are exercised.
    for (int i = 0; i < 50; ++i)
        grid.insert(0, i), grid.insert(1, 2 * i);
    g.build(grid, {true, false});
    MD2::TBuffer buf;
    buf.setGrid(grid, true, 3);

    // Seeding with the run's number gives the serial and the parallel run the same points in the
    // same order, so their rounded sums must match exactly. Each run adds into a local and writes
    // its own slot once, so the threads share only the objects they read.
    auto run = [&](int seed, Extended* sum) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-20, 120);
        Extended s = 0;
        for (int i = 0; i < 20000; ++i) {
            const MD2d p{u(rng), u(rng)};
            s += g.f(p) + buf.f(p);
        }
        *sum = s;
    };
    Extended serial[4], parallel[4];
    // Counting covers only the serial runs, because starting threads and growing their vector
    // allocate memory themselves.
    counting = true;
    for (int t = 0; t < 4; ++t)
        run(t, &serial[t]);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(run, t, &parallel[t]);
    // The results may be read only after join, which orders each thread's write before the
    // comparison.
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(serial[t], parallel[t]) << "thread " << t;
}

} // namespace

namespace {

// f finds the cell through buckets of each axis; the cell must be the one of
// the plain bisection for every argument: uniform, clustered and widely
// spread knots, arguments at and one ulp beside knots, outside, infinite and
// NaN (the probe pieces report their cell as 1000 * cell + argument).
TEST(General, BucketCellSearchEqualsTheBisection) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> unit(0, 1);
    // The reference rule: a knot equal to c moves lo, so a knot belongs to the cell on its right.
    // For 0, 1, 3, 4 and c = 1, mid = 1 sets lo to 1, mid = 2 sets hi to 2, and the answer is 1.
    // The loop ends with hi one above lo, so the result stays within 0 to n - 2.
    auto bisection = [](const std::vector<Extended>& a, Extended c) {
        std::int32_t lo = 0, hi = static_cast<std::int32_t>(a.size()) - 1;
        while (lo < hi - 1) {
            const std::int32_t mid = (lo + hi) / 2;
            if (a[mid] > c)
                hi = mid;
            else
                lo = mid;
        }
        return lo;
    };
    const Extended inf = std::numeric_limits<Extended>::infinity();
    for (int layout = 0; layout < 4; ++layout) {
        Grid1 grid;
        // The loop runs on the knot count, not on i, because insert rejects a repeated value. The
        // layouts get 300 to 303 knots.
        for (int i = 0; grid.count(0) < 300 + layout; ++i) {
            const Extended u = unit(rng);
            // Layout 0 is evenly spaced, layout 2 spreads knots over about 200 powers of two, and
            // layout 3 puts odd i below 0.001 and even i from 1000 up, leaving a wide gap between
            // two dense groups.
            grid.insert(0, layout == 0   ? Extended(i) / 8
                           : layout == 1 ? std::pow(u, 8) * 5 // most knots near 0
                           : layout == 2 ? std::ldexp(u, int(unit(rng) * 200) - 100)
                                         : (i % 2 ? 1e-3L * u : 1e3L + u));
        }
        TProbeGeneral<Extended> g;
        g.build(grid);
        const std::vector<Extended>& a = grid.axis[0];
        std::vector<Extended> args{inf, -inf, NaN, a.front() - 1, a.back() + 1};
        for (Extended k : a)
            for (Extended v : {k, std::nextafter(k, -inf), std::nextafter(k, inf)})
                args.push_back(v);
        // The factor runs from -0.1 to 1.1, so some arguments fall up to a tenth of the span
        // outside either end.
        for (int i = 0; i < 2000; ++i)
            args.push_back(a.front() + (a.back() - a.front()) * Extended(unit(rng) * 1.2 - 0.1));
        for (Extended c : args) {
            const Extended got = g.f(c);
            // Uses the same arithmetic as the probe, so equal cells give equal results to the last
            // bit. For a NaN the sum is NaN whichever cell was used, so only that is checked.
            const Extended expected = 1000 * bisection(a, c) + c;
            if (std::isnan(c))
                ASSERT_TRUE(std::isnan(got));
            else
                ASSERT_EQ(got, expected) << "layout " << layout << " at " << double(c);
        }
    }
}

} // namespace
