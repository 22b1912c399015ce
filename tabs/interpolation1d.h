// The "1D interpolation" tab: a list of fixed points (x, y and a derivative
// order d; an item view, so its size costs no widgets), each also a draggable
// point in a graph, interpolated by any method of the method table (linear,
// the cubic C2 spline with four boundary conditions, a Hermite-Birkhoff
// polynomial, the C1 Hermite rules, a smoothing spline), and drawn with f',
// f''. A view over TInterpolation1DimModel,
// which holds the numbers, writes the points into the tab's element and builds
// the interpolant; the widgets only show and edit. Below the controls each
// end's extrapolation and the "Analysis" panel (roots, extrema, inflection
// points, an integral whose bounds can be dragged on the graph). Problems (a
// duplicate x, a failing fit) go to a red error line. User-interface thread
// only.
#pragma once

#include "datalists/PointList.h"
#include "model/analysismodel.h"
#include "model/interpolation1dmodel.h"
#include "model/pointlistmodel.h"
#include "model/viewfit.h"
#include "plotting/Graph2D.h"
#include "plotting/Graph2DFunctions.h"
#include "scenes/scene1d.h"
#include "scenes/tabview.h"
#include "uibase/guitabbase.h"

#include <memory>
#include <span>
#include <vector>

namespace Ui {
class Interpolation1Dim;
}

class QLabel;
class QLineEdit;
class QPushButton;
class TSmoothingControls;
class TAnalysisPanel;
class TExtrapolationBoxes;

// Registers the tab type "1D interpolation" (once, at start-up).
void RegisterInterpolation1Dim();

class TInterpolation1Dim : public TGuiTab {
    Q_OBJECT

public:
    using TFunction = TGraphFunction::TFunction;

    TInterpolation1Dim(QWidget* owner, XML::TElement* element);
    ~TInterpolation1Dim() override;

    // Components of the layout (ComboBox1, GroupBox1, Label5, ...).
    // Generated from the layout; the header that declares it stays private
    // to this target.
    std::unique_ptr<Ui::Interpolation1Dim> ui;

    TGraph2D* chart;
    // What the chart shows: bars, curves and one point per row.
    std::unique_ptr<TScene1D> Scene;
    TGraphFunction* curveF;
    TGraphFunction* curveD1;
    TGraphFunction* curveD2;
    // The list of fixed points and its "Add fixed point" button, which stands
    // in the row of the list's caption.
    TPointListView* pointList = nullptr;
    QPushButton* AddButton = nullptr;
    TGraph2D::TBar* periodStart;
    TGraph2D::TBar* periodEnd;
    // The tab's numbers; created before the point list, whose rows use it.
    std::unique_ptr<TInterpolation1DimModel> Model;
    // The rows of the point list, one per POINT element.
    TPointListModel* Points = nullptr;
    // What each end gives beyond the data.
    TExtrapolationBoxes* ExtrapolationBoxes = nullptr;
    // The analysis of the model's curve and its panel; follows every change.
    std::unique_ptr<TAnalysisModel> CurveAnalysis;
    TAnalysisPanel* AnalysisPanel = nullptr;

    // The chosen method, boundary and slopes become the model's settings.
    void InterpolationChange();
    void BordaryChanged();
    void ExtrapolationChanged();
    // Shows the curves whose boxes are ticked and repaints.
    void visibilityChange();
    // Shows the model's interpolant, its derivatives, error text and period.
    void ModelChanged();
    // The error line: "computing…" while a build runs on the worker.
    void ShowStatus();

    // The smoothing parameter and its result, below the boundary box; shown
    // only for a method that smooths.
    TSmoothingControls* Smoothing = nullptr;
    // A new smoothing parameter or choice from the controls; the slider's
    // moves up to the next other change make one step.
    void SmoothingChanged(bool slider);

    // Shown while the periodic spline takes the last point's value from the
    // first point; that point is then drawn hollow.
    QLabel* PeriodicHint = nullptr;

    // The view of the points and of the curves shown (f, and f', f'' while
    // their boxes are ticked).
    ViewFit::TView FittedView() const;
    // The chart shows FittedView.
    void FitToData() override;
    // The view the tab opened with (stored or fitted), and whether a save
    // found it moved.
    TabView::TKeptView openedView;
    // Stores the chart's view when the user moved it (see TabView::StoreView).
    void StoreView(bool write) override;
    // The model's settings in the controls; writes nothing.
    void ShowSettings();

    // "f = …   f' = …   f'' = …" at x for the status bar ("" while none is built).
    QString ValuesAt(Extended x) const;

    // Rows of x, f, f', f'' across the chart's visible x range.
    static constexpr int SampleCount = 1001;
    bool WriteSamples(std::ostream& out) const override;

    // The object behind curveF (the interpolation), or nullptr.
    TObject* Interpolation() const { return Model->Interpolation(); }

    // The movable graph point of a row (owned by the chart).
    TGraph2D::TMovePoint* GraphPoint(int row) const { return Scene->Point(row); }
    // Handler of AddButton: a new row with empty fields.
    void AddClick();
    // Handler of a row's delete button: the row, its element and its graph
    // point go at once (no question); the model recomputes without it.
    void DeleteClick(int row);
    // Delete in the point list: the selected rows go, as one step.
    void DeleteRows(const std::vector<int>& rows);
    // Ctrl+V in the point list: rows of x, y and optionally d (as a CSV
    // import reads them; tabs from a spreadsheet) appended as one step; a
    // text with a bad row pastes nothing and says which.
    void PasteRows(const QString& text);
    // OnMove of a graph point: the dragged coordinates go into the row (its
    // fields show them) and the model.
    void PointMoved(TGraph2D::TMovePoint* sender);
    // Points read from a CSV file: appended to the list, or replacing it.
    void ImportPoints(std::span<const TInterpolation1DimModel::TPointText> points, bool replace);

private:
    // The analysis's marks and bounds on the graph.
    void AnalysisChanged();
    // The graph points of changed rows at their rows' values.
    void RowsChanged(int first, int last);

    // The settings the controls show (a slope field that is not a number
    // gives NaN).
    TSettings1D ChosenSettings() const;
    // The boundary conditions apply to methods with a boundary, the
    // derivative boxes to methods with derivatives (their rows say so).
    void EnableBoundaryBox();
    // Set by an import: the next finished build fits the view.
    bool fitAfterBuild_ = false;
    // The right axis fitted to the derivatives shown over the visible x
    // range; at the next finished build while one runs.
    void FitDerivatives();
    bool derivativesUnfitted_ = false;
    // Set while ShowSettings fills the controls: their handlers do nothing.
    bool showingSettings_ = false;
};
