// The smoothing spline against references computed here: in binary128 the
// same minimisation solved by pivoted band elimination (the fitted values,
// the moments and the trace of the influence matrix), the interpolating
// natural spline (lambda -> 0, with the rate of its first-order term) and the
// weighted least-squares line (lambda -> infinity); in double precision the
// influence matrix (W + lambda Q R^-1 Q^T)^-1 W formed densely from its
// definition, whose cross-validation minimum the automatic lambda must meet
// within 1 %. Lambda is given in units of h^3, h the mean spacing (the
// penalty weighs f'' against values: lambda ~ h^3 is where both matter).
#include "numeric/smoothingspline.h"
#include "tests/numeric/exactspline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>

namespace {

using exact::Q;

struct TData {
    std::vector<Extended> x, y, w;
};

Q absQ(Q v) {
    return exact::fabsq(v);
}

// n random knots over [offset, offset + span], values sin(2 pi u) plus noise
// of size `noise` around valueOffset, weights in [1/2, 2] if weighted.
TData noisySine(int n, Extended offset, Extended span, Extended valueOffset, double noise, bool weighted,
                unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<double> u{0, 1};
    for (int i = 2; i < n; ++i)
        u.push_back(unit(rng));
    std::sort(u.begin(), u.end());
    TData d;
    for (double v : u) {
        d.x.push_back(offset + span * Extended(v));
        d.y.push_back(valueOffset + Extended(std::sin(6.283185307179586 * v) + gauss(rng)));
        if (weighted) d.w.push_back(Extended(0.5 + 1.5 * unit(rng)));
    }
    return d;
}

Extended unitLambda(const TData& d) {
    const Extended h = (d.x.back() - d.x.front()) / Extended(d.x.size() - 1);
    return h * h * h;
}

Extended weightOf(const TData& d, std::size_t i) {
    return d.w.empty() ? 1 : d.w[i];
}

// The minimisation in binary128, by Reinsch's equations
// (R + lambda Q^T W^-1 Q) gamma = Q^T y, g = y - lambda W^-1 Q gamma, solved
// with pivoting; the trace of I - S as lambda tr(A^-1 M), column by column;
// and the condition of A (1-norm, its diagonal scaled to 1).
class TReference {
public:
    std::vector<Q> g; // the fitted values
    Q trace = 0, rss = 0, condition = 0;

