#include "numeric/linearalgebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TMatrix makeMatrix(std::int32_t rows, std::int32_t cols, const std::vector<Extended>& values) {
    TMatrix m(rows, cols);
    for (std::size_t i = 0; i < values.size(); ++i)
        m.data[i] = values[i];
    return m;
}

struct SolveCase {
    std::string name;
    std::int32_t rows, cols;
    std::vector<Extended> a;
    TVector b;
    TVector x;           // expected solution (when no error)
    std::string message; // expected error, empty when the system solves
};

class SolveTest : public testing::TestWithParam<SolveCase> {};

TEST_P(SolveTest, SolvesOrRaises) {
    const SolveCase& c = GetParam();
    TMatrix a = makeMatrix(c.rows, c.cols, c.a);
    TVector b = c.b;
    TVector x{99.0L};
    if (c.message.empty()) {
        LinAlg::solve(a, x, b);
        ASSERT_EQ(x.size(), c.x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(x[i], c.x[i]) << "component " << i;
    } else {
        try {
            LinAlg::solve(a, x, b);
            FAIL() << "expected: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(x.empty());
    }
}

const std::string dependent = "System cannot be solved due to linear dependency at diagonal element ";

INSTANTIATE_TEST_SUITE_P(
    Cases, SolveTest,
    testing::Values(
        SolveCase{"OneByOne", 1, 1, {2}, {4}, {2}, ""},
        SolveCase{"RowsExchanged", 2, 2, {0, 1, 1, 0}, {1, 2}, {2, 1}, ""},
        SolveCase{"UpperTriangular", 3, 3, {2, 1, 1, 0, 4, 2, 0, 0, 8}, {7, 14, 24}, {1, 2, 3}, ""},
        SolveCase{"DependentAtOne", 2, 2, {1, 2, 2, 4}, {1, 2}, {}, dependent + "1!"},
        SolveCase{"DependentAtZero", 2, 2, {0, 1, 0, 2}, {1, 2}, {}, dependent + "0!"},
        SolveCase{"NotQuadratic", 2, 3, {1, 0, 0, 0, 1, 0}, {1, 2}, {}, "Matrix is not quadratic!"},
        SolveCase{
            "VectorTooLong", 2, 2, {1, 0, 0, 1}, {1, 2, 3}, {}, "Vector size does not fit matrix size!"}),
    [](const testing::TestParamInfo<SolveCase>& info) { return info.param.name; });

TEST(TMatrix, EmptySizesAreRefused) {
    for (auto [r, c] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 2}}) {
        TMatrix m;
        try {
            m.init(r, c, 0);
            FAIL() << r << " x " << c << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "Empty Matrix!");
        }
    }
}

TEST(TMatrix, InitModesAndResizing) {
    TMatrix m(2, 2);
    m.data = {1, 2, 3, 4};
    m.init(3, 2, 0); // growing keeps the old elements, new ones are 0
    EXPECT_EQ(m.data, (TVector{1, 2, 3, 4, 0, 0}));
    m.init(3, 2, 1);
    EXPECT_EQ(m.data, TVector(6, 0.0L));
    m.init(2, 3, 2);
    EXPECT_EQ(m.data, (TVector{1, 0, 0, 0, 1, 0}));
    m.init(3, 2, 2); // more rows than columns: identity on the square part only
    EXPECT_EQ(m.data, (TVector{1, 0, 0, 1, 0, 0}));
    m.swapRows(0, 2);
    EXPECT_EQ(m.data, (TVector{0, 0, 0, 1, 1, 0}));
    m.done();
    EXPECT_TRUE(m.data.empty());
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.cols, 0);
}

// A row whose column-k entry is already zero is left alone by that column's
// elimination: touching it would compute inf * 0 = NaN here.
TEST(LinAlgSolve, ZeroRowsBelowPivotAreNotTouched) {
    const Extended inf = std::numeric_limits<Extended>::infinity();
    TMatrix a = makeMatrix(2, 2, {1, inf, 0, 1});
    TVector b{1, 1}, x;
    LinAlg::solve(a, x, b);
    EXPECT_EQ(a.at(1, 1), 1.0L);
    EXPECT_EQ(x[1], 1.0L);
    EXPECT_EQ(x[0], -inf);
}

