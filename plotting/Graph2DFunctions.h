// Function curves: a render object that draws y = f(x) across the whole width
// of a graph, sampling f once per pixel column. The samples are kept between
// paints and reused when the view was only panned sideways; an external paint
// samples every column anew. NaN values break the polyline, and so does a
// jump of the function between two neighbouring columns when the owner says
// where it jumps. The function is referenced, never owned. User-interface
// thread only.
#pragma once

#include "plotting/graphcore.h"

#include <cstddef>
#include <functional>
#include <limits>

class TGraphFunction : public TGraphCore::TRenderObj {
public:
    using TFunction = Multidimensional<Extended, Extended>::IFunction;

    explicit TGraphFunction(TGraphCore* graph);

    void Paint() override;

    // One sample per pixel column, or empty; an element whose X is NaN has
    // not been sampled. Owners empty it before they set another Function.
    TFunctionBuff Buffer;
    const TFunction* Function = nullptr;
    QString Title;
    TLineStyle Style = lsSolid;
    // How many jumps f has in (a, b] (a < b), or empty for a continuous f.
    // Where two neighbouring columns hold one jump between them the line is
    // not joined; several cannot be drawn apart at this scale and are joined.
    std::function<std::size_t(Extended a, Extended b)> JumpsBetween;
    // Outside [LightFrom, LightTo] the line is drawn in LightColour (where an
    // interpolant extrapolates beyond its data); by default nowhere.
    Extended LightFrom = -std::numeric_limits<Extended>::infinity();
    Extended LightTo = std::numeric_limits<Extended>::infinity();
    TColor LightColour = 0xB0B0B0;

private:
    // Moves the samples by whole columns when the view moved sideways since
    // the last paint.
    void ReuseAfterPan(int width);
};
