// The view that shows a tab's data: for a curve, the x range of its points
// and the y range of the points and of the curves between them, each widened
// by a margin; for a grid, the range of its knots. Pure functions of the data
// (no widgets): a graph applies the result to its axes. Curves are sampled at
// evenly spaced x, so a peak between two samples may stick out by less than
// the margin; values that are not finite are left out.
#pragma once

#include "base/extended.h"
#include "numeric/multidim.h"

#include <span>

class TInterpolation1DimModel;

namespace ViewFit {

// A visible range Min < Max.
struct TRange {
    Extended Min = -1;
    Extended Max = 1;
    bool operator==(const TRange&) const = default;
};

// The ranges of both axes; the default is a new graph's view.
struct TView {
    TRange X;
    TRange Y;
    bool operator==(const TView&) const = default;
};

// The part of a curve's range added on each side.
inline constexpr Extended Margin = 0.05L;
// Evenly spaced samples of each curve across the points' x range.
inline constexpr int CurveSamples = 1000;

// lo..hi widened by margin × (hi − lo) on each side. A single value becomes
// value ± max(1, |value|) / 2; a range whose widening would overflow is taken
// unwidened. Not finite: the default.
TRange Padded(Extended lo, Extended hi, Extended margin = Margin);

struct TPoint {
    Extended X;
    Extended Y;
};
using TFunction = Multidimensional<Extended, Extended>::IFunction;

// The view of points and of the curves through them: x over the points, y over
// the points and each function's finite values at CurveSamples + 1 evenly
// spaced x from the smallest to the largest point x (and at every point's x),
// both padded. Points that are not finite are left out; without points the
// default view.
TView FitCurve(std::span<const TPoint> points, std::span<const TFunction* const> functions,
               int samples = CurveSamples);

// The y range of the functions' finite values at samples + 1 evenly spaced
// x across `x`, padded; the default range when none is finite.
TRange FitValues(std::span<const TFunction* const> functions, TRange x, int samples = CurveSamples);

// FitCurve for a 1D tab's model: its valid points, f when it is current, and
// f' and f'' when asked for (the curves the tab shows).
TView FitModel(const TInterpolation1DimModel& model, bool withD1, bool withD2);

// The knot range of a two-dimensional grid, unwidened (a single knot ± 1/2);
// an axis without knots keeps the default range.
TView FitGrid(const Multidimensional<MD2d, Extended>::TGrid& grid);

} // namespace ViewFit
