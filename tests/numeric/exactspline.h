// Reference cubic and bicubic splines in binary128 (113-bit significand),
// computed from the same binary data as the splines under test but by the
// textbook route: the full moment system with its boundary rows, solved by
// banded Gaussian elimination with partial pivoting (periodic: the cyclic
// system by Sherman-Morrison), evaluated in the symmetric moment form; the
// bicubic from the corner data of such line splines through the cubic
// Hermite basis functions. Its rounding (about 2^-113 relative, times the
// system's small condition number) is 2^-49 of an ulp of Extended, so it
// serves as the exact spline when errors are counted in ulps.
#pragma once

#include "base/extended.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace exact {

using Q = __float128;

inline Q fabsq(Q v) {
    return v < 0 ? -v : v;
}

// A banded matrix with kl sub- and ku super-diagonals, room for the fill-in
// of partial pivoting.
class TBand {
public:
    TBand(int n, int kl, int ku) : n_(n), kl_(kl), width_(2 * kl + ku + 1), a_(std::size_t(n) * width_, 0) {}
    Q& at(int r, int c) { return a_[std::size_t(r) * width_ + (c - r + kl_)]; }

    // Solves in place; b becomes x.
    void solve(std::vector<Q>& b) {
        const int reach = width_ - kl_ - 1; // columns right of the diagonal after fill-in
        for (int k = 0; k < n_; ++k) {
            int pivot = k;
            for (int r = k + 1; r <= std::min(n_ - 1, k + kl_); ++r)
                if (fabsq(at(r, k)) > fabsq(at(pivot, k))) pivot = r;
            if (at(pivot, k) == 0) throw std::runtime_error("singular reference system");
            if (pivot != k) {
                for (int c = k; c <= std::min(n_ - 1, k + reach); ++c)
                    std::swap(at(k, c), at(pivot, c));
                std::swap(b[k], b[pivot]);
            }
            for (int r = k + 1; r <= std::min(n_ - 1, k + kl_); ++r) {
                const Q m = at(r, k) / at(k, k);
                if (m == 0) continue;
                for (int c = k; c <= std::min(n_ - 1, k + reach); ++c)
                    at(r, c) -= m * at(k, c);
                b[r] -= m * b[k];
            }
        }
        for (int k = n_ - 1; k >= 0; --k) {
            Q s = b[k];
            for (int c = k + 1; c <= std::min(n_ - 1, k + reach); ++c)
                s -= at(k, c) * b[c];
            b[k] = s / at(k, k);
        }
    }

private:
    int n_, kl_, width_;
    std::vector<Q> a_;
};

enum TBoundary { Natural = 0, Hermite = 1, Periodic = 2, NotAKnot = 3 };

// The spline of the values y at the knots x under a boundary (the numbering
// of Spline::TBoundary); with Periodic the last value is replaced by the
// first. Evaluates the order-th derivative (0 .. 3) at a point, with the cell
// rule of the splines under test (the last knot not above the point; the end
// cells continue outside; periodic arguments wrapped).
class TSpline {
public:
    TSpline(const std::vector<Extended>& xs, const std::vector<Extended>& ys, TBoundary boundary,
            Extended dfa = 0, Extended dfb = 0)
        : boundary_(boundary) {
        for (Extended v : xs)
            x_.push_back(Q(v));
        for (Extended v : ys)
            y_.push_back(Q(v));
        const int N = static_cast<int>(x_.size());
        M_.assign(N, 0);
        if (N < 2) return;
        if (boundary == Periodic) y_[N - 1] = y_[0];
        if (boundary == NotAKnot && N <= 4) {
            polynomialMoments();
            return;
        }
        if (boundary == Periodic) {
            periodicMoments();
            return;
        }
        const int n = N - 1;
        TBand A(N, 2, 2);
        std::vector<Q> b(N, 0);
        for (int i = 1; i < n; ++i) {
            A.at(i, i - 1) = h(i - 1) / 6;
            A.at(i, i) = (h(i - 1) + h(i)) / 3;
            A.at(i, i + 1) = h(i) / 6;
            b[i] = slope(i) - slope(i - 1);
        }
        switch (boundary) {
        case Natural:
            A.at(0, 0) = 1;
            A.at(n, n) = 1;
            break;
        case Hermite:
            A.at(0, 0) = h(0) / 3;
            A.at(0, 1) = h(0) / 6;
            b[0] = slope(0) - Q(dfa);
            A.at(n, n - 1) = h(n - 1) / 6;
            A.at(n, n) = h(n - 1) / 3;
            b[n] = Q(dfb) - slope(n - 1);
            break;
        case NotAKnot:
            // Equal third derivatives on both sides of x_1 and of x_{n-1}.
            A.at(0, 0) = 1 / h(0);
            A.at(0, 1) = -1 / h(0) - 1 / h(1);
            A.at(0, 2) = 1 / h(1);
            A.at(n, n - 2) = 1 / h(n - 2);
            A.at(n, n - 1) = -1 / h(n - 2) - 1 / h(n - 1);
            A.at(n, n) = 1 / h(n - 1);
            break;
        case Periodic:
            break;
        }
        A.solve(b);
        M_ = b;
    }