    TReference(const TData& d, Q lambda) {
        const int n = static_cast<int>(d.x.size()), m = n - 2;
        std::vector<Q> h(n - 1), iw(n);
        for (int i = 0; i + 1 < n; ++i)
            h[i] = Q(d.x[i + 1]) - Q(d.x[i]);
        for (int i = 0; i < n; ++i)
            iw[i] = 1 / Q(weightOf(d, i));
        // Q as columns: entry (row, column).
        const auto q = [&](int row, int column) -> Q {
            if (row == column) return 1 / h[column];
            if (row == column + 1) return -1 / h[column] - 1 / h[column + 1];
            if (row == column + 2) return 1 / h[column + 1];
            return 0;
        };
        const auto mEntry = [&](int a, int b) {
            Q sum = 0;
            for (int row = std::max(a, b); row <= std::min(a, b) + 2; ++row)
                sum += q(row, a) * q(row, b) * iw[row];
            return sum;
        };
        const auto system = [&] {
            exact::TBand A(m, 2, 2);
            for (int j = 0; j < m; ++j)
                for (int k = std::max(0, j - 2); k <= std::min(m - 1, j + 2); ++k) {
                    Q r = 0;
                    if (k == j) r = (h[j] + h[j + 1]) / 3;
                    if (k == j + 1) r = h[j + 1] / 6;
                    if (k == j - 1) r = h[j] / 6;
                    A.at(j, k) = r + lambda * mEntry(j, k);
                }
            return A;
        };
        std::vector<Q> gamma(m);
        for (int j = 0; j < m; ++j) {
            const Q yj = Q(d.y[j]), y1 = Q(d.y[j + 1]), y2 = Q(d.y[j + 2]);
            gamma[j] = (y2 - y1) / h[j + 1] - (y1 - yj) / h[j];
        }
        exact::TBand unscaled = system();
        exact::TBand(unscaled).solve(gamma);
        g.resize(n);
        for (int row = 0; row < n; ++row) {
            Q qGamma = 0;
            for (int column = std::max(0, row - 2); column <= std::min(m - 1, row); ++column)
                qGamma += q(row, column) * gamma[column];
            const Q residual = lambda * iw[row] * qGamma;
            g[row] = Q(d.y[row]) - residual;
            rss += residual * residual / iw[row];
        }
        std::vector<Extended> high(n), low(n);
        for (int i = 0; i < n; ++i) {
            high[i] = static_cast<Extended>(g[i]);
            low[i] = static_cast<Extended>(g[i] - Q(high[i]));
        }
        high_ = std::make_unique<exact::TSpline>(d.x, high, exact::Natural);
        low_ = std::make_unique<exact::TSpline>(d.x, low, exact::Natural);
        for (int column = 0; column < m; ++column) {
            std::vector<Q> e(m, 0);
            for (int k = std::max(0, column - 2); k <= std::min(m - 1, column + 2); ++k)
                e[k] = mEntry(k, column);
            exact::TBand(unscaled).solve(e);
            trace += lambda * e[column];
        }
        std::vector<Q> scale(m); // the precision of the scaling does not matter
        for (int j = 0; j < m; ++j)
            scale[j] = Q(1 / std::sqrt(static_cast<long double>(unscaled.at(j, j))));
        Q normA = 0, normInverse = 0;
        for (int column = 0; column < m; ++column) {
            exact::TBand scaled = unscaled;
            Q sum = 0;
            for (int j = 0; j < m; ++j)
                for (int k = std::max(0, j - 2); k <= std::min(m - 1, j + 2); ++k) {
                    scaled.at(j, k) *= scale[j] * scale[k];
                    if (k == column) sum += absQ(scaled.at(j, k));
                }
            normA = std::max(normA, sum);
            std::vector<Q> e(m, 0);
            e[column] = 1;
            scaled.solve(e);
            Q inverse = 0;
            for (Q v : e)
                inverse += absQ(v);
            normInverse = std::max(normInverse, inverse);
        }
        condition = normA * normInverse;
    }

    // The order-th derivative of the fit: the natural spline through the
    // fitted values (whose moments solve Q^T g = R gamma), as the sum of the
    // exact natural splines of their Extended parts and of the rest.
    Q value(int order, Q at) const { return high_->value(order, at) + low_->value(order, at); }

private:
    std::unique_ptr<exact::TSpline> high_, low_;
};

// The weighted least-squares line in binary128: value at `at`.
Q leastSquaresLine(const TData& d, Q at) {
    Q sw = 0, sx = 0, sy = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const Q w = Q(weightOf(d, i));
        sw += w, sx += w * Q(d.x[i]), sy += w * Q(d.y[i]);
    }
    const Q mx = sx / sw, my = sy / sw;
    Q sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const Q w = Q(weightOf(d, i)), dx = Q(d.x[i]) - mx;
        sxx += w * dx * dx, sxy += w * dx * (Q(d.y[i]) - my);
    }
    return my + sxy / sxx * (at - mx);
}

std::vector<Extended> probesOf(const std::vector<Extended>& x) {
    std::vector<Extended> probes;
    for (std::size_t i = 0; i + 1 < x.size(); ++i)
        for (Extended at : {0.0L, 0.3L, 0.5L, 0.9L})
            probes.push_back(x[i] + (x[i + 1] - x[i]) * at);
    probes.push_back(x.back());
    return probes;
}

struct TScales {
    Extended s[3];
};
// S_k = max|y| / (min h)^k, or the reference curve's largest |f^(k)| at the
// probes where that is larger (a curve between close knots swings beyond its
// data, and no evaluation comes closer than an ulp of the value itself).
Extended maxAbsY(const TData& d) {
    Extended maxY = 0;
    for (Extended v : d.y)
        maxY = std::max(maxY, std::fabs(v));
    return maxY;
}
template <class Reference> TScales scalesOf(const TData& d, const Reference& reference) {
    const Extended maxY = maxAbsY(d);
    Extended minH = std::numeric_limits<Extended>::infinity();
    for (std::size_t i = 1; i < d.x.size(); ++i)
        minH = std::min(minH, d.x[i] - d.x[i - 1]);
    TScales scales{{maxY, maxY / minH, maxY / minH / minH}};
    for (int k = 0; k < 3; ++k)
        for (Extended at : probesOf(d.x))
            scales.s[k] = std::max(scales.s[k], static_cast<Extended>(absQ(reference.value(k, Q(at)))));
    return scales;
}

