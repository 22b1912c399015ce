#include "extended_near.h"
#include "parallel.h"
#include "splines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Spline::TBicubicC2;
using Spline::TBoundary;
using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;

constexpr Extended eps = std::numeric_limits<Extended>::epsilon();

// A two-dimensional source given by a callable.
class TSource2 : public TObject, public virtual MD2::IFunction {
public:
    explicit TSource2(std::function<Extended(Extended, Extended)> fn) : fn(std::move(fn)) {}
    Extended f(const MD2d& p) const override { return fn(p[0], p[1]); }
    TObject* getObject() override { return this; }
    std::function<Extended(Extended, Extended)> fn;
};

class TSource1 : public TObject, public virtual MD1::IFunction {
public:
    explicit TSource1(std::function<Extended(Extended)> fn) : fn(std::move(fn)) {}
    Extended f(const Extended& t) const override { return fn(t); }
    TObject* getObject() override { return this; }
    std::function<Extended(Extended)> fn;
};

MD2::TGrid makeGrid(std::vector<Extended> xs, std::vector<Extended> ys) {
    MD2::TGrid g;
    g.axis[0] = std::move(xs);
    g.axis[1] = std::move(ys);
    return g;
}

MD1::TGrid makeGrid1(std::vector<Extended> ts) {
    MD1::TGrid g;
    g.axis[0] = std::move(ts);
    return g;
}

// Strictly ascending knots with gaps in [0.3, 1.7].
std::vector<Extended> randomAxis(std::mt19937_64& gen, int n) {
    std::uniform_real_distribution<double> gap(0.3, 1.7);
    std::vector<Extended> axis{Extended(gap(gen)) - 1};
    while (static_cast<int>(axis.size()) < n)
        axis.push_back(axis.back() + Extended(gap(gen)));
    return axis;
}

TBicubicC2::TSplPoly& cellAt(TBicubicC2& spline, std::int32_t ix, std::int32_t iy) {
    MD2::TIndex idx;
    idx[0] = ix;
    idx[1] = iy;
    return dynamic_cast<TBicubicC2::TSplPoly&>(*spline.getPiece(idx)->getObject());
}

// Sum of the magnitudes of the terms of a derivative at (x, y): the scale
// against which the rounding of the absolute-coordinate coefficients counts.
Extended termScale(const TBicubicC2::TSplPoly& p, std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) {
    TBicubicC2::TSplPoly magnitude;
    for (int k = 0; k < 16; ++k)
        magnitude.coefficients[k] = std::abs(p.coefficients[k]);
    return magnitude.derivative(dx, dy, std::abs(x), std::abs(y)) + 1;
}

// ---------------------------------------------------------------------------

struct BoundaryCase {
    std::string name;
    TBoundary boundary;
};

std::string boundaryName(const testing::TestParamInfo<BoundaryCase>& info) {
    return info.param.name;
}
void PrintTo(const BoundaryCase& c, std::ostream* os) {
    *os << c.name;
}

const auto allBoundaries = testing::Values(
    BoundaryCase{"Natural", Spline::bcNatural}, BoundaryCase{"Hermite", Spline::bcHermite},
    BoundaryCase{"Periodic", Spline::bcPeriodic}, BoundaryCase{"NotAKnot", Spline::bcNotAKnot});

// f = 2 + 3x - y + xy has degree 1 in each variable: natural and not-a-knot
// lines reproduce it, so the surface and its slopes are exact up to rounding
// (bound: 2^10 ulps of the term scale, for the solve of the 16 x 16 system).
class BilinearTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BilinearTest, ReproducedWithMixedDerivativeOne) {
    TSource2 source([](Extended x, Extended y) { return 2 + 3 * x - y + x * y; });
    TBicubicC2 spline;
    spline.boundary = GetParam().boundary;
    spline.interpolate(source, makeGrid({0, 1, 2.5L}, {-1, 0, 2}));
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> ux(0, 2.5), uy(-1, 2);
    for (int n = 0; n < 200; ++n) {
        const Extended x = ux(gen), y = uy(gen);
        const auto ix = x < 1 ? 0 : 1, iy = y < 0 ? 0 : 1;
        const Extended tolerance = 1024 * eps * termScale(cellAt(spline, ix, iy), 0, 0, x, y);
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(MD2d{x, y}), 2 + 3 * x - y + x * y, tolerance);
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(1, 0, x, y), 3 + y, tolerance);
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(0, 1, x, y), -1 + x, tolerance);
        EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(1, 1, x, y), 1, tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BilinearTest,
                         testing::Values(BoundaryCase{"Natural", Spline::bcNatural},
                                         BoundaryCase{"NotAKnot", Spline::bcNotAKnot}),
                         boundaryName);

