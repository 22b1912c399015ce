// The cubic smoothing spline: the natural cubic spline f that minimises
//   sum_i w_i (y_i - f(x_i))^2 + lambda * integral f''(x)^2 dx
// for a given lambda >= 0 (0: the interpolating natural spline; lambda ->
// infinity: the weighted least-squares line), or for the lambda that
// minimises the generalised cross-validation score. O(n) work per lambda;
// cells written around their lower knots in Extended, f'' continuous and 0 at
// both ends. The fit is refined in binary128 to within a few ulps of the
// exact minimiser while the condition of its system stays below about 2^64
// (it grows with lambda / h^3 and with uneven spacing); the degrees of
// freedom and the score come from the 80-bit solve. Nothing is kept between
// calls: safe from any thread.
#pragma once

#include "numeric/piecewisepolynomial.h"

#include <memory>
#include <optional>
#include <vector>

namespace Spline {

struct TSmoothingFit {
    std::unique_ptr<TPiecewisePolynomial> spline;
    Extended lambda = 0;           // the smoothing parameter of the fit
    Extended residualRms = 0;      // sqrt(sum w_i (y_i - f(x_i))^2 / sum w_i)
    Extended degreesOfFreedom = 0; // trace of the matrix taking y to f(x_i): n at lambda 0, 2 for the line
    Extended gcvScore = 0;         // n sum w_i (y_i - f(x_i))^2 / (n - degreesOfFreedom)^2
};

// The smoothing spline of the points (x_i, y_i) with weights w_i (all 1 when
// `weights` is empty) and the given lambda, or, without one, the lambda
// chosen by generalised cross-validation. Raises, before any work,
// "Every point needs one value!", "Every point needs one weight!", "The
// smoothing spline needs at least 3 points!", "Knot <v> is not finite!",
// "Knots must ascend strictly: <v> follows <u>!", "Value at x = <v> is not
// finite!", "Weight at x = <v> must be positive and finite!" or "The
// smoothing parameter must be finite and not negative!".
TSmoothingFit smoothingSpline(const std::vector<Extended>& x, const std::vector<Extended>& y,
                              const std::vector<Extended>& weights, std::optional<Extended> lambda);

} // namespace Spline