struct TCase {
    const char* name;
    int n;
    Extended offset, span, valueOffset;
    double noise;
    bool weighted;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

TData dataOf(const TCase& c, unsigned seed) {
    return noisySine(c.n, c.offset, c.span, c.valueOffset, c.noise, c.weighted, seed);
}

const TCase Cases[] = {
    {"Few", 8, 0, 1, 0, 0.1, false},
    {"Random", 200, 0, 10, 0, 0.2, false},
    {"Weighted", 200, -5, 3, 2, 0.2, true},
    {"TimeStamps", 300, 1.7e9L, 600 * 299, 36.5L, 0.3, true},
};

// With lambda given: the fitted values, f, f' and f'' between the knots, the
// degrees of freedom and the residual RMS as the binary128 solution gives
// them. A's condition grows with lambda / h^3 and with uneven spacing (to
// 1e9 here), and an 80-bit solve alone misses by up to a fiftieth of that
// many ulps; refined in binary128 the curve and the RMS are within 64 ulps
// (of S_k, and relative). The degrees of freedom come from the unrefined
// factors: within condition(A) rounding units.
class SmoothingFixed : public testing::TestWithParam<std::tuple<int, TCase>> {};

TEST_P(SmoothingFixed, MatchesTheMinimisationInBinary128) {
    const auto [decade, c] = GetParam();
    const TData d = dataOf(c, 100 + decade);
    const Extended lambda = unitLambda(d) * std::pow(10.0L, decade);
    const Spline::TSmoothingFit fit = Spline::smoothingSpline(d.x, d.y, d.w, lambda);
    const TReference reference(d, Q(lambda));
    ASSERT_EQ(fit.lambda, lambda);
    const TScales scales = scalesOf(d, reference);
    const long double tolerance = 64, condition = static_cast<long double>(reference.condition);

    long double worst[3] = {0, 0, 0};
    for (Extended at : probesOf(d.x))
        for (int k = 0; k < 3; ++k) {
            const long double u =
                exact::ulpsOf(fit.spline->derivative(k, at), reference.value(k, Q(at)), scales.s[k]);
            worst[k] = std::max(worst[k], u);
        }
    Q weightSum = 0;
    for (std::size_t i = 0; i < d.x.size(); ++i)
        weightSum += Q(weightOf(d, i));
    const Q dof = Q(Extended(d.x.size())) - reference.trace;
    const Q rms = Q(std::sqrt(static_cast<long double>(reference.rss / weightSum)));
    const long double dofError = static_cast<long double>(absQ(Q(fit.degreesOfFreedom) - dof) / dof);
    const long double rmsError = static_cast<long double>(absQ(Q(fit.residualRms) - rms) / rms);
    std::cout << std::setprecision(3) << "  " << c.name << " lambda 1e" << decade << " h^3: f " << worst[0]
              << ", f' " << worst[1] << ", f'' " << worst[2] << " ulps (tolerance " << tolerance
              << ", condition " << condition << "); degrees of freedom " << double(fit.degreesOfFreedom)
              << " off by " << dofError << ", rms off by " << rmsError << "\n";
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k], tolerance) << "derivative " << k;
    // Relative errors, in rounding units of Extended.
    EXPECT_LE(dofError, std::ldexp(std::max(tolerance, condition), -63));
    EXPECT_LE(rmsError, std::ldexp(tolerance, -63));
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingFixed,
                         testing::Combine(testing::Values(-2, 0, 2, 4), testing::ValuesIn(Cases)),
                         [](const auto& info) {
                             const int decade = std::get<0>(info.param);
                             return std::string(std::get<1>(info.param).name) + "_lambda1e" +
                                    (decade < 0 ? "m" : "") + std::to_string(std::abs(decade));
                         });

