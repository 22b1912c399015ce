// The picture of a 1D tab on a graph, one builder for the window's graph and
// for the pictures of quovara-cli render: the bars that mark the period, the
// curves of f (solid), f' (dashed) and f'' (dotted), and one point per row of
// the model, in this paint order (points after every other object of the
// graph). Outside the data the curves are drawn lighter (there they
// extrapolate). The analysis adds marks on the curve at its roots and
// extrema and two vertical bars with a handle each at the integral's bounds.
// ShowResult, ShowAnalysis and PlacePoints bring it in line with the models;
// a point the periodic spline does not use is drawn hollow. One thread at a
// time.
#pragma once

#include "model/analysismodel.h"
#include "model/interpolation1dmodel.h"
#include "model/viewfit.h"
#include "plotting/Graph2DFunctions.h"
#include "plotting/graphcore.h"

#include <cstddef>
#include <vector>

class TScene1D {
public:
    using TPoint = TGraphCore::TMovePoint;

    // Adds the bars and the curves to `graph`; the points come with
    // InsertPoints. Points made here are movable and report to `onMove`
    // when one is given.
    TScene1D(TGraphCore& graph, TPoint::THandler onMove = nullptr);

    TGraphCore::TBar* PeriodStart;
    TGraphCore::TBar* PeriodEnd;
    TGraphFunction* CurveF;
    TGraphFunction* CurveD1;
    TGraphFunction* CurveD2;
    // The y axis of f' and f'' at the right edge, with its own scale, so
    // that their values do not flatten f; shown while either curve is.
    TGraphCore::TAxis* DerivativeAxis;

    // Small squares on the curve: a frame at a root (around a data point that
    // lies there), filled at an extremum.
    class TMarks : public TGraphCore::TRenderObj {
    public:
        struct TMark {
            Extended X = 0, Y = 0;
            bool Filled = false;
        };
        using TRenderObj::TRenderObj;
        void Paint() override;
        std::vector<TMark> Marks;
        TColor RootColour = 0xC06000;
        TColor ExtremumColour = 0x0070E0;
        static constexpr int Half = 6; // a root's frame is 2 Half + 1 pixels wide, an extremum's square 7
    };
    TMarks* Marks;
    // The integral's bounds: a dashed vertical bar each and a handle on the
    // curve that the user drags along x (reported to the bounds handler).
    TGraphCore::TBar* BoundBars[2];
    TPoint* BoundHandles[2];

    // The graph point of a row (owned by the graph); each is tagged with its row.
    TPoint* Point(int row) const {
        return static_cast<TPoint*>(graph_.Objects[firstPoint_ + std::size_t(row)].get());
    }
    int PointCount() const { return int(graph_.Objects.size() - firstPoint_); }

    // Points for the rows first..last the model just got (the rows after them
    // move along), placed at the rows' values.
    void InsertPoints(const TInterpolation1DimModel& model, int first, int last);
    // The points of rows first..last go (destroyed here), or all of them.
    void RemovePoints(int first, int last);
    void RemoveAllPoints();
    // Points of rows first..last at the rows' values; a row that does not
    // hold two numbers has none on show. True when one moved or appeared or
    // disappeared. Points are placed, not moved: no move is reported.
    bool PlacePoints(const TInterpolation1DimModel& model, int first, int last);

    // The curves of the model's interpolant and its derivatives (none after
    // a failed build: the interpolant belongs to other points), the period
    // bars, and the point the periodic spline does not use drawn hollow;
    // returns that point, or nullptr.
    TPoint* ShowResult(const TInterpolation1DimModel& model);
    // Which curves show.
    void ShowCurves(bool f, bool d1, bool d2);

    // Where the handles' drags go (tagged 0 and 1 for the two bounds).
    void SetBoundsHandler(TPoint::THandler onMove);
    // The marks of the roots and extrema of `result`, and the bounds of its
    // integral when `options` ask for one, on the model's curve f.
    void ShowAnalysis(const TInterpolation1DimModel& model, const TAnalysisOptions& options,
                      const TAnalysisResult& result);

    // The view of the points and of f (the first axes).
    ViewFit::TView FittedView(const TInterpolation1DimModel& model) const;
    // DerivativeAxis fitted to the derivative curves shown, across the
    // visible x range.
    void FitDerivativeAxis(const TInterpolation1DimModel& model);

private:
    // Tags the points from row first on with their rows.
    void NumberPoints(int first);

    TGraphCore& graph_;
    TPoint::THandler onMove_;
    // The points are the graph's render objects from this one on.
    std::size_t firstPoint_ = 0;
};
