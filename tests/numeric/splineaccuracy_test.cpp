// Accuracy of the splines against exact references (binary128, see
// exactspline.h) on the same binary data, in ulps of Extended at the scale of
// each derivative: S_k = max|y| / (min h)^k in one dimension, S_pq = max|z| /
// ((min hx)^p (min hy)^q) in two; away from the knots the larger of these and
// the exact spline's own largest derivative of that order. Cases cover every boundary, few and many
// knots, random and clustered spacing, spacings from 1e-6 to 1e6 and data far
// from 0 (time stamps in seconds). Each case prints the largest error it saw.
#include "numeric/piecewisepolynomial.h"
#include "numeric/splines.h"
#include "tests/numeric/exactspline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <random>

namespace {

using MD1 = Multidimensional<Extended, Extended>;
using MD2 = Multidimensional<MD2d, Extended>;
using exact::Q;

// Tolerances in ulps of the scale.
constexpr long double KnotUlps = 4, CurveUlps = 64, GridPointUlps = 16, SurfaceUlps = 64;
// The largest sum of |d^k / ds^k| of the cubic Hermite basis functions on
// [0, 1] (the slope functions scaled by the width), k = 0 .. 3.
constexpr Extended HermiteBound[4] = {1.3L, 3.5L, 18, 36};

const char* const BoundaryNames[] = {"natural", "hermite", "periodic", "notaknot"};

enum class TSpacing { Random, Clustered, Uniform };

struct TCase1D {
    const char* name;
    int knots;
    TSpacing spacing;
    Extended offset;       // first knot
    Extended spacingScale; // the mean spacing
    Extended valueOffset;  // added to values in [-1, 1]
};

void PrintTo(const TCase1D& c, std::ostream* os) {
    *os << c.name;
}

// The knots of a case: random spacing draws the knots uniformly over their
// span (so that some fall very close together), clustered spacing puts them
// in groups of five a hundredth of the spacing apart.
std::vector<Extended> knotsOf(const TCase1D& c, std::mt19937_64& rng) {
    std::vector<Extended> x;
    std::uniform_real_distribution<double> unit(0, 1);
    const Extended span = c.spacingScale * (c.knots - 1);
    switch (c.spacing) {
    case TSpacing::Uniform:
        for (int i = 0; i < c.knots; ++i)
            x.push_back(c.offset + c.spacingScale * i);
        break;
    case TSpacing::Random: {
        std::vector<Extended> u{0, 1};
        for (int i = 2; i < c.knots; ++i)
            u.push_back(Extended(unit(rng)));
        std::sort(u.begin(), u.end());
        for (Extended v : u)
            x.push_back(c.offset + span * v);
        break;
    }
    case TSpacing::Clustered:
        for (int i = 0; i < c.knots; ++i)
            x.push_back(c.offset + c.spacingScale * ((i / 5) * 5 + (i % 5) * 0.01L));
        break;
    }
    // Rounding at the offset may merge knots: keep them strictly ascending.
    x.erase(std::unique(x.begin(), x.end()), x.end());
    return x;
}

struct TWorst {
    long double ulps = 0;
    Extended at = 0;
    void see(long double u, Extended x) {
        if (!(u <= ulps)) ulps = u, at = x;
    }
};

// Extended has a 64-bit significand on x86-64 (long double as x87 80-bit).
static_assert(std::numeric_limits<Extended>::digits == 64);

class SplineAccuracy1D : public testing::TestWithParam<std::tuple<Spline::TBoundary, TCase1D>> {};

TEST_P(SplineAccuracy1D, KnotsAndCurvesWithinUlpsOfTheExactSpline) {
    const auto [boundary, c] = GetParam();
    std::mt19937_64 rng(7919 * c.knots + 31 * boundary + std::uint64_t(c.spacing));
    std::uniform_real_distribution<double> unit(-1, 1);
    const std::vector<Extended> x = knotsOf(c, rng);
    std::vector<Extended> y;
    for (std::size_t i = 0; i < x.size(); ++i)
        y.push_back(c.valueOffset + Extended(unit(rng)));
    const Extended dfa = Extended(unit(rng)) / c.spacingScale, dfb = Extended(unit(rng)) / c.spacingScale;

    MD1::TBuffer buffer;
    MD1::TGrid grid;
    grid.axis[0] = x;
    buffer.setGrid(grid, false, 0);
    for (std::size_t i = 0; i < y.size(); ++i) {
        MD1::TIndex idx;
        idx[0] = std::int32_t(i);
        buffer.setValue(idx, y[i]);
    }
    Spline::TCubicC2 spline;
    spline.interpolate(buffer, buffer.getGrid(), boundary, dfa, dfb);
    const auto d1 = spline.derive();
    const auto d2 = d1->derive();
    const exact::TSpline reference(x, y, exact::TBoundary(boundary), dfa, dfb);

    Extended maxY = 0, minH = std::numeric_limits<Extended>::infinity();
    for (std::size_t i = 0; i < x.size(); ++i) {
        maxY = std::max(maxY, std::fabs(y[i]));
        if (i > 0) minH = std::min(minH, x[i] - x[i - 1]);
    }
    const Extended scale[3] = {maxY, maxY / minH, maxY / minH / minH};

    // The knots: the stored values (the closing knot of a periodic spline
    // stands for the first). Every knot but the last is its cell's constant
    // term; the last is the sum of its cell's four terms at the far end,
    // which no evaluation of them gets closer to than a rounding of their
    // partial sums: it is measured at the larger of S_0 and the sum of their
    // magnitudes.
    const std::size_t n = x.size() - 1;
    const Q h = Q(x[n]) - Q(x[n - 1]), at = Q(x[n - 1]);
    const Q terms = exact::fabsq(reference.value(0, at)) + exact::fabsq(reference.value(1, at)) * h +
                    exact::fabsq(reference.value(2, at)) * h * h / 2 +
                    exact::fabsq(reference.value(3, at)) * h * h * h / 6;
    TWorst knot;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Extended expected = boundary == Spline::bcPeriodic && i == n ? y[0] : y[i];
        const Extended knotScale = i == n ? std::max(scale[0], static_cast<Extended>(terms)) : scale[0];
        knot.see(exact::ulpsOf(spline.f(x[i]), Q(expected), knotScale), x[i]);
    }
    // Between the knots and a little beyond both ends.
    std::vector<Extended> probes;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const Extended h = x[i + 1] - x[i];
        for (Extended at : {0.5L, 0.1L, 0.93L})
            probes.push_back(x[i] + h * at);
    }
    probes.push_back(x.front() - (x[1] - x[0]) / 3);
    probes.push_back(x.back() + (x[x.size() - 1] - x[x.size() - 2]) / 3);
    // Where knots fall close together the spline swings far beyond its data
    // (to thousands of times max|y| between random knots), and no
    // evaluation can come closer to a value than an ulp of the value itself:
    // the curves are measured at the larger of S_k and the largest |f^(k)|.
    Extended curveScale[3];
    for (int k = 0; k < 3; ++k) {
        Q largest = 0;
        for (const Extended at : probes)
            largest = std::max(largest, exact::fabsq(reference.value(k, Q(at))));
        curveScale[k] = std::max(scale[k], static_cast<Extended>(largest));
    }
    // Outside its period a periodic f is the value at the argument wrapped
    // into it, which Extended holds only to an ulp of the knots' size (a
    // fault of the argument, not of the spline): those probes are left to
    // the derivatives, which continue the end pieces.
    const auto wraps = [&](Extended at) {
        return boundary == Spline::bcPeriodic && (at < x.front() || at > x.back());
    };
    TWorst curve[3];
    const MD1::IFunction* order[3] = {&spline, d1.get(), d2.get()};
    for (const Extended at : probes)
        for (int k = 0; k < 3; ++k)
            if (k > 0 || !wraps(at))
                curve[k].see(exact::ulpsOf(order[k]->f(at), reference.value(k, Q(at)), curveScale[k]), at);

    std::cout << std::setprecision(3) << "  " << BoundaryNames[boundary] << " " << c.name << ": knots "
              << knot.ulps << " ulps of S0 (tolerance " << KnotUlps << "), f " << curve[0].ulps << ", f' "
              << curve[1].ulps << ", f'' " << curve[2].ulps << " ulps (tolerance " << CurveUlps << ")\n";
    EXPECT_LE(knot.ulps, KnotUlps) << std::setprecision(21) << "at the knot " << knot.at;
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(curve[k].ulps, CurveUlps)
            << std::setprecision(21) << "derivative " << k << " at " << curve[k].at;
}