// Not-a-knot lines reproduce cubics, so the surface reproduces any polynomial
// of degree 3 in each variable: value and derivatives up to (3, 3), which
// single out c33, agree inside every cell (bound: 2^14 ulps of the value's
// term scale, the 16 x 16 solves and the line splines both rounding, divided
// by the cell width to the derivative's order).
TEST(BicubicNotAKnot, ReproducesBicubicPolynomial) {
    std::mt19937_64 gen(31);
    std::uniform_real_distribution<double> coefficient(-1, 1);
    std::array<Extended, 16> a;
    for (auto& v : a)
        v = coefficient(gen);
    TBicubicC2::TSplPoly exact;
    exact.coefficients = a;
    TSource2 source([&exact](Extended x, Extended y) { return exact.f(MD2d{x, y}); });
    const auto xs = randomAxis(gen, 6), ys = randomAxis(gen, 5);
    TBicubicC2 spline;
    spline.boundary = Spline::bcNotAKnot;
    spline.interpolate(source, makeGrid(xs, ys));
    for (int j = 0; j + 1 < 5; ++j)
        for (int i = 0; i + 1 < 6; ++i) {
            const Extended x = (xs[i] + xs[i + 1]) / 2, y = (ys[j] + ys[j + 1]) / 2;
            const Extended h = xs[i + 1] - xs[i], k = ys[j + 1] - ys[j];
            const Extended valueScale = termScale(exact, 0, 0, xs.back(), ys.back());
            for (auto [dx, dy] : {std::pair<std::uint8_t, std::uint8_t>{0, 0}, {1, 1}, {2, 1}, {3, 3}})
                EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(dx, dy, x, y),
                                    exact.derivative(dx, dy, x, y),
                                    16384 * eps * valueScale / (std::pow(h, dx) * std::pow(k, dy)))
                    << " cell " << i << "," << j << " order " << int(dx) << "," << int(dy);
        }
}

// Seeded random grids for every boundary: the surface hits every knot value,
// and value, d/dx, d/dy and d2/dxdy agree across every inner cell border.
// Periodic data repeat their first row and column in the last.
class RandomGridTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(RandomGridTest, InterpolatesKnotsAndIsContinuousAcrossBorders) {
    const TBoundary boundary = GetParam().boundary;
    std::mt19937_64 gen(20261215 + boundary);
    std::uniform_real_distribution<double> value(-2, 2), unit(0, 1);
    for (int round = 0; round < 4; ++round) {
        const int nx = 4 + round, ny = 7 - round;
        const auto xs = randomAxis(gen, nx), ys = randomAxis(gen, ny);
        std::vector<Extended> table(nx * ny);
        for (auto& v : table)
            v = value(gen);
        if (boundary == Spline::bcPeriodic) {
            for (int j = 0; j < ny; ++j)
                table[nx - 1 + j * nx] = table[j * nx];
            for (int i = 0; i < nx; ++i)
                table[i + (ny - 1) * nx] = table[i];
        }
        auto at = [&](Extended x, Extended y) {
            const auto i = std::find(xs.begin(), xs.end(), x) - xs.begin();
            const auto j = std::find(ys.begin(), ys.end(), y) - ys.begin();
            return table[i + j * nx];
        };
        TSource2 source(at);
        TBicubicC2 spline;
        spline.boundary = boundary;
        spline.interpolate(source, makeGrid(xs, ys));
        ASSERT_EQ(spline.pieceCount(), std::size_t((nx - 1) * (ny - 1)));

        // Knots, including the upper and right borders (evaluated in the
        // border cell, or wrapped to the first knot when periodic).
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const Extended tolerance =
                    1024 * eps *
                    termScale(cellAt(spline, std::min(i, nx - 2), std::min(j, ny - 2)), 0, 0, xs[i], ys[j]);
                EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(MD2d{xs[i], ys[j]}), table[i + j * nx], tolerance)
                    << " knot " << i << "," << j;
            }

        // Borders x = xs[i] between cells (i-1, j) and (i, j), and y = ys[j].
        const std::pair<std::uint8_t, std::uint8_t> orders[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 1; i + 1 < nx; ++i) {
                const Extended y = ys[j] + (ys[j + 1] - ys[j]) * Extended(unit(gen));
                auto& left = cellAt(spline, i - 1, j);
                auto& right = cellAt(spline, i, j);
                for (auto [dx, dy] : orders) {
                    const Extended tolerance =
                        4096 * eps * (termScale(left, dx, dy, xs[i], y) + termScale(right, dx, dy, xs[i], y));
                    EXPECT_PRED_FORMAT3(ExtendedNear, right.derivative(dx, dy, xs[i], y),
                                        left.derivative(dx, dy, xs[i], y), tolerance)
                        << " border x" << i << " order " << int(dx) << "," << int(dy);
                }
            }
        for (int j = 1; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i) {
                const Extended x = xs[i] + (xs[i + 1] - xs[i]) * Extended(unit(gen));
                auto& below = cellAt(spline, i, j - 1);
                auto& above = cellAt(spline, i, j);
                for (auto [dx, dy] : orders) {
                    const Extended tolerance =
                        4096 * eps *
                        (termScale(below, dx, dy, x, ys[j]) + termScale(above, dx, dy, x, ys[j]));
                    EXPECT_PRED_FORMAT3(ExtendedNear, above.derivative(dx, dy, x, ys[j]),
                                        below.derivative(dx, dy, x, ys[j]), tolerance)
                        << " border y" << j << " order " << int(dx) << "," << int(dy);
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, RandomGridTest, allBoundaries, boundaryName);

// ---------------------------------------------------------------------------

class BicubicFixture : public testing::Test {
protected:
    void SetUp() override { spline.interpolate(source, makeGrid(xs, ys)); }
    std::vector<Extended> xs{0, 1, 2, 4}, ys{-1, 0, 1.5L};
    TSource2 source{[](Extended x, Extended y) { return std::sin(x) * std::cos(y) + x * y * y; }};
    TBicubicC2 spline;
};

// Outside the knots the border cells' polynomials continue, without clamping.
TEST_F(BicubicFixture, ExtrapolatesWithBorderCells) {
    struct Probe {
        Extended x, y;
        std::int32_t ix, iy;
    };
    for (Probe p : {Probe{-0.7L, 0.5L, 0, 1}, Probe{6.5L, 0.5L, 2, 1}, Probe{1.5L, -3, 1, 0},
                    Probe{1.5L, 9, 1, 1}, Probe{-2, -2, 0, 0}, Probe{5, 5, 2, 1}, Probe{1, 0, 1, 1}})
        for (std::uint8_t d : {0, 1, 2})
            EXPECT_EQ(spline.derivative(d, d, p.x, p.y),
                      cellAt(spline, p.ix, p.iy).derivative(d, d, p.x, p.y))
                << double(p.x) << "," << double(p.y);
    EXPECT_NE(spline.f(MD2d{-0.7L, 0.5L}), cellAt(spline, 1, 1).f(MD2d{-0.7L, 0.5L}));
}

// Orders above 3 vanish; (3, 3) leaves 36 c33 (two roundings: 3 * 2 * 3 * 2).
TEST_F(BicubicFixture, HighOrders) {
    auto& c = cellAt(spline, 1, 0);
    ASSERT_NE(c.coefficients[15], 0.0L);
    for (Extended x : {0.5L, 1.5L, 7.0L}) {
        EXPECT_EQ(spline.derivative(4, 0, x, -0.5L), 0.0L);
        EXPECT_EQ(spline.derivative(0, 4, x, -0.5L), 0.0L);
        EXPECT_EQ(spline.derivative(200, 1, x, -0.5L), 0.0L);
    }
    EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(3, 3, 1.5L, -0.5L), 36 * c.coefficients[15],
                        2 * eps * std::abs(36 * c.coefficients[15]));
}