    Q value(int order, Q at) const {
        const int N = static_cast<int>(x_.size());
        if (N == 0) return 0;
        if (N == 1) return order == 0 ? y_[0] : 0;
        if (boundary_ == Periodic && order == 0) {
            const Q period = x_[N - 1] - x_[0];
            while (at < x_[0])
                at += period;
            while (at >= x_[N - 1])
                at -= period;
        }
        int i = static_cast<int>(std::upper_bound(x_.begin(), x_.end(), at) - x_.begin()) - 1;
        i = std::clamp(i, 0, N - 2);
        const Q H = h(i), A = x_[i + 1] - at, B = at - x_[i];
        const Q Mi = M_[i], Mj = M_[i + 1];
        const Q ci = y_[i] / H - Mi * H / 6, cj = y_[i + 1] / H - Mj * H / 6;
        switch (order) {
        case 0:
            return Mi * A * A * A / (6 * H) + Mj * B * B * B / (6 * H) + ci * A + cj * B;
        case 1:
            return -Mi * A * A / (2 * H) + Mj * B * B / (2 * H) - ci + cj;
        case 2:
            return Mi * A / H + Mj * B / H;
        case 3:
            return (Mj - Mi) / H;
        default:
            return 0;
        }
    }
    // The first derivative at knot i.
    Q slopeAt(int i) const {
        const int N = static_cast<int>(x_.size());
        if (N < 2) return 0;
        if (boundary_ == Periodic && i == N - 1) i = 0;
        return value(1, x_[i]);
    }

private:
    Q h(int i) const { return x_[i + 1] - x_[i]; }
    Q slope(int i) const { return (y_[i + 1] - y_[i]) / h(i); }

    // The polynomial through all N <= 4 points, by its second derivative.
    void polynomialMoments() {
        const int N = static_cast<int>(x_.size());
        if (N == 2) return;
        const Q d012 = (slope(1) - slope(0)) / (x_[2] - x_[0]);
        Q d0123 = 0;
        if (N == 4) d0123 = ((slope(2) - slope(1)) / (x_[3] - x_[1]) - d012) / (x_[3] - x_[0]);
        for (int i = 0; i < N; ++i)
            M_[i] = 2 * d012 + 2 * d0123 * ((x_[i] - x_[0]) + (x_[i] - x_[1]) + (x_[i] - x_[2]));
    }

