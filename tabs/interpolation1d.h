// The "1D interpolation" tab: a list of fixed points (x, y and a derivative
// order d), each also a draggable point in a graph, interpolated linearly, by
// a cubic C2 spline (four boundary conditions) or by a Hermite-Birkhoff
// polynomial, and drawn with f', f''. The points live in the tab's element
// (POINTS/POINT with x, y, d), written at every change; nothing else is stored.
// Problems (a duplicate x, a failing fit) go to a red error line.
// User-interface thread only.
#pragma once

#include "DataClasses.h"
#include "Graph2D.h"
#include "Graph2DFunctions.h"
#include "guitabbase.h"
#include "splines.h"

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
// tab's graph. Its element carries the attributes x, y (the field texts as
// last accepted) and d.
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
    ~TPointItem() override;

    // First linking: makes the graph point and loads the attributes.
    void ListChanged() override;
    // Change handler of the three fields; `sender` is the point when the
    // change comes from a drag.
    void EditsChanged(const void* sender);
    // OnMove of Point: the dragged coordinates go into the fields.
    void PointMoved(TGraph2D::TMovePoint* sender);
    // Deletes the entry without a question and recomputes without it.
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
    ~TInterpolation1Dim() override;

    // Components of the layout (ComboBox1, GroupBox1, Label5, ...).
    Ui::Interpolation1Dim ui;

    TGraph2D* chart;
    TGraphFunction* curveF;
    TGraphFunction* curveD1;
    TGraphFunction* curveD2;
    TExternalButDataClass* pointList;
    Spline::TBoundary boundary = Spline::bcNatural;
    TGraph2D::TBar* periodStart;
    TGraph2D::TBar* periodEnd;
    Extended slopeA = 0;
    Extended slopeB = 0;

    // A new, empty interpolation object of the chosen method, then Recompute.
    void InterpolationChange(const void* sender);
    // Reads the boundary and the slopes, then starts a new interpolation.
    void BordaryChanged(const void* sender);
    // Shows the curves whose boxes are ticked and repaints.
    void visibilityChange(const void* sender);
    // Rebuilds the interpolant from the current points and derives f', f''.
    void Recompute();
    void FitPolynomial();
    void InterpolateGrid();

    // The object behind curveF (the interpolation), or nullptr.
    TObject* Interpolation() const { return objectF.get(); }

private:
    // Hands a new function (or none) to a curve; the tab owns the object
    // behind it and frees the one it replaces.
    void SetCurveFunction(TGraphFunction* curve, std::unique_ptr<TObject>& holder,
                          std::unique_ptr<TObject> object);

    std::unique_ptr<TObject> objectF;
    std::unique_ptr<TObject> objectD1;
    std::unique_ptr<TObject> objectD2;
};