// f through the interpolation and the cell lookup inherited from TGeneral give
// the same bits, also outside the knots and with periodic wrapping.
TEST_F(BicubicFixture, BothInterfacesAgree) {
    for (TBoundary boundary : {Spline::bcNatural, Spline::bcPeriodic}) {
        spline.boundary = boundary;
        spline.interpolate(source, makeGrid(xs, ys));
        std::mt19937_64 gen(3);
        std::uniform_real_distribution<double> u(-9, 9);
        MD2::IFunction& asFunction = spline;
        for (int n = 0; n < 300; ++n) {
            const MD2d p{u(gen), u(gen)};
            const Extended viaCells = spline.TGeneral<MD2d, Extended>::f(p);
            EXPECT_EQ(asFunction.f(p), viaCells) << double(p[0]) << "," << double(p[1]);
            EXPECT_EQ(spline.derivative(0, 0, p[0], p[1]), viaCells);
        }
    }
    TObject* object = spline.getObject();
    EXPECT_EQ(object, static_cast<TObject*>(&spline));
    EXPECT_NE(Supports<MD2::IInterpolation>(object), nullptr);
    EXPECT_NE(Supports<MD2::IFunction>(object), nullptr);
}

TEST_F(BicubicFixture, PeriodicRepeats) {
    spline.boundary = Spline::bcPeriodic;
    spline.interpolate(source, makeGrid(xs, ys));
    const Extended px = 4, py = 2.5L;
    for (Extended x : {0.5L, 1.25L, 3.0L})
        for (Extended y : {-0.75L, 0.0L, 1.0L}) {
            const Extended base = spline.f(MD2d{x, y});
            EXPECT_EQ(spline.f(MD2d{x + px, y}), base);
            EXPECT_EQ(spline.f(MD2d{x - 2 * px, y + py}), base);
            EXPECT_EQ(spline.derivative(1, 1, x + px, y - py), spline.derivative(1, 1, x, y));
        }
}

// ---------------------------------------------------------------------------

