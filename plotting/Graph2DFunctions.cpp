#include "plotting/Graph2DFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

// A pixel column's stored x still counts as that column within this fraction
// of a column.
constexpr Extended kColumnTolerance = 0.125L;

TFloatPoint Unsampled() {
    return {emptyValue(), emptyValue()};
}

} // namespace

TGraphFunction::TGraphFunction(TGraphCore* graph) : TRenderObj(graph) {}

void TGraphFunction::ReuseAfterPan(int width) {
    const Extended shift = XAxis->PixelToValue(0) - Buffer[0].X;
    const Extended drift = std::fabs(XAxis->PixelToValue(width - 1) - Buffer[width - 1].X - shift);
    const Extended column = XAxis->PixelToValue(1) - XAxis->PixelToValue(0);
    // Both ends moved by the same amount, within one column: a pure pan.
    if (!(drift < std::fabs(column))) return;
    const int k = TGraphCore::SafeRound(shift / column);
    if (k > 0) {
        for (int j = 0; j <= width - 1 - k; ++j)
            Buffer[j] = Buffer[j + k];
    } else if (k < 0) {
        for (int j = width - 1; j >= -k; --j)
            Buffer[j] = Buffer[j + k];
    }
    // The columns at the far end keep stale samples; their x no longer
    // matches, so the sampling loop replaces them.
}

void TGraphFunction::Paint() {
    const int width = Graph->Width();
    if (!Function || width <= 0) return;
    const Extended tol = (XAxis->PixelToValue(1) - XAxis->PixelToValue(0)) * kColumnTolerance;
    const TColor colour = YAxis->Colour;
    Graph->BufferCanvas.PenColor = colour;
    const bool external = Graph->ExternalPaint;

    if (Buffer.size() != std::size_t(width))
        Buffer.resize(std::size_t(width), Unsampled());
    else if (!std::isnan(Buffer[0].X) && !external)
        ReuseAfterPan(width);

    bool first = true;
    Extended previousX = 0;
    for (int j = 0; j < width; ++j) {
        const Extended x = XAxis->PixelToValue(j);
        TFloatPoint& sample = Buffer[std::size_t(j)];
        if (std::isnan(sample.X) || std::fabs(x - sample.X) > tol || external) {
            sample.X = x;
            sample.Y = Function->f(x);
        }
        const Extended y = sample.Y;
        if (std::isnan(y)) {
            first = true; // the line breaks here
            continue;
        }
        if (y < YAxis->DataMin) YAxis->DataMin = y;
        if (y > YAxis->DataMax) YAxis->DataMax = y;
        const int py = YAxis->ValueToPixel(y);
        // Where the sample was taken (within a fraction of a column after a pan).
        const Extended at = sample.X;
        if (!first && JumpsBetween && JumpsBetween(std::min(previousX, at), std::max(previousX, at)) == 1)
            first = true; // the line is not joined across the jump
        previousX = at;
        if (first) {
            Graph->MoveTo(j, py);
            first = false;
        } else {
            // A segment takes the colour of its far end's column.
            Graph->BufferCanvas.PenColor = x < LightFrom || x > LightTo ? LightColour : colour;
            Graph->LineTo(j, py, Style);
        }
    }
    Graph->BufferCanvas.PenColor = colour;
}