    // M_0 .. M_{n-1} of the cyclic system (n = N - 1 unknowns, M_n = M_0).
    void periodicMoments() {
        const int N = static_cast<int>(x_.size());
        const int n = N - 1;
        if (n == 1) return; // one sample per period: the constant
        auto hc = [&](int i) { return h((i + n) % n); };
        auto sc = [&](int i) { return slope((i + n) % n); };
        std::vector<Q> r(n);
        for (int i = 0; i < n; ++i)
            r[i] = sc(i) - sc(i - 1);
        if (n == 2) {
            // Both neighbours of each unknown are the other one.
            const Q a = (hc(-1) + hc(0)) / 3, c = (hc(-1) + hc(0)) / 6;
            const Q d = a * a - c * c;
            M_[0] = (a * r[0] - c * r[1]) / d;
            M_[1] = (a * r[1] - c * r[0]) / d;
            M_[2] = M_[0];
            return;
        }
        // T + u v^T with T tridiagonal: the corners are taken out.
        const Q alpha = hc(n - 1) / 6; // A[n-1][0]
        const Q beta = hc(-1) / 6;     // A[0][n-1]
        const Q gamma = -(hc(-1) + hc(0)) / 3;
        TBand T(n, 1, 1);
        for (int i = 0; i < n; ++i) {
            T.at(i, i) = (hc(i - 1) + hc(i)) / 3;
            if (i > 0) T.at(i, i - 1) = hc(i - 1) / 6;
            if (i + 1 < n) T.at(i, i + 1) = hc(i) / 6;
        }
        T.at(0, 0) -= gamma;
        T.at(n - 1, n - 1) -= alpha * beta / gamma;
        TBand T2 = T;
        std::vector<Q> y = r, z(n, 0);
        z[0] = gamma;
        z[n - 1] = alpha;
        T.solve(y);
        T2.solve(z);
        const Q vy = y[0] + beta / gamma * y[n - 1], vz = z[0] + beta / gamma * z[n - 1];
        for (int i = 0; i < n; ++i)
            M_[i] = y[i] - vy / (1 + vz) * z[i];
        M_[n] = M_[0];
    }

    TBoundary boundary_;
    std::vector<Q> x_, y_, M_;
};

// The bicubic spline of a table z (x fastest) on the grid xs x ys from the
// corner data of reference line splines (end slopes 0): f, f_x along rows,
// f_y along columns, f_xy as the x-slopes of the rows of f_y. Needs at least
// two knots on each axis.
class TBicubic {
public:
    TBicubic(const std::vector<Extended>& xs, const std::vector<Extended>& ys, std::vector<Extended> z,
             TBoundary boundary)
        : nx_(static_cast<int>(xs.size())), ny_(static_cast<int>(ys.size())) {
        for (Extended v : xs)
            x_.push_back(Q(v));
        for (Extended v : ys)
            y_.push_back(Q(v));
        periodic_ = boundary == Periodic;
        if (periodic_) // the closing row and column repeat the first ones
            for (int j = 0; j < ny_; ++j)
                for (int i = 0; i < nx_; ++i)
                    z[at(i, j)] = z[at(i < nx_ - 1 ? i : 0, j < ny_ - 1 ? j : 0)];
        const std::size_t points = std::size_t(nx_) * ny_;
        f_.resize(points);
        fx_.resize(points);
        fy_.resize(points);
        fxy_.resize(points);
        for (std::size_t p = 0; p < points; ++p)
            f_[p] = Q(z[p]);
        std::vector<Extended> line;
        for (int j = 0; j < ny_; ++j) {
            line.assign(z.begin() + std::ptrdiff_t(at(0, j)), z.begin() + std::ptrdiff_t(at(0, j) + nx_));
            const TSpline s(xs, line, boundary);
            for (int i = 0; i < nx_; ++i)
                fx_[at(i, j)] = s.slopeAt(i);
        }
        std::vector<Q> fyRow(nx_);
        for (int i = 0; i < nx_; ++i) {
            line.resize(ny_);
            for (int j = 0; j < ny_; ++j)
                line[j] = z[at(i, j)];
            const TSpline s(ys, line, boundary);
            for (int j = 0; j < ny_; ++j)
                fy_[at(i, j)] = s.slopeAt(j);
        }
        // The f_y are exact in binary128 only; the mixed slopes come from a
        // spline in x of them, set up in binary128 as well.
        for (int j = 0; j < ny_; ++j) {
            for (int i = 0; i < nx_; ++i)
                fyRow[i] = fy_[at(i, j)];
            const std::vector<Q> slopes = lineSlopes(fyRow, boundary);
            for (int i = 0; i < nx_; ++i)
                fxy_[at(i, j)] = slopes[i];
        }
    }

