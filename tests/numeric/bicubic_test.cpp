#include "numeric/parallel.h"
#include "numeric/splines.h"
#include "tests/numeric/extended_near.h"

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
// against which the rounding of the cell's coefficients counts.
Extended termScale(const TBicubicC2::TSplPoly& p, std::uint8_t dx, std::uint8_t dy, Extended x, Extended y) {
    TBicubicC2::TSplPoly magnitude;
    std::array<Extended, 16> c = p.coefficients();
    for (Extended& k : c)
        k = std::abs(k);
    magnitude.setCoefficients(c);
    const MD2d origin = p.origin();
    return magnitude.derivative(dx, dy, std::abs(x - origin[0]), std::abs(y - origin[1])) + 1;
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
// (bound: 2^10 ulps of the term scale).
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
// term scale, the line splines and the patch both rounding, divided by the
// cell width to the derivative's order).
TEST(BicubicNotAKnot, ReproducesBicubicPolynomial) {
    std::mt19937_64 gen(31);
    std::uniform_real_distribution<double> coefficient(-1, 1);
    std::array<Extended, 16> a;
    for (auto& v : a)
        v = coefficient(gen);
    TBicubicC2::TSplPoly exact;
    exact.setCoefficients(a);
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
    ASSERT_NE(c.coefficient(15), 0.0L);
    for (Extended x : {0.5L, 1.5L, 7.0L}) {
        EXPECT_EQ(spline.derivative(4, 0, x, -0.5L), 0.0L);
        EXPECT_EQ(spline.derivative(0, 4, x, -0.5L), 0.0L);
        EXPECT_EQ(spline.derivative(200, 1, x, -0.5L), 0.0L);
    }
    EXPECT_PRED_FORMAT3(ExtendedNear, spline.derivative(3, 3, 1.5L, -0.5L), 36 * c.coefficient(15),
                        2 * eps * std::abs(36 * c.coefficient(15)));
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
// end intervals. The slope is (3 c3 t t + 2 c2 t) + c1 of that interval's
// piece at t = y - its origin.
TEST_F(SplineDerivativeTest, IntervalOfFixedY) {
    TSource1 data([](Extended y) { return y * y * (y - 1); });
    splines[1]->interpolate(data, ys, Spline::bcNatural, 0, 0);
    auto slopeOf = [&](std::int32_t interval, Extended y) {
        const auto& piece = dynamic_cast<TPolynom&>(*splines[1]->getPieceObject(interval));
        const TCoefficients& c = piece.coefficients;
        const Extended t = y - piece.origin;
        return (3 * c[3] * t * t + 2 * c[2] * t) + c[1];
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

} // namespace

namespace {

std::vector<Extended> allCoefficients(TBicubicC2& spline) {
    const auto& knots = spline.getKnots();
    std::vector<Extended> out;
    for (std::int32_t j = 0; j + 1 < knots.count(1); ++j)
        for (std::int32_t i = 0; i + 1 < knots.count(0); ++i) {
            const std::array<Extended, 16> c = cellAt(spline, i, j).coefficients();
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

class BicubicBits : public testing::TestWithParam<BoundaryCase> {};

// The line splines and the cells are spread over worker threads; the cells
// have the same bits with 1, 2 and 4 threads, on a first build and a rebuild
// (a grid large enough for several chunks of every pass).
TEST_P(BicubicBits, SameWithOneTwoAndFourThreads) {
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

// One spline rebuilt again and again, as the 2D tab does, has the bits of a
// fresh one on the same data: new data on the same grid, one grid line
// moved, fewer cells and more again.
TEST_P(BicubicBits, RebuildsHaveTheBitsOfAFreshBuild) {
    const TBoundary boundary = GetParam().boundary;
    std::mt19937_64 gen(901 + boundary);
    const auto xs = randomAxis(gen, 8), ys = randomAxis(gen, 7);
    TSource2 first([](Extended x, Extended y) { return std::sin(x) * std::cos(y); });
    TSource2 second([](Extended x, Extended y) { return x * y + std::cos(x - 2 * y); });
    auto moved = xs;
    moved[3] = (xs[3] + xs[4]) / 2;
    const std::vector<Extended> fewer(moved.begin(), moved.begin() + 5);
    TBicubicC2 spline;
    spline.boundary = boundary;
    spline.interpolate(first, makeGrid(xs, ys));
    for (auto [source, axis] : {std::pair{&second, xs}, {&second, moved}, {&first, fewer}, {&first, moved}}) {
        spline.interpolate(*source, makeGrid(axis, ys));
        TBicubicC2 fresh;
        fresh.boundary = boundary;
        fresh.interpolate(*source, makeGrid(axis, ys));
        expectSameBits(allCoefficients(spline), allCoefficients(fresh), "rebuilt");
        for (std::int32_t j = 0; j + 1 < 7; ++j)
            for (std::int32_t i = 0; i + 1 < std::int32_t(axis.size()); ++i) {
                const MD2d expected{axis[i], ys[j]};
                ASSERT_EQ(cellAt(spline, i, j).origin(), expected) << "cell " << i << "," << j;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BicubicBits, allBoundaries, boundaryName);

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

// The cells are written around their own corners, so the spline hits its
// grid points as well at 1e5 + i as near 0 (absolute powers of x missed them
// there); the check still reports a spline that does not match its source.
TEST(BicubicKnotMiss, HitsItsGridAnywhereAndReportsAMismatch) {
    TSource2 source([](Extended x, Extended y) { return std::sin(3 * x) + std::cos(2 * y); });
    TSource2 other([](Extended x, Extended y) { return std::sin(3 * x) + std::cos(2 * y) + 1e-6L * x * y; });
    for (Extended offset : {0.0L, 1e5L}) {
        std::vector<Extended> xs, ys;
        for (int i = 0; i < 6; ++i)
            xs.push_back(offset + i), ys.push_back(offset + 0.5L * i);
        TBicubicC2 spline;
        spline.interpolate(source, makeGrid(xs, ys));
        const TKnotMiss miss = largestKnotMiss(spline, source);
        EXPECT_TRUE(miss.within()) << "miss " << double(miss.largest) << " > " << double(miss.tolerance);
        EXPECT_FALSE(largestKnotMiss(spline, other).within()) << "offset " << double(offset);
    }
}

} // namespace