// Degenerate grids: the single column or row is the one-dimensional spline of
// its data, constant across; a single point is a constant; an empty axis gives
// no cells and 0. (Bound: the cell and the 1D piece sum the same terms in
// different orders, a few ulps of the term scale apart.)
TEST(BicubicDegenerate, SinglePointColumnRowAndEmpty) {
    auto fn = [](Extended x, Extended y) { return std::exp(x / 3) + y * y * y - 2 * y; };
    TSource2 source(fn);
    TBicubicC2 spline;
    const std::vector<Extended> line{-1, 0.5L, 1, 2.75L, 3};

    spline.interpolate(source, makeGrid({2}, {5}));
    EXPECT_EQ(spline.pieceCount(), 1u);
    for (Extended t : {-10.0L, 2.0L, 8.5L})
        EXPECT_EQ(spline.f(MD2d{t, -t}), fn(2, 5));
    EXPECT_EQ(spline.derivative(1, 0, 2, 5), 0.0L);

    for (bool column : {true, false}) {
        spline.interpolate(source, column ? makeGrid({2}, line) : makeGrid(line, {2}));
        EXPECT_EQ(spline.pieceCount(), line.size() - 1);
        TSource1 cut([&](Extended t) { return column ? fn(2, t) : fn(t, 2); });
        Spline::TCubicC2 reference;
        reference.interpolate(cut, makeGrid1(line), Spline::bcNatural, 0, 0);
        for (Extended t : {-2.0L, -1.0L, 0.7L, 2.0L, 3.0L, 4.5L})
            for (Extended across : {-7.0L, 2.0L, 100.0L}) {
                const Extended expected = reference.f(t);
                const auto interval = static_cast<std::int32_t>(std::clamp<std::ptrdiff_t>(
                    std::upper_bound(line.begin(), line.end(), t) - line.begin() - 1, 0, line.size() - 2));
                const MD2d p = column ? MD2d{across, t} : MD2d{t, across};
                const auto& cell = column ? cellAt(spline, 0, interval) : cellAt(spline, interval, 0);
                EXPECT_PRED_FORMAT3(ExtendedNear, spline.f(p), expected,
                                    16 * eps * termScale(cell, 0, 0, p[0], p[1]))
                    << (column ? " column" : " row") << " t=" << double(t);
            }
    }

    spline.interpolate(source, makeGrid({}, line));
    EXPECT_EQ(spline.pieceCount(), 0u);
    EXPECT_EQ(spline.f(MD2d{1, 1}), 0.0L);
    EXPECT_EQ(spline.derivative(1, 1, 1, 1), 0.0L);
    spline.interpolate(source, makeGrid(line, {}));
    EXPECT_EQ(spline.pieceCount(), 0u);
    EXPECT_EQ(spline.f(MD2d{0, 0}), 0.0L);
    EXPECT_EQ(TBicubicC2().f(MD2d{0, 0}), 0.0L);
}

// An error of the source leaves interpolate; the knots are replaced, every
// cell has an object, and the temporary splines are freed (leak checker).
TEST(BicubicFailure, SourceErrorPropagates) {
    TSource2 source([](Extended x, Extended y) {
        if (x == 2 && y == 1) throw Exception("no value");
        return x + y;
    });
    TBicubicC2 spline;
    try {
        spline.interpolate(source, makeGrid({0, 1, 2}, {0, 1}));
        FAIL() << "expected an error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "no value");
    }
    EXPECT_EQ(spline.getKnots().count(0), 3);
    EXPECT_EQ(spline.pieceCount(), 2u);
    EXPECT_EQ(spline.f(MD2d{0.5L, 0.5L}), 0.0L);
}

// ---------------------------------------------------------------------------

