/*
 * Evaluates, differentiates and integrates polynomials held as coefficient vectors, and finds the
 * one that meets given point conditions. Interpolation turns each condition into one matrix row,
 * using the falling factorial as derivative factor, and the solution vector becomes the
 * coefficients. Derivation and integration build new objects and leave the source unchanged.
 */
#include "poly.h"

#include <cmath>
#include <limits>

Extended fallingFactorial(std::uint32_t a, std::uint32_t n) {
    // Integer product while it fits, so that every factor a user can reach
    // below 2^64 is exact; beyond that continue in Extended.
    std::uint64_t exact = 1;
    while (n > 0) {
        std::uint64_t next;
        // On overflow exact, a and n are still untouched, so the Extended loop resumes with this
        // same factor.
        if (__builtin_mul_overflow(exact, std::uint64_t{a}, &next)) break;
        exact = next;
        // Held at 0 so the unsigned value cannot wrap: a = 2, n = 4 multiplies 2, 1, 0, 0 and
        // gives 0.
        if (a != 0) --a;
        --n;
    }
    Extended r = static_cast<Extended>(exact);
    while (n > 0) {
        r = r * a;
        if (a != 0) --a;
        --n;
    }
    return r;
}

Extended TPolynom::f(const Extended& x) const {
    Extended r = coefficients[0];
    Extended a = 1.0L;
    for (std::size_t i = 1; i < coefficients.size(); ++i) {
        a = a * x;
        // TPiecewisePolynomial and pieceValue repeat this order of operations to get identical
        // bits; regrouping here would break that match.
        r = r + a * coefficients[i];
    }
    return r;
}

std::unique_ptr<Analysis::IFunction> TPolynom::derive() const {
    const std::size_t degree = coefficients.size() - 1;
    if (degree == 0) return std::make_unique<TPolynom>(0);
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(degree - 1));
    for (std::size_t i = 1; i <= degree; ++i)
        result->coefficients[i - 1] = coefficients[i] * static_cast<Extended>(i);
    return result;
}

std::unique_ptr<Analysis::IFunction> TPolynom::integrate(Extended c) const {
    const std::size_t degree = coefficients.size() - 1;
    // Degree 65535 must stop here, since 65536 would wrap to 0 in the uint16_t cast below.
    if (degree + 1 >= MaxCoefficients) throw Exception("Polynomial degree too high to integrate!");
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(degree + 1));
    for (std::size_t i = 0; i <= degree; ++i)
        result->coefficients[i + 1] = coefficients[i] / static_cast<Extended>(i + 1);
    result->coefficients[0] = c;
    return result;
}

Extended TPolynom::df(Extended x) const {
    Extended s = 0.0L;
    Extended a = 1.0L;
    for (std::size_t i = 1; i < coefficients.size(); ++i) {
        s = s + a * (coefficients[i] * static_cast<Extended>(i));
        a = x * a;
    }
    return s;
}

std::unique_ptr<TPolynom> TPolynom::interpolate(const TInterpolateInfo& points) {
    if (points.size() > MaxCoefficients) throw Exception("Too many conditions for a polynomial!");
    for (const TInterpolatePoint& point : points)
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            throw Exception("Condition at x = " + detail::formatNumber(point.x) + " is not finite!");
    const auto m = static_cast<std::int32_t>(points.size());
    TVector b(points.size());
    TMatrix M;
    M.init(m, m, 0);
    for (std::int32_t i = 0; i < m; ++i) {
        const TInterpolatePoint& point = points[i];
        // Row i holds the k-th derivatives of 1, x, x^2, ... at x_i.
        Extended p = 1.0L;
        for (std::int32_t j = 0; j < m; ++j) {
            M.setElement(i, j, fallingFactorial(static_cast<std::uint32_t>(j), point.derivation) * p);
            // The power starts growing only at the first nonzero column: derivation 1 at x = 2
            // gives the row 0, 1, 4, 12.
            if (j >= point.derivation) p = p * point.x;
        }
        b[i] = point.y;
    }
    TVector s;
    // With no conditions this raises, before m - 1 could turn into degree 65535.
    LinAlg::solve(M, s, b);
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(m - 1));
    result->coefficients = std::move(s);
    return result;
}