// lambda = 0 is the interpolating natural spline; as lambda -> 0 the
// distance y_k - f(x_k) is lambda / w_k times the jump of the natural
// spline's f''' at x_k, to first order (Green & Silverman's g = y - lambda
// W^-1 Q gamma with gamma -> the natural spline's moments).
class SmoothingSmallLambda : public testing::TestWithParam<TCase> {};

TEST_P(SmoothingSmallLambda, TendsToTheNaturalSpline) {
    const TCase c = GetParam();
    const TData d = dataOf(c, 7);
    const exact::TSpline natural(d.x, d.y, exact::Natural);
    const TScales scales = scalesOf(d, natural);
    const Spline::TSmoothingFit interpolating = Spline::smoothingSpline(d.x, d.y, d.w, 0.0L);
    long double worst[3] = {0, 0, 0};
    for (Extended at : probesOf(d.x))
        for (int k = 0; k < 3; ++k)
            worst[k] = std::max(worst[k], exact::ulpsOf(interpolating.spline->derivative(k, at),
                                                        natural.value(k, Q(at)), scales.s[k]));
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(worst[k], 64) << "lambda 0, derivative " << k;
    EXPECT_EQ(interpolating.residualRms, 0);
    EXPECT_EQ(interpolating.degreesOfFreedom, Extended(d.x.size()));

    // The first-order term: (y_k - f(x_k)) / lambda against jump_k / w_k,
    // at a lambda a millionth of the narrowest cell's h^3 (the scale where
    // the second-order term starts).
    Extended minH = std::numeric_limits<Extended>::infinity();
    for (std::size_t i = 1; i < d.x.size(); ++i)
        minH = std::min(minH, d.x[i] - d.x[i - 1]);
    const Extended lambda = minH * minH * minH * 1e-6L;
    const Spline::TSmoothingFit fit = Spline::smoothingSpline(d.x, d.y, d.w, lambda);
    const std::size_t n = d.x.size();
    std::vector<Q> expected(n);
    Q largest = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Q right = k + 1 < n ? natural.value(3, Q(d.x[k])) : 0;
        const Q left = k > 0 ? natural.value(3, Q(d.x[k - 1])) : 0;
        expected[k] = (right - left) / Q(weightOf(d, k));
        largest = std::max(largest, absQ(expected[k]));
    }
    long double worstRate = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Q rate = (Q(d.y[k]) - Q(fit.spline->f(d.x[k]))) / Q(lambda);
        worstRate = std::max(worstRate, static_cast<long double>(absQ(rate - expected[k]) / largest));
    }
    std::cout << std::setprecision(3) << "  " << c.name << ": lambda 0 f " << worst[0] << ", f' " << worst[1]
              << ", f'' " << worst[2] << " ulps; first-order term off by " << worstRate << "\n";
    // The second-order term is about 1e-6 of the largest first-order one,
    // the rounding of y_k - f(x_k) (an ulp of y against 1e-6 of it) 1e-13.
    EXPECT_LE(worstRate, 1e-5L);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingSmallLambda, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With lambda 0 every knot keeps its value: all but the last exactly (the
// constant terms of their cells), the last within 4 ulps of the larger of
// max|y| and the magnitude of its cell's four terms there (reached from the
// cell's lower end, no evaluation comes closer than a rounding of their
// partial sums), as for the C2 spline.
TEST(Smoothing, ZeroLambdaHitsEveryKnot) {
    for (const TData& d : {TData{{0, 1, 2, 2 + 1e-6L, 3}, {0, 0.5L, 1, 2, 2.25L}, {}}, dataOf(Cases[1], 5)}) {
        const Spline::TSmoothingFit fit = Spline::smoothingSpline(d.x, d.y, d.w, 0.0L);
        const std::size_t n = d.x.size();
        for (std::size_t k = 0; k + 1 < n; ++k)
            EXPECT_EQ(fit.spline->f(d.x[k]), d.y[k]) << std::setprecision(21) << "at " << d.x[k];
        const exact::TSpline natural(d.x, d.y, exact::Natural);
        const Q h = Q(d.x[n - 1]) - Q(d.x[n - 2]), at = Q(d.x[n - 2]);
        const Q terms = absQ(natural.value(0, at)) + absQ(natural.value(1, at)) * h +
                        absQ(natural.value(2, at)) * h * h / 2 + absQ(natural.value(3, at)) * h * h * h / 6;
        const Extended scale = std::max(maxAbsY(d), static_cast<Extended>(terms));
        EXPECT_LE(exact::ulpsOf(fit.spline->f(d.x[n - 1]), Q(d.y[n - 1]), scale), 4)
            << std::setprecision(21) << "at " << d.x[n - 1];
    }
}

// As lambda -> infinity the fit is the weighted least-squares line: the
// distance falls like 1 / lambda (by 1e-4 from 1e10 h^3 to 1e14 h^3) down to
// the rounding floor of the solve (about 1e-11 of max|y| here, where
// double precision would stop near 1e-7).
class SmoothingLargeLambda : public testing::TestWithParam<TCase> {};

TEST_P(SmoothingLargeLambda, TendsToTheWeightedLeastSquaresLine) {
    const TCase c = GetParam();
    const TData d = dataOf(c, 8);
    const Extended maxY = maxAbsY(d);
    Extended distance[3];
    const int decades[3] = {10, 14, 24};
    for (int k = 0; k < 3; ++k) {
        const Spline::TSmoothingFit fit =
            Spline::smoothingSpline(d.x, d.y, d.w, unitLambda(d) * std::pow(10.0L, decades[k]));
        Q largest = 0;
        for (Extended at : probesOf(d.x))
            largest = std::max(largest, absQ(Q(fit.spline->f(at)) - leastSquaresLine(d, Q(at))));
        distance[k] = static_cast<Extended>(largest) / maxY;
        EXPECT_NEAR(double(fit.degreesOfFreedom), 2, 1e-3) << "lambda 1e" << decades[k] << " h^3";
    }
    std::cout << std::setprecision(3) << "  " << c.name << ": distance to the line at lambda 1e10 h^3 "
              << distance[0] << ", at 1e14 h^3 " << distance[1] << ", at 1e24 h^3 " << distance[2]
              << " of max|y|\n";
    EXPECT_NEAR(double(distance[1] / distance[0]), 1e-4, 1e-5) << "falls like 1 / lambda";
    EXPECT_LE(distance[2], 1e-10L);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingLargeLambda, testing::Values(Cases[0], Cases[1], Cases[2]),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- generalised cross-validation against a dense double reference ----

using TMatrix = std::vector<std::vector<double>>;

// Solves A X = B in place (B becomes X) by Gaussian elimination with partial
// pivoting.
void solveDense(TMatrix A, TMatrix& B) {
    const std::size_t n = A.size(), columns = B[0].size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < n; ++r)
            if (std::fabs(A[r][k]) > std::fabs(A[pivot][k])) pivot = r;
        std::swap(A[k], A[pivot]);
        std::swap(B[k], B[pivot]);
        for (std::size_t r = k + 1; r < n; ++r) {
            const double f = A[r][k] / A[k][k];
            for (std::size_t c = k; c < n; ++c)
                A[r][c] -= f * A[k][c];
            for (std::size_t c = 0; c < columns; ++c)
                B[r][c] -= f * B[k][c];
        }
    }
    for (std::size_t k = n; k-- > 0;)
        for (std::size_t c = 0; c < columns; ++c) {
            double s = B[k][c];
            for (std::size_t j = k + 1; j < n; ++j)
                s -= A[k][j] * B[j][c];
            B[k][c] = s / A[k][k];
        }
}