// Rows are sorted by magnitude before each column: the largest pivot is used
// and ties keep their order, so the eliminated matrix is fixed exactly.
TEST(LinAlgSolve, SortsRowsByMagnitudeOfPivotColumn) {
    TMatrix a = makeMatrix(3, 3, {1, 0, 0, -4, 1, 0, 4, 0, 1});
    TVector b{1, 2, 3}, x;
    LinAlg::solve(a, x, b);
    // Column 0 order: -4 (first of the tie), 4, 1.
    EXPECT_EQ(a.at(0, 0), -4.0L);
    EXPECT_EQ(a.at(0, 1), 1.0L);
    EXPECT_EQ(b[0], 2.0L);
    EXPECT_EQ(x, (TVector{1, 6, -1}));
}

// Random well-conditioned systems: the residual stays within a few ulps of the
// problem's scale (bound 64 * n * eps * (|A||x| + |b|)).
TEST(LinAlgSolve, RandomSystemsHaveSmallResiduals) {
    std::mt19937_64 gen(20261215);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int n : {2, 5, 16, 40}) {
        TMatrix a(n, n);
        TVector b(n);
        for (auto& v : a.data)
            v = dist(gen);
        for (int i = 0; i < n; ++i)
            a.at(i, i) += n; // diagonally dominant
        for (auto& v : b)
            v = dist(gen);
        TMatrix work = a;
        TVector rhs = b, x;
        LinAlg::solve(work, x, rhs);
        const Extended eps = std::numeric_limits<Extended>::epsilon();
        for (int i = 0; i < n; ++i) {
            Extended r = -b[i], scale = std::abs(b[i]);
            for (int j = 0; j < n; ++j) {
                r += a.at(i, j) * x[j];
                scale += std::abs(a.at(i, j) * x[j]);
            }
            EXPECT_LE(std::abs(r), 64 * n * eps * scale) << "n=" << n << " row " << i << " residual " << r;
        }
    }
}

} // namespace

namespace {

// The elimination written out with every quotient formed inside the row loop,
// as the solver's contract states the order of operations.
void literalSolve(TMatrix& a, TVector& x, TVector& b) {
    const int n = a.rows;
    for (int k = 0; k < n; ++k) {
        for (int r = k; r <= n - 2; ++r) {
            int p = r;
            for (int i = r + 1; i < n; ++i)
                if (std::abs(a.at(p, k)) < std::abs(a.at(i, k))) p = i;
            a.swapRows(r, p);
            std::swap(b[r], b[p]);
        }
        if (a.at(k, k) == 0) throw Exception("dependent");
        for (int i = k + 1; i < n; ++i) {
            if (a.at(i, k) == 0) break;
            b[i] = b[i] - (b[k] / a.at(k, k)) * a.at(i, k);
            for (int j = n - 1; j >= k; --j)
                a.at(i, j) = a.at(i, j) - (a.at(k, j) / a.at(k, k)) * a.at(i, k);
        }
    }
    x.assign(n, 0);
    for (int k = n - 1; k >= 0; --k) {
        Extended s = 0;
        for (int j = k + 1; j < n; ++j)
            s = x[j] * a.at(k, j) + s;
        x[k] = (b[k] - s) / a.at(k, k);
    }
}

// The solver reuses each pivot-row quotient across rows and sorts row
// pointers; it must give the bits of the literal order for the eliminated
// matrix, the right side and x, and fail at the same column. Small integer
// matrices put many equal magnitudes into the sorting.
TEST(LinAlgSolve, SameBitsAsLiteralOrder) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> dist(-3.0, 3.0);
    std::bernoulli_distribution zero(0.2);
    std::uniform_int_distribution<int> small(-2, 2);
    auto run = [](auto solver, TMatrix& a, TVector& x, TVector& b) {
        try {
            solver(a, x, b);
            return false;
        } catch (const Exception&) {
            return true;
        }
    };
    for (int trial = 0; trial < 40; ++trial) {
        const bool ties = trial >= 4;
        const int n = ties ? 3 + trial % 6 : std::array{1, 3, 16, 33}[trial];
        TMatrix a(n, n);
        TVector b(n);
        for (auto& v : a.data)
            v = ties ? Extended(small(gen)) : zero(gen) ? 0.0L : Extended(dist(gen)) / 7;
        if (!ties)
            for (int i = 0; i < n; ++i)
                a.at(i, i) += 1.0L / 3;
        for (auto& v : b)
            v = Extended(dist(gen)) / 3;
        TMatrix a1 = a, a2 = a;
        TVector b1 = b, b2 = b, x1, x2;
        const bool failed1 =
            run(static_cast<void (*)(TMatrix&, TVector&, TVector&)>(LinAlg::solve), a1, x1, b1);
        const bool failed2 = run(literalSolve, a2, x2, b2);
        ASSERT_EQ(failed1, failed2) << "trial " << trial;
        for (std::size_t i = 0; i < a1.data.size(); ++i)
            ASSERT_EQ(a1.data[i], a2.data[i]) << "trial " << trial << " at " << i;
        EXPECT_EQ(b1, b2) << "trial " << trial;
        if (!failed1) {
            EXPECT_EQ(x1, x2) << "trial " << trial;
        }
    }
}

} // namespace

