/*
 * Reduces points, sampled curves or grid knots to one Min..Max range per axis. The curve functions
 * gather finite extremes in a TExtent and pass them to Padded, which hands a single value to
 * Around. FitModel only selects points and functions and leaves the work to FitCurve, while
 * FitGrid takes its ranges straight from the end knots. No state outlives a call, and the function
 * pointers are only borrowed for its duration.
 */
#include "model/viewfit.h"

#include "model/interpolation1dmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ViewFit {

namespace {

// Smallest and largest of the finite values seen.
struct TExtent {
    // Starts inverted, so the first finite value sets both ends and Lo > Hi means that none was
    // added.
    Extended Lo = std::numeric_limits<Extended>::infinity();
    Extended Hi = -std::numeric_limits<Extended>::infinity();

    void Add(Extended v) {
        if (!std::isfinite(v)) return;
        Lo = std::min(Lo, v);
        Hi = std::max(Hi, v);
    }
    bool Empty() const { return Lo > Hi; }
};

TRange Around(Extended value) {
    const Extended half = std::max(Extended(1), std::fabs(value)) / 2;
    constexpr Extended largest = std::numeric_limits<Extended>::max();
    // Clamped because value ± half can overflow near the limits. For example, 10 gives 5..15 and 0
    // gives -0.5..0.5.
    return {std::max(value - half, -largest), std::min(value + half, largest)};
}

} // namespace

TRange Padded(Extended lo, Extended hi, Extended margin) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return {};
    if (lo == hi) return Around(lo);
    // Halves first: hi − lo itself may overflow for ranges near the limits.
    const Extended pad = (hi / 2 - lo / 2) * (2 * margin);
    // For 0..10 and margin 0.05, pad is 5 × 0.1 = 0.5, giving -0.5..10.5.
    const TRange padded{lo - pad, hi + pad};
    if (!std::isfinite(padded.Min) || !std::isfinite(padded.Max)) return {lo, hi};
    return padded;
}

TView FitCurve(std::span<const TPoint> points, std::span<const TFunction* const> functions, int samples) {
    TExtent xs;
    TExtent ys;
    for (const TPoint& point : points) {
        // One bad coordinate drops the whole point, so its other coordinate cannot stretch an
        // axis.
        if (!std::isfinite(point.X) || !std::isfinite(point.Y)) continue;
        xs.Add(point.X);
        ys.Add(point.Y);
    }
    if (xs.Empty()) return {};
    samples = std::max(samples, 1);
    for (const TFunction* function : functions) {
        if (!function) continue;
        // Evenly spaced samples can miss the points' own x, so these are evaluated too; with a
        // single distinct x they suffice.
        for (const TPoint& point : points)
            if (std::isfinite(point.X) && std::isfinite(point.Y)) ys.Add(function->f(point.X));
        if (xs.Lo == xs.Hi) continue;
        // x_i = lo + i/n (hi − lo) in halves, so wide ranges do not overflow.
        const Extended half = xs.Hi / 2 - xs.Lo / 2;
        for (int i = 0; i <= samples; ++i) {
            // Added twice below: for -2..6 half is 4, so a quarter of the way step is 1 and x is
            // 0.
            const Extended step = half * (Extended(i) / samples);
            ys.Add(function->f(xs.Lo + step + step));
        }
    }
    return {Padded(xs.Lo, xs.Hi), Padded(ys.Lo, ys.Hi)};
}

TRange FitValues(std::span<const TFunction* const> functions, TRange x, int samples) {
    TExtent ys;
    samples = std::max(samples, 1);
    const Extended half = x.Max / 2 - x.Min / 2;
    for (const TFunction* function : functions) {
        if (!function) continue;
        for (int i = 0; i <= samples; ++i) {
            const Extended step = half * (Extended(i) / samples);
            ys.Add(function->f(x.Min + step + step));
        }
    }
    return ys.Empty() ? TRange{} : Padded(ys.Lo, ys.Hi);
}

TView FitModel(const TInterpolation1DimModel& model, bool withD1, bool withD2) {
    std::vector<TPoint> points;
    for (const TInterpolation1DimModel::TPoint& point : model.Points())
        if (point.Valid) points.push_back({point.X(), point.Y()});
    std::vector<const TFunction*> functions;
    // Without a current model the points alone set the view. FitCurve skips null functions.
    if (model.Current()) {
        functions.push_back(model.F());
        if (withD1) functions.push_back(model.D1());
        if (withD2) functions.push_back(model.D2());
    }
    return FitCurve(points, functions);
}

TView FitGrid(const Multidimensional<MD2d, Extended>::TGrid& grid) {
    TView view;
    // Writes through these pointers fill view, so a skipped axis keeps its default range.
    TRange* ranges[2] = {&view.X, &view.Y};
    for (int axis = 0; axis < 2; ++axis) {
        const std::int32_t count = grid.count(axis);
        if (count == 0) continue;
        const Extended first = grid.get(axis, 0);
        const Extended last = grid.get(axis, count - 1);
        if (!std::isfinite(first) || !std::isfinite(last)) continue;
        *ranges[axis] = first < last ? TRange{first, last} : Around(first);
    }
    return view;
}

} // namespace ViewFit
