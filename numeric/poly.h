// Polynomials in one variable as analytic functions, and interpolation of
// value and derivative conditions (Hermite-Birkhoff) by solving the generalised
// Vandermonde system. Evaluation (f, df) changes no state and allocates nothing.
// The system is not checked for conditioning: many conditions far from 0 give
// large rounding errors.
#pragma once

#include "linearalgebra.h"
#include "numericAnalysis.h"

#include <cstdint>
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

// c_0 + c_1 x + ... + c_d x^d in the absolute variable x; degree d <= 65535.
class TPolynom : public Analysis::TNumericFunction {
public:
    static constexpr std::size_t MaxCoefficients = 65536;

    TVector coefficients; // never empty

    // The zero polynomial with coefficients c_0 .. c_degree.
    explicit TPolynom(std::uint16_t degree) : coefficients(std::size_t{degree} + 1, 0.0L) {}

    // Powers of x accumulated term by term (no Horner scheme).
    Extended f(const Extended& x) const override;
    std::unique_ptr<Analysis::IFunction> derive() const override;
    // Antiderivative with constant term c; raises for a polynomial of the
    // highest degree, whose antiderivative has no representable degree.
    std::unique_ptr<Analysis::IFunction> integrate(Extended c) const override;
    // The first derivative at x without creating an object.
    Extended df(Extended x) const;

    // The polynomial of degree < m meeting the m conditions. Raises
    // "Condition at x = <v> is not finite!" for a NaN or infinite x or y; the
    // solver's errors pass through ("Empty Matrix!" for no conditions, the
    // linear-dependency message when the conditions do not determine it).
    static std::unique_ptr<TPolynom> interpolate(const TInterpolateInfo& points);
};