struct CutCase {
    std::string name;
    bool fixedIsX;
    Extended t, expected;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class BufferCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(BufferCutTest, HoldsOneCoordinate) {
    TSource2 source([](Extended x, Extended y) { return 10 * x + y; });
    TBicubicC2::TBufferCut cut;
    cut.source = &source;
    cut.fixed = 2;
    cut.fixedIsX = GetParam().fixedIsX;
    EXPECT_EQ(cut.f(GetParam().t), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferCutTest,
                         testing::Values(CutCase{"LineXFixed", true, 7, 27},
                                         CutCase{"LineYFixed", false, 7, 72}),
                         [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// y-splines along x = 0, 1, 2 of data 3 + b_i y with slopes 1, 2, 4: natural
// splines of linear data are those lines exactly.
class SplineDerivativeTest : public testing::Test {
protected:
    void SetUp() override {
        for (Extended slope : {1.0L, 2.0L, 4.0L}) {
            TSource1 data([slope](Extended y) { return 3 + slope * y; });
            splines.push_back(std::make_unique<Spline::TCubicC2>());
            splines.back()->interpolate(data, ys, Spline::bcNatural, 0, 0);
        }
        slopes.splines = splines;
        slopes.grid = &xs;
    }
    MD1::TGrid xs = makeGrid1({0, 1, 2}), ys = makeGrid1({0, 1, 2, 4});
    std::vector<std::unique_ptr<Spline::TCubicC2>> splines;
    TBicubicC2::TSplineDerivative slopes;
};

TEST_F(SplineDerivativeTest, StepsAtXKnots) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    struct Row {
        Extended x, slope;
    };
    for (Extended fixedY : {-1.0L, 0.0L, 1.0L, 3.0L, 9.0L}) {
        slopes.fixedY = fixedY;
        for (Row row : {Row{-5, 1}, Row{0, 1}, Row{std::nextafter(1.0L, 0.0L), 1}, Row{1, 2}, Row{1.5L, 2},
                        Row{2, 4}, Row{7, 4}, Row{nan, 4}})
            EXPECT_EQ(slopes.f(row.x), row.slope) << "x=" << double(row.x) << " y=" << double(fixedY);
    }
    MD1::TGrid empty;
    slopes.grid = &empty;
    EXPECT_EQ(slopes.f(1), 0.0L);
}

// At an inner y knot the interval to its right is used; beyond the ends the
// end intervals. The slope is (3 c3 y y + 2 c2 y) + c1 of that interval.
TEST_F(SplineDerivativeTest, IntervalOfFixedY) {
    TSource1 data([](Extended y) { return y * y * (y - 1); });
    splines[1]->interpolate(data, ys, Spline::bcNatural, 0, 0);
    auto slopeOf = [&](std::int32_t interval, Extended y) {
        const TVector& c = dynamic_cast<TPolynom&>(*splines[1]->getPieceObject(interval)).coefficients;
        return (3 * c[3] * y * y + 2 * c[2] * y) + c[1];
    };
    struct Row {
        Extended y;
        std::int32_t interval, other;
    };
    for (Row row : {Row{1, 1, 0}, Row{2, 2, 1}, Row{-3, 0, 1}, Row{10, 2, 1}, Row{0.5L, 0, 1}}) {
        slopes.fixedY = row.y;
        ASSERT_NE(slopeOf(row.interval, row.y), slopeOf(row.other, row.y));
        EXPECT_EQ(slopes.f(1), slopeOf(row.interval, row.y)) << "y=" << double(row.y);
    }
}

// ---------------------------------------------------------------------------

// Evaluation from several threads gives the single-threaded bits (and runs
// under ThreadSanitizer in CI).
TEST(BicubicThreads, ConcurrentEvaluationMatchesSequential) {
    std::mt19937_64 gen(99);
    const auto xs = randomAxis(gen, 30), ys = randomAxis(gen, 25);
    TSource2 source([](Extended x, Extended y) { return std::sin(x) + std::cos(2 * y) * x; });
    TBicubicC2 spline;
    spline.boundary = Spline::bcPeriodic;
    spline.interpolate(source, makeGrid(xs, ys));
    std::uniform_real_distribution<double> u(-5, 45);
    std::vector<MD2d> points(3000);
    for (auto& p : points)
        p = MD2d{u(gen), u(gen)};
    const std::pair<std::uint8_t, std::uint8_t> orders[] = {{0, 0}, {1, 0}, {1, 1}, {3, 2}};
    auto evaluate = [&] {
        std::vector<Extended> out;
        out.reserve(points.size() * 5);
        MD2::IFunction& asFunction = spline;
        for (const MD2d& p : points) {
            out.push_back(asFunction.f(p));
            for (auto [dx, dy] : orders)
                out.push_back(spline.derivative(dx, dy, p[0], p[1]));
        }
        return out;
    };
    const std::vector<Extended> expected = evaluate();
    std::vector<std::vector<Extended>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &evaluate] { r = evaluate(); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), expected.size());
        // The 80 significant bits of each value (the rest of the slot is padding).
        for (std::size_t k = 0; k < r.size(); ++k)
            ASSERT_EQ(std::memcmp(&r[k], &expected[k], 10), 0)
                << "value " << k << ": " << double(r[k]) << " vs " << double(expected[k]);
    }
}

// ---------------------------------------------------------------------------
// Bit-exact comparison with the construction written out step by step: the
// three families of line splines built here from the source, the cell system
// filled row by row (powers as products, factors as plain constants, corners
// c0..c3 in each group of rows), the solver, and the evaluation with its
// periodic wrap, cell search and falling-factorial terms.

Extended productPower(Extended v, int e) {
    return e == 0 ? 1.0L : e == 1 ? v : e == 2 ? v * v : v * (v * v);
}

Extended literalDerivative(const TBicubicC2::TSplPoly& p, int dx, int dy, Extended x, Extended y) {
    Extended s = 0;
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; j <= 3; ++j) {
            Extended t = p.coefficients[4 * i + j];
            int e = i;
            for (; e > i - dx; --e)
                t = t * e;
            for (; e > 0; --e)
                t = t * x;
            e = j;
            for (; e > j - dy; --e)
                t = t * e;
            for (; e > 0; --e)
                t = t * y;
            s = s + t;
        }
    return s;
}