namespace {

bool sameBits(Extended a, Extended b) {
    return std::memcmp(&a, &b, 10) == 0;
}

// 16 x 16 systems, which are eliminated column by column, give the bits of
// the literal order, compared bit for bit so that the sign of a zero counts: matrices
// with many zeros of both signs exercise the columns whose quotient is zero
// (where only -0 - (-0) = +0 changes an element).
TEST(LinAlgSolve, SixteenBySixteenSameBitsAsLiteralOrderWithSignedZeros) {
    std::mt19937_64 gen(16);
    std::uniform_real_distribution<double> dist(-3.0, 3.0);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int trial = 0; trial < 300; ++trial) {
        TMatrix a(16, 16);
        TVector b(16);
        for (auto& v : a.data) {
            const int k = kind(gen);
            v = k == 0                ? 0.0L
                : k == 1              ? -0.0L
                : k == 2 && trial % 3 ? Extended(int(dist(gen)))
                                      : Extended(dist(gen));
        }
        for (int i = 0; i < 16; ++i)
            if (trial % 4 != 0) a.at(i, i) += (i % 2 ? -1 : 1) * (trial % 7 + 1) / 3.0L;
        for (auto& v : b)
            v = kind(gen) == 0 ? -0.0L : Extended(dist(gen));
        TMatrix general = a, literal = a;
        TVector bGeneral = b, bLiteral = b, xGeneral, xLiteral;
        std::string failures[2];
        try {
            literalSolve(literal, xLiteral, bLiteral);
        } catch (const Exception& e) {
            failures[0] = "failed";
        }
        try {
            LinAlg::solve(general, xGeneral, bGeneral);
        } catch (const Exception& e) {
            failures[1] = "failed";
        }
        ASSERT_EQ(failures[1], failures[0]) << "trial " << trial;
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_TRUE(sameBits(general.data[i], literal.data[i])) << "trial " << trial << " A at " << i;
        }
        for (std::size_t i = 0; i < 16; ++i) {
            ASSERT_TRUE(sameBits(bGeneral[i], bLiteral[i])) << "trial " << trial << " b at " << i;
            if (failures[0].empty()) {
                ASSERT_TRUE(sameBits(xGeneral[i], xLiteral[i])) << "trial " << trial << " x at " << i;
            }
        }
    }
}

// A NaN has no magnitude to sort by: the early stop of the elimination then
// skipped rows and the solver returned (1, 1, 1) for this system. It raises.
TEST(LinAlgSolve, NaNEntryRaises) {
    const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
    const Extended inf = std::numeric_limits<Extended>::infinity();
    struct Case {
        std::vector<Extended> a;
        TVector b;
        std::string message;
    };
    const std::string inInput = "System cannot be solved due to a NaN in the matrix or the right side!";
    for (const Case& c : {Case{{1, 0, 0, 0, 1, 0, nan, 0, 1}, {1, 1, 1}, inInput},
                          Case{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, nan, 1}, inInput},
                          // inf - inf makes a NaN in column 1 during the elimination
                          Case{{1, inf, 0, 1, inf, 1, 0, 0, 1},
                               {1, 1, 1},
                               "System cannot be solved due to a NaN in column 1!"}}) {
        TMatrix a = makeMatrix(3, 3, c.a);
        TVector b = c.b, x{5};
        try {
            LinAlg::solve(a, x, b);
            FAIL() << "no exception; x = " << double(x[0]) << ", " << double(x[1]) << ", " << double(x[2]);
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(x.empty());
    }
}

} // namespace
