// Polynomials in one variable around an origin, p(x) = c_0 + c_1 (x - x0) +
// ... + c_d (x - x0)^d, as analytic functions, and interpolation of value and
// derivative conditions (Hermite-Birkhoff) by solving the generalised
// Vandermonde system (G. G. Lorentz, K. Jetter, S. D. Riemenschneider,
// Birkhoff Interpolation, 1983, ch. 1). Origin 0 is the plain polynomial in powers of x, and
// every operation then gives exactly the bits it gives without an origin.
// Evaluation (f, df) changes no state and allocates nothing. The system is not
// checked for conditioning: many conditions far from the origin give large
// rounding errors.
#pragma once

#include "numeric/linearalgebra.h"
#include "numeric/numericAnalysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// One condition: the derivative of order `derivation` at x equals y.
struct TInterpolatePoint {
    Extended x = 0;
    Extended y = 0;
    std::uint8_t derivation = 0;
};

// Conditions in the order of the rows of the system.
using TInterpolateInfo = std::vector<TInterpolatePoint>;

// a (a - 1) ... (a - n + 1): 1 for n = 0, 0 for a < n. Exact while the result
// fits in 64 bits, otherwise the Extended product (relative error below n ulps).
Extended fallingFactorial(std::uint32_t a, std::uint32_t n);

// The coefficients c_0 .. c_d of a polynomial. Up to four (a cubic) live in
// the object itself, more on the heap: the cubic pieces of a spline, held in
// one array, then need no allocation each.
class TCoefficients {
public:
    static constexpr std::size_t InlineCount = 4;

    explicit TCoefficients(std::size_t count = 0) { resize(count); }
    TCoefficients(std::initializer_list<Extended> values) { assign(values.begin(), values.size()); }
    TCoefficients(const TVector& values) { assign(values.data(), values.size()); }
    TCoefficients(const TCoefficients& other) { assign(other.data(), other.size()); }
    TCoefficients& operator=(const TCoefficients& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    TCoefficients& operator=(const TVector& values) {
        assign(values.data(), values.size());
        return *this;
    }

    std::size_t size() const { return size_; }
    Extended* data() { return heap_ ? heap_.get() : inline_.data(); }
    const Extended* data() const { return heap_ ? heap_.get() : inline_.data(); }
    Extended& operator[](std::size_t i) { return data()[i]; }
    const Extended& operator[](std::size_t i) const { return data()[i]; }
    Extended* begin() { return data(); }
    Extended* end() { return data() + size_; }
    const Extended* begin() const { return data(); }
    const Extended* end() const { return data() + size_; }
    // count coefficients, all 0.
    void resize(std::size_t count);

    friend bool operator==(const TCoefficients& a, const TCoefficients& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TCoefficients& a, const TVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assign(const Extended* values, std::size_t count);

    std::size_t size_ = 0;
    std::array<Extended, InlineCount> inline_{};
    std::unique_ptr<Extended[]> heap_; // set exactly when size_ > InlineCount
};

// c_0 + c_1 t + ... + c_d t^d with t = x - origin; degree d <= 65535.
class TPolynom : public Analysis::TNumericFunction {
public:
    static constexpr std::size_t MaxCoefficients = 65536;

    TCoefficients coefficients; // never empty
    Extended origin = 0;

    // The zero polynomial with coefficients c_0 .. c_degree around origin.
    explicit TPolynom(std::uint16_t degree, Extended origin = 0)
        : coefficients(std::size_t{degree} + 1), origin(origin) {}

    // Powers of x - origin accumulated term by term (no Horner scheme).
    Extended f(const Extended& x) const override {
        const Extended t = x - origin;
        Extended r = coefficients[0];
        Extended a = 1.0L;
        for (std::size_t i = 1; i < coefficients.size(); ++i) {
            a = a * t;
            r = r + a * coefficients[i];
        }
        return r;
    }
    // The derivative, around the same origin.
    std::unique_ptr<Analysis::IFunction> derive() const override;
    // Antiderivative with constant term c (its value at the origin), around
    // the same origin; raises for a polynomial of the highest degree, whose
    // antiderivative has no representable degree.
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;
    // The first derivative at x without creating an object.
    Extended df(Extended x) const;

    // The polynomial of degree < m around `origin` meeting the m conditions:
    // the system is set up in x - origin. Raises "Condition at x = <v> is not
    // finite!" for a NaN or infinite x or y; the solver's errors pass through
    // ("Empty Matrix!" for no conditions, the linear-dependency message when
    // the conditions do not determine it).
    static std::unique_ptr<TPolynom> interpolate(const TInterpolateInfo& points, Extended origin = 0);
};
