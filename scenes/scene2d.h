// The pictures of a 2D tab on two graphs side by side, one builder for the
// window's charts and for the pictures of quovara-cli render: the colour map
// of the data (the buffer, nearest grid point) and of the spline (or the
// partial derivative shown), each with the grid overlay of the buffer's
// knots. The spline graph shares the data graph's ranges, its map the data
// map's colour scale while no derivative is shown. One thread at a time.
#pragma once

#include "model/interpolation2dmodel.h"
#include "plotting/graphcore.h"
#include "plotting/heightmap.h"

class TScene2D {
public:
    // Adds the maps and overlays to both graphs and joins their ranges.
    TScene2D(TGraphCore& dataGraph, TGraphCore& splineGraph, TInterpolation2DimModel& model);

    THeightMap* DataMap;
    TGridPaint* DataPoints;
    THeightMap* SplineMap;
    TGridPaint* SplinePoints;

    // The spline map shows the model's derivative wrapper once there is one.
    void AttachSpline();
    // One colour scale for both maps, or one of its own for the spline map.
    void SyncColours(bool sync);
    // Shared while the model shows the spline itself, not a derivative.
    void SyncColoursToOrders();
    // The grid overlays of both graphs shown or hidden.
    void ShowGrid(bool visible);

private:
    TInterpolation2DimModel& model_;
};
