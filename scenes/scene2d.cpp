/*
 * Binds two colour maps and two grid overlays to one model through pointers into it, so the model
 * must outlive their use. The data side is complete after construction, while the spline side
 * waits for AttachSpline.
 */
#include "scenes/scene2d.h"

TScene2D::TScene2D(TGraphCore& dataGraph, TGraphCore& splineGraph, TInterpolation2DimModel& model)
    : model_(model) {
    splineGraph.SyncWith(&dataGraph, syncX | syncY);
    DataMap = dataGraph.Add<THeightMap>();
    DataMap->SetFunction(&model_.DataFunction());
    DataPoints = dataGraph.Add<TGridPaint>();
    DataPoints->Grid = &model_.Knots();
    SplineMap = splineGraph.Add<THeightMap>();
    SplineMap->SyncWith(DataMap);
    SplinePoints = splineGraph.Add<TGridPaint>();
    SplinePoints->Grid = &model_.Knots();
    AttachSpline();
}

void TScene2D::AttachSpline() {
    // The wrapper appears with the first spline build.
    if (SplineMap->Function || !model_.Derivation()) return;
    // Set once at most: the guard above makes repeated calls harmless.
    SplineMap->SetFunction(model_.Derivation());
}

void TScene2D::SyncColours(bool sync) {
    // Acts only on a change of state, so a repeated call leaves AutoScale alone.
    if (sync && !SplineMap->IsSynced()) {
        SplineMap->SyncWith(DataMap);
    } else if (!sync && SplineMap->IsSynced()) {
        SplineMap->Unsync();
        SplineMap->AutoScale = true;
    }
}

void TScene2D::ShowGrid(bool visible) {
    DataPoints->Visible = visible;
    SplinePoints->Visible = visible;
}

void TScene2D::SyncColoursToOrders() {
    // Orders (0, 0) share the scale; (1, 0) parts it.
    SyncColours(model_.Settings().OrderX == 0 && model_.Settings().OrderY == 0);
}
