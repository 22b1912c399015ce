/*
 * Builds new polynomials from coefficient arrays around a fixed origin: derivatives,
 * antiderivatives, and the solution of a linear system of value and derivative conditions. Results
 * keep the origin they are given, so coefficient arithmetic never re-expands powers. Interpolation
 * fills its matrix through the falling factorial, then hands the solver's vector to the
 * coefficient storage, which chooses between inline and heap space by count.
 */
#include "numeric/poly.h"

#include "base/numbertext.h"

#include <cmath>
#include <cstring>
#include <limits>

Extended fallingFactorial(std::uint32_t a, std::uint32_t n) {
    // Integer product while it fits, so that every factor a user can reach
    // below 2^64 is exact; beyond that continue in Extended.
    std::uint64_t exact = 1;
    while (n > 0) {
        std::uint64_t next;
        // On overflow a and n have not moved yet, so the second loop repeats this factor in
        // Extended.
        if (__builtin_mul_overflow(exact, std::uint64_t{a}, &next)) break;
        exact = next;
        // Stops at 0 instead of wrapping; for a = 3, n = 5 the factors are 3, 2, 1, 0, 0.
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

void TCoefficients::resize(std::size_t count) {
    heap_.reset();
    inline_.fill(0.0L);
    if (count > InlineCount) heap_ = std::make_unique<Extended[]>(count); // value-initialised: 0
    size_ = count;
}

void TCoefficients::assign(const Extended* values, std::size_t count) {
    if (count > InlineCount) {
        auto heap = std::make_unique<Extended[]>(count);
        // Copied before the old block is released, so values may point into this object's own
        // storage.
        std::copy(values, values + count, heap.get());
        heap_ = std::move(heap);
    } else {
        std::copy(values, values + count, inline_.data());
        // data() prefers heap_ whenever it is set, so it must be cleared for the inline values to
        // show.
        heap_.reset();
    }
    size_ = count;
}

std::unique_ptr<Analysis::IFunction> TPolynom::derive() const {
    const std::size_t degree = coefficients.size() - 1;
    // A constant has no lower degree: degree - 1 would wrap, so the zero polynomial is returned.
    if (degree == 0) return std::make_unique<TPolynom>(0, origin);
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(degree - 1), origin);
    for (std::size_t i = 1; i <= degree; ++i)
        result->coefficients[i - 1] = coefficients[i] * static_cast<Extended>(i);
    return result;
}

std::unique_ptr<Analysis::IFunction> TPolynom::integrate(Extended c) const {
    const std::size_t degree = coefficients.size() - 1;
    // Degree 65534 still passes and gives 65535, the largest std::uint16_t.
    if (degree + 1 >= MaxCoefficients) throw Exception("Polynomial degree too high to integrate!");
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(degree + 1), origin);
    for (std::size_t i = 0; i <= degree; ++i)
        result->coefficients[i + 1] = coefficients[i] / static_cast<Extended>(i + 1);
    result->coefficients[0] = c;
    return result;
}

Extended TPolynom::df(Extended x) const {
    const Extended t = x - origin;
    Extended s = 0.0L;
    Extended a = 1.0L;
    for (std::size_t i = 1; i < coefficients.size(); ++i) {
        // Here a is t^(i-1): coefficients 1, 2, 3 at t = 2 give 2 + 2 * 6 = 14.
        s = s + a * (coefficients[i] * static_cast<Extended>(i));
        a = t * a;
    }
    return s;
}

std::unique_ptr<TPolynom> TPolynom::interpolate(const TInterpolateInfo& points, Extended origin) {
    if (points.size() > MaxCoefficients) throw Exception("Too many conditions for a polynomial!");
    for (const TInterpolatePoint& point : points)
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            throw Exception("Condition at x = " + NumberText::Shown(point.x, 21) + " is not finite!");
    const auto m = static_cast<std::int32_t>(points.size());
    TVector b(points.size());
    TMatrix M;
    M.init(m, m, 0);
    for (std::int32_t i = 0; i < m; ++i) {
        const TInterpolatePoint& point = points[i];
        // Row i holds the k-th derivatives of 1, t, t^2, ... at t_i = x_i - origin.
        const Extended t = point.x - origin;
        Extended p = 1.0L;
        for (std::int32_t j = 0; j < m; ++j) {
            M.setElement(i, j, fallingFactorial(static_cast<std::uint32_t>(j), point.derivation) * p);
            // The power starts growing only at column j = derivation, so a first-derivative row
            // reads 0, 1, 2t, 3t^2.
            if (j >= point.derivation) p = p * t;
        }
        b[i] = point.y;
    }
    TVector s;
    LinAlg::solve(M, s, b);
    auto result = std::make_unique<TPolynom>(static_cast<std::uint16_t>(m - 1), origin);
    result->coefficients = s;
    return result;
}