// The penalty matrix K = Q R^-1 Q^T (f^T K f = integral f''^2 for the
// natural spline through f), and for each lambda the influence matrix
// S = (W + lambda K)^-1 W, its trace and the cross-validation score
// n |W^1/2 (I - S) y|^2 / (n - tr S)^2.
class TDenseGcv {
public:
    explicit TDenseGcv(const TData& d) : d_(d), n_(d.x.size()) {
        const std::size_t m = n_ - 2;
        std::vector<double> h(n_ - 1);
        for (std::size_t i = 0; i + 1 < n_; ++i)
            h[i] = double(d.x[i + 1] - d.x[i]);
        TMatrix R(m, std::vector<double>(m, 0)), Qt(m, std::vector<double>(n_, 0));
        for (std::size_t j = 0; j < m; ++j) {
            R[j][j] = (h[j] + h[j + 1]) / 3;
            if (j + 1 < m) R[j][j + 1] = R[j + 1][j] = h[j + 1] / 6;
            Qt[j][j] = 1 / h[j];
            Qt[j][j + 1] = -1 / h[j] - 1 / h[j + 1];
            Qt[j][j + 2] = 1 / h[j + 1];
        }
        TMatrix RinvQt = Qt;
        solveDense(R, RinvQt);
        K_.assign(n_, std::vector<double>(n_, 0));
        for (std::size_t a = 0; a < n_; ++a)
            for (std::size_t b = 0; b < n_; ++b)
                for (std::size_t j = 0; j < m; ++j)
                    K_[a][b] += Qt[j][a] * RinvQt[j][b];
    }

