// Local C1 cubic Hermite interpolants: on each cell the cubic with the data's
// values and a rule's slopes at both knots, written around the cell's lower
// knot (t = x - x_i) in Extended. Every knot is hit to rounding (the first
// n - 1 exactly), f' at x_i is the rule's slope d_i exactly (the last knot's
// within rounding), f'' is piecewise linear with jumps. The rules:
//  - PCHIP and Steffen: monotone data give a monotone curve, and on every
//    cell f stays between the cell's two values (no overshoot, extrema only
//    at the data); Steffen's slopes are the more cautious (at most twice the
//    smaller neighbouring secant, PCHIP's up to three times);
//  - Akima and makima: local, no shape guarantee; makima keeps flat pieces
//    flat where Akima may dip.
// Every rule needs >= 2 points; two points give the line through them.
// PCHIP and Steffen take their end slopes from the parabola through the
// first (last) three points, which three points already have. Akima and
// makima read two secants on each side of a knot and continue the secants
// linearly beyond both ends (Akima's end points), so below 5 points every
// knot reads at least one continued secant; three equally spaced points
// give Akima the parabola through them.
// Nothing is kept between calls: safe from any thread.
#pragma once

#include "numeric/piecewisepolynomial.h"

#include <memory>
#include <vector>

namespace Spline {

enum TSlopeRule {
    srPchip,   // Fritsch-Carlson monotone cubic
    srSteffen, // Steffen 1990
    srAkima,   // Akima 1970
    srMakima,  // Akima with the modified weights
};

// The slopes d_0 .. d_{n-1} that `rule` gives the points (x_i, y_i).
// Raises, before any work, "<rule> needs at least 2 points!", "Every point
// needs one value!", "Knot <v> is not finite!", "Knots must ascend strictly:
// <v> follows <u>!" or "Value at x = <v> is not finite!"; and "The slopes of
// the data exceed the number range!" where a secant overflows.
std::vector<Extended> knotSlopes(TSlopeRule rule, const std::vector<Extended>& x,
                                 const std::vector<Extended>& y);

// The interpolant of the points with the rule's slopes, in flat cells (not
// periodic; the end cells continue beyond the knots). Raises as knotSlopes.
std::unique_ptr<TPiecewisePolynomial> hermiteSpline(TSlopeRule rule, const std::vector<Extended>& x,
                                                    const std::vector<Extended>& y);

} // namespace Spline