const TCase1D Cases1D[] = {
    {"Few", 10, TSpacing::Random, 0, 0.1L, 0},
    {"Random", 10000, TSpacing::Random, 0, 1e-4L, 0},
    {"Clustered", 10000, TSpacing::Clustered, 0, 1, 0},
    {"FewFar", 10, TSpacing::Random, 1e3L, 1, 0},
    {"RandomAt1e3", 10000, TSpacing::Random, 1e3L, 1e-4L, 0},
    {"UniformAt1e6Tiny", 10000, TSpacing::Uniform, 1e6L, 1e-6L, 0},
    {"ClusteredAt1e6", 10000, TSpacing::Clustered, 1e6L, 1e-3L, 0},
    {"RandomHuge", 10000, TSpacing::Random, 1e6L, 1e6L, 0},
    {"TimeStamps", 10000, TSpacing::Uniform, 1.7e9L, 600, 36.5L},
    {"FewTimeStamps", 10, TSpacing::Uniform, 1.7e9L, 600, 36.5L},
    {"RandomTimeStamps", 10000, TSpacing::Random, 1.7e9L, 600, 36.5L},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplineAccuracy1D,
                         testing::Combine(testing::Values(Spline::bcNatural, Spline::bcHermite,
                                                          Spline::bcPeriodic, Spline::bcNotAKnot),
                                          testing::ValuesIn(Cases1D)),
                         [](const auto& info) {
                             return std::string(BoundaryNames[std::get<0>(info.param)]) +
                                    std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// Bicubic

struct TCase2D {
    const char* name;
    int nx, ny;
    Extended x0, y0;        // the first knots; knots are x0 + i, y0 + j
    bool smooth;            // a smooth surface instead of values uniform in [0, 1)
    bool irregular = false; // gaps drawn from [0.2, 3) instead of 1
};

void PrintTo(const TCase2D& c, std::ostream* os) {
    *os << c.name;
}

class SplineAccuracy2D : public testing::TestWithParam<std::tuple<Spline::TBoundary, TCase2D>> {};

TEST_P(SplineAccuracy2D, GridPointsAndCellsWithinUlpsOfTheExactBicubic) {
    const auto [boundary, c] = GetParam();
    std::mt19937_64 rng(104729 + 17 * c.nx + boundary);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> gap(0.2, 3);
    MD2::TGrid grid;
    for (auto [axis, first, n] : {std::tuple{0, c.x0, c.nx}, {1, c.y0, c.ny}}) {
        Extended at = first;
        for (int k = 0; k < n; ++k) {
            grid.axis[axis].push_back(at);
            at += c.irregular ? Extended(gap(rng)) : 1;
        }
    }
    MD2::TBuffer buffer;
    buffer.setGrid(grid, true, 0);
    std::vector<Extended> z(std::size_t(c.nx) * c.ny);
    for (int j = 0; j < c.ny; ++j)
        for (int i = 0; i < c.nx; ++i) {
            const Extended v =
                c.smooth ? 100 + 20 * std::sin(Extended(i) / 7) * std::cos(Extended(j) / 5) + i * 0.3L
                         : Extended(unit(rng));
            z[std::size_t(i) + std::size_t(c.nx) * j] = v;
            MD2::TIndex idx;
            idx[0] = i, idx[1] = j;
            buffer.setValue(idx, v);
        }
    Spline::TBicubicC2 spline;
    spline.boundary = boundary;
    spline.interpolate(buffer, buffer.getGrid());
    const exact::TBicubic reference(grid.axis[0], grid.axis[1], z, exact::TBoundary(boundary));

    Extended maxZ = 0;
    for (Extended v : z)
        maxZ = std::max(maxZ, std::fabs(v));
    Extended minH[2] = {std::numeric_limits<Extended>::infinity(), std::numeric_limits<Extended>::infinity()};
    for (int axis = 0; axis < 2; ++axis)
        for (std::size_t k = 1; k < grid.axis[axis].size(); ++k)
            minH[axis] = std::min(minH[axis], grid.axis[axis][k] - grid.axis[axis][k - 1]);
    const Extended scale = maxZ;
    const auto S = [&](int p, int q) {
        return maxZ / (std::pow(minH[0], Extended(p)) * std::pow(minH[1], Extended(q)));
    };

    TWorst point;
    for (int j = 0; j < c.ny; ++j)
        for (int i = 0; i < c.nx; ++i) {
            const bool closing = boundary == Spline::bcPeriodic && (i == c.nx - 1 || j == c.ny - 1);
            const Extended expected = z[std::size_t(closing && i == c.nx - 1 ? 0 : i) +
                                        std::size_t(c.nx) * (closing && j == c.ny - 1 ? 0 : j)];
            point.see(exact::ulpsOf(spline.f(MD2d{grid.axis[0][i], grid.axis[1][j]}), Q(expected), scale),
                      grid.axis[0][i]);
        }
    // A partial derivative of order (p, q) in a cell is a sum of the 16 corner
    // data times derivatives of the cubic Hermite basis functions, whose sum
    // of magnitudes on a cell reaches 1.3, 3.5, 18 and 36 (times 1 / h^p) for
    // the orders 0 to 3. Corner data that are right to an ulp (and no
    // rounding can do better) are therefore worth up to that many ulps in
    // the result: S_pq carries the factors of both directions. As in one
    // dimension, the surface's own largest derivative of the order is the
    // scale where that is larger.
    std::uniform_int_distribution<int> ci(0, c.nx - 2), cj(0, c.ny - 2);
    const int probes = c.nx * c.ny > 10000 ? 1500 : 300;
    std::vector<MD2d> at;
    for (int k = 0; k < probes; ++k) {
        const int i = ci(rng), j = cj(rng);
        at.push_back({grid.axis[0][i] + (grid.axis[0][i + 1] - grid.axis[0][i]) * Extended(unit(rng)),
                      grid.axis[1][j] + (grid.axis[1][j + 1] - grid.axis[1][j]) * Extended(unit(rng))});
    }
    std::vector<Q> expected(at.size() * 16);
    Extended surfaceScale[16];
    for (int k = 0; k < 16; ++k) {
        Q largest = 0;
        for (std::size_t m = 0; m < at.size(); ++m) {
            expected[16 * m + k] = reference.value(k / 4, k % 4, Q(at[m][0]), Q(at[m][1]));
            largest = std::max(largest, exact::fabsq(expected[16 * m + k]));
        }
        surfaceScale[k] = std::max(S(k / 4, k % 4) * HermiteBound[k / 4] * HermiteBound[k % 4],
                                   static_cast<Extended>(largest));
    }
    TWorst surface[16];
    for (std::size_t m = 0; m < at.size(); ++m)
        for (int k = 0; k < 16; ++k)
            surface[k].see(
                exact::ulpsOf(spline.derivative(std::uint8_t(k / 4), std::uint8_t(k % 4), at[m][0], at[m][1]),
                              expected[16 * m + k], surfaceScale[k]),
                at[m][0]);
    long double worst = 0;
    int worstOrder = 0;
    for (int k = 0; k < 16; ++k)
        if (surface[k].ulps > worst) worst = surface[k].ulps, worstOrder = k;
    std::cout << std::setprecision(3) << "  " << BoundaryNames[boundary] << " " << c.name << ": grid points "
              << point.ulps << " ulps of S00 (tolerance " << GridPointUlps << "), cells up to " << worst
              << " ulps (order " << worstOrder / 4 << ", " << worstOrder % 4 << "; tolerance " << SurfaceUlps
              << ")\n";
    EXPECT_LE(point.ulps, GridPointUlps) << std::setprecision(21) << "at x = " << point.at;
    for (int k = 0; k < 16; ++k)
        EXPECT_LE(surface[k].ulps, SurfaceUlps)
            << std::setprecision(21) << "order (" << k / 4 << ", " << k % 4 << ") at x = " << surface[k].at;
}

const TCase2D Cases2D[] = {
    {"Small", 10, 10, 0, 0, false},
    {"RandomBuffer300", 300, 300, 0, 0, false},
    {"Terrain87x61", 87, 61, 1, 1, true},
    {"FarSmall", 10, 10, 1e6L, -1e6L, false},
    {"Far300", 300, 300, 1e6L, 1e6L, true},
    {"Irregular40x30", 40, 30, -7, 3, false, true},
    {"IrregularSmoothFar", 40, 30, 1e5L, -2e5L, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplineAccuracy2D,
                         testing::Combine(testing::Values(Spline::bcNatural, Spline::bcHermite,
                                                          Spline::bcPeriodic, Spline::bcNotAKnot),
                                          testing::ValuesIn(Cases2D)),
                         [](const auto& info) {
                             return std::string(BoundaryNames[std::get<0>(info.param)]) +
                                    std::get<1>(info.param).name;
                         });

} // namespace