    struct TScore {
        double score, dof;
    };
    TScore at(double lambda) const {
        TMatrix A = K_, S(n_, std::vector<double>(n_, 0));
        for (std::size_t a = 0; a < n_; ++a) {
            for (std::size_t b = 0; b < n_; ++b)
                A[a][b] *= lambda;
            A[a][a] += double(weightOf(d_, a));
            S[a][a] = double(weightOf(d_, a));
        }
        solveDense(A, S);
        double trace = 0, rss = 0;
        for (std::size_t a = 0; a < n_; ++a) {
            trace += S[a][a];
            double fitted = 0;
            for (std::size_t b = 0; b < n_; ++b)
                fitted += S[a][b] * double(d_.y[b]);
            rss += double(weightOf(d_, a)) * (double(d_.y[a]) - fitted) * (double(d_.y[a]) - fitted);
        }
        return {double(n_) * rss / ((double(n_) - trace) * (double(n_) - trace)), trace};
    }

    // The score's minimum: a scan over log lambda in steps of 0.01 decades,
    // then a golden-section search between the neighbours of the best.
    double bestLambda(double from, double to) const {
        double best = from, bestScore = at(std::pow(10, from)).score;
        for (double e = from; e <= to; e += 0.01) {
            const double s = at(std::pow(10, e)).score;
            if (s < bestScore) best = e, bestScore = s;
        }
        double lo = best - 0.01, hi = best + 0.01;
        const double ratio = (std::sqrt(5.0) - 1) / 2;
        while (hi - lo > 1e-7) {
            const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
            if (at(std::pow(10, a)).score < at(std::pow(10, b)).score)
                hi = b;
            else
                lo = a;
        }
        return std::pow(10, (lo + hi) / 2);
    }

private:
    const TData& d_;
    std::size_t n_;
    TMatrix K_;
};

struct TGcvCase {
    const char* name;
    int n;
    double noise;
    bool weighted;
    unsigned seed;
};

void PrintTo(const TGcvCase& c, std::ostream* out) {
    *out << c.name;
}

class SmoothingGcv : public testing::TestWithParam<TGcvCase> {};

TEST_P(SmoothingGcv, ChoosesTheLambdaOfTheDenseReferenceWithinOnePercent) {
    const TGcvCase c = GetParam();
    const TData d = noisySine(c.n, 0, 1, 0, c.noise, c.weighted, c.seed);
    const Spline::TSmoothingFit fit = Spline::smoothingSpline(d.x, d.y, d.w, std::nullopt);
    const TDenseGcv dense(d);
    const double unit = double(unitLambda(d));
    const double expected = dense.bestLambda(std::log10(unit) - 6, std::log10(unit) + 10);
    const TDenseGcv::TScore there = dense.at(double(fit.lambda));
    std::cout << std::setprecision(6) << "  " << c.name << ": lambda " << double(fit.lambda)
              << ", dense reference " << expected << " (off by " << double(fit.lambda) / expected - 1
              << "), degrees of freedom " << double(fit.degreesOfFreedom) << ", score "
              << double(fit.gcvScore) << "\n";
    EXPECT_NEAR(double(fit.lambda) / expected, 1, 0.01);
    // The score and the trace at the chosen lambda, to the dense solve's
    // own rounding.
    EXPECT_NEAR(double(fit.gcvScore) / there.score, 1, 1e-9);
    EXPECT_NEAR(double(fit.degreesOfFreedom) / there.dof, 1, 1e-9);
}

