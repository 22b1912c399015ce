// The "2D interpolation" tab: a table of values on a rectilinear grid (header
// row of x knots, header column of y knots, largest y on top as on a map), its
// bicubic spline, and the two charts of data and spline side by side, joined
// for panning and zooming. A view over TInterpolation2DimModel, which holds the
// table, the buffer, the spline and the stored text; the widgets only show and
// edit. Errors of a handler are shown through the dialog seam and change
// nothing further. A long spline build runs on a worker: the error line says
// "computing…", and after half a second a progress bar with a Cancel button
// appears. User-interface thread only.
#pragma once

#include "model/gridtablemodel.h"
#include "model/interpolation2dmodel.h"
#include "model/viewfit.h"
#include "plotting/Graph2D.h"
#include "plotting/colourbar.h"
#include "plotting/heightmap.h"
#include "scenes/scene2d.h"
#include "scenes/tabview.h"
#include "uibase/guitabbase.h"

#include <QElapsedTimer>

#include <memory>

namespace Ui {
class Interpolation2Dim;
}

class QTimer;

// Registers the tab type "2D interpolation" (once, at start-up).
void RegisterInterpolation2Dim();

class TInterpolation2Dim : public TGuiTab {
    Q_OBJECT

public:
    using TDerivationPaint = TInterpolation2DimModel::TDerivationPaint;

    TInterpolation2Dim(QWidget* owner, XML::TElement* element);
    ~TInterpolation2Dim() override;

    // Components of the layout (StringGrid1, Button1 .. Button5, ComboBox1, ...).
    // Generated from the layout; the header that declares it stays private
    // to this target.
    std::unique_ptr<Ui::Interpolation2Dim> ui;

    TGraph2D* dataGraph;
    TGraph2D* splineGraph;
    // What the charts show; the tab's numbers (declared first: the scene
    // refers to them).
    std::unique_ptr<TInterpolation2DimModel> Model;
    std::unique_ptr<TScene2D> Scene;
    // Colour maps and grid overlays, owned by their graphs: the data map shows
    // the buffer (nearest grid point), the spline map the derivative wrapper;
    // the data overlay moves the buffer's knots while the user drags.
    THeightMap* dataMap;
    TGridPaint* dataPoints;
    THeightMap* splineMap;
    TGridPaint* splinePoints;
    // The colour bars right of each chart, following their map's range; the
    // data map's bar is hidden while the maps share one scale.
    TColourBar* dataBar;
    TColourBar* splineBar;

    // The cells of StringGrid1: a view of the model's table, whose edits
    // go to the model (an error is shown through the dialog seam).
    TGridTableModel* Table = nullptr;

    // Handlers; each shows an error through the dialog seam and ends there.
    // The boundary chosen in ComboBox1.
    void updateSpline();
    // The knots moved in the data chart: table, spline and stored text follow.
    void updateTable();
    // Asks for "columns x rows" and fills the buffer with random values.
    void genRandom();
    void addX();
    void addY();
    void delX();
    void delY();
    // Orders of the shown derivative; orders other than 0 give the spline map
    // its own colour scale.
    void ChangeDerivation();
    void ChangeSync();
    // "data = …   spline = …" at (x, y) for the status bar, the spline with
    // the orders shown ("" where nothing can be told).
    QString ValuesAt(Extended x, Extended y) const;
    void ChangeGridVisibility();
    // The data chart takes the left half of the upper pane (less the bars).
    void graphsResize();
    // Button6: stops a running spline build, which then counts as failed.
    void cancelComputation();

    // The CSV of x, y and the shown spline value on a SampleCount x
    // SampleCount raster over the visible ranges; false before a spline exists.
    static constexpr int SampleCount = 101;
    bool WriteSamples(std::ostream& out) const override;

    // The view of the grid (both charts share it).
    ViewFit::TView FittedView() const;
    // Both charts show FittedView.
    void FitToData() override;
    // The view the tab opened with (stored or fitted), and whether a save
    // found it moved.
    TabView::TKeptView openedView;
    // Stores the charts' view when the user moved it (see TabView::StoreView).
    void StoreView(bool write) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The orders' values beside their sliders, and the graphs' readouts.
    void AddReadouts();
    // A colour bar right of each chart, following its map's range.
    void AddColourBars();
    // The model's boundary and derivative orders in the controls; writes
    // nothing.
    void ShowSettings();
    // Set while ShowSettings fills the controls: their handlers do nothing.
    bool showingSettings_ = false;
    // The top left cell of the selection, else the current one.
    QModelIndex SelectedCell() const;
    // The data chart's range from the model's last load or random buffer.
    void ShowAxesRange();
    void ModelChanged();
    // A spline built on the worker landed.
    void SplineChanged();
    // Repaints the data chart and, unless told otherwise, the spline chart.
    void RedrawGraphs(bool withSpline = true);
    // The error line: "computing…" while a build runs, else the model's text.
    void ShowStatus();
    // A build started or ended: the status, and the progress row once the
    // build has run for ProgressDelay.
    void ComputingChanged();
    void ShowProgress();

    QTimer* progressTimer;
    QElapsedTimer computingSince;
};