// Every cell of spline against the construction written out step by step
// from source on the grid xs x ys.
void expectCellsAsLiteral(TBicubicC2& spline, const TSource2& source, const std::vector<Extended>& xs,
                          const std::vector<Extended>& ys, TBoundary boundary) {
    const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
    const MD1::TGrid gx = makeGrid1(xs), gy = makeGrid1(ys);
    std::vector<std::unique_ptr<Spline::TCubicC2>> sy, sx, sxy;
    auto line = [&](std::function<Extended(Extended)> fn, const MD1::TGrid& g) {
        TSource1 cut(std::move(fn));
        auto s = std::make_unique<Spline::TCubicC2>();
        s->interpolate(cut, g, boundary, 0, 0);
        return s;
    };
    auto piece = [](Spline::TCubicC2& s, int i) -> TPolynom& {
        return dynamic_cast<TPolynom&>(*s.getPieceObject(i));
    };
    for (int i = 0; i < nx; ++i)
        sy.push_back(line([&, i](Extended t) { return source.f(MD2d{xs[i], t}); }, gy));
    for (int j = 0; j < ny; ++j)
        sx.push_back(line([&, j](Extended t) { return source.f(MD2d{t, ys[j]}); }, gx));
    for (int j = 0; j < ny; ++j)
        sxy.push_back(line(
            [&, j](Extended x) {
                const auto i = std::find(xs.begin(), xs.end(), x) - xs.begin();
                const TVector& c = piece(*sy.at(i), std::min(j, ny - 2)).coefficients;
                const Extended y = ys[j];
                return (3.0L * c[3] * y * y + 2.0L * c[2] * y) + c[1];
            },
            gx));

    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const Extended x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
            TPolynom &lo = piece(*sx[j], i), &up = piece(*sx[j + 1], i);
            TPolynom &left = piece(*sy[i], j), &right = piece(*sy[i + 1], j);
            TPolynom &mlo = piece(*sxy[j], i), &mup = piece(*sxy[j + 1], i);
            TVector b{lo.f(x0),     up.f(x0),     lo.f(x1),   up.f(x1),  left.df(y0), left.df(y1),
                      right.df(y0), right.df(y1), lo.df(x0),  up.df(x0), lo.df(x1),   up.df(x1),
                      mlo.df(x0),   mup.df(x0),   mlo.df(x1), mup.df(x1)};
            TMatrix M(16, 16);
            const MD2d corners[4] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
            for (int r = 0; r < 4; ++r) {
                const Extended X = corners[r][0], Y = corners[r][1];
                for (int k = 0; k < 4; ++k)
                    for (int l = 0; l < 4; ++l) {
                        const int col = 4 * k + l;
                        M.setElement(r, col, productPower(X, k) * productPower(Y, l));
                        M.setElement(4 + r, col,
                                     l == 0 ? 0.0L
                                            : Extended(l) * productPower(X, k) * productPower(Y, l - 1));
                        M.setElement(8 + r, col,
                                     k == 0 ? 0.0L
                                            : Extended(k) * productPower(X, k - 1) * productPower(Y, l));
                        M.setElement(12 + r, col,
                                     k == 0 || l == 0
                                         ? 0.0L
                                         : Extended(k * l) * productPower(X, k - 1) * productPower(Y, l - 1));
                    }
            }
            TVector c;
            LinAlg::solve(M, c, b);
            const auto& got = cellAt(spline, i, j).coefficients;
            ASSERT_EQ(TVector(got.begin(), got.end()), c) << "cell " << i << "," << j;
        }
}

class BicubicLiteral : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BicubicLiteral, SameBitsAsTheStepByStepConstruction) {
    const TBoundary boundary = GetParam().boundary;
    std::mt19937_64 gen(515 + boundary);
    std::uniform_real_distribution<double> value(-2, 2);
    const int nx = 5, ny = 4;
    const auto xs = randomAxis(gen, nx), ys = randomAxis(gen, ny);
    std::vector<Extended> table(nx * ny);
    for (auto& v : table)
        v = value(gen);
    TSource2 source([&](Extended x, Extended y) {
        const auto i = std::find(xs.begin(), xs.end(), x) - xs.begin();
        const auto j = std::find(ys.begin(), ys.end(), y) - ys.begin();
        return table.at(i + j * nx);
    });
    TBicubicC2 spline;
    spline.boundary = boundary;
    spline.interpolate(source, makeGrid(xs, ys));

    expectCellsAsLiteral(spline, source, xs, ys, boundary);

    std::uniform_real_distribution<double> u(-8, 12);
    for (int n = 0; n < 200; ++n) {
        Extended x = u(gen), y = u(gen);
        const int dx = n % 5, dy = (n / 5) % 5;
        const Extended got = spline.derivative(dx, dy, x, y);
        if (boundary == Spline::bcPeriodic) {
            x = x - (xs.back() - xs.front()) * std::floor((x - xs.front()) / (xs.back() - xs.front()));
            y = y - (ys.back() - ys.front()) * std::floor((y - ys.front()) / (ys.back() - ys.front()));
        }
        auto search = [](const std::vector<Extended>& a, Extended v) {
            int lo = 0, hi = static_cast<int>(a.size()) - 2;
            while (lo < hi) {
                const int mid = (lo + hi + 1) / 2;
                if (v < a[mid])
                    hi = mid - 1;
                else
                    lo = mid;
            }
            return lo;
        };
        EXPECT_EQ(got, literalDerivative(cellAt(spline, search(xs, x), search(ys, y)), dx, dy, x, y))
            << "order " << dx << "," << dy << " at " << double(x) << "," << double(y);
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BicubicLiteral, allBoundaries, boundaryName);

} // namespace