const TGcvCase GcvCases[] = {
    {"Sine", 40, 0.2, false, 1},
    {"SineWeighted", 40, 0.2, true, 2},
    {"SineNoisy", 60, 0.5, false, 3},
    {"SineQuiet", 50, 0.02, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingGcv, testing::ValuesIn(GcvCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line has no curvature to trade: every lambda, and the automatic one,
// reproduce it.
TEST(Smoothing, ReproducesAStraightLine) {
    TData d = noisySine(50, 3, 7, 0, 0, false, 9);
    for (std::size_t i = 0; i < d.x.size(); ++i)
        d.y[i] = 1.5L - 0.25L * d.x[i];
    const Extended maxY = maxAbsY(d);
    for (std::optional<Extended> lambda : {std::optional<Extended>(0), std::optional<Extended>(1),
                                           std::optional<Extended>(1e8L), std::optional<Extended>()}) {
        const Spline::TSmoothingFit fit = Spline::smoothingSpline(d.x, d.y, {}, lambda);
        long double worst = 0;
        for (Extended at : probesOf(d.x))
            worst = std::max(worst, exact::ulpsOf(fit.spline->f(at), Q(1.5L) - Q(0.25L) * Q(at), maxY));
        EXPECT_LE(worst, 64) << "lambda " << (lambda ? double(*lambda) : -1);
    }
}

struct TBadInput {
    const char* name;
    TData data;
    std::optional<Extended> lambda;
    const char* message;
};

void PrintTo(const TBadInput& c, std::ostream* out) {
    *out << c.name;
}

class SmoothingBadInput : public testing::TestWithParam<TBadInput> {};

TEST_P(SmoothingBadInput, RefusedWithAMessage) {
    const TBadInput& c = GetParam();
    try {
        Spline::smoothingSpline(c.data.x, c.data.y, c.data.w, c.lambda);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), c.message);
    }
}

constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
const TBadInput BadInputs[] = {
    {"TwoPoints", {{0, 1}, {1, 2}, {}}, 1.0L, "The smoothing spline needs at least 3 points!"},
    {"MoreValues", {{0, 1, 2}, {1, 2}, {}}, 1.0L, "Every point needs one value!"},
    {"FewerWeights", {{0, 1, 2}, {1, 2, 3}, {1, 1}}, 1.0L, "Every point needs one weight!"},
    {"Descending", {{0, 2, 1}, {1, 2, 3}, {}}, 1.0L, "Knots must ascend strictly: 1 follows 2!"},
    {"InfiniteKnot", {{0, 1, Inf}, {1, 2, 3}, {}}, std::nullopt, "Knot inf is not finite!"},
    {"NaNValue", {{0, 1, 2}, {1, NaN, 3}, {}}, 1.0L, "Value at x = 1 is not finite!"},
    {"ZeroWeight", {{0, 1, 2}, {1, 2, 3}, {1, 0, 1}}, 1.0L, "Weight at x = 1 must be positive and finite!"},
    {"NegativeWeight",
     {{0, 1, 2}, {1, 2, 3}, {1, 1, -2}},
     1.0L,
     "Weight at x = 2 must be positive and finite!"},
    {"InfiniteWeight",
     {{0, 1, 2}, {1, 2, 3}, {Inf, 1, 1}},
     1.0L,
     "Weight at x = 0 must be positive and finite!"},
    {"NegativeLambda",
     {{0, 1, 2}, {1, 2, 3}, {}},
     -1e-30L,
     "The smoothing parameter must be finite and not negative!"},
    {"NaNLambda",
     {{0, 1, 2}, {1, 2, 3}, {}},
     NaN,
     "The smoothing parameter must be finite and not negative!"},
    {"InfiniteLambda",
     {{0, 1, 2}, {1, 2, 3}, {}},
     Inf,
     "The smoothing parameter must be finite and not negative!"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmoothingBadInput, testing::ValuesIn(BadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
