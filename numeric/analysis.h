// Roots of f(x) = y, extrema and inflection points of a piecewise polynomial
// on its data range [first, last] (one period [first, last) when it is
// periodic and continues at both ends), found piece by piece on each piece's
// own polynomial. Isolation by differentiation (Collins and Loos, "Polynomial
// real root isolation by differentiation", 1976): the zeros of g' split each
// piece into stretches on which g is monotone, so that a sign change between
// the ends of a stretch holds exactly one root; the zeros of g' come from the
// same search one derivative higher, down from the highest. Within a stretch
// the root comes in closed form where g has degree 1 or 2 (the quadratic
// formula in its form that does not cancel), else from Newton steps kept
// inside the bracket (bisection on the 80-bit numbers where a step leaves
// it); either way it then moves by single ulps while |g| gets smaller (at
// most 4096 of them), so that it is the Extended whose |g| is smallest among
// its neighbours. Guarantees:
//  - no zero is missed: each piece is split at the zeros of g' in it, and
//    every sign change of g between the ends of those stretches holds one
//    reported zero; a zero at a knot is reported once (the pieces on either
//    side meet there);
//  - a value within 64 ulps of zero, of the larger of the data's scale for
//    the derivative (max |f| at the knots and |y|, over the piece's width to
//    the order) and the sum of the evaluated terms, counts as zero: that is
//    the build's accuracy, so a tangent touch (a double root) is found where
//    the rounded spline misses y or crosses it twice within that band (two
//    zeros that close are one touch);
//  - a jump of f' or f'' across a knot through zero is an extremum or an
//    inflection at that knot exactly (no smaller |g| is looked for there);
//    where g is zero on a whole interval (a flat piece) the result covers
//    the interval (x to `to`).
// Cost: a few evaluations per piece and derivative, O(pieces) for a spline;
// O(D^3) for one polynomial of degree D (about 10 ms for D = 64). Pieces
// that are not finite give no results there and no error. Reads only its
// argument; safe on several threads at once. Stops with CancelledMessage
// when the thread's build control is cancelled (between orders of a
// polynomial, every 4096 pieces of a spline).
#pragma once

#include "numeric/pieces.h"

#include <cstdint>
#include <vector>

namespace Analysis {

enum class TFeatureKind : std::uint8_t { Root, Maximum, Minimum, Inflection };

struct TFeature {
    TFeatureKind kind = TFeatureKind::Root;
    Extended x = 0;
    Extended to = 0;    // x, or the end of the interval [x, to] on which it holds throughout
    Extended value = 0; // f(x)
    // Of the zero of f - y (roots), f' (extrema) or f'' (inflections): 1 for
    // a crossing, 2 for a touch, 0 for an interval.
    std::uint8_t multiplicity = 1;
};

// Each list in ascending x.
struct TAnalysis {
    std::vector<TFeature> roots;       // f(x) = y
    std::vector<TFeature> extrema;     // f' changes sign: Maximum or Minimum
    std::vector<TFeature> inflections; // f'' changes sign
};

// Everything at once: the extrema and inflections are found on the way to the
// roots anyway. An end of the range where f' is zero is an extremum of the
// range when f moves away from it.
TAnalysis analyze(const TPieces& pieces, Extended y = 0);
// The roots of f(x) = y alone.
std::vector<TFeature> solve(const TPieces& pieces, Extended y);

namespace detail {
// The neighbours of a finite x among the Extended numbers (nextafter without
// a trip through memory); public for their test.
Extended nextAbove(Extended x);
Extended nextBelow(Extended x);
} // namespace detail

} // namespace Analysis
