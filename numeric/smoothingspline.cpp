#include "smoothingspline.h"

#include "multidim.h"
#include "numbertext.h"
#include "splines_detail.h"

#include <cmath>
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

Extended gcvOf(const TSystem& s, const TEvaluation& v) {
    return Extended(s.n) * v.rss / (v.trace * v.trace);
}

// The lambda of the least score: a scan over decades of lambda / scale from
// 1e-6 until the fit is all but the line (or the matrix would lose R in its
// rounding), then a golden-section search over the decade on each side of
// the best.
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
    while (hi - lo > 1e-4L) { // a 4000th of the 1 % the choice needs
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
    const TEvaluation v = evaluate(s, fit.lambda, w);
    fit.residualRms = std::sqrt(v.rss / s.weightSum);
    fit.degreesOfFreedom = Extended(s.n) - v.trace;
    fit.gcvScore = gcvOf(s, v);

    const std::size_t n = s.n;
    std::vector<TPackedExtended> knots(n), coefficients(4 * (n - 1));
    for (std::size_t i = 0; i < n; ++i)
        StorePacked(knots[i], x[i]);
    // The fitted values g_k = y_k - residual_k and the moments, cell by cell
    // (the C2 spline's local form). The last knot is reached from its cell's
    // lower end, to a rounding of the cell's four terms there: the fit itself
    // is only as exact as the solve.
    const auto momentAt = [&](std::size_t k) { return k == 0 || k == n - 1 ? Extended(0) : w.gamma[k - 1]; };
    const auto thirdIn = [&](std::size_t k) {
        return k + 1 < n ? (momentAt(k + 1) - momentAt(k)) * s.invWidth[k] : Extended(0);
    };
    const auto fitted = [&](std::size_t k) {
        const Extended jump = thirdIn(k) - (k > 0 ? thirdIn(k - 1) : Extended(0));
        return y[k] - fit.lambda * s.invWeight[k] * jump;
    };
    Extended g0 = fitted(0), probe = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Extended g1 = fitted(i + 1);
        Extended c[4];
        internal::localCubic(x[i], x[i + 1], s.invWidth[i], g0, g1, momentAt(i), momentAt(i + 1), c);
        for (int k = 0; k < 4; ++k) {
            StorePacked(coefficients[4 * i + k], c[k]);
            probe = probe + c[k] * 0;
        }
        g0 = g1;
    }
    if (probe != 0) throw Exception("The smoothing spline exceeds the number range!");
    fit.spline = TPiecewisePolynomial::fromCells(std::move(knots), 3, std::move(coefficients));
    return fit;
}

} // namespace Spline