    // The (p, q) partial derivative at (u, v), with the cell rule of the spline
    // under test.
    Q value(int p, int q, Q u, Q v) const {
        if (periodic_) {
            u = wrap(u, x_);
            v = wrap(v, y_);
        }
        const int i = cellOf(x_, u), j = cellOf(y_, v);
        const Q hx = x_[i + 1] - x_[i], hy = y_[j + 1] - y_[j];
        const Q s = (u - x_[i]) / hx, t = (v - y_[j]) / hy;
        Q bx[4], by[4];
        basis(p, s, hx, bx);
        basis(q, t, hy, by);
        // Basis order: value at 0, value at 1, slope at 0, slope at 1.
        const std::size_t c00 = at(i, j), c10 = at(i + 1, j), c01 = at(i, j + 1), c11 = at(i + 1, j + 1);
        const Q F[4][4] = {{f_[c00], f_[c01], fy_[c00], fy_[c01]},
                           {f_[c10], f_[c11], fy_[c10], fy_[c11]},
                           {fx_[c00], fx_[c01], fxy_[c00], fxy_[c01]},
                           {fx_[c10], fx_[c11], fxy_[c10], fxy_[c11]}};
        Q sum = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                sum += F[a][b] * bx[a] * by[b];
        return sum;
    }

private:
    std::size_t at(int i, int j) const { return std::size_t(i) + std::size_t(nx_) * j; }
    static int cellOf(const std::vector<Q>& axis, Q v) {
        const int i = static_cast<int>(std::upper_bound(axis.begin(), axis.end(), v) - axis.begin()) - 1;
        return std::clamp(i, 0, static_cast<int>(axis.size()) - 2);
    }
    static Q wrap(Q v, const std::vector<Q>& axis) {
        const Q period = axis.back() - axis.front();
        while (v < axis.front())
            v += period;
        while (v >= axis.back())
            v -= period;
        return v;
    }
    // The order-th derivative in u of the cubic Hermite basis functions on a
    // cell of width h at s = u / h: h00, h01 (values), h h10, h h11 (slopes).
    static void basis(int order, Q s, Q h, Q* out) {
        Q f0, f1, g0, g1; // value basis at 0 and 1, slope basis at 0 and 1, in s
        switch (order) {
        case 0:
            f0 = 2 * s * s * s - 3 * s * s + 1, f1 = -2 * s * s * s + 3 * s * s;
            g0 = s * s * s - 2 * s * s + s, g1 = s * s * s - s * s;
            break;
        case 1:
            f0 = 6 * s * s - 6 * s, f1 = -6 * s * s + 6 * s;
            g0 = 3 * s * s - 4 * s + 1, g1 = 3 * s * s - 2 * s;
            break;
        case 2:
            f0 = 12 * s - 6, f1 = -12 * s + 6;
            g0 = 6 * s - 4, g1 = 6 * s - 2;
            break;
        case 3:
            f0 = 12, f1 = -12, g0 = 6, g1 = 6;
            break;
        default:
            f0 = f1 = g0 = g1 = 0;
        }
        Q scale = 1;
        for (int k = 0; k < order; ++k)
            scale /= h;
        out[0] = f0 * scale;
        out[1] = f1 * scale;
        out[2] = g0 * scale * h;
        out[3] = g1 * scale * h;
    }
    // The knot slopes of the reference spline in x of binary128 values.
    std::vector<Q> lineSlopes(const std::vector<Q>& values, TBoundary boundary) const {
        // The values are binary128; the line spline is linear in them, so it
        // is the sum of the splines of their Extended parts and of the rest.
        std::vector<Extended> high(values.size()), low(values.size()), xs(x_.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            high[i] = static_cast<Extended>(values[i]);
            low[i] = static_cast<Extended>(values[i] - Q(high[i]));
            xs[i] = static_cast<Extended>(x_[i]);
        }
        const TSpline a(xs, high, boundary), b(xs, low, boundary);
        std::vector<Q> slopes(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            slopes[i] = a.slopeAt(static_cast<int>(i)) + b.slopeAt(static_cast<int>(i));
        return slopes;
    }

    int nx_, ny_;
    bool periodic_ = false;
    std::vector<Q> x_, y_, f_, fx_, fy_, fxy_;
};

// v's distance from the reference r in ulps of Extended at the scale `scale`
// (2^(e - 63) for scale in [2^e, 2^(e+1))).
inline long double ulpsOf(Extended v, Q r, Extended scale) {
    const Q distance = fabsq(Q(v) - r);
    const Extended ulp = std::ldexp(Extended(1), std::ilogb(scale) - 63);
    return static_cast<long double>(distance / Q(ulp));
}

} // namespace exact
