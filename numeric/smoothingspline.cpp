#include "numeric/smoothingspline.h"

#include "base/numbertext.h"
#include "numeric/multidim.h"
#include "numeric/splines_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace Spline {

namespace {

// Reinsch's algorithm (Numer. Math. 10 (1967) 177), in the notation of Green
// & Silverman, Nonparametric Regression and Generalized Linear Models (1994),
// ch. 2: with the fitted values g and the inner moments gamma (the second
// derivatives at x_1 .. x_{n-2}; 0 at both ends),
//   (R + lambda Q^T W^-1 Q) gamma = Q^T y,   g = y - lambda W^-1 Q gamma,
// where Q^T g = R gamma are the moment equations of the natural spline: R the
// tridiagonal (h_{j-1} + h_j) / 3, h_j / 6, Q the second differences over the
// widths. The pentadiagonal matrix is factored as L D L^T in O(n). The
// trace of the influence matrix S (g = S y) follows from the band of its
// inverse, found backwards from the factors (Hutchinson & de Hoog, Numer.
// Math. 47 (1985) 99): tr(I - S) = lambda tr((R + lambda M)^-1 M).
// The smoothing parameter minimises the generalised cross-validation score
// V = n |W^1/2 (I - S) y|^2 / tr(I - S)^2 (Craven & Wahba, Numer. Math. 31
// (1979) 377).
//
// What lambda does not change, for the m = n - 2 inner knots (row j belongs
// to knot j + 1): R (diagonal, first off-diagonal), M = Q^T W^-1 Q (diagonal
// and two off-diagonals) and Q^T y.
struct TSystem {
    std::size_t n = 0, m = 0;
    std::vector<Extended> invWidth, weight, invWeight;
    std::vector<Extended> r0, r1;     // R
    std::vector<Extended> m0, m1, m2; // M
    std::vector<Extended> rhs;        // Q^T y: the differences of the secants
    Extended weightSum = 0;
    Extended scale = 1; // tr R / tr M: where lambda M starts to matter
};

// One lambda's solution: the factors (1 / D, and the sub-diagonals e, f of
// L), the forward-substituted right side and the inner moments.
struct TWork {
    std::vector<Extended> invD, e, f, z, gamma;
};

struct TEvaluation {
    Extended rss = 0;   // sum w_i (y_i - g_i)^2
    Extended trace = 0; // tr(I - S)
};

TSystem systemOf(const std::vector<Extended>& x, const std::vector<Extended>& y,
                 const std::vector<Extended>& weights) {
    TSystem s;
    s.n = x.size();
    s.m = s.n - 2;
    s.invWidth.resize(s.n - 1);
    for (std::size_t i = 0; i + 1 < s.n; ++i)
        s.invWidth[i] = 1 / (x[i + 1] - x[i]);
    s.weight = weights.empty() ? std::vector<Extended>(s.n, 1) : weights;
    s.invWeight.resize(s.n);
    for (std::size_t i = 0; i < s.n; ++i) {
        s.invWeight[i] = 1 / s.weight[i];
        s.weightSum += s.weight[i];
    }
    const std::size_t m = s.m;
    for (std::vector<Extended>* row : {&s.r0, &s.r1, &s.m0, &s.m1, &s.m2, &s.rhs})
        row->resize(m);
    const Extended* r = s.invWidth.data();
    const Extended* iw = s.invWeight.data();
    Extended traceR = 0, traceM = 0;
    for (std::size_t j = 0; j < m; ++j) {
        // Column j of Q: r_j, -(r_j + r_{j+1}), r_{j+1} in rows j .. j + 2.
        const Extended a = r[j], b = -(r[j] + r[j + 1]), c = r[j + 1];
        s.r0[j] = ((x[j + 1] - x[j]) + (x[j + 2] - x[j + 1])) * internal::Third;
        s.r1[j] = j + 1 < m ? (x[j + 2] - x[j + 1]) * internal::Sixth : 0;
        s.m0[j] = a * a * iw[j] + b * b * iw[j + 1] + c * c * iw[j + 2];
        s.m1[j] = j + 1 < m ? b * r[j + 1] * iw[j + 1] - c * (r[j + 1] + r[j + 2]) * iw[j + 2] : 0;
        s.m2[j] = j + 2 < m ? c * r[j + 2] * iw[j + 2] : 0;
        s.rhs[j] = (y[j + 2] - y[j + 1]) * r[j + 1] - (y[j + 1] - y[j]) * r[j];
        traceR += s.r0[j];
        traceM += s.m0[j];
    }
    s.scale = traceR / traceM;
    return s;
}

// Solves for the inner moments at lambda and measures the fit: the weighted
// sum of squared residuals and tr(I - S).
TEvaluation evaluate(const TSystem& s, Extended lambda, TWork& w) {
    const std::size_t m = s.m;
    for (std::vector<Extended>* row : {&w.invD, &w.e, &w.f, &w.z, &w.gamma})
        row->resize(m);
    // L D L^T, L unit lower with L_{i+1,i} = e_i, L_{i+2,i} = f_i; the right
    // side substituted on the way.
    Extended d1 = 0, d2 = 0, e1 = 0, f1 = 0, f2 = 0, z1 = 0, z2 = 0; // rows i - 1, i - 2
    for (std::size_t i = 0; i < m; ++i) {
        const Extended d = s.r0[i] + lambda * s.m0[i] - e1 * e1 * d1 - f2 * f2 * d2;
        const Extended inv = 1 / d;
        const Extended e = (s.r1[i] + lambda * s.m1[i] - f1 * e1 * d1) * inv;
        const Extended f = lambda * s.m2[i] * inv;
        const Extended z = s.rhs[i] - e1 * z1 - f2 * z2;
        w.invD[i] = inv;
        w.e[i] = e;
        w.f[i] = f;
        w.z[i] = z;
        d2 = d1, d1 = d;
        e1 = e;
        f2 = f1, f1 = f;
        z2 = z1, z1 = z;
    }
    // Back substitution, and the band of the inverse Sigma from the same
    // factors: Sigma_{i,i+2}, Sigma_{i,i+1}, Sigma_{i,i} from the rows below.
    Extended g1 = 0, g2 = 0;                         // gamma_{i+1}, gamma_{i+2}
    Extended s00Next = 0, s01Next = 0, s00After = 0; // Sigma_{i+1,i+1}, Sigma_{i+1,i+2}, Sigma_{i+2,i+2}
    Extended band = 0;
    for (std::size_t i = m; i-- > 0;) {
        const Extended e = w.e[i], f = w.f[i];
        const Extended g = w.z[i] * w.invD[i] - e * g1 - f * g2;
        w.gamma[i] = g;
        g2 = g1, g1 = g;
        const Extended s02 = -e * s01Next - f * s00After;
        const Extended s01 = -e * s00Next - f * s01Next;
        const Extended s00 = w.invD[i] - e * s01 - f * s02;
        band += s00 * s.m0[i] + 2 * (s01 * s.m1[i] + s02 * s.m2[i]);
        s00After = s00Next;
        s00Next = s00;
        s01Next = s01;
    }
    // The residual at knot k is lambda / w_k times the jump of f''' there.
    TEvaluation result;
    result.trace = lambda * band;
    Extended thirdBefore = 0, moment = 0;
    for (std::size_t k = 0; k < s.n; ++k) {
        const Extended next = k + 1 < s.n - 1 ? w.gamma[k] : 0; // the moment at knot k + 1
        const Extended third = k + 1 < s.n ? (next - moment) * s.invWidth[k] : 0;
        const Extended residual = lambda * s.invWeight[k] * (third - thirdBefore);
        result.rss += s.weight[k] * residual * residual;
        thirdBefore = third;
        moment = next;
    }
    return result;
}

// ---- refinement of the final solution ----
//
// A's condition grows with lambda / h^3 and with uneven spacing, and the
// rounding of its entries alone (before any elimination) moves the fit: at
// the lambda GCV picks, an 80-bit solve missed the exact fit by 1.5e-5 of
// max|y| on 1e5 random knots and by 2e-8 on 1e5 equal spacings. Mixed-
// precision iterative refinement (Wilkinson; Higham, Accuracy and Stability
// of Numerical Algorithms, 2002, ch. 12) brings it to an ulp: the residual
// of the system in binary128, formed straight from the data, the correction
// solved with the 80-bit factors; each step gains a factor of about
// cond(A) 2^-64. Only the final fit is refined; the search for lambda needs
// its scores to a few digits.

using Q = __float128;

// The system of the moments in binary128 at one lambda: A's diagonal and
// two off-diagonals, Q^T y, and the reciprocal widths and weights.
struct TExactSystem {
    std::vector<Q> diagonal, first, second, rhs, invWidth, invWeight;
};

// Fills the rows of a; Weighted false: every weight 1 (the multiplications
// by them left out: each costs tens of nanoseconds in binary128).
template <bool Weighted>
void fillExactRows(const std::vector<Extended>& x, const std::vector<Extended>& y, Q lambda,
                   TExactSystem& a) {
    const std::size_t m = a.rhs.size();
    const Q* r = a.invWidth.data();
    const Q* iw = a.invWeight.data();
    const auto weighted = [iw](Q v, std::size_t k) { return Weighted ? v * iw[k] : v; };
    const Q third = Q(1) / 3, sixth = Q(1) / 6;
    Q h0 = Q(x[1]) - Q(x[0]), slope = (Q(y[1]) - Q(y[0])) * r[0];
    for (std::size_t j = 0; j < m; ++j) {
        // Column j of Q: r_j, -(r_j + r_{j+1}), r_{j+1} in rows j .. j + 2.
        const Q b = -(r[j] + r[j + 1]), c = r[j + 1];
        const Q h1 = Q(x[j + 2]) - Q(x[j + 1]), next = (Q(y[j + 2]) - Q(y[j + 1])) * c;
        a.diagonal[j] = (h0 + h1) * third +
                        lambda * (weighted(r[j] * r[j], j) + weighted(b * b, j + 1) + weighted(c * c, j + 2));
        if (j + 1 < m)
            a.first[j] = h1 * sixth + lambda * (weighted(b * c, j + 1) - weighted(c * (c + r[j + 2]), j + 2));
        if (j + 2 < m) a.second[j] = lambda * weighted(c * r[j + 2], j + 2);
        a.rhs[j] = next - slope;
        h0 = h1, slope = next;
    }
}

TExactSystem exactSystemOf(const std::vector<Extended>& x, const std::vector<Extended>& y, const TSystem& s,
                           Q lambda) {
    const std::size_t n = s.n;
    TExactSystem a;
    a.invWidth.resize(n - 1);
    a.invWeight.assign(n, 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        a.invWidth[i] = 1 / (Q(x[i + 1]) - Q(x[i]));
    bool weighted = false;
    for (std::size_t i = 0; i < n; ++i)
        if (s.weight[i] != 1) {
            a.invWeight[i] = 1 / Q(s.weight[i]);
            weighted = true;
        }
    for (std::vector<Q>* row : {&a.diagonal, &a.first, &a.second, &a.rhs})
        row->assign(s.m, 0);
    if (weighted)
        fillExactRows<true>(x, y, lambda, a);
    else
        fillExactRows<false>(x, y, lambda, a);
    return a;
}

// Solves L D L^T v = v with the factors of the last evaluation.
void solveFactored(const TWork& w, std::vector<Extended>& v) {
    const std::size_t m = v.size();
    Extended v1 = 0, v2 = 0; // v_{i-1}, v_{i-2}, then v_{i+1}, v_{i+2}
    for (std::size_t i = 0; i < m; ++i) {
        const Extended e = i >= 1 ? w.e[i - 1] : 0, f = i >= 2 ? w.f[i - 2] : 0;
        v[i] = v[i] - e * v1 - f * v2;
        v2 = v1, v1 = v[i];
    }
    v1 = v2 = 0;
    for (std::size_t i = m; i-- > 0;) {
        v[i] = v[i] * w.invD[i] - w.e[i] * v1 - w.f[i] * v2;
        v2 = v1, v1 = v[i];
    }
}

// The moments refined until a correction no longer reaches their last 80-bit
// digit (or stops shrinking, past the reach of refinement), in binary128.
std::vector<Q> refinedMoments(const TExactSystem& a, const TWork& w) {
    constexpr int MaxSteps = 8;
    const std::size_t m = a.rhs.size();
    std::vector<Q> gamma(w.gamma.begin(), w.gamma.end());
    std::vector<Extended> correction(m);
    Extended previous = std::numeric_limits<Extended>::infinity();
    for (int step = 0; step < MaxSteps; ++step) {
        Extended largest = 0;
        for (std::size_t j = 0; j < m; ++j) {
            Q residual = a.rhs[j] - a.diagonal[j] * gamma[j];
            if (j >= 1) residual -= a.first[j - 1] * gamma[j - 1];
            if (j >= 2) residual -= a.second[j - 2] * gamma[j - 2];
            if (j + 1 < m) residual -= a.first[j] * gamma[j + 1];
            if (j + 2 < m) residual -= a.second[j] * gamma[j + 2];
            correction[j] = static_cast<Extended>(residual);
        }
        solveFactored(w, correction);
        Extended size = 0;
        for (std::size_t j = 0; j < m; ++j) {
            gamma[j] += Q(correction[j]);
            size = std::max(size, std::fabs(correction[j]));
            largest = std::max(largest, std::fabs(static_cast<Extended>(gamma[j])));
        }
        if (size <= std::ldexp(largest, -64) || !(size < previous / 2)) break;
        previous = size;
    }
    return gamma;
}

Extended gcvOf(const TSystem& s, const TEvaluation& v) {
    return Extended(s.n) * v.rss / (v.trace * v.trace);
}

// The lambda of the least score: a scan over decades of lambda / scale from
// 1e-6 (all but interpolation) until the fit is all but the line, at most
// to 1e16 (where lambda M hides R in the rounding of A's entries), then a
// golden-section search over the decade on each side of the best.
Extended gcvLambda(const TSystem& s, TWork& w) {
    constexpr int FirstDecade = -6, LastDecade = 16;
    const auto score = [&](Extended decade) {
        return gcvOf(s, evaluate(s, s.scale * std::pow(10.0L, decade), w));
    };
    int best = FirstDecade, last = FirstDecade;
    Extended bestScore = score(FirstDecade);
    for (int k = FirstDecade + 1; k <= LastDecade; ++k) {
        const TEvaluation v = evaluate(s, s.scale * std::pow(10.0L, Extended(k)), w);
        last = k;
        const Extended value = gcvOf(s, v);
        if (value < bestScore) bestScore = value, best = k;
        if (Extended(s.n) - v.trace < 2.001L) break; // the line, to a thousandth of a degree of freedom
    }
    Extended lo = best > FirstDecade ? best - 1 : best, hi = best < last ? best + 1 : best;
    constexpr Extended Ratio = 0.618033988749894848204586834365638118L; // (sqrt 5 - 1) / 2
    Extended a = hi - Ratio * (hi - lo), b = lo + Ratio * (hi - lo);
    Extended fa = score(a), fb = score(b);
    while (hi - lo > 1e-3L) { // 0.23 % in lambda, where the score is all but flat
        if (fa < fb) {
            hi = b, b = a, fb = fa;
            a = hi - Ratio * (hi - lo);
            fa = score(a);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + Ratio * (hi - lo);
            fb = score(b);
        }
    }
    Extended decade = fa < fb ? a : b;
    if (bestScore < std::min(fa, fb)) decade = best;
    return s.scale * std::pow(10.0L, decade);
}

void checkInput(const std::vector<Extended>& x, const std::vector<Extended>& y,
                const std::vector<Extended>& weights, std::optional<Extended> lambda) {
    if (x.size() != y.size()) throw Exception("Every point needs one value!");
    if (!weights.empty() && weights.size() != x.size()) throw Exception("Every point needs one weight!");
    if (x.size() < 3) throw Exception("The smoothing spline needs at least 3 points!");
    ::detail::checkAxis(x);
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!std::isfinite(y[i]))
            throw Exception("Value at x = " + NumberText::Shown(x[i], 21) + " is not finite!");
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (!(weights[i] > 0 && std::isfinite(weights[i])))
            throw Exception("Weight at x = " + NumberText::Shown(x[i], 21) + " must be positive and finite!");
    if (lambda && !(*lambda >= 0 && std::isfinite(*lambda)))
        throw Exception("The smoothing parameter must be finite and not negative!");
}

} // namespace

