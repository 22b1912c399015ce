// The "1D interpolation" tab: a list of fixed points (x, y and a derivative
// order d), each also a draggable point in a graph, interpolated linearly, by
// a cubic C2 spline (four boundary conditions) or by a Hermite-Birkhoff
// polynomial, and drawn with f', f''. A view over TInterpolation1DimModel,
// which holds the numbers, writes the points into the tab's element and builds
// the interpolant; the widgets only show and edit. Problems (a duplicate x, a
// failing fit) go to a red error line. User-interface thread only.
#pragma once

#include "DataClasses.h"
#include "Graph2D.h"
#include "Graph2DFunctions.h"
#include "guitabbase.h"
#include "interpolation1dmodel.h"
#include "viewfit.h"

#include "ui_Interpolation1Dim.h"

#include <memory>

class QLineEdit;
class QSpinBox;

// Registers the tab type "1D interpolation" (once, at start-up).
void RegisterInterpolation1Dim();

// The list of fixed points; its add button stands outside the list.
class TExternalButDataClass : public TDataClass {
    Q_OBJECT

public:
    using TDataClass::TDataClass;
};

class TInterpolation1Dim;

// One fixed point: a row "x: [ ] y: [ ] d: [ ]" and a movable point in the
// tab's graph (owned by the graph). Its element carries the attributes x, y
// (the field texts as last accepted) and d.
class TPointItem : public TDataItem {
    Q_OBJECT

public:
    QLabel* XLabel;
    QLabel* YLabel;
    QLabel* DLabel;
    QLineEdit* XEdit;
    QLineEdit* YEdit;
    QSpinBox* DEdit;
    TGraph2D::TMovePoint* Point = nullptr;

    explicit TPointItem(XML::TElement* element);

    // First linking: makes the graph point and shows the model's point.
    void ListChanged() override;
    // Change handler of the three fields: typed values go to the model.
    void EditsChanged();
    // OnMove of Point: the dragged coordinates go into the fields and the model.
    void PointMoved(TGraph2D::TMovePoint* sender);
    // Deletes the entry and its graph point without a question; the model
    // recomputes without it.
    void DeleteClick() override;

protected:
    void ArrangeControls() override;

private:
    QWidget* Row;
    TInterpolation1Dim* Tab = nullptr;
};

class TInterpolation1Dim : public TGuiTab {
    Q_OBJECT

public:
    using TFunction = TGraphFunction::TFunction;

    TInterpolation1Dim(QWidget* owner, XML::TElement* element);

    // Components of the layout (ComboBox1, GroupBox1, Label5, ...).
    Ui::Interpolation1Dim ui;

    TGraph2D* chart;
    TGraphFunction* curveF;
    TGraphFunction* curveD1;
    TGraphFunction* curveD2;
    TExternalButDataClass* pointList = nullptr;
    TGraph2D::TBar* periodStart;
    TGraph2D::TBar* periodEnd;
    // The tab's numbers; created before the point list, whose entries use it.
    std::unique_ptr<TInterpolation1DimModel> Model;

    // The chosen method becomes the model's (a new, empty interpolation).
    void InterpolationChange();
    // The boundary and the slopes of the fields become the model's.
    void BordaryChanged();
    // Shows the curves whose boxes are ticked and repaints.
    void visibilityChange();
    // Shows the model's interpolant, its derivatives, error text and period.
    void ModelChanged();
    // The error line: "computing…" while a build runs on the worker.
    void ShowStatus();

    // Shown while the periodic spline takes the last point's value from the
    // first point; that point is then drawn hollow.
    QLabel* PeriodicHint = nullptr;
    // The graph point whose value the periodic spline does not use, or nullptr.
    TGraph2D::TMovePoint* PeriodicSeamPoint() const;

    // The view of the points and of the curves shown (f, and f', f'' while
    // their boxes are ticked).
    ViewFit::TView FittedView() const;
    // The chart shows FittedView.
    void FitToData() override;
    // The view the tab opened with (stored or fitted) or last stored.
    ViewFit::TView openedView;
    // Stores the chart's view when the user moved it (see TabView::StoreView).
    void StoreView() override;
    // Method, boundary and slopes from the element's attributes (defaults for
    // missing or unknown ones) into the controls and the model; writes nothing.
    void LoadState();

    // Rows of x, f, f', f'' across the chart's visible x range.
    static constexpr int SampleCount = 1001;
    bool WriteSamples(std::ostream& out) const override;
    // The shown curves and the chart's ranges.
    void TakeViewState(const TGuiTab& previous) override;

    // The object behind curveF (the interpolation), or nullptr.
    TObject* Interpolation() const { return Model->Interpolation(); }

    // The order field of an entry is enabled for the polynomial only.
    void EnableDerivationField(TPointItem* item);

private:
    // The method, boundary and slopes the user chose, into the element.
    void StoreState();
    // The boundary conditions apply to the spline only, the derivative boxes
    // to methods with derivatives.
    void EnableBoundaryBox();
    void EnableSlopeFields();
};