namespace {

std::vector<Extended> allCoefficients(TBicubicC2& spline) {
    const auto& knots = spline.getKnots();
    std::vector<Extended> out;
    for (std::int32_t j = 0; j + 1 < knots.count(1); ++j)
        for (std::int32_t i = 0; i + 1 < knots.count(0); ++i) {
            const auto& c = cellAt(spline, i, j).coefficients;
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

void expectSameBits(const std::vector<Extended>& got, const std::vector<Extended>& expected,
                    const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(std::memcmp(&got[k], &expected[k], 10), 0)
            << what << ": coefficient " << k << " " << double(got[k]) << " vs " << double(expected[k]);
}

// The line splines and the cell systems are spread over worker threads; the
// cells have the same bits with 1, 2 and 4 threads (and a grid large enough
// for several batches of cells).
TEST_P(BicubicLiteral, SameBitsWithOneTwoAndFourThreads) {
    std::mt19937_64 gen(77);
    const auto xs = randomAxis(gen, 71), ys = randomAxis(gen, 66);
    TSource2 source(
        [](Extended x, Extended y) { return std::sin(x) * std::cos(0.7L * y) + x / (3 + y * y); });
    TSource2 other([](Extended x, Extended y) { return std::cos(x - y) + x * y / 50; });
    std::vector<Extended> reference, rebuilt;
    for (unsigned threads : {1u, 2u, 4u}) {
        Parallel::setThreadCount(threads);
        TBicubicC2 spline;
        spline.boundary = GetParam().boundary;
        spline.interpolate(source, makeGrid(xs, ys));
        const std::vector<Extended> got = allCoefficients(spline);
        // The rebuilds that record the cells' eliminations and replay them.
        spline.interpolate(other, makeGrid(xs, ys));
        spline.interpolate(source, makeGrid(xs, ys));
        expectSameBits(allCoefficients(spline), got, "replayed");
        spline.interpolate(other, makeGrid(xs, ys));
        if (reference.empty()) {
            reference = got;
            rebuilt = allCoefficients(spline);
        } else {
            expectSameBits(got, reference, threads == 2 ? "2 threads" : "4 threads");
            expectSameBits(allCoefficients(spline), rebuilt,
                           threads == 2 ? "2 threads, rebuilt" : "4 threads, rebuilt");
        }
    }
    Parallel::setThreadCount(0);
}

// A rebuild replays the recorded elimination of every cell that keeps its
// corners and solves the others afresh; either way every cell has the bits of
// the step-by-step construction: new data on the same grid, one grid line
// moved, fewer cells and more again.
TEST_P(BicubicLiteral, RebuildsReusingCellEliminationsKeepTheBits) {
    const TBoundary boundary = GetParam().boundary;
    std::mt19937_64 gen(901 + boundary);
    const auto xs = randomAxis(gen, 8), ys = randomAxis(gen, 7);
    TSource2 first([](Extended x, Extended y) { return std::sin(x) * std::cos(y); });
    TSource2 second([](Extended x, Extended y) { return x * y + std::cos(x - 2 * y); });
    TBicubicC2 spline;
    spline.boundary = boundary;
    spline.interpolate(first, makeGrid(xs, ys));
    spline.interpolate(second, makeGrid(xs, ys));
    expectCellsAsLiteral(spline, second, xs, ys, boundary);
    auto moved = xs;
    moved[3] = (xs[3] + xs[4]) / 2;
    spline.interpolate(second, makeGrid(moved, ys));
    expectCellsAsLiteral(spline, second, moved, ys, boundary);
    const std::vector<Extended> fewer(moved.begin(), moved.begin() + 5);
    spline.interpolate(first, makeGrid(fewer, ys));
    expectCellsAsLiteral(spline, first, fewer, ys, boundary);
    spline.interpolate(first, makeGrid(moved, ys));
    expectCellsAsLiteral(spline, first, moved, ys, boundary);
}

// Grids beyond the limit of recorded eliminations (100 000 cells) record the
// cells up to it and solve the others in full on every rebuild; all keep the
// bits: the rebuild with new data replays the records of the first cells.
TEST(BicubicLargeGrid, CellsBeyondTheRecordLimitKeepTheBits) {
    std::mt19937_64 gen(4711);
    const auto xs = randomAxis(gen, 318), ys = randomAxis(gen, 317);
    TSource2 source(
        [](Extended x, Extended y) { return std::sin(x) * std::cos(0.7L * y) + x / (3 + y * y); });
    TSource2 other([](Extended x, Extended y) { return x / (3 + y * y) - std::cos(x + y); });
    TBicubicC2 spline;
    spline.interpolate(source, makeGrid(xs, ys));
    spline.interpolate(source, makeGrid(xs, ys));
    spline.interpolate(other, makeGrid(xs, ys));
    expectCellsAsLiteral(spline, other, xs, ys, Spline::bcNatural);
}

// A grid of more cells than one batch of the build (and than the former
// limit of records, 10 000 cells) records and replays: new data, then one
// grid line moved in each direction.
TEST(BicubicLargeGrid, RebuildsOfManyCellsKeepTheBits) {
    std::mt19937_64 gen(4712);
    auto xs = randomAxis(gen, 121), ys = randomAxis(gen, 97);
    TSource2 first([](Extended x, Extended y) { return std::sin(x) * std::cos(0.7L * y); });
    TSource2 second([](Extended x, Extended y) { return x / (3 + y * y) - std::cos(x + y); });
    TBicubicC2 spline;
    spline.boundary = Spline::bcNotAKnot;
    spline.interpolate(first, makeGrid(xs, ys));
    spline.interpolate(first, makeGrid(xs, ys));
    spline.interpolate(second, makeGrid(xs, ys));
    expectCellsAsLiteral(spline, second, xs, ys, Spline::bcNotAKnot);
    xs[60] = (xs[60] + xs[61]) / 2;
    ys[0] = ys[0] - 0.5L;
    spline.interpolate(second, makeGrid(xs, ys));
    expectCellsAsLiteral(spline, second, xs, ys, Spline::bcNotAKnot);
}

// A 2D point buffer over its own grid is sampled without a search per point;
// the cells have the bits of a build from a plain source with those values.
TEST(BicubicSampling, BufferOverItsOwnGridGivesTheBitsOfAPlainSource) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> value(-2, 2);
    MD2::TBuffer buffer;
    buffer.setGrid(makeGrid(randomAxis(gen, 9), randomAxis(gen, 7)), true, 0);
    for (std::int32_t j = 0; j < 7; ++j)
        for (std::int32_t i = 0; i < 9; ++i) {
            MD2::TIndex idx;
            idx[0] = i, idx[1] = j;
            buffer.setValue(idx, value(gen));
        }
    TSource2 plain([&buffer](Extended x, Extended y) { return buffer.f(MD2d{x, y}); });
    for (TBoundary boundary : {Spline::bcNatural, Spline::bcPeriodic, Spline::bcNotAKnot}) {
        TBicubicC2 fromBuffer, fromPlain;
        fromBuffer.boundary = fromPlain.boundary = boundary;
        fromBuffer.interpolate(buffer, buffer.getGrid());
        fromPlain.interpolate(plain, buffer.getGrid());
        expectSameBits(allCoefficients(fromBuffer), allCoefficients(fromPlain), "buffer source");
    }
}

} // namespace

namespace {

// One empty grid point made the whole surface NaN; it is now refused with the
// point named. Knots that are not finite or not ascending are refused too.
TEST(BicubicBadInput, EmptyPointAndBadKnotsRaise) {
    MD2::TBuffer buffer;
    buffer.setGrid(makeGrid({0, 1, 2}, {0, 1}), true, 1);
    MD2::TIndex idx;
    idx[0] = 2, idx[1] = 1;
    buffer.setValue(idx, emptyValue());
    TBicubicC2 spline;
    try {
        spline.interpolate(buffer, buffer.getGrid());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Value at (2, 1) is not finite!");
    }
    TSource2 plain([](Extended x, Extended y) { return x + y; });
    const Extended inf = std::numeric_limits<Extended>::infinity();
    for (auto [grid, message] :
         {std::pair{makeGrid({0, inf}, {0, 1}), std::string("Knot inf is not finite!")},
          std::pair{makeGrid({0, 1}, {1, 0}), std::string("Knots must ascend strictly: 0 follows 1!")}}) {
        try {
            spline.interpolate(plain, grid);
            ADD_FAILURE() << "no exception for " << message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

} // namespace

namespace {

// The bicubic spline hits its grid points near 0; with the grid moved to
// 1e5 + i the absolute-coordinate cells miss them, and the check says so.
TEST(BicubicKnotMiss, ReportsGridTooFarFromZero) {
    TSource2 source([](Extended x, Extended y) { return std::sin(3 * x) + std::cos(2 * y); });
    for (Extended offset : {0.0L, 1e5L}) {
        std::vector<Extended> xs, ys;
        for (int i = 0; i < 6; ++i)
            xs.push_back(offset + i), ys.push_back(offset + 0.5L * i);
        TBicubicC2 spline;
        spline.interpolate(source, makeGrid(xs, ys));
        const TKnotMiss miss = largestKnotMiss(spline, source);
        if (offset == 0)
            EXPECT_TRUE(miss.within()) << "miss " << double(miss.largest) << " > " << double(miss.tolerance);
        else
            EXPECT_FALSE(miss.within()) << "miss " << double(miss.largest);
    }
}

} // namespace