TSmoothingFit smoothingSpline(const std::vector<Extended>& x, const std::vector<Extended>& y,
                              const std::vector<Extended>& weights, std::optional<Extended> lambda) {
    checkInput(x, y, weights, lambda);
    const TSystem s = systemOf(x, y, weights);
    TWork w;
    TSmoothingFit fit;
    fit.lambda = lambda ? *lambda : gcvLambda(s, w);
    TEvaluation v = evaluate(s, fit.lambda, w);
    const TExactSystem exact = exactSystemOf(x, y, s, Q(fit.lambda));
    const std::vector<Q> gamma = refinedMoments(exact, w);

    // The moments, and the fitted values g_k = y_k - residual_k, the residual
    // lambda / w_k times the jump of f''' at x_k, from the refined moments.
    const std::size_t n = s.n;
    std::vector<Extended> moment(n, 0), g(n);
    Q before = 0, rss = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Q next = k + 1 < n - 1 ? gamma[k] : Q(0), here = k > 0 && k + 1 < n ? gamma[k - 1] : Q(0);
        const Q third = k + 1 < n ? (next - here) * exact.invWidth[k] : Q(0);
        const Q residual = Q(fit.lambda) * exact.invWeight[k] * (third - before);
        g[k] = static_cast<Extended>(Q(y[k]) - residual);
        moment[k] = static_cast<Extended>(here);
        rss += residual * residual * Q(s.weight[k]);
        before = third;
    }
    v.rss = static_cast<Extended>(rss);
    fit.residualRms = std::sqrt(v.rss / s.weightSum);
    fit.degreesOfFreedom = Extended(s.n) - v.trace;
    fit.gcvScore = gcvOf(s, v);

    std::vector<TPackedExtended> knots(n), coefficients(4 * (n - 1));
    for (std::size_t i = 0; i < n; ++i)
        StorePacked(knots[i], x[i]);
    // Cell by cell in the C2 spline's local form. The last knot is reached
    // from its cell's lower end, to a rounding of the cell's four terms there.
    Extended probe = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Extended c[4];
        internal::localCubic(x[i], x[i + 1], s.invWidth[i], g[i], g[i + 1], moment[i], moment[i + 1], c);
        for (int k = 0; k < 4; ++k) {
            StorePacked(coefficients[4 * i + k], c[k]);
            probe = probe + c[k] * 0;
        }
    }
    if (probe != 0) throw Exception("The smoothing spline exceeds the number range!");
    fit.spline = TPiecewisePolynomial::fromCells(std::move(knots), 3, std::move(coefficients));
    return fit;
}

} // namespace Spline
